#include "io/camera.h"

#include <sys/stat.h>
#include <utility>

namespace objtrack {

CaptureSource::CaptureSource(int device) : device(device) {}

CaptureSource::CaptureSource(std::string path) : device(-1), path(std::move(path)) {}

bool CaptureSource::open() {
  if (path.empty())
    return capture.open(device);
  // A missing file fails at once instead of going through every backend;
  // image-sequence patterns name no file of their own.
  struct stat info {};
  if (path.find('%') == std::string::npos && stat(path.c_str(), &info) != 0)
    return false;
  return capture.open(path, cv::CAP_FFMPEG) || capture.open(path, cv::CAP_ANY);
}

bool CaptureSource::isOpened() const { return capture.isOpened(); }

double CaptureSource::fps() const { return capture.get(cv::CAP_PROP_FPS); }

double CaptureSource::position() const { return capture.get(cv::CAP_PROP_POS_FRAMES); }

double CaptureSource::frameCount() const {
  if (path.empty())
    return 0;
  const double count = capture.get(cv::CAP_PROP_FRAME_COUNT);
  return count > 0 ? count : 0;
}

bool CaptureSource::read(cv::Mat& frame) { return capture.read(frame) && !frame.empty(); }

MemorySource::MemorySource(std::vector<cv::Mat> frames, double framesPerSecond, bool opens)
    : frames(std::move(frames)), rate(framesPerSecond), opens(opens) {}

bool MemorySource::open() {
  opened = opens;
  return opened;
}

bool MemorySource::read(cv::Mat& frame) {
  if (!opened || next >= frames.size()) {
    frame.release();
    return false;
  }
  frames[next++].copyTo(frame); // the loop draws on what it reads
  return !frame.empty();
}

} // namespace objtrack
