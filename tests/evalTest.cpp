// The evaluation's own parts: the clips' truth against what they draw, the
// report's figures against values worked out by hand, and the starts of the
// spatial robustness evaluation.
#include "clips.h"
#include "evalScore.h"
#include "startShifts.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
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

// The programs take no options: asking for help answers with the usage and
// writes nothing, and any other option is refused rather than taken for the
// output folder.
TEST_F(EvalPrograms, AnswerOptionsWithTheUsageAndWriteNothing) {
  std::filesystem::create_directories(dir);
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir); // where a folder taken from the option would appear
  struct Case {
    const char* program;
    const char* option;
    int status;
  };
  for (const Case& c :
       {Case{"objtrack-evalclips", "--help", 0}, Case{"objtrack-evalclips", "-h", 0},
        Case{"objtrack-evalclips", "--frames", 2}, Case{"objtrack-evalreport", "--help", 0},
        Case{"objtrack-evalreport", "--out", 2}, Case{"objtrack-evalstarts", "-h", 0},
        Case{"objtrack-evalstarts", "--truth", 2}}) {
    EXPECT_EQ(WEXITSTATUS(run(c.program, {c.option})), c.status) << c.program << " " << c.option;
    EXPECT_TRUE(std::filesystem::is_empty(dir)) << c.program << " " << c.option;
  }
  std::filesystem::current_path(before);
}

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
                           "box_center_y,box_width,box_height,box_angle,lost,confidence\n";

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

// A benchmark's truth file read as objtrack --ground-truth reads it.
GroundTruth benchmarkTruth(const std::string& lines) {
  std::istringstream in(lines);
  TruthFile file;
  std::string refusal;
  EXPECT_TRUE(readTruthFile(in, file, refusal)) << refusal;
  EXPECT_TRUE(file.complaints.empty());
  return file.truth;
}

// A row of track.csv: the corrected centre, the window, lost, the confidence.
std::string row(int frame, int cx, int cy, int x, int y, int w, int h, int lost = 0,
                double confidence = 0) {
  std::ostringstream out;
  out << frame << ",0,0,0,0," << cx << ',' << cy << ',' << x << ',' << y << ',' << w << ',' << h
      << ",0,0,0,0,0," << lost << ',' << confidence << '\n';
  return out.str();
}

// A window on each frame, the corrected centre put far off (the toolkits
// score the reported box, not the filter's centre).
std::string box(int frame, int x, int y, int w, int h, int lost = 0) {
  return row(frame, 500, 500, x, y, w, h, lost);
}

// The truth is the 10 x 10 box at the origin on frames 0 to 6, frame 4 absent
// (NaN in a benchmark's file, a missing row in ours); line 8 would be frame 7.
// The steps: frame 0 far off (never scored: the start), 1 on it (IoU 1, centre
// error 0), 2 five to the right (1/3, 5 px), 3 its upper half (exactly 0.5,
// 2.5 px), 4 absent, 5 off it and lost (0, 30 px), 6 on it but reported lost
// (1, 0 px: a false loss), 7 past the truth's end.
const std::string handRun = box(0, 200, 200, 10, 10) + box(1, 0, 0, 10, 10) + box(2, 5, 0, 10, 10) +
                            box(3, 0, 0, 10, 5) + box(4, 0, 0, 10, 10) + box(5, 30, 0, 10, 10, 1) +
                            box(6, 0, 0, 10, 10, 1) + box(7, 0, 0, 10, 10);

struct HandCase {
  const char* name;
  GroundTruth truth;
  std::string rows;
  std::size_t scored;
  double success, auc, precision, meanOverlap;
  long falseLosses;
  std::vector<std::pair<int, double>> precisionAt; // (pixels, share)
};

// Overlaps 1, 1/3, 0.5, 0, 1: above 0 and up to 0.30 four, from 0.35 to 0.45
// three, from 0.5 (which 0.5 itself does not pass) to 0.95 two, at 1 none:
// AUC (7 * 4 + 3 * 3 + 10 * 2) / 5 / 21. Centre errors 0, 5, 2.5, 30, 0.
std::vector<HandCase> handCases() {
  const double auc = (7 * 4 + 3 * 3 + 10 * 2) / 5.0 / 21;
  const std::vector<std::pair<int, double>> precision = {
      {0, 0.4}, {2, 0.4}, {3, 0.6}, {5, 0.8}, {20, 0.8}, {29, 0.8}, {30, 1.0}, {50, 1.0}};
  const double meanOverlap = (1 + 1.0 / 3 + 0.5 + 0 + 1) / 5;
  const std::string box10 = "0,0,10,10\n";
  const std::string corners10 = "0,0,10,0,10,10,0,10\n";
  return {
      {"our rows",
       truthOf("0,0,0,10,10\n1,0,0,10,10\n2,0,0,10,10\n3,0,0,10,10\n5,0,0,10,10\n"
               "6,0,0,10,10\n"),
       handRun, 5, 0.4, auc, 0.8, meanOverlap, 1, precision},
      {"boxes a line, NaN absent",
       benchmarkTruth(box10 + box10 + box10 + box10 + "NaN,NaN,NaN,NaN\n" + box10 + box10), handRun,
       5, 0.4, auc, 0.8, meanOverlap, 1, precision},
      {"VOT corners, zeros absent",
       benchmarkTruth(corners10 + corners10 + corners10 + corners10 + "0,0,0,0,0,0,0,0\n" +
                      corners10 + corners10),
       handRun, 5, 0.4, auc, 0.8, meanOverlap, 1, precision},
      {"only frame 0 tracked",
       truthOf("0,0,0,10,10\n1,0,0,10,10\n"),
       box(0, 0, 0, 10, 10),
       0,
       0,
       0,
       0,
       0,
       0,
       {{20, 0}}},
      // A window one pixel larger each way: IoU 100 / 121, above 0.8 but not 0.85;
      // centres (4.5, 4.5) and (5, 5): 0.71 px off.
      {"one step, IoU 100/121",
       truthOf("1,0,0,10,10\n"),
       box(1, 0, 0, 11, 11),
       1,
       1,
       17.0 / 21,
       1,
       100.0 / 121,
       0,
       {{0, 0}, {1, 1}}},
  };
}

TEST(EvalHandMadeRun, ScoresAsTheToolkitsDo) {
  for (const HandCase& c : handCases()) {
    SCOPED_TRACE(c.name);
    const ClipScore score = scoreRun(c.truth, track(c.rows));
    EXPECT_EQ(score.steps.size(), c.scored);
    EXPECT_NEAR(score.success(), c.success, 1e-12);
    EXPECT_NEAR(score.areaUnderCurve(), c.auc, 1e-12);
    EXPECT_NEAR(score.precision(), c.precision, 1e-12);
    EXPECT_NEAR(score.meanOverlap(), c.meanOverlap, 1e-12);
    EXPECT_EQ(score.falseLosses(), c.falseLosses);
    const std::vector<double> curve = score.precisionCurve();
    ASSERT_EQ(curve.size(), 51u);
    ASSERT_EQ(score.successCurve().size(), 21u);
    for (const auto& [pixels, share] : c.precisionAt)
      EXPECT_NEAR(curve[static_cast<std::size_t>(pixels)], share, 1e-12) << pixels << " px";
  }
}

// objtrack --ground-truth's auc is the same area, over the same frames when
// frame 0 is not tracked.
TEST(EvalHandMadeRun, ObjtracksScoreHasTheSameArea) {
  const HandCase c = handCases().front();
  TrackScorer scorer(c.truth);
  for (const TrackedFrame& step : track(c.rows))
    if (step.frame != 0)
      scorer.add(step.frame, step.step);
  EXPECT_NEAR(scorer.score().areaUnderCurve(), c.auc, 1e-12);
}

// Steps on the target (IoU 0.5 and more) at confidence 0.9 and 0.6, off it
// (below 0.1) at 0.6 and 0.2, one between (0.3, left out) at 0: of the four
// pairs three are ordered right and one tied, 3.5 / 4.
TEST(EvalConfidence, AreaUnderTheRocCountsTiesHalf) {
  const std::vector<ScoredStep> steps = {{1, 0, 0.9, false},
                                         {0.5, 0, 0.6, false},
                                         {0, 0, 0.6, true},
                                         {0.05, 0, 0.2, true},
                                         {0.3, 0, 0, false}};
  ASSERT_TRUE(confidenceAuroc(steps).has_value());
  EXPECT_NEAR(*confidenceAuroc(steps), 3.5 / 4, 1e-12);
  const std::vector<ScoredStep> onlyOn = {{1, 0, 0.9, false}, {0.3, 0, 0.1, false}};
  EXPECT_FALSE(confidenceAuroc(onlyOn).has_value());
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

void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// A 40 x 20 box at (100, 50), centre (120, 60): moved by 4 and 2 pixels, or
// scaled about the centre; by a frame's edge each start is held inside it.
TEST(EvalStarts, MoveByATenthAndScaleAboutTheCentre) {
  const std::vector<ShiftedStart> starts = shiftedStarts({100, 50, 40, 20}, {640, 480});
  ASSERT_EQ(starts.size(), 12u);
  const std::vector<std::pair<std::string, cv::Rect>> expected = {
      {"shift-up-left", {96, 48, 40, 20}},   {"shift-up", {100, 48, 40, 20}},
      {"shift-up-right", {104, 48, 40, 20}}, {"shift-left", {96, 50, 40, 20}},
      {"shift-right", {104, 50, 40, 20}},    {"shift-down-left", {96, 52, 40, 20}},
      {"shift-down", {100, 52, 40, 20}},     {"shift-down-right", {104, 52, 40, 20}},
      {"scale-0.8", {104, 52, 32, 16}},      {"scale-0.9", {102, 51, 36, 18}},
      {"scale-1.1", {98, 49, 44, 22}},       {"scale-1.2", {96, 48, 48, 24}}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(starts[i].name, expected[i].first);
    EXPECT_EQ(starts[i].box, expected[i].second) << expected[i].first;
  }
  for (const ShiftedStart& start : shiftedStarts({0, 0, 10, 10}, {10, 10})) {
    EXPECT_EQ(start.box & cv::Rect(0, 0, 10, 10), start.box) << start.name;
    EXPECT_FALSE(start.box.empty()) << start.name;
  }
}

// A run missing on one clip fails the report rather than average it over
// fewer clips; a sequence's VOT corners are read as objtrack reads them.
TEST_F(EvalPrograms, AMissingRunFailsTheReport) {
  writeFile(dir / "ours" / "truth.csv", "frame,x,y,width,height\n1,0,0,10,10\n");
  writeFile(dir / "vot" / "truth.txt", "0,0,10,0,10,10,0,10\n0,0,10,0,10,10,0,10\n");
  const std::string rows = std::string(header) + "1,5,5,5,5,5,5,0,0,10,10,5,5,10,10,0,0,0.5\n";
  for (const char* clip : {"ours", "vot"})
    writeFile(dir / clip / "runs" / "objtrack-robust-auto" / "track.csv", rows);
  writeFile(dir / "ours" / "runs" / "peer-csrt" / "track.csv", rows);
  writeFile(dir / "runs.txt", "objtrack-robust-auto\npeer-csrt\n");
  EXPECT_EQ(WEXITSTATUS(run("objtrack-evalreport", {dir.string()})), 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "report.md"));
  writeFile(dir / "vot" / "runs" / "peer-csrt" / "track.csv", rows);
  ASSERT_EQ(run("objtrack-evalreport", {dir.string()}), 0);
  std::ifstream report(dir / "report.md");
  std::stringstream text;
  text << report.rdbuf();
  // On both clips the window is the truth's box on frame 1: success 1.
  EXPECT_NE(text.str().find("| peer-csrt | 1.000 | 1.000 | 1.000 |"), std::string::npos)
      << text.str();
}

// With starts.txt the report is the mean over the starts' evaluations: from
// one start the run's window is the truth (success 1), from the other it is
// off the truth (0), so each clip's success is 0.5, the AUC (20 / 21 + 0) / 2
// and the worst start the second; a start without the run, or a start named
// as a path, refuses the report.
TEST_F(EvalPrograms, TheStartsReportIsTheMeanOverTheStarts) {
  const std::string on = std::string(header) + "1,5,5,5,5,5,5,0,0,10,10,5,5,10,10,0,0,0.5\n";
  const std::string off = std::string(header) + "1,5,5,5,5,5,5,50,50,10,10,55,55,10,10,0,0,0.5\n";
  for (const auto& [start, rows] : {std::pair{"shift-up", on}, std::pair{"scale-0.8", off}}) {
    writeFile(dir / start / "a" / "truth.csv", "frame,x,y,width,height\n1,0,0,10,10\n");
    writeFile(dir / start / "a" / "runs" / "peer-csrt" / "track.csv", rows);
    writeFile(dir / start / "runs.txt", "peer-csrt\n");
  }
  writeFile(dir / "starts.txt", "shift-up\nscale-0.8\n");
  ASSERT_EQ(run("objtrack-evalreport", {dir.string()}), 0);
  std::ifstream report(dir / "report.md");
  std::stringstream text;
  text << report.rdbuf();
  EXPECT_NE(text.str().find("| peer-csrt | 0.500 | 0.500 | 0.476 | 0.500 | scale-0.8 0.000 |"),
            std::string::npos)
      << text.str();
  // A start named as a path is refused, even one that leads to a start.
  writeFile(dir / "starts.txt", "shift-up\nshift-up/../scale-0.8\n");
  EXPECT_EQ(WEXITSTATUS(run("objtrack-evalreport", {dir.string()})), 1);
  writeFile(dir / "starts.txt", "shift-up\nscale-0.8\n");
  std::filesystem::remove_all(dir / "scale-0.8" / "a" / "runs");
  EXPECT_EQ(WEXITSTATUS(run("objtrack-evalreport", {dir.string()})), 1);
}

} // namespace
