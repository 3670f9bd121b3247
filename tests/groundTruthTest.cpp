/*
 * Feeds short texts to the readers of labelled boxes and hand-made tracker steps to the scorer,
 * and compares the results with figures worked out by hand. One reader expects numbered frame
 * rows; the other first tells the layout from the text and may refuse the file with a reason. In
 * both, a malformed line costs only itself and leaves a complaint with its line number. The boxes,
 * keyed by frame, are what a TrackScorer is built from; it then takes one step per frame, and its
 * score is rendered as a line and as JSON.
 */
#include "score/groundTruth.h"
#include "output/runReport.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace objtrack;

namespace {

GroundTruth read(const std::string& text, std::vector<std::string>& complaints) {
  std::istringstream in(text);
  return readGroundTruth(in, complaints);
}

// Sets only the two fields these scores are checked through: the window for the overlap and the
// corrected point for the centre error.
TrackStep stepAt(const cv::Rect& window, cv::Point corrected) {
  TrackStep step;
  step.window = window;
  step.corrected = corrected;
  return step;
}

} // namespace

TEST(GroundTruth, ReadsRowsSkippingHeaderBlankLinesAndComments) {
  std::vector<std::string> complaints;
  // The byte order mark is a literal of its own because the f of "frame" is a hex digit and would
  // be taken into the \xBF escape. The rows also mix both line endings and put spaces after
  // commas.
  const GroundTruth truth = read("\xEF\xBB\xBF"
                                 "frame,x,y,width,height\r\n"
                                 "\n"
                                 "# the ball\n"
                                 "3, 10, 20, 30.5, 40\r\n"
                                 "7,-5,0,1,1\n",
                                 complaints);
  // The streamed part is evaluated only when the check fails, so front() is not called on an empty
  // vector.
  EXPECT_TRUE(complaints.empty()) << complaints.front();
  ASSERT_EQ(truth.size(), 2U);
  EXPECT_EQ(truth.at(3), cv::Rect2d(10, 20, 30.5, 40));
  // A negative corner is accepted, as a box may reach out of the picture; only the size has to be
  // above 0.
  EXPECT_EQ(truth.at(7), cv::Rect2d(-5, 0, 1, 1));
}

TEST(GroundTruth, MalformedRowsAreSkippedWithTheirLineNumber) {
  // Each pair holds a bad row and a piece of the complaint it has to cause. The limit applies to
  // the far edge too: 2147483000 fits, but adding the width of 1000 gives 2147484000, beyond
  // 2147483648. The last row repeats frame 0, whose first label is kept.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1,2,3,4", "expected 5 fields"},
      {"1,2,3,4,5,6", "expected 5 fields"},
      {"1,2,3,4,", "'' is not a number"},
      {"-1,2,3,4,5", "the frame '-1'"},
      {"1.5,2,3,4,5", "the frame '1.5'"},
      {"x1,2,3,4,5", "the frame 'x1'"},
      {"99999999999999999999,2,3,4,5", "the frame"},
      {"1,a,3,4,5", "'a' is not a number"},
      {"1,2,nan,4,5", "'nan' is not a number"},
      {"1,2,3,inf,5", "'inf' is not a number"},
      {"1,2,3,,5", "'' is not a number"},
      {"1,2,3,0,5", "width and height must be above 0"},
      {"1,2,3,4,-5", "width and height must be above 0"},
      // Huge finite values gave infinite boxes and an infinite centre error.
      {"1,1e308,1e308,1e308,1e308", "the box reaches beyond 2147483648 pixels"},
      {"1,2147483000,0,1000,1", "the box reaches beyond 2147483648 pixels"},
      {"1,-3e9,0,1,1", "the box reaches beyond 2147483648 pixels"},
      {"0,0,0,1,1", "frame 0 was labelled on line 1"}};
  for (const auto& entry : cases) {
    std::vector<std::string> complaints;
    // A good row first, so a row of letters on line 2 is not taken as a header.
    const GroundTruth truth = read("0,0,0,1,1\n" + entry.first + "\n2,0,0,1,1\n", complaints);
    ASSERT_EQ(complaints.size(), 1U) << entry.first;
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
    EXPECT_EQ(complaints[0].rfind("line 2: ", 0), 0U) << complaints[0];
    EXPECT_NE(complaints[0].find(entry.second), std::string::npos) << complaints[0];
    // The good rows for frames 0 and 2 survive on either side of the bad one.
    EXPECT_EQ(truth.size(), 2U) << entry.first;
    EXPECT_EQ(truth.count(1), 0U) << entry.first;
  }
}

TEST(GroundTruth, OverlapIsSharedAreaOverCoveredArea) {
  // Two 10 by 10 boxes 5 px apart share 50 and cover 100 + 100 - 50 = 150. Boxes that only touch,
  // or one without area, give 0.
  const std::vector<std::tuple<cv::Rect2d, cv::Rect2d, double>> cases = {
      {{0, 0, 10, 10}, {0, 0, 10, 10}, 1.0},
      {{0, 0, 10, 10}, {5, 0, 10, 10}, 50.0 / 150.0},
      {{0, 0, 10, 10}, {2, 2, 5, 5}, 25.0 / 100.0},
      {{0, 0, 10, 10}, {10, 0, 10, 10}, 0.0},
      {{0, 0, 0, 10}, {0, 0, 10, 10}, 0.0}};
  for (const auto& [a, b, expected] : cases) {
    EXPECT_DOUBLE_EQ(intersectionOverUnion(a, b), expected);
    // The overlap must not depend on which box comes first.
    EXPECT_DOUBLE_EQ(intersectionOverUnion(b, a), expected);
  }
}

TEST(GroundTruth, ScoresOnlyFramesThatAreBothLabelledAndTracked) {
  TrackScorer scorer({{0, {100, 100, 40, 20}}, {2, {100, 100, 40, 20}}, {9, {0, 0, 5, 5}}});
  // Frame 0: the truth itself, centre on (120, 110).
  scorer.add(0, stepAt(cv::Rect(100, 100, 40, 20), cv::Point(120, 110)));
  // Frame 1 has no row.
  scorer.add(1, stepAt(cv::Rect(0, 0, 1, 1), cv::Point(0, 0)));
  // Frame 2: shifted by half its width (overlap 1/3), centre 30 px away.
  scorer.add(2, stepAt(cv::Rect(120, 100, 40, 20), cv::Point(120, 140)));
  // Frame 9 is labelled but never tracked and frame 1 is tracked but not labelled, so 3 are
  // labelled and 2 scored.
  const TrackScore& score = scorer.score();
  EXPECT_EQ(score.labelled, 3);
  EXPECT_EQ(score.scored, 2);
  // The overlaps are 1 and 400 / 1200 = 1/3, and only the first counts as a success.
  EXPECT_DOUBLE_EQ(score.successRate(), 0.5);
  EXPECT_DOUBLE_EQ(score.meanOverlap(), (1.0 + 1.0 / 3.0) / 2);
  // The errors are 0 and 30 px. Frame 2's window is centred on (140, 110), only 20 px off, so a
  // mean of 15 shows that the corrected point is measured and not the window.
  EXPECT_DOUBLE_EQ(score.meanCentreError(), 15.0);
  EXPECT_DOUBLE_EQ(score.shareWithin20(), 0.5);
  EXPECT_NE(scoreLine(score).find("2 of 3 labelled frames scored, success rate 0.500"),
            std::string::npos)
      << scoreLine(score);
  EXPECT_NE(scoreJson(score).find("\"mean_centre_error_px\": 15.0,"), std::string::npos)
      << scoreJson(score);
}

TEST(GroundTruth, NothingScoredGivesNullFigures) {
  // With no step added, the means would divide by zero frames; the JSON has to say null, since it
  // has no way to write NaN.
  const TrackScorer scorer({{4, {0, 0, 5, 5}}});
  const std::string json = scoreJson(scorer.score());
  EXPECT_NE(json.find("\"scored_frames\": 0,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"success_rate\": null,"), std::string::npos) << json;
  EXPECT_NE(scoreLine(scorer.score()).find("no labelled frame was tracked"), std::string::npos);
}

namespace {

struct LayoutCase {
  std::string name;
  std::string text;
  TruthLayout layout;
  GroundTruth truth;
  // Counts the lines that mark a frame as having no target, by zeros or NaN. Blank and malformed
  // lines are not among them.
  long absent;
  std::vector<std::string> complaints; // the start of each
};

const cv::Rect2d boxA(10, 20, 30, 40);
// The fractional left edge shows up a reader that rounds; 12.5 is exact in binary, so the boxes
// can be compared with ==.
const cv::Rect2d boxB(12.5, 20, 30, 40);

// Without frame numbers, a box belongs to the frame of its line, counted from 0 at the first line
// after header and comments. Blank, absent and malformed lines still use up a frame: with five bad
// lines after the first box, the next good one is frame 6.
std::vector<LayoutCase> layoutCases() {
  const TruthLayout boxes = TruthLayout::BOX_LINES;
  // Eight values are four corners, kept as their bounding rectangle: x from 10 to 40 and y from 10
  // to 50 give (10, 10, 30, 40). Corners at -1.7e308 and 1.7e308 are finite, but their distance
  // overflows a double.
  const TruthLayout polygons = TruthLayout::POLYGON_LINES;
  // Five values a row are frame rows if a header says so or the first values count up; gaps such
  // as 1 to 3 are allowed. A file with no data lines gets this layout as well.
  const TruthLayout rows = TruthLayout::FRAME_ROWS;
  return {
      {"BoxesByCommas", "10,20,30,40\n12.5,20,30,40\n", boxes, {{0, boxA}, {1, boxB}}, 0, {}},
      {"BoxesByTabs",
       "10\t20\t30\t40\r\n12.5\t20\t30\t40\r\n",
       boxes,
       {{0, boxA}, {1, boxB}},
       0,
       {}},
      {"BoxesBySpaces", "10  20 30   40\n 12.5 20 30 40 \n", boxes, {{0, boxA}, {1, boxB}}, 0, {}},
      {"BoxesByCommasAndSpaces", "10, 20, 30, 40\n", boxes, {{0, boxA}}, 0, {}},
      {"NaNAndZerosMarkAbsentFrames",
       "NaN,NaN,NaN,NaN\n10,20,30,40\n0,0,0,0\nnan nan nan nan\n"
       "12.5,20,30,40\n",
       boxes,
       {{1, boxA}, {4, boxB}},
       3,
       {}},
      {"HeaderAndCommentsBeforeTheFirstBox",
       "\xEF\xBB\xBF# a sequence\nx,y,w,h\n\n10,20,30,40\n",
       boxes,
       {{0, boxA}},
       0,
       {}},
      {"BlankLinesAmongBoxesAreFramesWithoutOne",
       "10,20,30,40\n\n12.5,20,30,40\n",
       boxes,
       {{0, boxA}, {2, boxB}},
       0,
       {}},
      {"PolygonsGiveTheirBoundingRectangle",
       "10,20,40,20,40,60,10,60\n25,10,40,30,25,50,10,30\n0,0,0,0,0,0,0,0\n",
       polygons,
       {{0, boxA}, {1, cv::Rect2d(10, 10, 30, 40)}},
       1,
       {}},
      {"PolygonsByTabs", "10\t20\t40\t20\t40\t60\t10\t60\n", polygons, {{0, boxA}}, 0, {}},
      {"HugeFiniteValuesAreNoBox",
       "10,20,30,40\n1e308,1e308,1e308,1e308\n-1e10,0,1,1\n",
       boxes,
       {{0, boxA}},
       0,
       {"line 2: the box reaches beyond", "line 3: the box reaches beyond"}},
      {"HugeFinitePolygonsAreNoBox",
       "10,20,40,20,40,60,10,60\n-1.7e308,0,1.7e308,0,1.7e308,1,-1.7e308,1\n"
       "0,0,3e9,0,3e9,1,0,1\n",
       polygons,
       {{0, boxA}},
       0,
       {"line 2: the box reaches beyond", "line 3: the box reaches beyond"}},
      {"MalformedBoxLinesAreSkippedKeepingTheirFrame",
       "10,20,30,40\n1,2,3\na,2,3,4\nNaN,1,2,3\n1,2,0,4\n1,2,inf,4\n12.5,20,30,40\n",
       boxes,
       {{0, boxA}, {6, boxB}},
       0,
       {"line 2: expected 4 values, found 3", "line 3: 'a' is not a number",
        "line 4: NaN among numbers", "line 5: the width and height must be above 0",
        "line 6: 'inf' is not a number"}},
      {"AFlatPolygonIsNoBox",
       "10,20,40,20,40,60,10,60\n1,1,5,1,5,1,1,1\n",
       polygons,
       {{0, boxA}},
       0,
       {"line 2: the width and height must be above 0"}},
      {"OurHeaderMakesFrameRows",
       "Frame,X,Y,Width,Height\n4,10,20,30,40\n",
       rows,
       {{4, boxA}},
       0,
       {}},
      {"OurRowsWithoutHeaderCountingUp",
       "1,10,20,30,40\n# later\n3,12.5,20,30,40\n1,2,3\n",
       rows,
       {{1, boxA}, {3, boxB}},
       0,
       {"line 4: expected 5 fields"}},
      {"OnlyAHeader", "frame,x,y,width,height\n", rows, {}, 0, {}},
      {"Empty", "", rows, {}, 0, {}},
  };
}

// GoogleTest finds this by argument lookup and prints the case's name in place of its raw bytes.
void PrintTo(const LayoutCase& testCase, std::ostream* out) { *out << testCase.name; }

class TruthLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(TruthLayouts, AreToldFromTheFileAndReadFrameByFrame) {
  const LayoutCase& testCase = GetParam();
  std::istringstream in(testCase.text);
  TruthFile file;
  std::string refusal;
  ASSERT_TRUE(readTruthFile(in, file, refusal)) << refusal;
  EXPECT_EQ(file.layout, testCase.layout);
  EXPECT_EQ(file.truth, testCase.truth);
  EXPECT_EQ(file.absent, testCase.absent);
  // The sizes have to agree before the loop, which indexes both lists with the same k.
  ASSERT_EQ(file.complaints.size(), testCase.complaints.size());
  for (std::size_t k = 0; k < file.complaints.size(); ++k)
    EXPECT_EQ(file.complaints[k].rfind(testCase.complaints[k], 0), 0U) << file.complaints[k];
}

INSTANTIATE_TEST_SUITE_P(Cases, TruthLayouts, ::testing::ValuesIn(layoutCases()),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) {
                           // The name becomes part of the test's name, so it has to be unique and
                           // made of letters, digits and underscores.
                           return info.param.name;
                         });

} // namespace

TEST(TruthLayouts, FilesWhoseLayoutCannotBeToldAreRefused) {
  // Each pair holds a text and a piece of the refusal. Frame numbers that repeat (3, 3) or fall
  // back (0, 9, 4) could be plain values, so five columns without a header are not accepted on
  // them. Line numbers count comments and headers too.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"3,10,20,30,40\n3,11,20,30,40\n",
       "line 1: 5 values a row without a header that do not count up as frame numbers do (line 2)"},
      {"0,10,20,30,40\n9,10,20,30,40\n4,10,20,30,40\n", "do not count up"},
      {"10.5,20,30,40,1\n", "start with '10.5', no frame number"},
      {"# boxes\n0 10 20 30 40\n", "line 2: 5 values a row without a header that are not "
                                   "separated by commas"},
      {"x,y,w,h,occluded\n10,20,30,40,0\n", "line 1: a header of 5 names that does not start "
                                            "with frame"},
      {"1,2,3,4,5,6\n", "line 1: 6 values, expected frame,x,y,width,height rows"},
      {"x,y,w,h\n1,2\n", "line 2: 2 values"},
      {"1 2 3 4 5 6 7 8 9\n", "line 1: 9 values"}};
  for (const auto& [text, message] : cases) {
    std::istringstream in(text);
    TruthFile file;
    std::string refusal;
    EXPECT_FALSE(readTruthFile(in, file, refusal)) << text;
    EXPECT_NE(refusal.find(message), std::string::npos) << refusal;
  }
}
