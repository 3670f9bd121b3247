// Helpers shared by the tests that run objtrack's programs and write files.
#pragma once

#include "app/track.h"
#include "gui/headlessDisplay.h"
#include "io/demoScene.h"
#include "tracker/camshiftkalman.h"
#include "tracker/featureTypes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace objtrack {

// The build folder, where the programs are; ctest names it.
inline std::string buildDir() {
  const char* dir = std::getenv("OBJTRACK_BUILD_DIR");
  return dir != nullptr ? dir : ".";
}

// The folders freshDir made; removed after the last test when all passed, kept
// to look into when one failed. A whole suite writes about a gigabyte.
class FreshDirs : public testing::Environment {
public:
  static std::vector<std::string>& made() {
    static std::vector<std::string> dirs;
    return dirs;
  }
  void TearDown() override {
    if (!testing::UnitTest::GetInstance()->Passed())
      return;
    for (const std::string& dir : made())
      EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0) << dir;
    made().clear();
  }
};
inline testing::Environment* const freshDirsRemoved =
    testing::AddGlobalTestEnvironment(new FreshDirs);

// An empty folder of this process's own: ctest runs the tests of one file side by side.
inline std::string freshDir(const std::string& name) {
  const std::string dir = testing::TempDir() + "objtrack_" + std::to_string(getpid()) + "_" + name;
  EXPECT_EQ(std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str()), 0);
  FreshDirs::made().push_back(dir);
  return dir;
}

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

// A feature type's name for parameterised test names: its row's, in camel
// case ("SaturationHue").
inline std::string typeName(featureType type) {
  std::string name;
  bool wordStart = true;
  for (const char c : namedCandidate(type).name) {
    if (c != '-')
      name += wordStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    wordStart = c == '-';
  }
  return name;
}

// Frames of the scene's object moving one pixel a frame to the right from start.
inline std::vector<cv::Mat> movingObjectFrames(int count, cv::Size frameSize, cv::Point2f start,
                                               cv::Size2f objectSize) {
  const cv::Mat background = makeSceneBackground(frameSize);
  std::vector<cv::Mat> frames;
  for (int i = 0; i < count; ++i) {
    SceneObject object;
    object.center = start + cv::Point2f(static_cast<float>(i), 0.f);
    object.size = objectSize;
    cv::Mat picture;
    renderScene(background, object, picture);
    frames.push_back(picture);
  }
  return frames;
}

inline std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The number after "key": in a flat JSON object; NaN when it is absent or null.
inline double jsonNumber(const std::string& json, const std::string& key) {
  const std::string label = "\"" + key + "\": ";
  const std::size_t at = json.find(label);
  if (at == std::string::npos)
    return std::nan("");
  char* end = nullptr;
  const double value = std::strtod(json.c_str() + at + label.size(), &end);
  return end == json.c_str() + at + label.size() ? std::nan("") : value;
}

} // namespace objtrack
