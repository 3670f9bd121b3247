// OpenCV's capture (camera.h) for cameras and image sequences. It lives in a
// module of its own, loaded on the first call: OpenCV's video I/O links
// some 250 libraries whose loading doubled the start-up of every run.
#pragma once

#include "io/frameSource.h"

#include <memory>
#include <string>

namespace objtrack {

// A capture of the device; raises std::runtime_error when the module cannot
// be loaded.
std::unique_ptr<FrameSource> makeCaptureSource(int device);
// A capture of a video file or an image-sequence pattern; as above.
std::unique_ptr<FrameSource> makeCaptureSource(const std::string& path);

} // namespace objtrack
