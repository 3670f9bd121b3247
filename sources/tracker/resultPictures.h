// The two pictures of the result window: the frame with the step's marks,
// or the frame with "Target Lost".
#pragma once

#include <opencv2/core.hpp>

#include <vector>

namespace objtrack {

struct TrackStep;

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
