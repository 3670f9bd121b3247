// Runs the objtrack program on generated clips and checks its track.csv
// against where the object really was.
#include "output/trackOutput.h"
#include "source/demoScene.h"
#include "testSupport.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <unistd.h>
#include <vector>

using namespace objtrack;

namespace {

using ObjectPath = std::function<SceneObject(int)>;

// Writes the clip as a lossless PNG sequence and returns its pattern.
std::string writeClip(const std::string& dir, int frameCount, const ObjectPath& path) {
  // All pictures share one background, so only the object changes from one to the next.
  const cv::Mat background = makeSceneBackground(cv::Size(640, 480), 3);
  cv::Mat picture;
  for (int i = 0; i < frameCount; ++i) {
    renderScene(background, path(i), picture);
    char name[32];
    // Names count from 0 in four digits, matching the returned pattern, so picture i is also frame
    // i when OpenCV reads the files as an image sequence.
    std::snprintf(name, sizeof name, "/%04d.png", i);
    cv::imwrite(dir + name, picture);
  }
  return dir + "/%04d.png";
}

// One row of track.csv. The frame number counts as the clip's pictures do, so it can be put
// straight into the path function to get the true position.
struct CsvRow {
  int frame;
  cv::Point measured, corrected;
  cv::Rect window;
  bool lost;
};

// If the file is missing, the header check fails and the caller gets an empty list. The checks are
// EXPECTs because GoogleTest's ASSERT macros can only return from a void function.
std::vector<CsvRow> readTrack(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, TrackOutput::csvHeader());
  std::vector<CsvRow> rows;
  while (std::getline(in, line)) {
    std::vector<double> v;
    std::stringstream fields(line);
    std::string field;
    while (std::getline(fields, field, ','))
      v.push_back(std::stod(field));
    // A row of another length fails the test and is skipped, because the fixed column numbers
    // below reach up to 16.
    EXPECT_EQ(v.size(), 18U) << line;
    if (v.size() != 18U)
      continue;
    auto i = [&](int k) { return static_cast<int>(v[k]); };
    // Column 0 is the frame, 1 and 2 the measured centre, 5 and 6 the corrected one, 7 to 10 the
    // window and 16 the lost flag. A new column order in the program's output has to be carried
    // over here.
    rows.push_back({i(0), cv::Point(i(1), i(2)), cv::Point(i(5), i(6)),
                    cv::Rect(i(7), i(8), i(9), i(10)), v[16] != 0});
  }
  return rows;
}

// Without DISPLAY and WAYLAND_DISPLAY the program has no screen to open a window on. Its standard
// output is dropped, but errors still reach the test log. On POSIX the result is a wait status,
// not the plain exit code, so compare it only with 0.
int runObjtrack(const std::string& arguments) {
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY '" + buildDir() + "/objtrack' " +
                              arguments + " >/dev/null";
  return std::system(command.c_str());
}

double distance(cv::Point2f a, cv::Point b) {
  return std::hypot(a.x - static_cast<float>(b.x), a.y - static_cast<float>(b.y));
}

// An object that crosses the whole frame from left to right, turning as it goes.
SceneObject crossing(int i) {
  // The centre runs from (70, 200) to about (577, 275) at frame 149. Half the diagonal of 90 by 56
  // is 53, so the turning object stays wholly inside the 640 by 480 picture.
  SceneObject object;
  object.centre =
      cv::Point2f(70.f + 3.4f * static_cast<float>(i), 200.f + 0.5f * static_cast<float>(i));
  object.size = cv::Size2f(90.f, 56.f);
  object.angle = static_cast<float>(i);
  return object;
}

constexpr int crossingFrames = 150;
// The span is half open: the object is away in frames 60 to 74, fifteen pictures, and back in
// frame 75.
constexpr int hiddenFrom = 60;
constexpr int hiddenTo = 75; // half a second at 30 frames a second

// The object keeps moving while hidden. From frame 60 to 75 it goes 51 px right and 7.5 px down,
// so it does not return where it vanished.
SceneObject hiding(int i) {
  SceneObject object = crossing(i);
  object.visible = i < hiddenFrom || i >= hiddenTo;
  return object;
}

// Gives the X,Y,W,H form that --select takes.
std::string asArgument(const cv::Rect& box) {
  std::ostringstream text;
  text << box.x << ',' << box.y << ',' << box.width << ',' << box.height;
  return text.str();
}

// The rectangle around the object, as a user drags it.
std::string selectionOf(const SceneObject& object) {
  // For frame 0 this is a box of about 90 by 56 from (25, 172). A turned object would get a larger
  // upright box with background in its corners.
  return asArgument(cv::RotatedRect(object.centre, object.size, object.angle).boundingRect());
}

// A rectangle inside the upright object: a model of the object alone.
std::string innerSelectionOf(const SceneObject& object) {
  // For 90 by 56 around (70, 200) the inner size rounds to 54 by 34, giving 43,183,54,34. The
  // angle is not used, so the object must be upright.
  const cv::Size inner(cvRound(object.size.width * 0.6), cvRound(object.size.height * 0.6));
  return asArgument(cv::Rect(cvRound(object.centre.x) - inner.width / 2,
                             cvRound(object.centre.y) - inner.height / 2, inner.width,
                             inner.height));
}

// Ground truth of every frame of a path, shifted by offset.
std::string writeTruth(const std::string& path, int frameCount, const ObjectPath& object,
                       cv::Point2d offset = cv::Point2d()) {
  // Every frame gets a row, including those the tracker takes no step on. The file is closed when
  // the function returns, before a command that names it can run.
  std::ofstream out(path);
  out << "frame,x,y,width,height\n";
  for (int i = 0; i < frameCount; ++i) {
    const cv::Rect2d box = boundsOf(object(i));
    out << i << ',' << box.x + offset.x << ',' << box.y + offset.y << ',' << box.width << ','
        << box.height << '\n';
  }
  return path;
}

class ClipTest : public testing::Test {
protected:
  // GoogleTest calls this once before the first test of the suite, so the 300 pictures are written
  // a single time and the tests share them.
  static void SetUpTestSuite() {
    crossingClip = writeClip(freshDir("clip_crossing"), crossingFrames, crossing);
    hidingClip = writeClip(freshDir("clip_hiding"), crossingFrames, hiding);
  }
  static std::string crossingClip;
  static std::string hidingClip;
};

std::string ClipTest::crossingClip;
std::string ClipTest::hidingClip;

} // namespace

TEST_F(ClipTest, EveryFeatureTypeFollowsAnObjectAcrossTheWholeFrame) {
  for (const char* feature : {"hue", "saturation-hue", "lbp-hue", "lbp-saturation-hue"}) {
    SCOPED_TRACE(feature);
    const std::string out = freshDir(std::string("out_") + feature);
    ASSERT_EQ(runObjtrack("--video '" + crossingClip + "' --select " + selectionOf(crossing(0)) +
                          " --feature " + feature + " --headless --output '" + out + "'"),
              0);
    const std::vector<CsvRow> rows = readTrack(out + "/track.csv");
    // The tracker steps once per two frames, so 150 frames give 75 rows. The ASSERT also keeps the
    // mean below from dividing by zero.
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(crossingFrames / 2));
    double worstMeasured = 0, worstCorrected = 0, sumCorrected = 0;
    for (const CsvRow& row : rows) {
      const cv::Point2f truth = crossing(row.frame).centre;
      EXPECT_FALSE(row.lost) << "frame " << row.frame;
      EXPECT_TRUE(row.window.contains(cv::Point(cvRound(truth.x), cvRound(truth.y))))
          << "frame " << row.frame;
      worstMeasured = std::max(worstMeasured, distance(truth, row.measured));
      worstCorrected = std::max(worstCorrected, distance(truth, row.corrected));
      sumCorrected += distance(truth, row.corrected);
    }
    // Only the measured centre has a limit; the errors of the corrected one are printed for
    // information.
    EXPECT_LE(worstMeasured, 4.0);
    std::printf("%s: measured centre at most %.1f px off; corrected at most %.1f, mean %.1f\n",
                feature, worstMeasured, worstCorrected, sumCorrected / rows.size());
    EXPECT_GT(cv::VideoCapture(out + "/result.avi").get(cv::CAP_PROP_FRAME_COUNT), 0);
  }
}

TEST_F(ClipTest, AHiddenObjectIsReportedLostAndFollowedAgainSoonAfterItReturns) {
  const std::string out = freshDir("out_hiding");
  // Selected inside the object, the model holds none of the background's hues,
  // so nothing is found while the object is away.
  ASSERT_EQ(hiding(0).angle, 0.f);
  ASSERT_EQ(runObjtrack("--video '" + hidingClip + "' --select " + innerSelectionOf(hiding(0)) +
                        " --headless --output '" + out + "'"),
            0);
  // Stays -1 until the first row from frame 75 on that is on target. Every row after that must be
  // on target too, so a lucky hit followed by a new loss fails.
  int followedAgainAt = -1;
  for (const CsvRow& row : readTrack(out + "/track.csv")) {
    const bool hidden = row.frame >= hiddenFrom && row.frame < hiddenTo;
    if (row.frame < hiddenFrom) {
      EXPECT_FALSE(row.lost) << "frame " << row.frame;
    }
    if (hidden) {
      EXPECT_TRUE(row.lost) << "frame " << row.frame;
    }
    const bool onTarget = !row.lost && distance(hiding(row.frame).centre, row.measured) <= 4.0;
    if (row.frame >= hiddenTo && followedAgainAt < 0 && onTarget)
      followedAgainAt = row.frame;
    if (followedAgainAt >= 0) {
      EXPECT_TRUE(onTarget) << "frame " << row.frame;
    }
  }
  // A value still at -1 means the object was not found again, or that no rows were read. The next
  // check allows frame 81 at the latest, a fifth of a second after the return.
  ASSERT_GE(followedAgainAt, hiddenTo);
  EXPECT_LE(followedAgainAt - hiddenTo, 6) << "followed again at frame " << followedAgainAt;
}

TEST_F(ClipTest, TheScoreAgainstTheTruthOfTheClipIsHighAndFallsWhenTheTruthIsMoved) {
  const std::string out = freshDir("out_score");
  const std::string arguments = "--video '" + crossingClip + "' --select " +
                                selectionOf(crossing(0)) + " --headless --output '" + out +
                                "' --ground-truth ";
  ASSERT_EQ(runObjtrack(arguments + writeTruth(out + "/truth.csv", crossingFrames, crossing)), 0);
  // The score is read now because the second run writes to the same directory.
  const std::string onTarget = fileText(out + "/score.json");
  EXPECT_EQ(jsonNumber(onTarget, "labelled_frames"), crossingFrames);
  EXPECT_EQ(jsonNumber(onTarget, "scored_frames"), crossingFrames / 2);
  EXPECT_GE(jsonNumber(onTarget, "success_rate"), 0.9);
  EXPECT_GE(jsonNumber(onTarget, "mean_iou"), 0.6);
  // A step on the wrong frame would be 3.4 px behind the object.
  EXPECT_LE(jsonNumber(onTarget, "mean_centre_error_px"), 2.5);
  EXPECT_EQ(jsonNumber(onTarget, "share_within_20px"), 1);
  std::printf("on the clip's truth: %s", onTarget.c_str());

  // The shift moves the boxes 100 px down and keeps their size. With a mean error of at most 2.5
  // px on the true path, the new mean must lie between 97.5 and 102.5, inside the tolerance of 3.
  const std::string moved = writeTruth(out + "/moved.csv", crossingFrames, crossing, {0, 100});
  ASSERT_EQ(runObjtrack(arguments + moved), 0);
  const std::string offTarget = fileText(out + "/score.json");
  EXPECT_EQ(jsonNumber(offTarget, "success_rate"), 0);
  EXPECT_EQ(jsonNumber(offTarget, "share_within_20px"), 0);
  EXPECT_NEAR(jsonNumber(offTarget, "mean_centre_error_px"), 100, 3);
}
