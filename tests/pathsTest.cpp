// One tracker, whichever way it is called: the program's track.csv and the
// library's step records (objtrack::Tracker on the frames OpenCV reads, as a
// program using the library would read them) are the same row for row, for
// both trackers and both rhythms; and a run scored against the truth without a
// selection starts from the true box of the frame its model is built on.
#include "api/stepRecords.h"
#include "output/trackOutput.h"
#include "score/groundTruth.h"
#include "testSupport.h"

#include <objtrack/tracker.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>

using namespace objtrack;

namespace {

constexpr int clipFrames = 41; // odd: the designed rhythm leaves the last frame unpaired

struct Clip {
  std::string video, truth;
};

// A clip of the built-in scene whose object moves from frame 0, and its truth.
const Clip& sceneClip() {
  static const Clip clip = [] {
    const std::string dir = freshDir("paths_clip");
    Clip made{dir + "/clip.avi", dir + "/truth.csv"};
    const std::string command = buildDir() + "/objtrack-makeclip '" + made.video + "' " +
                                std::to_string(clipFrames) + " 0 '" + made.truth + "' >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return made;
  }();
  return clip;
}

// The clip's frames as a benchmark's folder of JPEG files from 0001.jpg, which
// a program on the library reads one by one with cv::imread.
const std::string& jpegFrames() {
  static const std::string pattern = [] {
    const std::string dir = freshDir("paths_frames");
    cv::VideoCapture video(sceneClip().video);
    cv::Mat frame;
    for (int index = 1; video.read(frame); ++index) {
      const std::string number = std::to_string(index);
      EXPECT_TRUE(
          cv::imwrite(dir + "/" + std::string(4 - number.size(), '0') + number + ".jpg", frame));
    }
    return dir + "/%04d.jpg";
  }();
  return pattern;
}

struct PathCase {
  const char* tracker;
  const char* feature; // empty: not named, each path's default
  bool everyFrame;
  bool jpegFiles = false; // the frames as JPEG files rather than the video
};

void PrintTo(const PathCase& c, std::ostream* out) {
  *out << c.tracker << ' ' << c.feature << (c.everyFrame ? " every frame" : " every second frame")
       << (c.jpegFiles ? " of JPEG files" : " of a video");
}

long modelFrame(const PathCase& c) { return c.everyFrame ? 0 : 1; }

cv::Rect truthBox(long frame) {
  std::ifstream in(sceneClip().truth);
  TruthFile file;
  std::string refusal;
  EXPECT_TRUE(readTruthFile(in, file, refusal)) << refusal;
  const std::optional<cv::Rect> box = truthSelection(file.truth, frame);
  EXPECT_TRUE(box.has_value());
  return box.value_or(cv::Rect());
}

std::string rectText(const cv::Rect& box) {
  return std::to_string(box.x) + "," + std::to_string(box.y) + "," + std::to_string(box.width) +
         "," + std::to_string(box.height);
}

// The program's track.csv; start: its options that say where it starts.
std::string programTrackCsv(const PathCase& c, const std::string& start, const std::string& dir) {
  const std::string feature = *c.feature != 0 ? std::string(" --feature ") + c.feature : "";
  const std::string video = c.jpegFiles ? jpegFrames() : sceneClip().video;
  const std::string command = buildDir() + "/objtrack --video '" + video + "' " + start +
                              (c.everyFrame ? " --every-frame" : "") + " --tracker " + c.tracker +
                              feature + " --headless --output '" + dir + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return fileText(dir + "/track.csv");
}

TrackerParams paramsOf(const PathCase& c) {
  TrackerParams params;
  params.kind = std::string(c.tracker) == "robust" ? TrackerParams::Kind::ROBUST
                                                   : TrackerParams::Kind::CLASSIC;
  const std::string feature = c.feature;
  if (feature.empty())
    params.feature = TrackerParams::Feature::DEFAULT;
  else
    params.feature = feature == "auto" ? TrackerParams::Feature::AUTO : TrackerParams::Feature::HUE;
  return params;
}

// The library on the same frames, its records written as track.csv rows: set
// up on the model's frame and, in the designed rhythm, updated on that frame
// first, as the program's first step is.
std::string libraryTrackCsv(const PathCase& c, const std::string& dir) {
  const cv::Ptr<objtrack::Tracker> tracker = objtrack::Tracker::create(paramsOf(c));
  const cv::Rect start = truthBox(modelFrame(c));
  cv::VideoCapture video(sceneClip().video);
  cv::Mat frame;
  // One buffer read into again and again, as cv::VideoCapture::read does.
  const auto next = [&](long index) {
    if (!c.jpegFiles)
      return video.read(frame);
    std::string name = std::to_string(index + 1);
    name.insert(0, name.size() < 4 ? 4 - name.size() : 0, '0');
    const std::string pattern = jpegFrames();
    frame = cv::imread(pattern.substr(0, pattern.rfind('/') + 1) + name + ".jpg");
    return !frame.empty();
  };
  TrackOutput output;
  std::string error;
  EXPECT_TRUE(output.open(dir, 25, error)) << error;
  for (long index = 0; next(index); ++index) {
    if (!c.everyFrame && index % 2 == 0)
      continue;
    if (index == modelFrame(c)) {
      tracker->init(frame, start);
      if (c.everyFrame)
        continue;
    }
    cv::Rect box;
    tracker->update(frame, box);
    output.writeStep(index, stepOf(tracker->lastStep()));
  }
  EXPECT_TRUE(output.finishWriting());
  return fileText(dir + "/track.csv");
}

std::size_t lineCount(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

class Paths : public testing::TestWithParam<PathCase> {};

TEST_P(Paths, TheProgramAndTheLibraryStepAlike) {
  const PathCase c = GetParam();
  const std::string dir = freshDir("paths");
  const std::string program =
      programTrackCsv(c, "--ground-truth '" + sceneClip().truth + "'", dir + "/program");
  // Every frame from 1, or 1, 3, ..., 39, under the header.
  EXPECT_EQ(lineCount(program), 1u + (c.everyFrame ? clipFrames - 1 : clipFrames / 2));
  EXPECT_EQ(program, libraryTrackCsv(c, dir + "/library"));
}

// Without --select the run starts from the true box of its model's frame:
// the same run as one selecting that box, not as one selecting the other
// frame's.
TEST_P(Paths, AStartFromTheTruthIsTheModelFramesTrueBox) {
  const PathCase c = GetParam();
  const std::string dir = freshDir("truth_start");
  const std::string fromTruth =
      programTrackCsv(c, "--ground-truth '" + sceneClip().truth + "'", dir + "/truth");
  const std::string selected =
      programTrackCsv(c, "--select " + rectText(truthBox(modelFrame(c))), dir + "/selected");
  EXPECT_EQ(fromTruth, selected);
  ASSERT_NE(truthBox(0), truthBox(1));
  const std::string otherFrame =
      programTrackCsv(c, "--select " + rectText(truthBox(1 - modelFrame(c))), dir + "/other");
  EXPECT_NE(fromTruth, otherFrame);
}

INSTANTIATE_TEST_SUITE_P(
    BothTrackersBothRhythms, Paths,
    testing::Values(PathCase{"classic", "hue", false}, PathCase{"classic", "hue", true},
                    PathCase{"robust", "auto", false}, PathCase{"robust", "auto", true},
                    PathCase{"robust", "", true}, PathCase{"classic", "hue", true, true},
                    PathCase{"robust", "auto", true, true}));

} // namespace
