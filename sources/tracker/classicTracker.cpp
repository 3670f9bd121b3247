#include "tracker/classicTracker.h"

#include "tracker/frameFormat.h"

namespace objtrack {

ClassicTracker::ClassicTracker(const TrackerSettings& settings, Display& display)
    : tracker(display), type(settings.feature.value_or(HUE)), sourceName(settings.sourceName) {
  tracker.setThresholds(settings.thresholds);
}

void ClassicTracker::start(const cv::Mat& frame, const cv::Rect& target) {
  const cv::Mat bgr = bgrOf(frame, converted);
  tracker.camShiftKalman_init(sourceName, 0, bgr, targetInside(bgr, target), type);
  tracker.initKalman(0);
  tracker.extractTargetModel();
}

TrackStep ClassicTracker::step(const cv::Mat& frame) {
  tracker.setCurrentFrame(bgrOf(frame, converted));
  tracker.track();
  return tracker.getLastStep();
}

} // namespace objtrack
