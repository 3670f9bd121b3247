// The search of the whole frame for a lost target: the windows of the
// target's size that hold the most probability, found on a grid of block sums
// of the back projection through one integral image of it.
#pragma once

#include <opencv2/core.hpp>

#include <vector>

namespace objtrack {

class WholeFrameSearch {
public:
  // Up to count windows of size inside region of probability (8-bit), the
  // heaviest first, none overlapping a heavier one; only
  // windows that hold some probability.
  std::vector<cv::Rect> heaviestWindows(const cv::Mat& probability, cv::Size size, int count,
                                        cv::Rect region);

private:
  cv::Mat blocks; // block means of the probability
  cv::Mat sums;   // their integral image
  cv::Mat scores; // the sum under each window position, in blocks
};

} // namespace objtrack
