// OpenCV's capture of a camera, by its device index. It links OpenCV's video
// I/O and the backends it loads, so the program loads it only when it is asked
// for (see modules.h). Files never reach it: a backend of OpenCV's may take a
// name for a URL or a pipeline.
#pragma once

#include "source/frameSource.h"

#include <opencv2/videoio.hpp>

namespace objtrack {

class CaptureSource : public FrameSource {
public:
  explicit CaptureSource(int device = 0);

  bool open() override;
  bool isOpened() const override;
  double fps() const override;
  double position() const override;
  double frameCount() const override { return 0; }
  bool read(cv::Mat& frame) override;

private:
  int device;
  cv::VideoCapture capture;
};

} // namespace objtrack
