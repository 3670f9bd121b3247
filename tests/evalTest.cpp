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

// The folders objtrack-evalclips writes hold what the clips draw: the truth
// rows, the first frame's box as the selection, and exactly the frames without
// a row as the hidden ones.
TEST(EvalClip, WrittenFoldersHoldTheDrawnTruth) {
  const char* built = std::getenv("OBJTRACK_BUILD_DIR");
  const std::string dir = testing::TempDir() + "objtrack_evalclips_" + std::to_string(getpid());
  const std::string command = std::string(built != nullptr ? built : ".") +
                              "/objtrack-evalclips '" + dir + "' 40 >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (const std::string name : {"full-occlusion", "look-alike"}) {
    const Clip clip = makeClip(name, 40);
    const std::filesystem::path folder = std::filesystem::path(dir) / name;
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
    std::ifstream selection(folder / "selection.txt");
    std::string line;
    std::getline(selection, line);
    const cv::Rect first = clip.render(0).target;
    EXPECT_EQ(line, std::to_string(first.x) + "," + std::to_string(first.y) + "," +
                        std::to_string(first.width) + "," + std::to_string(first.height));
  }
  EXPECT_FALSE(std::ifstream(dir + "/full-occlusion/hidden.txt").peek() ==
               std::char_traits<char>::eof()); // 40 frames reach behind the first pillar
  EXPECT_TRUE(std::ifstream(dir + "/look-alike/distractor.csv").good());
  EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

std::string firstColumnAndHeader(const std::string& csv) {
  std::ifstream in(csv);
  std::string all, line;
  for (bool first = true; std::getline(in, line); first = false)
    all += (first ? line : line.substr(0, line.find(','))) + '\n';
  return all;
}

// The peers track exactly the frames objtrack tracks, under the same header.
TEST(EvalPeers, StepOnObjtracksFramesWithItsColumns) {
  const char* built = std::getenv("OBJTRACK_BUILD_DIR");
  const std::string bin = built != nullptr ? built : ".";
  const std::string dir = testing::TempDir() + "objtrack_evalpeers_" + std::to_string(getpid());
  ASSERT_EQ(std::system((bin + "/objtrack-evalclips '" + dir + "' 13 >/dev/null").c_str()), 0);
  const std::string clip = dir + "/smooth-translation/";
  std::ifstream selectionFile(clip + "selection.txt");
  std::string selection;
  std::getline(selectionFile, selection);
  const std::string common =
      " --video '" + clip + "clip.avi' --select " + selection + " --output '";
  ASSERT_EQ(
      std::system(
          (bin + "/objtrack --headless" + common + dir + "/objtrack' >/dev/null 2>&1").c_str()),
      0);
  const std::string expected = firstColumnAndHeader(dir + "/objtrack/track.csv");
  EXPECT_EQ(expected.substr(expected.find('\n') + 1), "1\n3\n5\n7\n9\n11\n");
  for (const std::string peer : {"camshift", "mosse"}) {
    ASSERT_EQ(std::system((bin + "/objtrack-peers --tracker " + peer + common + dir + "/" + peer +
                           "' >/dev/null 2>&1")
                              .c_str()),
              0);
    EXPECT_EQ(firstColumnAndHeader(dir + "/" + peer + "/track.csv"), expected) << peer;
  }
  EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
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
