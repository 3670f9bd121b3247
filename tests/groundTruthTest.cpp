#include "io/groundTruth.h"
#include "io/runReport.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace objtrack;

namespace {

GroundTruth read(const std::string& text, std::vector<std::string>& complaints) {
  std::istringstream in(text);
  return readGroundTruth(in, complaints);
}

TrackStep stepAt(const cv::Rect& window, cv::Point corrected) {
  TrackStep step;
  step.window = window;
  step.corrected = corrected;
  return step;
}

} // namespace

TEST(GroundTruth, ReadsRowsSkippingHeaderBlankLinesAndComments) {
  std::vector<std::string> complaints;
  const GroundTruth truth = read("\xEF\xBB\xBF"
                                 "frame,x,y,width,height\r\n"
                                 "\n"
                                 "# the ball\n"
                                 "3, 10, 20, 30.5, 40\r\n"
                                 "7,-5,0,1,1\n",
                                 complaints);
  EXPECT_TRUE(complaints.empty()) << complaints.front();
  ASSERT_EQ(truth.size(), 2U);
  EXPECT_EQ(truth.at(3), cv::Rect2d(10, 20, 30.5, 40));
  EXPECT_EQ(truth.at(7), cv::Rect2d(-5, 0, 1, 1));
}

TEST(GroundTruth, MalformedRowsAreSkippedWithTheirLineNumber) {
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
      {"0,0,0,1,1", "frame 0 was labelled on line 1"}};
  for (const auto& entry : cases) {
    std::vector<std::string> complaints;
    // A good row first, so a row of letters on line 2 is not taken as a header.
    const GroundTruth truth = read("0,0,0,1,1\n" + entry.first + "\n2,0,0,1,1\n", complaints);
    ASSERT_EQ(complaints.size(), 1U) << entry.first;
    EXPECT_EQ(complaints[0].rfind("line 2: ", 0), 0U) << complaints[0];
    EXPECT_NE(complaints[0].find(entry.second), std::string::npos) << complaints[0];
    EXPECT_EQ(truth.size(), 2U) << entry.first;
    EXPECT_EQ(truth.count(1), 0U) << entry.first;
  }
}

TEST(GroundTruth, OverlapIsSharedAreaOverCoveredArea) {
  const std::vector<std::tuple<cv::Rect2d, cv::Rect2d, double>> cases = {
      {{0, 0, 10, 10}, {0, 0, 10, 10}, 1.0},
      {{0, 0, 10, 10}, {5, 0, 10, 10}, 50.0 / 150.0},
      {{0, 0, 10, 10}, {2, 2, 5, 5}, 25.0 / 100.0},
      {{0, 0, 10, 10}, {10, 0, 10, 10}, 0.0},
      {{0, 0, 0, 10}, {0, 0, 10, 10}, 0.0}};
  for (const auto& [a, b, expected] : cases) {
    EXPECT_DOUBLE_EQ(intersectionOverUnion(a, b), expected);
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
  const TrackScore& score = scorer.score();
  EXPECT_EQ(score.labelled, 3);
  EXPECT_EQ(score.scored, 2);
  EXPECT_DOUBLE_EQ(score.successRate(), 0.5);
  EXPECT_DOUBLE_EQ(score.meanOverlap(), (1.0 + 1.0 / 3.0) / 2);
  EXPECT_DOUBLE_EQ(score.meanCentreError(), 15.0);
  EXPECT_DOUBLE_EQ(score.shareWithin20(), 0.5);
  EXPECT_NE(scoreLine(score).find("2 of 3 labelled frames scored, success rate 0.500"),
            std::string::npos)
      << scoreLine(score);
  EXPECT_NE(scoreJson(score).find("\"mean_centre_error_px\": 15.0,"), std::string::npos)
      << scoreJson(score);
}

TEST(GroundTruth, NothingScoredGivesNullFigures) {
  const TrackScorer scorer({{4, {0, 0, 5, 5}}});
  const std::string json = scoreJson(scorer.score());
  EXPECT_NE(json.find("\"scored_frames\": 0,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"success_rate\": null,"), std::string::npos) << json;
  EXPECT_NE(scoreLine(scorer.score()).find("no labelled frame was tracked"), std::string::npos);
}
