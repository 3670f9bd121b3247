// Histograms of oriented gradients over square cells, normalised against
// their neighbourhoods as Felzenszwalb, Girshick, McAllester and Ramanan do
// (PAMI 2010): 18 contrast-sensitive and 9 contrast-insensitive orientation
// channels and 4 texture channels per cell, and a 32nd channel of the cell's
// mean brightness, for the correlation filters of the robust tracker.
#pragma once

#include <opencv2/core.hpp>

#include <vector>

namespace objtrack {

inline constexpr int hogChannels = 32;

// The cell features of an 8-bit grey patch, one CV_32F matrix of
// (rows / cellSize) x (cols / cellSize) per channel. Requires cellSize >= 1
// and a patch of at least one cell on each side; a channel's values are in
// 0..1 but for the brightness, -0.5..0.5.
void hogFeatures(const cv::Mat& grey, int cellSize, std::vector<cv::Mat>& channels);

} // namespace objtrack
