// The designed tracker stays what it was: its track.csv on the built-in scene
// and on a clip of it, byte for byte, as recorded in tests/golden before any
// other tracker was added.
#include "testSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace objtrack;

namespace {

const char* const features[] = {"hue", "saturation-hue", "lbp-hue", "lbp-saturation-hue"};

std::string golden(const std::string& name) {
  return fileText(std::string(OBJTRACK_SOURCE_DIR) + "/tests/golden/" + name + ".csv");
}

// Runs the program with arguments; the track.csv it wrote.
std::string trackCsvOf(const std::string& arguments, const std::string& dir) {
  const std::string command =
      buildDir() + "/objtrack " + arguments + " --headless --output '" + dir + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return fileText(dir + "/track.csv");
}

} // namespace

TEST(DesignedTracker, WritesTheSameTrackCsvOnTheBuiltInScene) {
  const std::string dir = freshDir("golden_demo");
  for (const std::string feature : features) {
    const std::string out = dir + "/" + feature;
    EXPECT_EQ(trackCsvOf("--demo --max-frames 400 --feature " + feature, out),
              golden("demo-" + feature))
        << feature;
  }
}

TEST(DesignedTracker, WritesTheSameTrackCsvOnAClip) {
  const std::string dir = freshDir("golden_clip");
  const std::string clip = dir + "/clip.avi";
  const std::string make = buildDir() + "/objtrack-makeclip '" + clip + "' 300 20 >/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  for (const std::string feature : features) {
    const std::string out = dir + "/" + feature;
    EXPECT_EQ(trackCsvOf("--video '" + clip + "' --select 275,213,91,55 --feature " + feature, out),
              golden("clip-" + feature))
        << feature;
  }
}
