/*
 * Decides which frames can be worked on and brings them to BGR, copying pixels only when the
 * channel count demands it. Whatever cannot be used, a wrong format or a target wholly outside the
 * frame, ends in a cv::Exception whose text describes the input.
 */
#include "tracker/frameFormat.h"

#include <opencv2/imgproc.hpp>

namespace objtrack {

namespace {

int bitsOf(int depth) {
  switch (depth) {
  case CV_8U:
  case CV_8S:
    return 8;
  case CV_16U:
  case CV_16S:
  case CV_16F:
    return 16;
  case CV_32S:
  case CV_32F:
    return 32;
  // CV_64F, the one standard depth not listed above.
  default:
    return 64;
  }
}

} // namespace

bool isTrackableFrame(const cv::Mat& frame) {
  const int channels = frame.channels();
  return !frame.empty() && frame.dims == 2 && frame.depth() == CV_8U &&
         (channels == 1 || channels == 3 || channels == 4);
}

std::string frameTypeName(const cv::Mat& frame) {
  if (frame.empty())
    return "empty";
  const bool floating =
      frame.depth() == CV_16F || frame.depth() == CV_32F || frame.depth() == CV_64F;
  const bool isSigned =
      frame.depth() == CV_8S || frame.depth() == CV_16S || frame.depth() == CV_32S;
  return std::to_string(bitsOf(frame.depth())) + "-bit " +
         (floating   ? "floating-point "
          : isSigned ? "signed "
                     : "") +
         std::to_string(frame.channels()) + "-channel";
}

cv::Mat bgrOf(const cv::Mat& frame, cv::Mat& buffer) {
  if (!isTrackableFrame(frame))
    CV_Error(cv::Error::StsUnsupportedFormat,
             "objtrack takes 8-bit grey, BGR or BGRA frames, not a " + frameTypeName(frame) +
                 " frame");
  if (frame.channels() == 3)
    return frame;
  // Reached with 1 or 4 channels only; cvtColor reuses buffer's memory while size and type stay
  // the same.
  cv::cvtColor(frame, buffer, frame.channels() == 1 ? cv::COLOR_GRAY2BGR : cv::COLOR_BGRA2BGR);
  return buffer;
}

bool isShared(const cv::Mat& buffer) {
  // Adding 0 reads the count atomically. The count includes buffer itself, so sharing starts at 2;
  // a Mat without counted memory has no u and reports false.
  return buffer.u != nullptr && CV_XADD(&buffer.u->refcount, 0) > 1;
}

cv::Rect targetInside(const cv::Mat& frame, const cv::Rect& target) {
  // The intersection is empty, not negative, when the two do not overlap.
  const cv::Rect inside = target & cv::Rect(0, 0, frame.cols, frame.rows);
  if (inside.empty())
    CV_Error(cv::Error::StsBadArg,
             "the target rectangle " + std::to_string(target.x) + "," + std::to_string(target.y) +
                 "," + std::to_string(target.width) + "," + std::to_string(target.height) +
                 " holds no pixel of the " + std::to_string(frame.cols) + " x " +
                 std::to_string(frame.rows) + " frame");
  return inside;
}

} // namespace objtrack
