// The frames of an image-sequence pattern (frames/%04d.jpg), each file
// decoded as cv::imread decodes it: the pixels a program on the library and
// the benchmarks' toolkits read, so that both track the same frames. Only
// the files the pattern names are opened, as files.
#pragma once

#include "source/frameSource.h"

#include <string>
#include <vector>

namespace objtrack {

class ImageSequenceSource : public FrameSource {
public:
  // files: the sequence's files in order (filesOfVideoPath gives them).
  explicit ImageSequenceSource(std::vector<std::string> files);

  // False when there is no file.
  bool open() override;
  bool isOpened() const override { return opened; }
  // Sequences carry no rate of their own; they play at 25 frames a second.
  double fps() const override { return 25; }
  double position() const override { return static_cast<double>(next); }
  double frameCount() const override { return static_cast<double>(files.size()); }
  // The next file that decodes; a file that does not (damaged, or larger
  // than largestFrameSide) is passed over.
  bool read(cv::Mat& frame) override;

private:
  std::vector<std::string> files;
  bool opened = false;
  std::size_t next = 0;
};

} // namespace objtrack
