// Faulty sources, bad selections and interrupted runs: the run ends cleanly
// with its documented status, and its output files are complete.
#include "app/trackLoop.h"
#include "memorySource.h"
#include "output/trackOutput.h"
#include "source/demoScene.h"
#include "testSupport.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace objtrack;

namespace {

// The object in the middle of the frame, sized with it.
std::vector<cv::Mat> sceneFrames(int count, cv::Size size = cv::Size(640, 480)) {
  // At 640 by 480 the object is 96 by 57.6 around (320, 240), which the selection 280,210,100,60
  // used by many tests largely covers.
  return movingObjectFrames(count, size, cv::Point2f(size.width * 0.5f, size.height * 0.5f),
                            cv::Size2f(size.width * 0.15f, size.height * 0.12f));
}

// Rows of track.csv after its header, each checked to hold all 18 fields.
std::vector<std::string> trackRows(const std::string& dir) {
  // A missing file leaves the line empty: the header check then fails and no rows are returned.
  // The checks are EXPECT because gtest's ASSERT macros cannot be used in a function that returns
  // a value.
  std::ifstream in(dir + "/track.csv");
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, TrackOutput::csvHeader());
  std::vector<std::string> rows;
  while (std::getline(in, line)) {
    // 18 fields have 17 commas between them, so a row cut off in the middle is noticed.
    EXPECT_EQ(std::count(line.begin(), line.end(), ','), 17) << line;
    rows.push_back(line);
  }
  return rows;
}

// Lines written so far, header included; 0 before the file exists.
std::size_t linesSoFar(const std::string& path) {
  // A file that does not open yields no characters, hence 0. Newlines are counted, so a row still
  // being written does not count until its end is there.
  std::ifstream in(path);
  return static_cast<std::size_t>(
      std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
}

int videoFrames(const std::string& path) {
  // Counts by decoding each picture rather than asking for the frame count the file states, so a
  // file whose pictures cannot be read falls short. One that does not open gives 0.
  cv::VideoCapture video(path);
  int count = 0;
  cv::Mat picture;
  while (video.read(picture))
    ++count;
  return count;
}

// Options and frames are taken by value: headless is set on a copy, and the frames can be moved
// into the source while the caller keeps its own.
runResult runInProcess(RunOptions options, std::vector<cv::Mat> frames, double fps = 30.0) {
  MemorySource source(std::move(frames), fps);
  HeadlessDisplay display(false);
  options.headless = true;
  return runCaptured(options, source, display);
}

RunOptions selecting(const cv::Rect& selection, const std::string& outputDir = "") {
  // The kind of source stays at its default, under which running out of frames is a failure (-1).
  // Tests that want the end of the frames to be a normal end (0) set VIDEO themselves.
  RunOptions options;
  options.hasSelection = true;
  options.selection = selection;
  options.outputDir = outputDir;
  return options;
}

} // namespace

TEST(FaultySource, ACameraThatStopsMidRunEndsWith255AndLeavesCompleteFiles) {
  const std::string out = freshDir("camera_stops");
  const runResult result =
      runInProcess(selecting(cv::Rect(280, 210, 100, 60), out), sceneFrames(21));
  // In the same process the status is still -1; as a process's exit code it becomes 255, the
  // number in the test's name.
  EXPECT_EQ(result.status, -1);
  // Steps fall on frames 1, 3, ..., 19 of the 21, which makes 10 rows; the last frame has no
  // partner and gives none.
  EXPECT_EQ(trackRows(out).size(), 10U);
  EXPECT_EQ(videoFrames(out + "/result.avi"), 10);
}

TEST(FaultySource, FramesOfAnotherSizeOrChannelCountAreFollowed) {
  // Four blocks of six frames: 640x480 BGR, 320x240 BGR, 800x600 grey and 640x480 BGRA. Six is
  // even, so each change falls between two pairs, and the 24 frames make 12 rows.
  std::vector<cv::Mat> frames = sceneFrames(6);
  const std::vector<cv::Mat> small = sceneFrames(6, cv::Size(320, 240));
  frames.insert(frames.end(), small.begin(), small.end());
  for (const cv::Mat& big : sceneFrames(6, cv::Size(800, 600))) {
    cv::Mat grey;
    cv::cvtColor(big, grey, cv::COLOR_BGR2GRAY);
    frames.push_back(grey);
  }
  for (const cv::Mat& picture : sceneFrames(6)) {
    cv::Mat bgra;
    cv::cvtColor(picture, bgra, cv::COLOR_BGR2BGRA);
    frames.push_back(bgra);
  }
  const std::string out = freshDir("sizes");
  RunOptions options = selecting(cv::Rect(280, 210, 100, 60), out);
  options.source = RunOptions::VIDEO;
  EXPECT_EQ(runInProcess(options, frames).status, 0);
  EXPECT_EQ(trackRows(out).size(), 12U);
  EXPECT_EQ(videoFrames(out + "/result.avi"), 12);
}

TEST(FaultySource, FramesItCannotTrackEndTheRunWith255AndALineNamingThem) {
  const std::string out = freshDir("deep_frames");
  std::vector<cv::Mat> frames = sceneFrames(4);
  cv::Mat deep;
  // The factor 256 spreads the 8-bit values over the 16-bit range (255 becomes 65280), so the
  // picture keeps its content and only its depth is unacceptable.
  frames[2].convertTo(deep, CV_16UC3, 256);
  // Frame 2 opens the second pair. The first pair, frames 0 and 1, has been tracked by then, which
  // is the single row expected below.
  frames[2] = deep;
  RunOptions options = selecting(cv::Rect(280, 210, 100, 60), out);
  options.source = RunOptions::VIDEO;
  const runResult result = runInProcess(options, frames);
  EXPECT_EQ(result.status, -1) << "not the end of the video, which would be 0";
  EXPECT_NE(result.err.find("objtrack: the source delivers 16-bit 3-channel frames; objtrack "
                            "takes 8-bit grey, BGR or BGRA frames"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(trackRows(out).size(), 1U) << "the pass before the bad frame was tracked";
}

TEST(FaultySource, TinySourcesAndAZeroFrameRateDoNotBreakAnyFeatureType) {
  for (const featureType feature : {HUE, SATURATION_HUE, LBP_HUE, LBP_SATURATION_HUE})
    for (const int side : {1, 2}) {
      SCOPED_TRACE(testing::Message() << "feature " << feature << ", side " << side);
      const std::string out = freshDir("tiny");
      // The selection is the whole frame, down to a single pixel, so there is no surrounding
      // background.
      RunOptions options = selecting(cv::Rect(0, 0, side, side), out);
      options.feature = feature;
      options.source = RunOptions::VIDEO;
      // The vector is filled with copies of one cv::Mat, which share a single pixel buffer. Eight
      // frames make four pairs, hence the four rows below.
      std::vector<cv::Mat> frames(8, cv::Mat(side, side, CV_8UC3, cv::Scalar(0, 140, 255)));
      EXPECT_EQ(runInProcess(options, frames, 0.0).status, 0);
      EXPECT_EQ(trackRows(out).size(), 4U);
    }
}

TEST(BadSelection, SelectionsAreClippedToTheFrameOrRefusedWhenNothingIsLeft) {
  // On the 640x480 frame the first selection keeps 40x40 pixels and the second 10x10. The last two
  // only touch an edge: one starts at column 640, just past the last column 639, and the other
  // ends before column 0, so nothing is left and the status is 2.
  const std::vector<std::pair<cv::Rect, int>> cases = {
      {cv::Rect(600, 440, 100, 100), 0}, // partly outside: clipped
      {cv::Rect(-50, -50, 60, 60), 0},   // partly left of and above the frame
      {cv::Rect(320, 240, 1, 1), 0},     // a single pixel
      {cv::Rect(640, 0, 10, 10), 2},     // just right of the frame
      {cv::Rect(-20, 100, 20, 20), 2}};  // just left of it
  for (const auto& entry : cases) {
    SCOPED_TRACE(testing::Message() << entry.first);
    RunOptions options = selecting(entry.first);
    options.source = RunOptions::VIDEO;
    const runResult result = runInProcess(options, sceneFrames(6));
    EXPECT_EQ(result.status, entry.second);
    if (entry.second != 0) {
      EXPECT_NE(result.err.find("lies outside the first frame"), std::string::npos) << result.err;
    }
  }
}

TEST(BadSelection, ARegionWithoutValidPixelsIsReportedLost) {
  std::vector<cv::Mat> frames = sceneFrames(6);
  // The reference is const, but cv::Mat's constness does not cover its pixels, so this changes the
  // frames in place. V is the largest channel, 5 here, and the selection lies wholly inside the
  // darkened corner.
  for (const cv::Mat& picture : frames)
    picture(cv::Rect(0, 0, 100, 100)).setTo(cv::Scalar(3, 4, 5)); // V below vMin = 10
  const std::string out = freshDir("dark");
  RunOptions options = selecting(cv::Rect(10, 10, 60, 60), out);
  options.source = RunOptions::VIDEO;
  EXPECT_EQ(runInProcess(options, frames).status, 0);
  const std::vector<std::string> rows = trackRows(out);
  ASSERT_EQ(rows.size(), 3U);
  // Rows end in the lost flag and the confidence, as in ",1,0.0000". The two characters before the
  // last comma are therefore the flag with its own comma.
  for (const std::string& row : rows) // lost, before the confidence
    EXPECT_EQ(row.substr(row.rfind(',') - 2, 2), ",1") << row;
}

TEST(BadSelection, ARegionWithoutValidPixelsIsRefusedInOneLineByTheRobustTracker) {
  std::vector<cv::Mat> frames = sceneFrames(6);
  for (const cv::Mat& picture : frames)
    picture(cv::Rect(0, 0, 100, 100)).setTo(cv::Scalar(3, 4, 5)); // V below vMin = 10
  // Both rhythms are run, since the model is built on a different frame in each: the first when
  // every frame is tracked, the second in pairs.
  for (const bool everyFrame : {false, true}) {
    SCOPED_TRACE(everyFrame ? "every frame" : "pairs");
    RunOptions options = selecting(cv::Rect(10, 10, 60, 60));
    options.source = RunOptions::VIDEO;
    options.tracker = TrackerKind::ROBUST;
    // Names no feature, so the run does not carry over one that belongs to another tracker.
    options.feature = std::nullopt;
    options.everyFrame = everyFrame;
    const runResult result = runInProcess(options, frames);
    // Unlike the test above, where the run goes on and reports the target lost, the run is refused
    // here with the status of a bad selection.
    EXPECT_EQ(result.status, 2);
    // One newline in the whole error output means that the refusal is the only thing printed.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE(result.err.find("objtrack: the selection 10,10,60,60 is refused: the selection "
                              "holds no pixel inside the saturation and brightness band"),
              std::string::npos)
        << result.err;
  }
}

TEST(Output, AFolderThatCannotBeWrittenIsRefusedBeforeTheFirstFrame) {
  const std::string dir = freshDir("blocked");
  // A regular file stands where a parent folder is needed, so creating the folder fails whatever
  // rights the user running the test has.
  std::ofstream(dir + "/file") << "not a folder";
  MemorySource source(sceneFrames(4));
  HeadlessDisplay display;
  RunOptions options = selecting(cv::Rect(280, 210, 100, 60), dir + "/file/out");
  // Calls runTracker directly, not through runInProcess, because the display has to outlive the
  // run to be asked below what it was shown.
  testing::internal::CaptureStderr();
  const int status = runTracker(options, source, display);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 2);
  EXPECT_NE(err.find("cannot create the output folder '" + dir + "/file/out'"), std::string::npos)
      << err;
  // No picture reached this window, so the refusal came before anything was displayed.
  EXPECT_EQ(display.pictureCount("choose_windows"), 0);
}

TEST(Output, FilesAreCompleteWhenTheRunIsStoppedBySignal) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    const std::string out = freshDir("signal");
    // The program runs as a child process, so the signal reaches it and not the test runner.
    const pid_t child = fork();
    // This must stop the test: with -1 as the process id, the kill below would signal every
    // process the user may signal.
    ASSERT_GE(child, 0);
    if (child == 0) {
      const std::string program = buildDir() + "/objtrack";
      execl(program.c_str(), program.c_str(), "--demo", "--headless", "--output", out.c_str(),
            static_cast<char*>(nullptr));
      // Reached only if execl fails. _exit leaves without running the exit handlers or flushing
      // the buffers copied from the test runner, and 127 differs from both expected statuses.
      _exit(127);
    }
    // Let it write some steps first; under the sanitizers on a loaded machine that takes seconds.
    for (int wait = 0; wait < 1200 && linesSoFar(out + "/track.csv") < 21; ++wait)
      usleep(50000);
    // The wait above ends at 21 lines, the header and 20 rows, or gives up after 1200 pauses of 50
    // ms, about a minute. A child that has already ended keeps its process id until waitpid, so
    // the signal cannot hit a stranger.
    kill(child, signal);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // True only if the program caught the signal and exited by itself; being killed by it would
    // fail here. The expected codes are 130 for SIGINT and 143 for SIGTERM.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
    const std::size_t rows = trackRows(out).size();
    EXPECT_GE(rows, 20U);
    // One picture per row: the video and the table stop at the same step.
    EXPECT_EQ(static_cast<std::size_t>(videoFrames(out + "/result.avi")), rows);
    const std::string summary = fileText(out + "/summary.json");
    EXPECT_NE(summary.find("\"exit_status\": " + std::to_string(128 + signal)), std::string::npos)
        << summary;
    // Each row is either tracked or lost, so the two counts in the summary add up to the rows.
    EXPECT_EQ(jsonNumber(summary, "frames_tracked") + jsonNumber(summary, "frames_lost"),
              static_cast<double>(rows));
  }
}

TEST(FaultySource, ATruncatedVideoEndsTheRunWithZero) {
  const std::string dir = freshDir("truncated");
  const std::string clip = dir + "/clip.avi";
  {
    // The writer lives in its own block so that its destructor completes the file before the bytes
    // are read back.
    cv::VideoWriter writer(clip, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30,
                           cv::Size(640, 480));
    for (const cv::Mat& picture : sceneFrames(60))
      writer.write(picture);
  }
  std::ifstream in(clip, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The bytes are already in memory, so the same path can be truncated and rewritten with its
  // first half. The temporary stream closes at the end of the statement, before the program opens
  // the clip.
  std::ofstream(clip, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<long>(bytes.size() / 2));
  const std::string out = dir + "/out";
  const std::string command = "env -u DISPLAY '" + buildDir() + "/objtrack' --video '" + clip +
                              "' --select 280,210,100,60 --headless --output '" + out +
                              "' >/dev/null 2>&1";
  // std::system returns a wait status, not the exit code, hence the macros below.
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::size_t rows = trackRows(out).size();
  // The whole clip of 60 frames would give 30 rows. Fewer than 30 shows that the cut took effect,
  // more than 5 that the readable part was still tracked.
  EXPECT_GT(rows, 5U);
  EXPECT_LT(rows, 30U);
  EXPECT_EQ(static_cast<std::size_t>(videoFrames(out + "/result.avi")), rows);
}

// A program whose modules are missing still starts, and a run that needs one
// says which in one line and ends with 1.
TEST(Installation, AMissingModuleIsNamedAndOnlyTheRunsThatNeedItFail) {
  const std::string dir = freshDir("no_modules");
  const std::string program = dir + "/objtrack";
  // Only the program is copied into the fresh folder, and modules are looked for beside the
  // program, so this copy finds none.
  std::filesystem::copy_file(buildDir() + "/objtrack", program);
  const std::string clip = dir + "/clip.avi";
  {
    // Written by the test's own OpenCV, so the clip exists without the modules the program lacks.
    cv::VideoWriter writer(clip, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30,
                           cv::Size(640, 480));
    for (const cv::Mat& picture : sceneFrames(4))
      writer.write(picture);
  }
  struct Case {
    std::string arguments;
    int status;
    std::string line;
  };
  // The demo scene alone needs no module, but with --output it needs the AVI writer. Reading a
  // video and writing one name the same module, the camera another.
  const std::vector<Case> cases = {
      {"--help", 0, ""},
      {"--demo --headless --max-frames 4", 0, ""},
      {"--video '" + clip + "' --select 280,210,100,60 --headless", 1,
       "objtrack: cannot load the video reader: objtrack-ffmpeg.so is not installed beside the "
       "program\n"},
      {"--demo --headless --max-frames 4 --output '" + dir + "/out'", 1,
       "objtrack: cannot load the AVI writer: objtrack-ffmpeg.so is not installed beside the "
       "program\n"},
      {"--camera 0 --headless --select 1,1,10,10", 1,
       "objtrack: cannot load the camera reader: objtrack-capture.so is not installed beside the "
       "program\n"}};
  for (const Case& run : cases) {
    SCOPED_TRACE(run.arguments);
    const std::string err = dir + "/err.txt";
    // The shell truncates err.txt at each run, so it holds the messages of the current case only.
    const int status = std::system(
        ("env -u DISPLAY '" + program + "' " + run.arguments + " >/dev/null 2>'" + err + "'")
            .c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), run.status);
    // A run that succeeds may print other things, so only a loading message is ruled out; a run
    // that fails must print exactly its one line.
    if (run.line.empty())
      EXPECT_EQ(fileText(err).find("cannot load"), std::string::npos) << fileText(err);
    else
      EXPECT_EQ(fileText(err), run.line);
  }
}
