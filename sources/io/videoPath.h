// What --video names: a video file or an image-sequence pattern. FFmpeg's
// libraries read the files they can; OpenCV's capture reads the patterns and
// whatever FFmpeg refuses, as before. Each is loaded when first wanted
// (io/modules.h).
#pragma once

#include "io/frameSource.h"

#include <memory>
#include <string>

namespace objtrack {

class VideoPathSource : public FrameSource {
public:
  explicit VideoPathSource(std::string path);

  // False at once for a file that does not exist and for a folder.
  bool open() override;
  bool isOpened() const override { return reader && reader->isOpened(); }
  double fps() const override { return reader ? reader->fps() : 0; }
  double position() const override { return reader ? reader->position() : 0; }
  double frameCount() const override { return reader ? reader->frameCount() : 0; }
  bool read(cv::Mat& frame) override;

private:
  std::string path;
  std::unique_ptr<FrameSource> reader;
};

} // namespace objtrack
