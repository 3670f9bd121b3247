// The parts of the program that link large libraries live in modules of their
// own, loaded on first use, so that a run loads only what it needs: Debian's
// OpenCV video I/O alone links some 250 libraries, FFmpeg's codecs some 100.
//   objtrack-capture.so  OpenCV's capture: cameras
//   objtrack-ffmpeg.so   video files and result.avi, with FFmpeg's libraries
// (image sequences are decoded by OpenCV's image codecs, in the program)
// Each is looked for beside the program (the build tree), then in
// lib/objtrack/ of its installation; never at a path from the environment.
// A module that cannot be loaded raises std::runtime_error saying which.
#pragma once

#include "output/mjpegAvi.h"
#include "source/frameSource.h"

#include <memory>
#include <string>

namespace objtrack {

// OpenCV's capture of the device.
std::unique_ptr<FrameSource> makeCaptureSource(int device);
// A video file read with FFmpeg's libraries (source/videoFileSource.h); a
// stop signal (stopRequested) ends a wait on the file.
std::unique_ptr<FrameSource> makeVideoFileSource(const std::string& path);
// A new, unopened AVI file of Motion JPEG pictures (output/mjpegAvi.h).
std::unique_ptr<MotionJpegFile> makeAviFile();

} // namespace objtrack
