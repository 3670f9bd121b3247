#include "tracker/wholeFrameSearch.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace objtrack {

namespace {

// Blocks a quarter of the window's shorter side, 1 to 8 pixels: fine enough to
// place the window within a few pixels, coarse enough to make the scan cheap.
int blockSideFor(cv::Size size) { return std::clamp(std::min(size.width, size.height) / 4, 1, 8); }

} // namespace

std::vector<cv::Rect> WholeFrameSearch::heaviestWindows(const cv::Mat& probability, cv::Size size,
                                                        int count, cv::Rect region) {
  CV_Assert(probability.type() == CV_8U);
  region &= cv::Rect(0, 0, probability.cols, probability.rows);
  std::vector<cv::Rect> found;
  const int side = blockSideFor(size);
  const cv::Size grid(region.width / side, region.height / side);
  if (grid.area() == 0)
    return found;
  // Whole blocks only, so that the area mean is a plain block mean.
  cv::resize(probability(cv::Rect(region.x, region.y, grid.width * side, grid.height * side)),
             blocks, grid, 0, 0, cv::INTER_AREA);
  // In 64 bits: the sum of a 4096 x 2160 grid of 255s is beyond int. Each window
  // sum is exact in a double and fits int, so the scores are those of 32 bits
  // wherever those did not overflow.
  cv::integral(blocks, sums, CV_64F);
  const int across = std::clamp(size.width / side, 1, grid.width);
  const int down = std::clamp(size.height / side, 1, grid.height);
  scores.create(grid.height - down + 1, grid.width - across + 1, CV_32S);
  for (int y = 0; y < scores.rows; ++y) {
    const auto* top = sums.ptr<double>(y);
    const auto* bottom = sums.ptr<double>(y + down);
    auto* out = scores.ptr<int>(y);
    for (int x = 0; x < scores.cols; ++x)
      out[x] = static_cast<int>(bottom[x + across] - bottom[x] - top[x + across] + top[x]);
  }
  for (int i = 0; i < count; ++i) {
    double best = 0;
    cv::Point at;
    cv::minMaxLoc(scores, nullptr, &best, nullptr, &at);
    if (best <= 0)
      break;
    found.emplace_back(region.x + at.x * side + (across * side - size.width) / 2,
                       region.y + at.y * side + (down * side - size.height) / 2, size.width,
                       size.height);
    // No second window overlapping this one.
    const cv::Rect near(at.x - across + 1, at.y - down + 1, 2 * across - 1, 2 * down - 1);
    scores(near & cv::Rect(0, 0, scores.cols, scores.rows)).setTo(-1);
  }
  return found;
}

} // namespace objtrack
