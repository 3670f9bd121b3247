#include "source/imageSequence.h"

#include <opencv2/imgcodecs.hpp>

#include <cstdlib>
#include <string>
#include <utility>

namespace objtrack {

namespace {

// OpenCV's decoders refuse pictures beyond these limits before allocating
// them; they are read once, at the first decoding of the process.
void boundDecoding() {
  const std::string side = std::to_string(largestFrameSide);
  const std::string pixels =
      std::to_string(static_cast<long long>(largestFrameSide) * largestFrameSide);
  setenv("OPENCV_IO_MAX_IMAGE_WIDTH", side.c_str(), 1);
  setenv("OPENCV_IO_MAX_IMAGE_HEIGHT", side.c_str(), 1);
  setenv("OPENCV_IO_MAX_IMAGE_PIXELS", pixels.c_str(), 1);
}

} // namespace

ImageSequenceSource::ImageSequenceSource(std::vector<std::string> files) : files(std::move(files)) {
  boundDecoding();
}

bool ImageSequenceSource::open() {
  next = 0;
  opened = !files.empty();
  return opened;
}

bool ImageSequenceSource::read(cv::Mat& frame) {
  while (opened && next < files.size()) {
    frame = cv::imread(files[next++], cv::IMREAD_UNCHANGED);
    if (!frame.empty() && frame.cols <= largestFrameSide && frame.rows <= largestFrameSide)
      return true;
  }
  frame.release();
  return false;
}

} // namespace objtrack
