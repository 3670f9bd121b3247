// What a newcomer meets first: the lines that say what is missing or
// misspelt, --output's parents, --start, and a saved configuration that
// works from any folder.
#include "config/configFile.h"
#include "memorySource.h"
#include "testSupport.h"

#include <gtest/gtest.h>
#include <opencv2/videoio.hpp>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using namespace objtrack;

namespace {

// Valid frame numbers run from 0 to 39, so --start 40 is the first value past the end. The refusal
// texts below spell this count out and have to change with it.
constexpr int clipFrames = 40;

// The scene's object moving a pixel a frame from (400, 300): its true box in frame i.
std::vector<cv::Mat> frames() {
  return movingObjectFrames(clipFrames, cv::Size(640, 480), cv::Point2f(400.f, 300.f),
                            cv::Size2f(80.f, 50.f));
}
// An 80 by 50 box centred on (400, 300) has its corner at (400 - 40, 300 - 25) = (360, 275). Only
// x grows with the frame, so frame 10 gives (370, 275).
cv::Rect trueBox(int frame) { return cv::Rect(360 + frame, 275, 80, 50); }

// Gives the X,Y,W,H form that --select takes, so trueBox(0) becomes 360,275,80,50.
std::string boxText(const cv::Rect& box) {
  std::ostringstream text;
  text << box.x << ',' << box.y << ',' << box.width << ',' << box.height;
  return text.str();
}

class FirstContact : public testing::Test {
protected:
  // Runs once before the first test, and the folder is then shared by the whole suite. Each test
  // therefore needs output names of its own.
  static void SetUpTestSuite() {
    dir = freshDir("first_contact");
    // The writer is local, so its destructor closes the clip before a test opens it.
    cv::VideoWriter writer(dir + "/clip.avi", cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30,
                           cv::Size(640, 480));
    for (const cv::Mat& picture : frames())
      writer.write(picture);
  }

  // objtrack run in the folder dir/inside (made if needed) with no display.
  static runResult run(const std::string& arguments, const std::string& inside = ".") {
    const std::string folder = dir + "/" + inside;
    std::filesystem::create_directories(folder);
    // The arguments go to the shell unquoted so that it splits them into words; a value with a
    // space needs quotes of its own. The redirections are resolved after the cd, so dir has to be
    // absolute.
    const std::string command = "cd '" + folder + "' && env -u DISPLAY -u WAYLAND_DISPLAY '" +
                                buildDir() + "/objtrack' " + arguments + " >'" + dir +
                                "/out.txt' 2>'" + dir + "/err.txt'";
    // The value from std::system is a wait status, which has to be unpacked to get the exit code.
    // An end other than a normal exit becomes -1, which no test expects.
    const int status = std::system(command.c_str());
    // The next run overwrites both files, so their text is copied into the result here.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, fileText(dir + "/out.txt"),
            fileText(dir + "/err.txt")};
  }

  static std::string dir;
};

std::string FirstContact::dir;

} // namespace

TEST_F(FirstContact, WhatIsMissingOrMisspeltIsSaidInOneLine) {
  const std::string select = " --select " + boxText(trueBox(0));
  struct Case {
    std::string arguments;
    int status;
    std::string err;
  };
  // The error text is compared whole, so one extra warning line fails a case. Starts 40 and 45
  // check the boundary and a value well beyond it, while --zoom resembles no option and gets no
  // suggestion.
  const std::vector<Case> cases = {
      {"--video clip.avi --headless --output refused", 2,
       "objtrack: a headless run needs a target: --select X,Y,W,H, a --config that names one, or "
       "--ground-truth to start from its first box (see objtrack --help)\n"},
      {"--vidoe clip.avi", 2,
       "objtrack: unknown option '--vidoe'; did you mean --video? (see objtrack --help)\n"},
      {"--max-frame=3", 2,
       "objtrack: unknown option '--max-frame=3'; did you mean --max-frames? (see objtrack "
       "--help)\n"},
      {"--headles", 2,
       "objtrack: unknown option '--headles'; did you mean --headless? (see objtrack --help)\n"},
      {"--zoom", 2, "objtrack: unknown option '--zoom' (see objtrack --help)\n"},
      {"--video . --headless" + select, 255,
       "objtrack: '.' is a folder: give a frame folder as a pattern of its files, such as "
       "'./img/%04d.jpg' for img/0001.jpg, img/0002.jpg, ...\n"},
      {"--start 5 --headless" + select, 2,
       "objtrack: --start needs --video, --demo or --config: a camera starts where it is (see "
       "objtrack --help)\n"},
      {"--video clip.avi --start 40 --headless" + select, 2,
       "objtrack: --start 40 lies past the end of 'clip.avi', which has 40 frames\n"},
      {"--video clip.avi --start 45 --headless" + select, 2,
       "objtrack: --start 45 lies past the end of 'clip.avi', which has 40 frames\n"},
      {"--start -1", 2,
       "objtrack: --start takes a whole number from 0, not '-1' (see objtrack --help)\n"}};
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.arguments);
    const runResult result = run(entry.arguments);
    EXPECT_EQ(result.status, entry.status);
    EXPECT_EQ(result.err, entry.err);
  }
  // The first case names this folder relative to the one it runs in, which is dir itself.
  EXPECT_FALSE(std::filesystem::exists(dir + "/refused")) << "a refused run writes nothing";
}

TEST_F(FirstContact, TheOutputFolderIsMadeWithItsParents) {
  // The suite's folder starts out fresh, so neither made nor made/a exists before this run.
  const runResult result = run("--demo --headless --max-frames 4 --output made/a/b");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/made/a/b/track.csv"));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/made/a/b/summary.json"));
}

// --start 10 tracks what a clip beginning at frame 10 tracks, under the
// source's own frame numbers: in track.csv and against the truth.
TEST_F(FirstContact, StartBeginsAtItsFrameKeepingTheSourcesNumbers) {
  constexpr int start = 10;
  std::ostringstream truth, shiftedTruth;
  truth << "frame,x,y,width,height\n";
  shiftedTruth << "frame,x,y,width,height\n";
  for (int frame = 0; frame < clipFrames; ++frame) {
    const cv::Rect box = trueBox(frame);
    // Off by 100 px before the start, so that scoring them would show.
    const int x = frame < start ? box.x + 100 : box.x;
    // The object is 80 px wide, so a label moved by 100 px shares no area with it. One such frame
    // in the score would lower the mean overlap.
    truth << frame << ',' << x << ',' << box.y << ',' << box.width << ',' << box.height << '\n';
    if (frame >= start)
      shiftedTruth << frame - start << ',' << box.x << ',' << box.y << ',' << box.width << ','
                   << box.height << '\n';
  }
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // run reads it.
  std::ofstream(dir + "/truth.csv") << truth.str();
  std::ofstream(dir + "/shifted.csv") << shiftedTruth.str();

  const std::string output = dir + "/started";
  RunOptions options;
  options.source = RunOptions::VIDEO;
  options.start = start;
  options.hasSelection = true;
  // The box has to fit the first frame tracked, not frame 0: here it is (370, 275).
  options.selection = trueBox(start);
  options.outputDir = output;
  options.groundTruthPath = dir + "/truth.csv";
  HeadlessDisplay display(false);
  MemorySource whole(frames());
  ASSERT_EQ(runCaptured(options, whole, display).status, 0);

  const std::vector<cv::Mat> all = frames();
  // Frame 10 of the whole clip is frame 0 of this one, which leaves 30 frames and lets the same
  // selection serve both runs.
  MemorySource later(std::vector<cv::Mat>(all.begin() + start, all.end()));
  options.start = 0;
  options.outputDir = dir + "/later";
  options.groundTruthPath = dir + "/shifted.csv";
  ASSERT_EQ(runCaptured(options, later, display).status, 0);

  // The same rows, each numbered 10 frames on.
  std::istringstream startedRows(fileText(output + "/track.csv"));
  std::istringstream laterRows(fileText(dir + "/later/track.csv"));
  std::string startedRow, laterRow;
  // Both headers are dropped first, since they hold no frame number to shift.
  std::getline(startedRows, startedRow);
  std::getline(laterRows, laterRow);
  int rows = 0;
  while (std::getline(laterRows, laterRow)) {
    ASSERT_TRUE(std::getline(startedRows, startedRow));
    // Only the text before the first comma may differ: a later row starting with 2 has to match a
    // started row starting with 12, and the remainder is compared character by character.
    const std::size_t comma = laterRow.find(',');
    EXPECT_EQ(startedRow, std::to_string(std::stoi(laterRow.substr(0, comma)) + start) +
                              laterRow.substr(comma));
    ++rows;
  }
  EXPECT_FALSE(std::getline(startedRows, startedRow)) << "a row too many: " << startedRow;
  // 30 frames are read and track.csv holds a row for half of them, which makes 15.
  EXPECT_EQ(rows, (clipFrames - start) / 2);
  const std::string score = fileText(output + "/score.json");
  const std::string laterScore = fileText(dir + "/later/score.json");
  // The truth labels each frame of the clip, so each row written is also scored.
  EXPECT_EQ(jsonNumber(score, "scored_frames"), rows);
  for (const char* figure : {"scored_frames", "success_rate", "mean_iou", "mean_centre_error_px"})
    EXPECT_EQ(jsonNumber(score, figure), jsonNumber(laterScore, figure)) << figure;
  // The ten frames before the start are not counted as read: 40 - 10 = 30.
  EXPECT_EQ(jsonNumber(fileText(output + "/summary.json"), "frames_read"), clipFrames - start);
}

// A configuration saved by a run started in one folder repeats it from another.
TEST_F(FirstContact, ASavedConfigurationNamesTheVideoWhereverItIsRead) {
  const std::string select = " --select " + boxText(trueBox(0));
  ASSERT_EQ(run("--video clip.avi --headless --save-config run.yml --output first" + select).status,
            0);
  std::string videoPath;
  cv::Rect box;
  readXML(dir + "/run.yml", videoPath, box);
  // The run was given the bare name clip.avi, yet the saved path carries the folder.
  EXPECT_EQ(videoPath, dir + "/clip.avi");
  // This runs in dir/elsewhere, which holds no clip.avi, and passes no --select, so both the video
  // and the target have to come from the configuration.
  const runResult again = run("--config ../run.yml --headless --output ../again", "elsewhere");
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(fileText(dir + "/again/track.csv"), fileText(dir + "/first/track.csv"));
}
