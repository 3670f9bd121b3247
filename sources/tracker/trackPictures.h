// The two pictures of the result window: the frame with the step's marks,
// or the frame with "Target Lost".
#pragma once

#include "tracker/camshiftkalman.h"

#include <opencv2/core.hpp>

namespace objtrack {

// Into picture (its buffer kept while the size stays), frame with the measured
// (blue), predicted (green) and corrected (red) centres and the window (red)
// drawn in that order.
void drawTrackResultPicture(const cv::Mat& frame, const TrackStep& step, cv::Mat& picture);

// Into picture, as above, frame with "Target Lost" in red.
void drawTargetLostPicture(const cv::Mat& frame, cv::Mat& picture);

} // namespace objtrack
