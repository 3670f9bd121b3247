// Helpers shared by the tests that run objtrack's programs and write files.
#pragma once

#include "camshiftkalman.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

// The build folder, where the programs are; ctest names it.
inline std::string buildDir() {
  const char* dir = std::getenv("OBJTRACK_BUILD_DIR");
  return dir != nullptr ? dir : ".";
}

// An empty folder of this process's own: ctest runs the tests of one file side by side.
inline std::string freshDir(const std::string& name) {
  const std::string dir = testing::TempDir() + "objtrack_" + std::to_string(getpid()) + "_" + name;
  EXPECT_EQ(std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str()), 0);
  return dir;
}

// A feature type's name for parameterised test names.
inline std::string typeName(featureType type) {
  switch (type) {
  case HUE:
    return "Hue";
  case SATURATION_HUE:
    return "SaturationHue";
  case LBP_HUE:
    return "LbpHue";
  case LBP_SATURATION_HUE:
    return "LbpSaturationHue";
  }
  return "Unknown";
}
