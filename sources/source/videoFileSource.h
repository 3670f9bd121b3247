// A video file read with FFmpeg's own libraries: the frames cv::VideoCapture
// gives for it (the same BGR bytes), without loading OpenCV's video I/O and
// every backend it links.
#pragma once

#include "source/frameSource.h"

#include <atomic>
#include <memory>
#include <string>

namespace objtrack {

// The demuxers a video file is read with, as FFmpeg's list of names: containers
// and streams that hold their own pictures. Playlists and other formats that
// name further files (hls, dash, concat, image2, ...) are not among them.
const char* videoFileFormats();

// A path is a file's name, never a URL or protocol: the file is opened here
// and FFmpeg reads it through callbacks, and only with videoFileFormats().
class VideoFileSource : public FrameSource {
public:
  // stop: once it holds a signal, an open or read waiting on the file (a FIFO
  // with no writer, say) gives up within a tenth of a second.
  explicit VideoFileSource(std::string path, const std::atomic<int>* stop = nullptr);
  VideoFileSource(const VideoFileSource&) = delete;
  VideoFileSource& operator=(const VideoFileSource&) = delete;
  ~VideoFileSource() override;

  // False for a file FFmpeg cannot open, that holds no video it decodes, or
  // whose frames are larger than largestFrameSide a side (failure() says so).
  bool open() override;
  std::string failure() const override { return refusal; }
  bool isOpened() const override { return decoder != nullptr; }
  double fps() const override;
  double position() const override { return static_cast<double>(framesRead); }
  double frameCount() const override;
  // Pictures the decoder refuses (a damaged file) are skipped.
  bool read(cv::Mat& frame) override;

private:
  struct Decoder;

  std::string path;
  const std::atomic<int>* stop;
  std::string refusal;
  std::unique_ptr<Decoder> decoder;
  long framesRead = 0;
};

} // namespace objtrack
