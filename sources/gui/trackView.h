// What a run shows of its tracker, drawn by the program from each step: the
// result window (the frame with the step's marks, or with "Target Lost")
// carrying the trackbars of the validity mask's thresholds, the probability
// image in "back_projection" and the model's chart in "target_histgram".
// Trackers draw nothing and know no window; the windows keep the designed
// names, the result window's being the empty one.
#pragma once

#include "tracker/display.h"
#include "tracker/resultPictures.h"
#include "tracker/stepTracker.h"

#include <opencv2/core.hpp>

namespace objtrack {

class TrackView {
public:
  // The trackbars start at thresholds; display must outlive the view.
  TrackView(Display& display, const HsvThresholds& thresholds);
  // Unbinds the trackbars, so that a later move writes nowhere.
  ~TrackView();
  TrackView(const TrackView&) = delete;
  TrackView& operator=(const TrackView&) = delete;

  // Makes the windows and binds the trackbars on the first call, as a
  // tracker is first started; later calls change nothing.
  void open();
  // Where the trackbars stand: the thresholds for the next start or step.
  HsvThresholds thresholds() const { return {sMin, vMin, vMax}; }

  // The result picture of record on frame, drawn into a buffer nobody else
  // holds (a display or result.avi may keep it a while).
  const cv::Mat& resultPicture(const cv::Mat& frame, const TrackStep& record);
  // Shows step on frame in the windows, the chart for a new target only (the
  // model is built once a target), and returns the result picture.
  const cv::Mat& show(const cv::Mat& frame, const StepResult& step, bool newTarget);

private:
  Display& display;
  ResultPictures pictures;
  int vMin;
  int vMax;
  int sMin;
  bool opened = false;
};

} // namespace objtrack
