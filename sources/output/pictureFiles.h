// The pictures a run writes, with libjpeg-turbo and zlib directly: OpenCV's
// image files would load GDAL, GDCM and some 140 other libraries at start-up.
#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace objtrack {

// A BGR picture as a baseline JPEG picture of the given quality (1 to 100);
// any number of threads may encode at once. False and a reason on failure.
bool encodeJpeg(const cv::Mat& bgr, int quality, std::vector<std::uint8_t>& jpeg,
                std::string& error);

// A BGR picture as an 8-bit RGB PNG file, compressed on several cores. False
// and a one-line reason when the file cannot be written whole.
bool writePng(const std::string& path, const cv::Mat& bgr, std::string& error);

} // namespace objtrack
