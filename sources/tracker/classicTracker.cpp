/*
 * Adapts the CamShift and Kalman tracker to the StepTracker calls: start seeds it from one frame
 * and target, after which step and shownStep each run one tracking step on the frame they are
 * given.
 */
#include "tracker/classicTracker.h"

#include "tracker/frameFormat.h"

namespace objtrack {

ClassicTracker::ClassicTracker(const TrackerSettings& settings)
    : type(settings.feature.value_or(HUE)), sourceName(settings.sourceName) {
  tracker.setThresholds(settings.thresholds);
}

void ClassicTracker::start(const cv::Mat& frame, const cv::Rect& target) {
  const cv::Mat bgr = bgrOf(frame, converted);
  tracker.camShiftKalman_init(sourceName, 0, bgr, targetInside(bgr, target), type);
  // Centres the filter on the window that camShiftKalman_init has just stored, so it must follow
  // it.
  tracker.initKalman(0);
  tracker.extractTargetModel();
}

TrackStep ClassicTracker::step(const cv::Mat& frame) {
  tracker.setCurrentFrame(bgrOf(frame, converted));
  tracker.track();
  return tracker.getLastStep();
}

StepResult ClassicTracker::shownStep(const cv::Mat& frame) {
  StepResult result{step(frame), tracker.getBackProjection(), cv::Mat()};
  if (type == HUE)
    result.chart = tracker.getTargetModel();
  return result;
}

} // namespace objtrack
