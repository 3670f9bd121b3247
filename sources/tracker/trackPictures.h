// The two pictures of the result window: the frame with the step's marks,
// or the frame with "Target Lost".
#pragma once

#include "tracker/camshiftkalman.h"

#include <opencv2/core.hpp>

namespace objtrack {

// A copy of frame with the measured (blue), predicted (green) and corrected
// (red) centres and the window (red) drawn in that order.
cv::Mat trackResultPicture(const cv::Mat& frame, const TrackStep& step);

// A copy of frame with "Target Lost" in red.
cv::Mat targetLostPicture(const cv::Mat& frame);

} // namespace objtrack
