// What --video names: a video file, read with FFmpeg's libraries
// (source/videoFileSource.h, loaded when first wanted, platform/modules.h), or when no file
// has that name an image-sequence pattern of files, each decoded as
// cv::imread does (source/imageSequence.h). Both are opened only as files: a
// name is never taken for a URL, a protocol or a pipeline.
#pragma once

#include "source/frameSource.h"

#include <memory>
#include <string>
#include <vector>

namespace objtrack {

// The files the name reads: the file of that name, or else the files of the
// image-sequence pattern from its first on, while their indices follow on.
std::vector<std::string> filesOfVideoPath(const std::string& path);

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
  std::string failure() const override { return reader ? reader->failure() : std::string(); }

private:
  std::string path;
  std::unique_ptr<FrameSource> reader;
};

} // namespace objtrack
