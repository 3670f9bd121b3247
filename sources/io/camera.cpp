#include "io/camera.h"

#include <cctype>
#include <sys/stat.h>
#include <utility>

namespace objtrack {

namespace {

constexpr int lastFirstIndex = 99999;
constexpr double imageSequenceRate = 25;

bool exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

struct FirstFile {
  bool isPattern = false; // one %d or %0Nd and no other %
  std::string name;       // empty when no index has a file
  int index = -1;
};

// The first file of an image-sequence pattern (frames/%04d.png) among the
// indices 0 to lastFirstIndex.
FirstFile firstFileOf(const std::string& pattern) {
  FirstFile first;
  const std::size_t percent = pattern.find('%');
  std::size_t end = percent + 1;
  while (end < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[end])) != 0)
    ++end;
  if (end >= pattern.size() || pattern[end] != 'd' || end - percent > 4 ||
      pattern.find('%', end) != std::string::npos)
    return first;
  first.isPattern = true;
  const std::string digits = pattern.substr(percent + 1, end - percent - 1);
  const std::size_t width = digits.empty() ? 0 : std::stoul(digits);
  for (int index = 0; index <= lastFirstIndex; ++index) {
    std::string number = std::to_string(index);
    if (number.size() < width)
      number.insert(0, width - number.size(), '0');
    const std::string name = pattern.substr(0, percent) + number + pattern.substr(end + 1);
    if (exists(name)) {
      first.name = name;
      first.index = index;
      break;
    }
  }
  return first;
}

} // namespace

CaptureSource::CaptureSource(int device) : device(device) {}

CaptureSource::CaptureSource(std::string path) : device(-1), path(std::move(path)) {}

bool CaptureSource::open() {
  if (path.empty())
    return capture.open(device);
  // A missing file fails at once instead of going through every backend;
  // image-sequence patterns name no file of their own.
  const bool pattern = path.find('%') != std::string::npos;
  if (!pattern && !exists(path))
    return false;
  if (pattern) {
    const FirstFile first = firstFileOf(path);
    if (first.isPattern && first.name.empty())
      return false;
    // OpenCV's image-sequence reader decodes each file as cv::imread does (with
    // libjpeg for JPEG), the pixels a program on the library reads and the
    // benchmarks' toolkits score on; FFmpeg's decoder and colour conversion
    // differ from them in most pixels, so the program and the library would
    // track different frames. Given the first frame's own name it goes on from
    // there, also in a folder that begins late (at 0300.jpg, say), where
    // FFmpeg looks only among the indices 0 to 4.
    if (first.isPattern) {
      // That reader gives image sequences 1 frame a second; FFmpeg gave 25,
      // and the folder plays at 25 as before.
      ownRate = imageSequenceRate;
      return capture.open(first.name, cv::CAP_IMAGES);
    }
  }
  return capture.open(path, cv::CAP_FFMPEG) || capture.open(path, cv::CAP_ANY);
}

bool CaptureSource::isOpened() const { return capture.isOpened(); }

double CaptureSource::fps() const { return ownRate > 0 ? ownRate : capture.get(cv::CAP_PROP_FPS); }

double CaptureSource::position() const { return capture.get(cv::CAP_PROP_POS_FRAMES); }

double CaptureSource::frameCount() const {
  if (path.empty())
    return 0;
  const double count = capture.get(cv::CAP_PROP_FRAME_COUNT);
  return count > 0 ? count : 0;
}

bool CaptureSource::read(cv::Mat& frame) { return capture.read(frame) && !frame.empty(); }

} // namespace objtrack
