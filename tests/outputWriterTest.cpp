// track.csv and result.avi as the writer threads leave them: everything in
// the order it came, a video that reads back with the run's frames, size and
// rate, and a file that cannot be written told once, with status 1.
#include "memorySource.h"
#include "output/pictureFiles.h"
#include "output/trackOutput.h"
#include "source/readAhead.h"
#include "testSupport.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <fstream>
#include <sys/stat.h>

using namespace objtrack;

namespace {

std::vector<cv::Mat> sceneFrames(int count) {
  return movingObjectFrames(count, cv::Size(640, 480), cv::Point2f(320.f, 240.f),
                            cv::Size2f(90.f, 60.f));
}

RunOptions recording(const std::string& outputDir) {
  RunOptions options;
  options.source = RunOptions::VIDEO;
  options.videoPath = "clip.avi";
  options.hasSelection = true;
  options.selection = cv::Rect(275, 210, 90, 60);
  options.headless = true;
  options.outputDir = outputDir;
  return options;
}

runResult runOn(const RunOptions& options, int frames, double fps = 30.0) {
  MemorySource source(sceneFrames(frames), fps);
  HeadlessDisplay display(false);
  return runCaptured(options, source, display);
}

struct VideoFacts {
  int framesRead = 0;
  double framesTold = 0;
  cv::Size size;
  double fps = 0;
  std::vector<double> brightness; // the mean of each frame
};

VideoFacts readBack(const std::string& path) {
  cv::VideoCapture video(path);
  VideoFacts facts;
  facts.framesTold = video.get(cv::CAP_PROP_FRAME_COUNT);
  facts.fps = video.get(cv::CAP_PROP_FPS);
  cv::Mat picture;
  while (video.read(picture)) {
    ++facts.framesRead;
    facts.size = picture.size();
    facts.brightness.push_back(cv::mean(picture)[0]);
  }
  return facts;
}

std::vector<std::string> csvLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

bool exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

} // namespace

// A picture a step, at the rate of the steps, so that it plays at the
// source's speed: half the source's rate when every second frame is tracked,
// the source's own with --every-frame (whose model is built on frame 0, the
// steps from frame 1 on). A source without a rate is written at 30.
TEST(ResultVideo, ReadsBackWithTheFramesSizeAndRateOfTheRun) {
  struct RateCase {
    bool everyFrame;
    double told, written;
    int pictures;
  };
  const RateCase cases[] = {{false, 25.0, 12.5, 12}, {false, 29.97, 14.985, 12},
                            {false, 60.0, 30.0, 12}, {false, 0.0, 30.0, 12},
                            {true, 25.0, 25.0, 23},  {true, 29.97, 29.97, 23},
                            {true, 0.0, 30.0, 23}};
  for (const RateCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.told) + (c.everyFrame ? " every frame" : ""));
    const std::string out = freshDir("read_back");
    RunOptions options = recording(out);
    options.everyFrame = c.everyFrame;
    ASSERT_EQ(runOn(options, 24, c.told).status, 0);
    const VideoFacts facts = readBack(out + "/result.avi");
    EXPECT_EQ(facts.framesRead, c.pictures);
    EXPECT_EQ(facts.framesTold, c.pictures);
    EXPECT_EQ(facts.size, cv::Size(640, 480));
    EXPECT_NEAR(facts.fps, c.written, 0.001);
  }
}

TEST(ResultVideo, PicturesKeepTheirOrderThoughEncodedOnSeveralThreads) {
  const std::string out = freshDir("order");
  constexpr int pictures = 60;
  {
    TrackOutput output;
    std::string error;
    ASSERT_TRUE(output.open(out, 30, error)) << error;
    for (int i = 0; i < pictures; ++i) {
      const cv::Scalar level = cv::Scalar::all(4 * i);
      // Grey, BGRA and smaller pictures are converted and fitted on the way.
      if (i % 5 == 1)
        output.writePicture(cv::Mat(48, 64, CV_8UC1, level));
      else if (i % 5 == 2)
        output.writePicture(cv::Mat(48, 64, CV_8UC4, level));
      else if (i % 5 == 3)
        output.writePicture(cv::Mat(24, 32, CV_8UC3, level));
      else
        output.writePicture(cv::Mat(48, 64, CV_8UC3, level));
    }
    EXPECT_TRUE(output.finishWriting());
  }
  const VideoFacts facts = readBack(out + "/result.avi");
  ASSERT_EQ(facts.framesRead, pictures);
  EXPECT_EQ(facts.size, cv::Size(64, 48));
  for (int i = 0; i < pictures; ++i)
    EXPECT_NEAR(facts.brightness[static_cast<std::size_t>(i)], 4 * i, 2) << "picture " << i;
}

TEST(TrackCsv, RowsBeyondWhatTheQueueHoldsAreAllWrittenInOrder) {
  const std::string out = freshDir("rows");
  constexpr long rows = 5000;
  {
    TrackOutput output;
    std::string error;
    ASSERT_TRUE(output.open(out, 30, error)) << error;
    TrackStep step;
    for (long i = 0; i < rows; ++i) {
      step.measured = cv::Point(static_cast<int>(i % 640), 7);
      output.writeStep(2 * i + 1, step);
    }
    EXPECT_TRUE(output.finishWriting());
  }
  const std::vector<std::string> lines = csvLines(out + "/track.csv");
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(rows) + 1);
  EXPECT_EQ(lines[0], TrackOutput::csvHeader());
  for (long i = 0; i < rows; ++i) {
    const std::string start = std::to_string(2 * i + 1) + "," + std::to_string(i % 640) + ",7,";
    ASSERT_EQ(lines[static_cast<std::size_t>(i) + 1].rfind(start, 0), 0U) << "row " << i;
  }
}

TEST(OutputFailure, AFileThatCannotBeWrittenIsToldOnceAndTheRunEndsWithOne) {
  struct Case {
    std::string file;
    bool asFolder; // else a link to a device that is always full
    std::string why;
  };
  const std::vector<Case> cases = {{"result.avi", true, "Is a directory"},
                                   {"result.avi", false, "No space left on device"},
                                   {"track.csv", false, "No space left on device"}};
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.file + ": " + entry.why);
    const std::string out = freshDir("unwritable");
    const std::string blocked = out + "/" + entry.file;
    ASSERT_EQ(entry.asFolder ? mkdir(blocked.c_str(), 0777) : symlink("/dev/full", blocked.c_str()),
              0);
    const runResult result = runOn(recording(out), 40);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(
        occurrences(result.err, "objtrack: cannot write '" + blocked + "': " + entry.why + "\n"),
        1U)
        << result.err;
    EXPECT_EQ(occurrences(result.err, "cannot write"), 1U) << result.err;
    // The other files are complete.
    if (entry.file == "result.avi")
      EXPECT_EQ(csvLines(out + "/track.csv").size(), 21U);
    else
      EXPECT_EQ(readBack(out + "/result.avi").framesRead, 20);
    const std::string summary = fileText(out + "/summary.json");
    EXPECT_EQ(jsonNumber(summary, "exit_status"), 1) << summary;
    EXPECT_EQ(jsonNumber(summary, "frames_tracked"), 20) << summary;
    EXPECT_TRUE(exists(out + "/trajectory.png"));
  }
}

// trajectory.png is deflated in bands of rows on several threads; the bands
// must join into one stream that any reader takes, whatever the thread count.
TEST(TrajectoryPicture, ReadsBackExactlyAtAnySizeAndIsTheSameFileForEveryThreadCount) {
  const std::vector<cv::Size> sizes = {{1, 1}, {5, 3}, {641, 17}, {321, 240}, {97, 1001}};
  const int defaultThreads = cv::getNumThreads();
  cv::RNG random(7);
  for (const cv::Size size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    cv::Mat picture(size, CV_8UC3);
    random.fill(picture, cv::RNG::UNIFORM, 0, 256);
    // Flat runs too, which RLE deflates into back references across rows.
    picture(cv::Rect(0, 0, size.width, (size.height + 1) / 2)).setTo(cv::Scalar(30, 140, 250));
    std::string first;
    for (const int threads : {1, 2, defaultThreads}) {
      cv::setNumThreads(threads);
      const std::string path = freshDir("png") + "/trajectory.png";
      std::string error;
      ASSERT_TRUE(writePng(path, picture, error)) << error;
      const cv::Mat back = cv::imread(path, cv::IMREAD_UNCHANGED);
      ASSERT_EQ(back.size(), size);
      ASSERT_EQ(back.type(), CV_8UC3);
      EXPECT_EQ(cv::norm(back, picture, cv::NORM_INF), 0);
      const std::string bytes = fileText(path);
      if (first.empty())
        first = bytes;
      EXPECT_EQ(bytes, first) << threads << " threads";
    }
  }
  cv::setNumThreads(defaultThreads);
  std::string error;
  EXPECT_FALSE(writePng("/dev/full", cv::Mat(8, 8, CV_8UC3, cv::Scalar::all(9)), error));
  EXPECT_EQ(error, "cannot write '/dev/full': No space left on device");
}

TEST(ReadAhead, HandsOutEveryFrameOfTheSourceInOrderAndThenEnds) {
  std::vector<cv::Mat> frames;
  for (int i = 0; i < 50; ++i)
    frames.emplace_back(4, 6, CV_8UC3, cv::Scalar::all(i));
  ReadAheadSource source(std::make_unique<MemorySource>(frames, 12.5), 3);
  ASSERT_TRUE(source.open());
  EXPECT_EQ(source.fps(), 12.5);
  EXPECT_EQ(source.frameCount(), 50);
  cv::Mat frame;
  std::vector<cv::Mat> held; // views kept by the reader, as the tracker keeps its frame
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(source.position(), i);
    ASSERT_TRUE(source.read(frame)) << "frame " << i;
    ASSERT_EQ(frame.at<cv::Vec3b>(0, 0)[0], i);
    if (i % 2 == 0)
      held.push_back(frame);
  }
  EXPECT_FALSE(source.read(frame));
  EXPECT_TRUE(frame.empty());
  for (std::size_t i = 0; i < held.size(); ++i)
    EXPECT_EQ(held[i].at<cv::Vec3b>(0, 0)[0], 2 * i) << "a frame still held was read into";
}

TEST(ReadAhead, ASourceThatDoesNotOpenIsNotRead) {
  ReadAheadSource source(std::make_unique<MemorySource>(sceneFrames(2), 30.0, false));
  EXPECT_FALSE(source.open());
  EXPECT_FALSE(source.isOpened());
  cv::Mat frame;
  EXPECT_FALSE(source.read(frame));
}

TEST(ReadAhead, ASourceLeftBeforeItsEndStopsReading) {
  auto source =
      std::make_unique<ReadAheadSource>(std::make_unique<MemorySource>(sceneFrames(20)), 2);
  ASSERT_TRUE(source->open());
  cv::Mat frame;
  ASSERT_TRUE(source->read(frame));
  source.reset(); // the reading thread waits on a full ring: it must let go
  EXPECT_FALSE(frame.empty());
}
