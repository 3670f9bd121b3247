// Helpers shared by the tests that run objtrack's programs and write files;
// those a core layer's tests may use too are in coreSupport.h.
#pragma once

#include "app/trackLoop.h"
#include "coreSupport.h"
#include "gui/headlessDisplay.h"
#include "source/demoScene.h"
#include "tracker/camshiftkalman.h"
#include "tracker/featureTypes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace objtrack {

struct runResult {
  int status;
  std::string out;
  std::string err;
};

// runTracker with its standard output and error captured.
inline runResult runCaptured(const RunOptions& options, FrameSource& source, Display& display) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = runTracker(options, source, display);
  std::string out = testing::internal::GetCapturedStdout();
  return {status, std::move(out), testing::internal::GetCapturedStderr()};
}

// Frames of the scene's object moving one pixel a frame to the right from start.
inline std::vector<cv::Mat> movingObjectFrames(int count, cv::Size frameSize, cv::Point2f start,
                                               cv::Size2f objectSize) {
  const cv::Mat background = makeSceneBackground(frameSize);
  std::vector<cv::Mat> frames;
  for (int i = 0; i < count; ++i) {
    SceneObject object;
    object.centre = start + cv::Point2f(static_cast<float>(i), 0.f);
    object.size = objectSize;
    cv::Mat picture;
    renderScene(background, object, picture);
    frames.push_back(picture);
  }
  return frames;
}

} // namespace objtrack
