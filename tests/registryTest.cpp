// A tracker added through the table of trackers alone (stillTracker.cpp, with
// no edit elsewhere) reaches the command line and its help, configuration
// files, the loop and the library; tests/python/test_added_tracker.py takes
// it through Python.
#include "memorySource.h"
#include "stillTracker.h"
#include "testSupport.h"

#include "app/commandLine.h"
#include "output/trackOutput.h"

#include <objtrack/tracker.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace objtrack;

namespace {

// The command line, the program's name first.
ParseOutcome parsed(const std::vector<const char*>& line, RunOptions& options,
                    std::string& message) {
  // The size counts the program's name, as argc does in main; unlike main's argv, the vector has
  // no null pointer after its last argument.
  return parseCommandLine(static_cast<int>(line.size()), line.data(), options, message);
}

// The frames of an object moving right a pixel a frame, and the box around it at the start.
std::vector<cv::Mat> movingFrames() {
  return movingObjectFrames(12, cv::Size(320, 240), cv::Point2f(120, 120), cv::Size2f(60, 40));
}
// The object's centre starts at (120, 120) and it is 60 by 40, so its left edge is 120 - 30 = 90
// and its top 120 - 20 = 100.
const cv::Rect startBox(90, 100, 60, 40);

} // namespace

// No --feature is given in the accepted line, so the HUE found afterwards was filled in by the
// parser for this tracker.
TEST(AddedTracker, TheCommandLineTakesItsNameAndItsDefaultFeature) {
  RunOptions options;
  std::string message;
  ASSERT_EQ(parsed({"objtrack", "--tracker", "still"}, options, message), ParseOutcome::RUN)
      << message;
  EXPECT_EQ(options.tracker, stillKind);
  EXPECT_EQ(options.feature, HUE);
  EXPECT_EQ(trackerName(options.tracker), stillName);

  // The first message has to list the added name among the choices; the second shows that a
  // feature reserved for the robust tracker is refused for the added one too.
  const std::vector<std::pair<std::vector<const char*>, std::string>> refusals = {
      {{"objtrack", "--tracker", "fast"}, "--tracker takes classic, robust or still, not 'fast'"},
      {{"objtrack", "--tracker", "still", "--feature", "auto"},
       "--feature auto needs --tracker robust"}};
  for (const auto& [args, expected] : refusals) {
    // Fresh options for each refusal, so nothing set by an earlier parse can influence the next.
    RunOptions refused;
    EXPECT_EQ(parsed(args, refused, message), ParseOutcome::ERROR);
    EXPECT_EQ(message, expected);
  }
}

TEST(AddedTracker, TheHelpListsIt) {
  EXPECT_NE(usageText().find("  --tracker KIND       classic (default), robust or still\n"),
            std::string::npos)
      << usageText();
}

TEST(AddedTracker, ConfigurationFilesNameIt) {
  const std::string dir = freshDir("added_tracker_config");
  const std::string path = dir + "/run.txt";
  std::ofstream(path) << "video path: clip.avi\n\n\ntarget rect: 90 100 60 40\ntracker: still\n";
  RunOptions options;
  std::string message;
  ASSERT_EQ(parsed({"objtrack", "--config", path.c_str()}, options, message), ParseOutcome::RUN)
      << message;
  // Parsing the command line with --config and applying the file are two steps: the tracker's name
  // is looked up in the file here, after the parse has succeeded.
  ASSERT_TRUE(applyConfig(options, message)) << message;
  EXPECT_EQ(options.tracker, stillKind);
  EXPECT_EQ(options.feature, HUE);
  // The way back: from the options to the name a configuration file would hold.
  EXPECT_EQ(configSettingsOf(options).tracker, std::string(stillName));
}

TEST(AddedTracker, RunsThroughTheLoop) {
  const std::string dir = freshDir("added_tracker_loop");
  RunOptions options;
  options.source = RunOptions::VIDEO; // ends with 0 at the last frame
  options.tracker = stillKind;
  options.hasSelection = true;
  options.selection = startBox;
  options.outputDir = dir;
  options.headless = true;
  // Without this the loop would write a row for every second frame; with it, frame 0 sets the
  // tracker up and each later one gives a row.
  options.everyFrame = true;
  MemorySource source(movingFrames());
  HeadlessDisplay display(false);
  const runResult result = runCaptured(options, source, display);
  ASSERT_EQ(result.status, 0) << result.err;

  std::ifstream csv(dir + "/track.csv");
  std::string line;
  // Takes the header off first, so that the loop below counts step rows alone.
  std::getline(csv, line);
  ASSERT_EQ(line, TrackOutput::csvHeader());
  int rows = 0;
  // The box as it stands inside a row, ",90,100,60,40,". The commas at both ends keep a longer
  // number, such as 190 or 400, from passing as a match.
  std::ostringstream still;
  still << ',' << startBox.x << ',' << startBox.y << ',' << startBox.width << ',' << startBox.height
        << ',';
  while (std::getline(csv, line)) {
    ++rows;
    EXPECT_NE(line.find(still.str()), std::string::npos) << line;
    // The confidence is the last field, so it is what follows the last comma; it is compared as
    // text, four decimals included.
    EXPECT_EQ(line.substr(line.rfind(',') + 1), "0.3750") << line;
  }
  EXPECT_EQ(rows, 11); // frames 1 to 11
  EXPECT_NE(fileText(dir + "/summary.json").find("\"tracker\": \"still\""), std::string::npos)
      << fileText(dir + "/summary.json");
}

TEST(AddedTracker, RunsThroughTheLibrary) {
  const std::vector<std::string> names = trackerNames();
  EXPECT_EQ(names, (std::vector<std::string>{"classic", "robust", "still"}));
  TrackerParams params;
  // Looks the kind up by name and writes it into params, so a failed lookup must stop the test
  // before a tracker is created from it.
  ASSERT_TRUE(kindNamed(stillName, params.kind));
  EXPECT_EQ(nameOf(params.kind), stillName);
  EXPECT_EQ(defaultFeatureOf(params.kind), TrackerParams::Feature::HUE);

  const std::vector<cv::Mat> frames = movingFrames();
  const cv::Ptr<objtrack::Tracker> tracker = objtrack::Tracker::create(params);
  tracker->init(frames[0], startBox);
  // Frame 0 went to init, so updates begin at frame 1.
  for (std::size_t i = 1; i < frames.size(); ++i) {
    cv::Rect box;
    ASSERT_TRUE(tracker->update(frames[i], box));
    // By the last frame the object has moved 11 pixels to the right. A box that has not moved
    // shows that the added tracker answered, not one that follows the object.
    EXPECT_EQ(box, startBox) << "frame " << i;
    EXPECT_EQ(tracker->lastStep().confidence, stillConfidence);
  }
}
