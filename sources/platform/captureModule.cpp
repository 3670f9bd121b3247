// The entry of the capture module, which the program loads by name.
#include "source/captureSource.h"

// NOLINTNEXTLINE(readability-identifier-naming): a C symbol looked up by name
extern "C" objtrack::FrameSource* objtrackNewCaptureSource(int device) {
  return new objtrack::CaptureSource(device);
}
