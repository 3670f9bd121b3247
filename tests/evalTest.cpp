// The evaluation's own parts: the clips' truth against what they draw, and the
// report's figures against values worked out by hand.
#include "clips.h"
#include "evalScore.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

using namespace objtrack;
using namespace objtrack::eval;

// Pixels where the frame with the target differs from the same frame without it.
cv::Rect drawnBox(const Clip& clip, int frame) {
  const cv::Mat with = clip.render(frame, true).clean;
  const cv::Mat without = clip.render(frame, false).clean;
  cv::Mat difference, anyChannel;
  cv::absdiff(with, without, difference);
  cv::cvtColor(difference, anyChannel, cv::COLOR_BGR2GRAY);
  return cv::boundingRect(anyChannel > 0);
}

struct TruthCase {
  const char* clip;
  int frames;
};

void PrintTo(const TruthCase& c, std::ostream* out) { *out << c.clip << " over " << c.frames; }

class EvalClipTruth : public testing::TestWithParam<TruthCase> {};

// The box touches the object's pixels on all four sides and holds all of them;
// where the box is empty nothing of the object shows.
TEST_P(EvalClipTruth, IsTheTightBoxOfWhatTheObjectDraws) {
  const Clip clip = makeClip(GetParam().clip, GetParam().frames);
  for (int frame = 0; frame < clip.frames; frame += 3) {
    const ClipFrame drawn = clip.render(frame);
    EXPECT_EQ(drawn.target, drawnBox(clip, frame)) << GetParam().clip << " frame " << frame;
  }
}

INSTANTIATE_TEST_SUITE_P(Clips, EvalClipTruth,
                         testing::Values(TruthCase{"in-plane-rotation", 40},
                                         TruthCase{"walking-figure", 40},
                                         TruthCase{"full-occlusion", 120},
                                         TruthCase{"skin-face", 40}),
                         [](const testing::TestParamInfo<TruthCase>& info) {
                           std::string name = info.param.clip;
                           name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                           return name;
                         });

TEST(EvalClip, OcclusionHidesTheObjectTwiceForAtLeastTwentyFramesAndItComesBackElsewhere) {
  const Clip clip = makeClip("full-occlusion");
  std::vector<std::pair<int, int>> spells; // first and last hidden frame
  cv::Rect lastSeen;
  std::vector<double> jumps;
  for (int frame = 0; frame < clip.frames; ++frame) {
    const cv::Rect box = clip.render(frame).target;
    if (box.empty()) {
      if (spells.empty() || spells.back().second != frame - 1) {
        spells.emplace_back(frame, frame);
      }
      spells.back().second = frame;
    } else {
      if (!spells.empty() && spells.back().second == frame - 1)
        jumps.push_back(cv::norm((box.tl() + box.br()) / 2 - (lastSeen.tl() + lastSeen.br()) / 2));
      lastSeen = box;
    }
  }
  ASSERT_EQ(spells.size(), 2u);
  for (const auto& [first, last] : spells)
    EXPECT_GE(last - first + 1, 20);
  ASSERT_EQ(jumps.size(), 2u);
  for (const double jump : jumps)
    EXPECT_GT(jump, 60); // reappears away from where it vanished
}

TEST(EvalClip, TheLookAlikePassesWithinAFewPixelsWithoutTouching) {
  const Clip clip = makeClip("look-alike", 60);
  int nearest = 1000;
  for (int frame = 0; frame < clip.frames; ++frame) {
    const ClipFrame drawn = clip.render(frame);
    ASSERT_FALSE(drawn.lookAlike.empty());
    EXPECT_TRUE((drawn.target & drawn.lookAlike).empty()) << "frame " << frame;
    const int gapX =
        std::max(drawn.lookAlike.x - drawn.target.br().x, drawn.target.x - drawn.lookAlike.br().x);
    const int gapY =
        std::max(drawn.lookAlike.y - drawn.target.br().y, drawn.target.y - drawn.lookAlike.br().y);
    nearest = std::min(nearest, std::max(gapX, gapY));
  }
  EXPECT_LE(nearest, 6);
}

TEST(EvalClip, EveryClipIsTheSameOnEveryRun) {
  for (const std::string& name : clipNames()) {
    const cv::Mat first = makeClip(name, 10).render(7).image;
    const cv::Mat second = makeClip(name, 10).render(7).image;
    EXPECT_EQ(cv::norm(first, second, cv::NORM_INF), 0) << name;
  }
}

// The evaluation's programs in a folder of this process's own.
class EvalPrograms : public testing::Test {
protected:
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Runs the program of the build folder with the arguments, quietly; its exit status.
  static int run(const std::string& program, std::initializer_list<std::string> arguments) {
    const char* built = std::getenv("OBJTRACK_BUILD_DIR");
    std::string command = built != nullptr ? built : ".";
    command += "/";
    command += program;
    for (const std::string& argument : arguments) {
      command += " '";
      command += argument;
      command += "'";
    }
    command += " >/dev/null 2>&1";
    return std::system(command.c_str());
  }

  const std::filesystem::path dir =
      std::filesystem::path(testing::TempDir()) / ("objtrack_eval_" + std::to_string(getpid()));
};

std::string firstLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// The folders objtrack-evalclips writes hold what the clips draw: the truth
// rows, the box of frame 1 (the first one tracked) as the selection, and exactly the frames without
// a row as the hidden ones.
TEST_F(EvalPrograms, ClipFoldersHoldTheDrawnTruth) {
  ASSERT_EQ(run("objtrack-evalclips", {dir.string(), "40"}), 0);
  for (const std::string name : {"full-occlusion", "look-alike"}) {
    const Clip clip = makeClip(name, 40);
    const std::filesystem::path folder = dir / name;
    std::ifstream truthFile(folder / "truth.csv");
    std::vector<std::string> complaints;
    const GroundTruth truth = readGroundTruth(truthFile, complaints);
    EXPECT_TRUE(complaints.empty());
    std::set<long> hidden;
    std::ifstream hiddenFile(folder / "hidden.txt");
    for (long frame = 0; hiddenFile >> frame;)
      hidden.insert(frame);
    for (int frame = 0; frame < clip.frames; ++frame) {
      const cv::Rect drawn = clip.render(frame).target;
      const auto row = truth.find(frame);
      EXPECT_EQ(row == truth.end(), drawn.empty()) << name << " frame " << frame;
      EXPECT_EQ(hidden.count(frame) == 1, drawn.empty()) << name << " frame " << frame;
      if (row != truth.end()) {
        EXPECT_EQ(cv::Rect(row->second), drawn) << name << " frame " << frame;
      }
    }
    const cv::Rect first = clip.render(1).target;
    std::ostringstream selection;
    selection << first.x << ',' << first.y << ',' << first.width << ',' << first.height;
    EXPECT_EQ(firstLine(folder / "selection.txt"), selection.str());
  }
  // 40 frames reach behind the first pillar; the look-alike is written down.
  EXPECT_GT(std::filesystem::file_size(dir / "full-occlusion" / "hidden.txt"), 0u);
  EXPECT_EQ(firstLine(dir / "look-alike" / "distractor.csv"), "frame,x,y,width,height");
}

std::string firstColumnAndHeader(const std::filesystem::path& csv) {
  std::ifstream in(csv);
  std::string all = firstLine(csv) + '\n';
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    all += line.substr(0, line.find(','));
    all += '\n';
  }
  return all;
}

// The peers track exactly the frames objtrack tracks, under the same header.
TEST_F(EvalPrograms, PeersStepOnObjtracksFramesWithItsColumns) {
  ASSERT_EQ(run("objtrack-evalclips", {dir.string(), "13"}), 0);
  const std::filesystem::path clip = dir / "smooth-translation";
  const std::string video = (clip / "clip.avi").string();
  const std::string selection = firstLine(clip / "selection.txt");
  ASSERT_EQ(run("objtrack", {"--headless", "--video", video, "--select", selection, "--output",
                             (dir / "objtrack").string()}),
            0);
  const std::string expected = firstColumnAndHeader(dir / "objtrack" / "track.csv");
  EXPECT_EQ(expected.substr(expected.find('\n') + 1), "1\n3\n5\n7\n9\n11\n");
  for (const std::string peer : {"camshift", "mosse"}) {
    ASSERT_EQ(run("objtrack-peers", {"--tracker", peer, "--video", video, "--select", selection,
                                     "--output", (dir / peer).string()}),
              0);
    EXPECT_EQ(firstColumnAndHeader(dir / peer / "track.csv"), expected) << peer;
  }
}

const char* const header = "frame,measured_x,measured_y,predicted_x,predicted_y,corrected_x,"
                           "corrected_y,window_x,window_y,window_width,window_height,box_center_x,"
                           "box_center_y,box_width,box_height,box_angle,lost\n";

std::vector<TrackedFrame> track(const std::string& rows) {
  std::istringstream in(header + rows);
  std::vector<std::string> complaints;
  std::vector<TrackedFrame> out = readTrack(in, complaints);
  EXPECT_TRUE(complaints.empty()) << complaints.front();
  return out;
}

GroundTruth truthOf(const std::string& rows) {
  std::istringstream in("frame,x,y,width,height\n" + rows);
  std::vector<std::string> complaints;
  return readGroundTruth(in, complaints);
}

// A row of track.csv: the corrected centre, the window, lost.
std::string row(int frame, int cx, int cy, int x, int y, int w, int h, int lost = 0) {
  std::ostringstream out;
  out << frame << ",0,0,0,0," << cx << ',' << cy << ',' << x << ',' << y << ',' << w << ',' << h
      << ",0,0,0,0,0," << lost << '\n';
  return out.str();
}

// Truth on frames 1, 3, 5, 7 of a 10 x 10 box at the origin; steps on 1, 3, 5
// and 9: frame 7 is untracked and 9 unlabelled, so three frames count.
// Overlaps 1, 1/3 and 1/2; centre errors 0, 30 and 20 pixels.
class EvalHandMadeRun : public testing::Test {
protected:
  const GroundTruth truth = truthOf("1,0,0,10,10\n3,0,0,10,10\n5,0,0,10,10\n7,0,0,10,10\n");
  const ClipScore score =
      scoreRun(truth, track(row(1, 5, 5, 0, 0, 10, 10) + row(3, 35, 5, 5, 0, 10, 10) +
                            row(5, 5, 25, 0, 0, 10, 5) + row(9, 5, 5, 0, 0, 10, 10)));
};

TEST_F(EvalHandMadeRun, ScoresOnlyFramesBothLabelledAndTracked) {
  EXPECT_EQ(score.figures.scored, 3);
  EXPECT_NEAR(score.figures.successRate(), 2.0 / 3, 1e-12);
  EXPECT_NEAR(score.figures.meanOverlap(), (1 + 1.0 / 3 + 0.5) / 3, 1e-12);
  EXPECT_NEAR(score.figures.meanCentreError(), 50.0 / 3, 1e-12);
  EXPECT_NEAR(score.figures.shareWithin20(), 2.0 / 3, 1e-12);
}

TEST_F(EvalHandMadeRun, SuccessCurveAndItsArea) {
  const std::vector<double> curve = score.successCurve();
  ASSERT_EQ(curve.size(), 21u);
  // All three up to 0.30, two from 0.35 to 0.50 (0.5 counts), one from 0.55 to 1.
  for (int i = 0; i < 21; ++i)
    EXPECT_NEAR(curve[static_cast<std::size_t>(i)],
                (i <= 6    ? 3
                 : i <= 10 ? 2
                           : 1) /
                    3.0,
                1e-12)
        << "threshold " << successThreshold(i);
  EXPECT_NEAR(score.areaUnderCurve(), (7 * 3 + 4 * 2 + 10 * 1) / 3.0 / 21, 1e-12);
}

TEST_F(EvalHandMadeRun, PrecisionCurve) {
  const std::vector<double> curve = score.precisionCurve();
  ASSERT_EQ(curve.size(), 51u);
  EXPECT_NEAR(curve[0], 1.0 / 3, 1e-12);
  EXPECT_NEAR(curve[19], 1.0 / 3, 1e-12);
  EXPECT_NEAR(curve[20], 2.0 / 3, 1e-12);
  EXPECT_NEAR(curve[29], 2.0 / 3, 1e-12);
  EXPECT_NEAR(curve[30], 1.0, 1e-12);
}

// Whole on 0 to 3, hidden on 4 to 7, half out on 8, whole from 9; steps on odd
// frames: lost on 5 only, off the object on 9, back on it on 11.
TEST(EvalOcclusionCheck, CountsLostHiddenStepsAndStepsUntilBackOnTheObject) {
  const GroundTruth truth = truthOf("0,0,0,10,10\n1,0,0,10,10\n2,0,0,10,10\n3,0,0,10,10\n"
                                    "8,40,0,5,10\n9,40,0,10,10\n10,40,0,10,10\n11,40,0,10,10\n"
                                    "12,40,0,10,10\n13,40,0,10,10\n");
  const std::set<long> hidden = {4, 5, 6, 7};
  const OcclusionCheck check =
      checkOcclusion(truth, hidden,
                     track(row(1, 5, 5, 0, 0, 10, 10) + row(3, 5, 5, 0, 0, 10, 10) +
                           row(5, 5, 5, 0, 0, 10, 10, 1) + row(7, 5, 5, 0, 0, 10, 10) +
                           row(9, 5, 5, 0, 0, 10, 10) + row(11, 45, 5, 40, 0, 10, 10) +
                           row(13, 45, 5, 40, 0, 10, 10)));
  EXPECT_EQ(check.hiddenSteps, 2);
  EXPECT_EQ(check.hiddenLost, 1);
  ASSERT_EQ(check.fullyBack.size(), 1u);
  EXPECT_EQ(check.fullyBack[0], 9);
  EXPECT_EQ(check.stepsToRecover[0], 1);
}

TEST(EvalSwapCheck, FindsTheFramesWhoseWindowSitsOnTheLookAlike) {
  const GroundTruth target = truthOf("1,0,0,10,10\n3,0,0,10,10\n5,0,0,10,10\n");
  const GroundTruth twin = truthOf("1,12,0,10,10\n3,12,0,10,10\n5,12,0,10,10\n");
  const SwapCheck check = checkSwap(
      target, twin,
      track(row(1, 5, 5, 0, 0, 10, 10) + row(3, 14, 5, 8, 0, 10, 10) + row(5, 5, 5, 2, 0, 10, 10)));
  EXPECT_EQ(check.comparedFrames, 3);
  EXPECT_EQ(check.swappedFrames, 1);
  EXPECT_EQ(check.firstSwap, 3);
}

} // namespace
