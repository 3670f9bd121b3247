// Where frames come from, behind the handful of calls the tracker's loop
// makes: a video file, a capture device, the built-in scene, or frames held in
// memory.
#pragma once

#include <opencv2/core.hpp>

#include <string>
#include <vector>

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

// Plays a list of frames once, handing out copies, for tests.
class MemorySource : public FrameSource {
public:
  explicit MemorySource(std::vector<cv::Mat> frames, double framesPerSecond = 30.0,
                        bool opens = true);

  bool open() override;
  bool isOpened() const override { return opened; }
  double fps() const override { return rate; }
  double position() const override { return static_cast<double>(next); }
  double frameCount() const override { return static_cast<double>(frames.size()); }
  bool read(cv::Mat& frame) override;

private:
  std::vector<cv::Mat> frames;
  double rate;
  bool opens;
  bool opened = false;
  std::size_t next = 0;
};

} // namespace objtrack
