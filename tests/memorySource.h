// A FrameSource that plays a list of frames once, handing out copies: the
// tests' own source, so that whole runs need no file.
#pragma once

#include "source/frameSource.h"

#include <opencv2/core.hpp>

#include <utility>
#include <vector>

namespace objtrack {

class MemorySource : public FrameSource {
public:
  explicit MemorySource(std::vector<cv::Mat> frames, double framesPerSecond = 30.0,
                        bool opens = true)
      : frames(std::move(frames)), rate(framesPerSecond), opens(opens) {}

  bool open() override {
    opened = opens;
    return opened;
  }
  bool isOpened() const override { return opened; }
  double fps() const override { return rate; }
  double position() const override { return static_cast<double>(next); }
  double frameCount() const override { return static_cast<double>(frames.size()); }
  bool read(cv::Mat& frame) override {
    if (!opened || next >= frames.size()) {
      frame.release();
      return false;
    }
    frames[next++].copyTo(frame); // the loop draws on what it reads
    return !frame.empty();
  }

private:
  std::vector<cv::Mat> frames;
  double rate;
  bool opens;
  bool opened = false;
  std::size_t next = 0;
};

} // namespace objtrack
