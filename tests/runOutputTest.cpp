// What a run leaves besides track.csv and result.avi: the summary, the
// trajectory picture, headless progress and the score against ground truth.
#include "app/trackLoop.h"
#include "memorySource.h"
#include "source/videoPath.h"
#include "testSupport.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <tuple>

using namespace objtrack;

namespace {

// The object from (200, 300), one pixel a frame to the right.
std::vector<cv::Mat> sceneFrames(int count) {
  // The point is the centre of the object, so in frame 0 its left edge is 200 - 40 = 160 and its
  // top 300 - 25 = 275. The selection, the truth rows and sceneBox below hard-code these numbers
  // and have to change with it.
  return movingObjectFrames(count, cv::Size(640, 480), cv::Point2f(200.f, 300.f),
                            cv::Size2f(80.f, 50.f));
}

const cv::Rect objectSelection(160, 275, 80, 50);

runResult run(const RunOptions& options, int frameCount) {
  MemorySource source(sceneFrames(frameCount));
  HeadlessDisplay display(false);
  return runCaptured(options, source, display);
}

// An empty outputDir stands for a run without output files. clip.avi is just a name when run
// supplies the frames from memory, but it still reaches summary.json as the source.
RunOptions tracking(const std::string& outputDir) {
  RunOptions options;
  options.source = RunOptions::VIDEO;
  options.videoPath = "clip.avi";
  options.hasSelection = true;
  options.selection = objectSelection;
  options.outputDir = outputDir;
  return options;
}

std::string writeTruth(const std::string& dir, const std::string& text) {
  const std::string path = dir + "/truth.csv";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before its path is handed to a run.
  std::ofstream(path) << text;
  return path;
}

} // namespace

TEST(RunOutput, ARunWithOutputEndsWithASummaryLineAndSummaryJson) {
  const std::string out = freshDir("summary");
  const runResult result = run(tracking(out), 20);
  ASSERT_EQ(result.status, 0);
  // Every second frame is tracked: of frames 0 to 19 these are 1, 3 and so on to 19, which makes
  // 10.
  EXPECT_NE(result.err.find("objtrack: 10 frames tracked, 0 lost, 20 frames read at "),
            std::string::npos)
      << result.err;
  const std::string json = fileText(out + "/summary.json");
  EXPECT_EQ(jsonNumber(json, "frames_read"), 20);
  EXPECT_EQ(jsonNumber(json, "frames_tracked"), 10);
  EXPECT_EQ(jsonNumber(json, "frames_lost"), 0);
  EXPECT_GT(jsonNumber(json, "frames_per_second"), 0);
  EXPECT_EQ(jsonNumber(json, "exit_status"), 0);
  EXPECT_NE(json.find("\"source\": \"clip.avi\""), std::string::npos) << json;
}

TEST(RunOutput, TheTrajectoryIsDrawnOverTheLastTrackedFrame) {
  const std::string out = freshDir("trajectory");
  ASSERT_EQ(run(tracking(out), 40).status, 0);
  // imread gives an empty Mat when the file is missing, so the size is asserted before regions are
  // cut from it. PNG is lossless, which lets the comparison below demand a difference of 0.
  const cv::Mat picture = cv::imread(out + "/trajectory.png");
  ASSERT_EQ(picture.size(), cv::Size(640, 480));
  // With 40 frames the last index is 39, an odd one, so the last frame read is also the last one
  // tracked. An odd count would end on an untracked frame.
  const cv::Mat lastTracked = sceneFrames(40).back();
  // Away from the paths and the legend, the picture is the last tracked frame.
  EXPECT_EQ(cv::norm(picture(cv::Rect(0, 380, 640, 100)), lastTracked(cv::Rect(0, 380, 640, 100)),
                     cv::NORM_INF),
            0);
  // The centre moved from about x = 201 to x = 239 along y = 300.
  cv::Mat red;
  // Channels are in BGR order, so the bounds select strong red. A line one pixel wide from x = 201
  // to 239 has 39 pixels, so more than 40 asks for a thicker stroke.
  cv::inRange(picture(cv::Rect(190, 280, 60, 40)), cv::Scalar(0, 0, 200), cv::Scalar(60, 60, 255),
              red);
  EXPECT_GT(cv::countNonZero(red), 40);
}

TEST(RunOutput, HeadlessRunsShowProgressEndingWithTheLastFigures) {
  RunOptions options = tracking("");
  options.headless = true;
  options.maxFrames = 16;
  const runResult result = run(options, 30);
  EXPECT_NE(result.err.find("objtrack: frame 16 of 16, "), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(" frames/s, 0 lost\n"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("frames tracked"), std::string::npos) << "no summary without output";
}

TEST(RunOutput, GroundTruthGivesAScoreLineAndScoreJson) {
  const std::string out = freshDir("score");
  // Tracked frames are the odd ones; frame 4 is shown for selection only.
  std::string truth = "frame,x,y,width,height\n";
  // In frame k the object's left edge is at 160 + k. Frame 4 is labelled but not tracked, which
  // leaves 3 scored of 4 labelled.
  for (int frame : {1, 3, 4, 5})
    truth += std::to_string(frame) + "," + std::to_string(160 + frame) + ",275,80,50\n";
  RunOptions options = tracking(out);
  options.groundTruthPath = writeTruth(out, truth);
  const runResult result = run(options, 20);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("score: 3 of 4 labelled frames scored, success rate 1.000"),
            std::string::npos)
      << result.out;
  const std::string json = fileText(out + "/score.json");
  EXPECT_EQ(jsonNumber(json, "scored_frames"), 3);
  EXPECT_EQ(jsonNumber(json, "success_rate"), 1);
  EXPECT_LT(jsonNumber(json, "mean_centre_error_px"), 3);
}

TEST(RunOutput, MalformedGroundTruthRowsAreToldWithTheirLineAndSkipped) {
  const std::string out = freshDir("malformed");
  std::string truth = "frame,x,y,width,height\n1,161,275,80,50\n3,163,275,eighty,50\n";
  for (int row = 0; row < 25; ++row)
    truth += "5,165\n";
  RunOptions options = tracking("");
  options.groundTruthPath = writeTruth(out, truth);
  const runResult result = run(options, 20);
  ASSERT_EQ(result.status, 0);
  const std::string prefix = "objtrack: " + options.groundTruthPath + ": ";
  EXPECT_NE(result.err.find(prefix + "line 3: 'eighty' is not a number, skipped\n"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find(prefix + "line 4: expected 5 fields"), std::string::npos);
  EXPECT_NE(result.err.find(prefix + "line 22: "), std::string::npos);
  EXPECT_EQ(result.err.find(prefix + "line 23: "), std::string::npos) << "20 rows are listed";
  EXPECT_NE(result.err.find(prefix + "6 more malformed rows skipped\n"), std::string::npos);
  EXPECT_NE(result.out.find("score: 1 of 1 labelled frames scored"), std::string::npos)
      << result.out;
}

TEST(RunOutput, GroundTruthThatCannotBeReadOrLabelsNothingIsRefused) {
  const std::string dir = freshDir("unusable_truth");
  // The inputs fail in different ways: a path that does not exist, a directory, a device that
  // delivers bytes without end and without a newline, and a readable file whose one row has 3 of 5
  // fields. The device needs a reader that gives up by itself.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {dir + "/missing.csv", "cannot read the ground truth"},
      {dir, "cannot read the ground truth"},
      {"/dev/zero", "cannot read the ground truth"},
      {writeTruth(dir, "frame,x,y,width,height\n1,2,3\n"), "labels no frame"}};
  for (const auto& [path, message] : cases) {
    RunOptions options = tracking("");
    options.groundTruthPath = path;
    const runResult result = run(options, 4);
    EXPECT_EQ(result.status, 2) << path;
    EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "") << "refused before the run";
  }
}

TEST(RunOutput, GroundTruthOfALayoutThatCannotBeToldIsRefusedWithOneLine) {
  const std::string dir = freshDir("ambiguous_truth");
  RunOptions options = tracking("");
  // Without a header, a first column of 1 and 1 does not count up as frame numbers would, so the
  // meaning of the five columns stays open.
  options.groundTruthPath = writeTruth(dir, "1,161,275,80,50\n1,163,275,80,50\n");
  const runResult result = run(options, 4);
  EXPECT_EQ(result.status, 2);
  // rfind from position 0 can match at the start alone, so 0 means that err begins with this
  // message.
  EXPECT_EQ(result.err.rfind("objtrack: " + options.groundTruthPath +
                                 ": line 1: 5 values a row without a header that do not count up",
                             0),
            0U)
      << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_EQ(result.out, "") << "refused before the run";
}

namespace {

constexpr int sequenceFrames = 20;

// The truth of frame k of sceneFrames: the object's box, one pixel a frame further right.
cv::Rect2d sceneBox(int frame) { return cv::Rect2d(160 + frame, 275, 80, 50); }

// Frames 5 (tracked) and 8 (shown for selection) are out of view in the benchmark layouts.
bool absentFrame(int frame) { return frame == 5 || frame == 8; }

// One line a frame, values separated by sep, boxes or their corners; frame 5
// marked out of view by NaN, frame 8 by zeros.
std::string benchmarkTruth(const std::string& sep, bool corners) {
  std::string text;
  for (int frame = 0; frame < sequenceFrames; ++frame) {
    const cv::Rect2d box = sceneBox(frame);
    std::vector<double> values = {box.x, box.y, box.width, box.height};
    // The corners run clockwise from the top left: frame 0 gives 160,275,240,275,240,325,160,325.
    if (corners)
      values = {box.x,
                box.y,
                box.x + box.width,
                box.y,
                box.x + box.width,
                box.y + box.height,
                box.x,
                box.y + box.height};
    for (std::size_t k = 0; k < values.size(); ++k) {
      std::ostringstream value;
      // The marker is repeated for every value, so an absent row keeps the column count of its
      // layout.
      if (absentFrame(frame))
        value << (frame == 5 ? "NaN" : "0");
      else
        value << values[k];
      text += (k == 0 ? "" : sep) + value.str();
    }
    text += "\n";
  }
  return text;
}

// The same truth with frame numbers: absent frames simply have no row, while benchmarkTruth must
// keep a line for them because there the position of the line gives the frame.
std::string csvTruth() {
  std::string text = "frame,x,y,width,height\n";
  for (int frame = 0; frame < sequenceFrames; ++frame)
    if (!absentFrame(frame)) {
      const cv::Rect2d box = sceneBox(frame);
      text +=
          std::to_string(frame) + "," + std::to_string(static_cast<int>(box.x)) + ",275,80,50\n";
    }
  return text;
}

// A benchmark's sequence folder: img/0001.jpg on, and the truth beside it.
class BenchmarkSequence : public testing::Test {
protected:
  // Runs once before the first test of the fixture, so its tests share dir and these folders. The
  // ASSERT macros need a function returning void, as here; scoreOf returns a string and uses
  // EXPECT instead.
  static void SetUpTestSuite() {
    dir = freshDir("benchmark");
    const std::vector<cv::Mat> frames = sceneFrames(sequenceFrames);
    for (const auto& [folder, first, digits] :
         {std::tuple<const char*, int, int>{"img", 1, 4}, {"img8", 1, 8}, {"late", 300, 4}}) {
      ASSERT_EQ(std::system(("mkdir -p '" + dir + "/" + folder + "'").c_str()), 0);
      for (int k = 0; k < sequenceFrames; ++k) {
        std::string number = std::to_string(first + k);
        // Pads to the width in the file pattern: 1 with 4 digits gets 3 zeros and becomes 0001.
        // The subtraction is unsigned, so number must not be longer than digits.
        number.insert(0, digits - number.size(), '0');
        ASSERT_TRUE(cv::imwrite(dir + "/" + folder + "/" + number + ".jpg", frames[k]));
      }
    }
  }

  // Tracks the sequence of pattern scored against truth; the output folder's score.json.
  static std::string scoreOf(const std::string& pattern, const std::string& truth,
                             const std::string& name) {
    const std::string out = dir + "/" + name;
    RunOptions options = tracking(out);
    options.videoPath = dir + "/" + pattern;
    options.groundTruthPath = dir + "/" + name + ".txt";
    std::ofstream(options.groundTruthPath) << truth;
    VideoPathSource source(options.videoPath);
    HeadlessDisplay display(false);
    const runResult result = runCaptured(options, source, display);
    EXPECT_EQ(result.status, 0) << result.err;
    // Complaints about single rows carry a line number, so this also checks that the NaN and zero
    // rows pass as absent and not as malformed.
    EXPECT_EQ(result.err.find(": line "), std::string::npos) << "no complaint: " << result.err;
    return fileText(out + "/score.json");
  }

  static std::string dir;
};

std::string BenchmarkSequence::dir;

} // namespace

TEST_F(BenchmarkSequence, EachBoxLayoutScoresAsOurCsvDoes) {
  const std::string expected = scoreOf("img/%04d.jpg", csvTruth(), "csv");
  EXPECT_EQ(jsonNumber(expected, "labelled_frames"), sequenceFrames - 2);
  // Of the 10 tracked frames, frame 5 has no box to score against, which leaves 9. Frame 8 is even
  // and would not be scored anyway.
  EXPECT_EQ(jsonNumber(expected, "scored_frames"), sequenceFrames / 2 - 1) << "frame 5 is absent";
  EXPECT_EQ(jsonNumber(expected, "success_rate"), 1);
  EXPECT_LT(jsonNumber(expected, "mean_centre_error_px"), 3) << "line n is frame n - 1";
  const std::vector<std::tuple<std::string, std::string, bool>> layouts = {{"commas", ",", false},
                                                                           {"tabs", "\t", false},
                                                                           {"spaces", " ", false},
                                                                           {"polygon", ",", true}};
  for (const auto& [name, sep, corners] : layouts) {
    SCOPED_TRACE(name);
    // The whole JSON text is compared, so a difference in any written figure fails. This works
    // because the score holds neither paths nor times.
    EXPECT_EQ(scoreOf("img/%04d.jpg", benchmarkTruth(sep, corners), name), expected);
  }
  EXPECT_EQ(scoreOf("img8/%08d.jpg", benchmarkTruth(",", false), "eight-digits"), expected);
}

TEST_F(BenchmarkSequence, AFolderThatStartsLaterIsReadFromItsFirstFrame) {
  // The truth knows nothing of file numbers: its first line belongs to 0300.jpg, which is frame 0.
  // The name late is also the image folder, so the results are written among the frames.
  const std::string score = scoreOf("late/%04d.jpg", benchmarkTruth(",", false), "late");
  EXPECT_EQ(jsonNumber(score, "scored_frames"), sequenceFrames / 2 - 1) << score;
  EXPECT_EQ(jsonNumber(score, "success_rate"), 1);
  EXPECT_LT(jsonNumber(score, "mean_centre_error_px"), 3);
  for (const char* pattern : {"/late/%04d.jpg", "/img/%04d.jpg"}) {
    VideoPathSource source(dir + pattern);
    ASSERT_TRUE(source.open()) << pattern;
    EXPECT_EQ(source.fps(), 25) << pattern << ": the same rate whichever reader opens it";
  }
  const std::string track = fileText(dir + "/late/track.csv");
  EXPECT_NE(track.find("\n1,"), std::string::npos) << "the second frame is frame 1";
  // One header line and a row for each of the 10 tracked frames.
  EXPECT_EQ(std::count(track.begin(), track.end(), '\n'), 1 + sequenceFrames / 2);
}
