/*
 * Picks a reader for a video path when opened, and passes reads on to it.
 */
#include "io/videoPath.h"

#include "io/modules.h"

#include <sys/stat.h>
#include <utility>

namespace objtrack {

VideoPathSource::VideoPathSource(std::string path) : path(std::move(path)) {}

bool VideoPathSource::open() {
  reader.reset();
  // Image-sequence patterns name no file of their own.
  if (path.find('%') == std::string::npos) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
      return false;
    reader = makeVideoFileSource(path);
    if (reader->open())
      return true;
  }
  // Reached by patterns and by files the first reader failed to open; the assignment destroys that
  // reader. A failed open here leaves reader set but not opened.
  reader = makeCaptureSource(path);
  return reader->open();
}

bool VideoPathSource::read(cv::Mat& frame) {
  if (reader)
    return reader->read(frame);
  frame.release();
  return false;
}

} // namespace objtrack
