// One range per threshold: what the trackbars go up to is what the command
// line, a configuration file and the library take, and no more.
#include "app/commandLine.h"
#include "colour/backProjection.h"
#include "memorySource.h"
#include "objtrack/tracker.h"
#include "testSupport.h"
#include "tracker/camshiftkalman.h"
#include "tracker/display.h"
#include "tracker/stepTracker.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

using namespace objtrack;

namespace {

// Records the top of every trackbar a tracker attaches.
class TrackbarTops : public NullDisplay {
public:
  void createTrackbar(const std::string& bar, const std::string& /*window*/, int* /*value*/,
                      int maxPos) override {
    tops[bar] = maxPos;
  }
  std::map<std::string, int> tops;
};

struct Threshold {
  const char* option; // the command line's name
  const char* key;    // a configuration file's
  const char* bar;    // the trackbar's
  int TrackerParams::*param;
};

const std::vector<Threshold>& thresholds() {
  static const std::vector<Threshold> all = {{"--vmin", "vmin", "vMin", &TrackerParams::vMin},
                                             {"--vmax", "vmax", "vMax", &TrackerParams::vMax},
                                             {"--smin", "smin", "sMin", &TrackerParams::sMin}};
  return all;
}

bool commandLineTakes(const Threshold& threshold, int value) {
  const std::string text = std::to_string(value);
  const char* argv[] = {"objtrack", threshold.option, text.c_str()};
  RunOptions options;
  std::string message;
  return parseCommandLine(3, argv, options, message) == ParseOutcome::RUN;
}

bool configTakes(const Threshold& threshold, int value) {
  const std::string path = freshDir("ranges") + "/run.txt";
  std::ofstream(path) << "video path: clip.avi\n\n\ntarget rect: 1 2 3 4\n"
                      << threshold.key << ": " << value << "\n";
  RunOptions options;
  options.configPath = path;
  std::string message;
  return applyConfig(options, message);
}

bool libraryTakes(const Threshold& threshold, int value) {
  TrackerParams params;
  params.*threshold.param = value;
  try {
    Tracker::create(params);
    return true;
  } catch (const cv::Exception&) {
    return false;
  }
}

} // namespace

void expectTopsReached(const TrackbarTops& display) {
  for (const Threshold& threshold : thresholds()) {
    ASSERT_EQ(display.tops.count(threshold.bar), 1u) << threshold.bar;
    EXPECT_EQ(display.tops.at(threshold.bar), thresholdTop) << threshold.bar;
  }
}

TEST(Ranges, EveryTrackersTrackbarsReachTheTopOfTheRange) {
  const cv::Mat frame(48, 64, CV_8UC3, cv::Scalar(40, 90, 200));
  const cv::Rect target(10, 10, 20, 20);
  for (const TrackerKind kind : {TrackerKind::CLASSIC, TrackerKind::ROBUST}) {
    SCOPED_TRACE(kind == TrackerKind::CLASSIC ? "classic" : "robust");
    TrackbarTops display;
    RunOptions options;
    options.tracker = kind;
    options.feature = defaultFeature(kind);
    options.hasSelection = true;
    options.selection = target;
    MemorySource source({frame, frame}, 30.0);
    runCaptured(options, source, display); // a camera run dry: -1
    expectTopsReached(display);
  }
  // The designed tracker binds its own, on the display it is given.
  TrackbarTops display;
  camShiftKalman designed(display);
  designed.camShiftKalman_init("synthetic", 0, frame, target, HUE);
  expectTopsReached(display);
  // vMax starts at the top, so its slider can show where it starts.
  EXPECT_EQ(TrackerSettings().thresholds.vMax, thresholdTop);
}

TEST(Ranges, EveryWayInTakesZeroToTheTopAndNothingOutside) {
  const std::vector<std::pair<int, bool>> values = {
      {-1, false}, {0, true}, {255, true}, {thresholdTop, true}, {thresholdTop + 1, false}};
  for (const Threshold& threshold : thresholds()) {
    for (const auto& [value, taken] : values) {
      SCOPED_TRACE(std::string(threshold.key) + " " + std::to_string(value));
      EXPECT_EQ(commandLineTakes(threshold, value), taken);
      EXPECT_EQ(configTakes(threshold, value), taken);
      EXPECT_EQ(libraryTakes(threshold, value), taken);
    }
  }
}
