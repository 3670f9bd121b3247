// The pictures of a step: the result window's two (the frame with the step's
// marks, or the frame with "Target Lost") and the hue model's chart. The
// designed tracker draws them on its own display, the program's view from
// the steps of any tracker.
#pragma once

#include <opencv2/core.hpp>

#include <vector>

namespace objtrack {

struct TrackStep;

// hist's first histSize bins (CV_32F, 0..255) as bars rising from the foot of
// a black canvas 640 rows high and 480 columns wide, each in the hue of its bin.
cv::Mat hueChart(const cv::Mat& hist, int histSize);

// Draws the result pictures, each into a buffer nobody else holds: a display
// may keep a picture it was shown, sharing its buffer (the output writer keeps
// the last few). The buffers are kept and drawn into again once they are let
// go of, so that a step allocates no picture.
class ResultPictures {
public:
  // frame with the measured (blue), predicted (green) and corrected (red)
  // centres and the window (red) drawn in that order.
  const cv::Mat& track(const cv::Mat& frame, const TrackStep& step);
  // frame with "Target Lost" in red.
  const cv::Mat& lost(const cv::Mat& frame);

private:
  cv::Mat& copyOf(const cv::Mat& frame);

  std::vector<cv::Mat> buffers;
};

} // namespace objtrack
