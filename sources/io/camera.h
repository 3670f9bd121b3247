// OpenCV's capture: a device index, or a video file or image-sequence
// pattern. It links OpenCV's video I/O and the backends it loads, so the
// program loads it only when it is asked for (see modules.h).
#pragma once

#include "io/frameSource.h"

#include <opencv2/videoio.hpp>

#include <string>

namespace objtrack {

class CaptureSource : public FrameSource {
public:
  explicit CaptureSource(int device = 0);
  explicit CaptureSource(std::string path);

  bool open() override;
  bool isOpened() const override;
  double fps() const override;
  double position() const override;
  double frameCount() const override;
  bool read(cv::Mat& frame) override;

private:
  int device;
  std::string path;
  cv::VideoCapture capture;
  double ownRate = 0; // the rate given for a source whose reader gives none of its own; 0: none
};

} // namespace objtrack
