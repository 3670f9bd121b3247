// The frames a tracker takes: 8-bit grey, BGR or BGRA, worked on as BGR.
#pragma once

#include <opencv2/core.hpp>

#include <string>

namespace objtrack {

// True for the frames toBgr takes: non-empty 8-bit grey, BGR or BGRA.
bool isTrackableFrame(const cv::Mat& frame);

// What a frame is, in words ("16-bit 3-channel"), for messages.
std::string frameTypeName(const cv::Mat& frame);

// A BGR frame itself (shared), or a grey or BGRA frame converted into buffer,
// which the caller owns and keeps from frame to frame. Raises cv::Exception
// (StsUnsupportedFormat) naming the frame's type for any other frame.
cv::Mat bgrOf(const cv::Mat& frame, cv::Mat& buffer);

// True when another cv::Mat than this one holds the buffer, so that writing
// into it would change what the other holds.
bool isShared(const cv::Mat& buffer);

// The whole of a frame of this size, as a rectangle to clip others with.
inline cv::Rect frameRect(cv::Size frame) { return {0, 0, frame.width, frame.height}; }

// target clipped to frame; raises cv::Exception (StsBadArg) when nothing of it is left.
cv::Rect targetInside(const cv::Mat& frame, const cv::Rect& target);

} // namespace objtrack
