// Where frames come from, behind the handful of calls the tracker's loop
// makes: a video file, an image sequence, a capture device or the built-in
// scene.
#pragma once

#include <opencv2/core.hpp>

#include <string>

namespace objtrack {

// The largest frame read, a side: 2^14, so at most 2^28 pixels (768 MiB as
// BGR). Larger frames are refused rather than decoded.
constexpr int largestFrameSide = 16384;

class FrameSource {
public:
  virtual ~FrameSource() = default;

  virtual bool open() = 0;
  virtual bool isOpened() const = 0;
  // Frames per second as the source reports it; 0 when it does not know.
  virtual double fps() const = 0;
  // 0-based index of the next frame to be read.
  virtual double position() const = 0;
  // How many frames the source holds; 0 when it does not know (a camera).
  virtual double frameCount() const = 0;
  // The next frame, or false and an empty frame at the end of the source.
  virtual bool read(cv::Mat& frame) = 0;
  // Why open() failed, in a few words, when more is known than that it did.
  virtual std::string failure() const { return std::string(); }
};

} // namespace objtrack
