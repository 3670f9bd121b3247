/*
 * Turns each tracking step into pictures and hands them to a Display. open() binds the trackbars
 * to the members that thresholds() reads, so until it runs those values stay as constructed.
 * show() then draws one step at a time, and the destructor undoes the binding while the members
 * still exist.
 */
#include "gui/trackView.h"

namespace objtrack {

namespace {

const char* const resultWindow = "";
const char* const chartWindow = "target_histgram";
const char* const probabilityWindow = "back_projection";

} // namespace

TrackView::TrackView(Display& display, const HsvThresholds& thresholds)
    : display(display), vMin(thresholds.vMin), vMax(thresholds.vMax), sMin(thresholds.sMin) {}

TrackView::~TrackView() {
  // Without an earlier open() nothing was bound, so there is nothing to release.
  if (opened)
    releaseThresholdTrackbars(display, resultWindow, vMin, vMax, sMin);
}

// The designed set-up's order; the chart's window comes with its first chart.
void TrackView::open() {
  if (opened)
    return;
  display.namedWindow(resultWindow);
  bindThresholdTrackbars(display, resultWindow, vMin, vMax, sMin);
  display.namedWindow(probabilityWindow);
  opened = true;
}

const cv::Mat& TrackView::resultPicture(const cv::Mat& frame, const TrackStep& record) {
  return record.lost ? pictures.lost(frame) : pictures.track(frame, record);
}

const cv::Mat& TrackView::show(const cv::Mat& frame, const StepResult& step, bool newTarget) {
  if (newTarget && !step.chart.empty())
    display.imshow(chartWindow, hueChart(step.chart, step.chart.rows));
  // A step without a probability image leaves that window as it was.
  if (!step.probability.empty())
    display.imshow(probabilityWindow, step.probability);
  const cv::Mat& picture = resultPicture(frame, step.record);
  display.imshow(resultWindow, picture);
  return picture;
}

} // namespace objtrack
