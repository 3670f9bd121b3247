/*
 * Makes start boxes around a true box: eight with the centre moved, then four with the size
 * changed about the same centre. All pass through wholeInside, which rounds them and holds them in
 * the frame, so near an edge a start can differ from its nominal shift or scale.
 */
#include "startShifts.h"

#include <algorithm>
#include <array>

namespace objtrack::eval {

namespace {

// The corner is held first, which leaves at least one pixel for the size. In a frame 100 wide, a
// box 20 wide centred on 5 moves to x 0 and keeps its width, while one centred on 95 starts at 85
// and is cut to 15.
cv::Rect wholeInside(const cv::Point2d& centre, const cv::Size2d& size, cv::Size frame) {
  const int x = std::clamp(cvRound(centre.x - size.width / 2), 0, frame.width - 1);
  const int y = std::clamp(cvRound(centre.y - size.height / 2), 0, frame.height - 1);
  const int width = std::clamp(cvRound(size.width), 1, frame.width - x);
  const int height = std::clamp(cvRound(size.height), 1, frame.height - y);
  return {x, y, width, height};
}

} // namespace

std::vector<ShiftedStart> shiftedStarts(const cv::Rect2d& truth, cv::Size frame) {
  CV_Assert(truth.width > 0 && truth.height > 0 && frame.width > 0 && frame.height > 0);
  struct Shift {
    const char* name;
    int dx, dy;
  };
  const std::array<Shift, 8> shifts{{{"shift-up-left", -1, -1},
                                     {"shift-up", 0, -1},
                                     {"shift-up-right", 1, -1},
                                     {"shift-left", -1, 0},
                                     {"shift-right", 1, 0},
                                     {"shift-down-left", -1, 1},
                                     {"shift-down", 0, 1},
                                     {"shift-down-right", 1, 1}}};
  const cv::Point2d centre(truth.x + truth.width / 2, truth.y + truth.height / 2);
  const cv::Size2d size = truth.size();
  std::vector<ShiftedStart> starts;
  for (const Shift& s : shifts)
    starts.push_back({s.name, wholeInside(centre + cv::Point2d(s.dx * 0.1 * size.width,
                                                               s.dy * 0.1 * size.height),
                                          size, frame)});
  // Kept as text so that the name reads scale-0.8; std::to_string would give 0.800000.
  for (const char* factor : {"0.8", "0.9", "1.1", "1.2"})
    starts.push_back(
        {std::string("scale-") + factor, wholeInside(centre, size * std::stod(factor), frame)});
  return starts;
}

} // namespace objtrack::eval
