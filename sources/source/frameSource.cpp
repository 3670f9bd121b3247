/*
 * Hands out frames held in memory, in order, once open() has succeeded.
 */
#include "source/frameSource.h"

#include <utility>

namespace objtrack {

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
  // A stored empty frame gives false but is consumed; the next call continues after it.
  return !frame.empty();
}

} // namespace objtrack
