// The starts of the tracking benchmarks' spatial robustness evaluation (OTB's
// SRE, Wu, Lim and Yang, CVPR 2013): a tracker started from a box a little
// off the truth, as a hand-drawn selection is, one run from each.
#pragma once

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace objtrack::eval {

struct ShiftedStart {
  std::string name; // a folder name: "shift-up-left", ..., "scale-0.8", ...
  cv::Rect box;
};

// The twelve starts from the true box truth of a frame of size frame: its
// centre moved by a tenth of its width and height to each of the eight
// sides and corners, and its size scaled by 0.8, 0.9, 1.1 and 1.2 about the
// centre. Each is rounded to whole pixels and held inside the frame, at least
// one pixel a side. Requires truth to have a positive width and height.
std::vector<ShiftedStart> shiftedStarts(const cv::Rect2d& truth, cv::Size frame);

} // namespace objtrack::eval
