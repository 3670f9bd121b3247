// The entries of the FFmpeg module, which the program looks up by name.
#include "output/mjpegAvi.h"
#include "source/videoFileSource.h"

// NOLINTBEGIN(readability-identifier-naming): C symbols looked up by name
extern "C" objtrack::FrameSource* objtrackNewVideoFileSource(const char* path,
                                                             const std::atomic<int>* stop) {
  return new objtrack::VideoFileSource(path, stop);
}

extern "C" objtrack::MotionJpegFile* objtrackNewAviFile() { return new objtrack::AviMuxer(); }
// NOLINTEND(readability-identifier-naming)
