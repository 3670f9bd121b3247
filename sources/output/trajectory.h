// The paths of a run's measured, predicted and corrected centres, and the
// picture of them over a frame that a run leaves as trajectory.png.
#pragma once

#include "tracker/camshiftkalman.h"

#include <opencv2/core.hpp>

#include <vector>

namespace objtrack {

class TrackTrajectory {
public:
  // Ends the current paths: the next step starts new ones (a new target).
  void breakPaths();
  // Extends the paths by the step's centres; a lost step breaks them instead.
  void add(const TrackStep& step);
  bool empty() const { return measured.empty(); }

  // Draws the paths on picture in the colours of the result window's marks,
  // with a legend in its top-left corner.
  void draw(cv::Mat& picture) const;

private:
  using Paths = std::vector<std::vector<cv::Point>>;
  Paths measured, predicted, corrected;
  bool open = false;
  // The paths were broken by a lost step: the next one is a re-detection.
  bool lostSince = false;
};

} // namespace objtrack
