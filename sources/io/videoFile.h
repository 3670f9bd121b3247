// A video file read with FFmpeg's own libraries: the frames cv::VideoCapture
// gives for it (the same BGR bytes), without loading OpenCV's video I/O and
// every backend it links.
#pragma once

#include "io/frameSource.h"

#include <memory>
#include <string>

namespace objtrack {

class VideoFileSource : public FrameSource {
public:
  explicit VideoFileSource(std::string path);
  VideoFileSource(const VideoFileSource&) = delete;
  VideoFileSource& operator=(const VideoFileSource&) = delete;
  ~VideoFileSource() override;

  // False for a file FFmpeg cannot open or that holds no video it decodes.
  bool open() override;
  bool isOpened() const override { return decoder != nullptr; }
  double fps() const override;
  double position() const override { return static_cast<double>(framesRead); }
  double frameCount() const override;
  // Pictures the decoder refuses (a damaged file) are skipped.
  bool read(cv::Mat& frame) override;

private:
  struct Decoder;

  std::string path;
  std::unique_ptr<Decoder> decoder;
  long framesRead = 0;
};

} // namespace objtrack
