/*
 * Checks the text and pictures that report on a run, using hand-made figures and steps in place of
 * a video. The progress tests feed a ProgressMeter computed times instead of a clock's, then count
 * the line ends and carriage returns it wrote. The trajectory tests add steps to a TrackTrajectory
 * in frame order, draw it on a plain grey picture and count pixels of exact colours in chosen
 * rectangles. The summary and score tests fill a record and compare the text made from it.
 */
#include "output/runReport.h"
#include "output/trajectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using namespace objtrack;

namespace {

// Updates after every frame of a run at 50 frames a second, for seconds.
std::string progressOf(bool inPlace, long total, double seconds) {
  std::ostringstream out;
  ProgressMeter meter(out, inPlace, total);
  // The extra frame is the one at time 0: 3.5 s gives 175 + 1 = 176 frames, the last at 175 / 50 =
  // 3.5 s. finish then gets the same figures as that last update.
  const long frames = static_cast<long>(seconds * 50) + 1;
  for (long done = 1; done <= frames; ++done)
    meter.update(done, done / 10, static_cast<double>(done - 1) / 50);
  meter.finish(frames, frames / 10, seconds);
  return out.str();
}

long countOf(const std::string& text, char c) {
  return static_cast<long>(std::count(text.begin(), text.end(), c));
}

// Keeps the three paths 20 rows apart, so a test can tell them by row as well as by colour.
TrackStep stepAt(cv::Point centre, bool lost = false) {
  TrackStep step;
  step.measured = centre;
  step.predicted = centre + cv::Point(0, 20);
  step.corrected = centre + cv::Point(0, 40);
  step.lost = lost;
  return step;
}

// Counts exact matches, so blended edge pixels are left out. The picture must be CV_8UC3 and area
// must lie inside it, since at does not check its indices in release builds.
int countColour(const cv::Mat& picture, const cv::Rect& area, const cv::Vec3b& colour) {
  int count = 0;
  for (int row = area.y; row < area.y + area.height; ++row)
    for (int col = area.x; col < area.x + area.width; ++col)
      count += picture.at<cv::Vec3b>(row, col) == colour ? 1 : 0;
  return count;
}

} // namespace

TEST(Progress, OffATerminalALineComesAtMostOnceASecond) {
  const std::string text = progressOf(false, 500, 3.5);
  EXPECT_EQ(countOf(text, '\n'), 4) << text; // at 1, 2 and 3 s, and the last figures
  EXPECT_EQ(countOf(text, '\r'), 0);
  // Frame 51 comes at 50 / 50 = 1 s, with 51 / 10 = 5 lost. The last line shows 176 / 3.5 = 50.3
  // and comes half a second after the one before, as finish is not held back by the one second
  // limit.
  EXPECT_NE(text.find("objtrack: frame 51 of 500, 51.0 frames/s, 5 lost\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("frame 176 of 500, 50.3 frames/s, 17 lost\n"), std::string::npos) << text;
}

TEST(Progress, OnATerminalTheLineIsRewrittenInPlaceAndEndedOnce) {
  const std::string text = progressOf(true, 0, 2.0);
  EXPECT_EQ(countOf(text, '\n'), 1) << "only the end of the run ends the line";
  EXPECT_EQ(text.back(), '\n');
  EXPECT_GE(countOf(text, '\r'), 15);
  // Two seconds allow about 20 updates, and finish may add one more.
  EXPECT_LE(countOf(text, '\r'), 21) << "at most ten updates a second";
  EXPECT_EQ(text.find(" of "), std::string::npos) << "an unknown total is not shown";
}

TEST(Summary, TellsTrackedLostReadAndRateInOneLineAndAsJson) {
  RunSummary summary;
  summary.source = "clips/a \"b\".avi";
  summary.feature = "lbp-hue";
  summary.framesRead = 300;
  summary.tracked = 140;
  summary.lost = 10;
  summary.seconds = 2.0;
  summary.status = 130;
  EXPECT_EQ(summaryLine(summary),
            "objtrack: 140 frames tracked, 10 lost, 300 frames read at 150.0 frames/s");
  const std::string json = summaryJson(summary);
  for (const char* field :
       {"\"source\": \"clips/a \\\"b\\\".avi\",", "\"feature\": \"lbp-hue\",",
        "\"frames_read\": 300,", "\"frames_tracked\": 140,", "\"frames_lost\": 10,",
        "\"frames_per_second\": 150.0,", "\"exit_status\": 130\n"})
    EXPECT_NE(json.find(field), std::string::npos) << field << " in " << json;
}

TEST(Trajectory, PathsTakeTheMarksColoursAndBreakWhereTheTargetWasLost) {
  TrackTrajectory trajectory;
  for (int x = 200; x <= 300; x += 10)
    trajectory.add(stepAt(cv::Point(x, 200)));
  // A lost step ends the paths, and its own points are not drawn. The filter's paths resume one
  // step after the find, at x = 410, which is why the second rectangles below start there.
  trajectory.add(stepAt(cv::Point(0, 0), true));
  for (int x = 400; x <= 500; x += 10)
    trajectory.add(stepAt(cv::Point(x, 200)));
  cv::Mat picture(480, 640, CV_8UC3, cv::Scalar::all(128));
  trajectory.draw(picture);

  const std::vector<std::pair<int, cv::Vec3b>> paths = {
      {200, cv::Vec3b(255, 0, 0)}, {220, cv::Vec3b(0, 255, 0)}, {240, cv::Vec3b(0, 0, 255)}};
  for (const auto& [row, colour] : paths) {
    EXPECT_GT(countColour(picture, cv::Rect(210, row - 2, 80, 5), colour), 80) << row;
    EXPECT_GT(countColour(picture, cv::Rect(410, row - 2, 80, 5), colour), 80) << row;
    EXPECT_EQ(countColour(picture, cv::Rect(320, row - 2, 60, 5), colour), 0)
        << "no line across the lost step, row " << row;
  }
  // The legend: a darkened corner with a short line of each colour.
  for (const auto& entry : paths)
    EXPECT_GT(countColour(picture, cv::Rect(6, 6, 118, 62), entry.second), 10);
  // The picture was filled with 128, so a smaller value means that the legend's background was
  // darkened. at takes the row first: this is x = 120, y = 8.
  EXPECT_LT(picture.at<cv::Vec3b>(8, 120)[0], 128);
}

// The step that finds a lost target again carries the prediction coasted
// through the loss (here the frame's far corner) and a correction pulled
// from it: the filter's paths start at the step after it.
TEST(Trajectory, APathFoundAgainDrawsNoLineFromTheCoastedPrediction) {
  TrackTrajectory trajectory;
  for (int x = 100; x <= 200; x += 10)
    trajectory.add(stepAt(cv::Point(x, 200)));
  trajectory.add(stepAt(cv::Point(0, 0), true));
  TrackStep found = stepAt(cv::Point(400, 200));
  found.predicted = cv::Point(630, 470);
  found.corrected = cv::Point(520, 340);
  trajectory.add(found);
  for (int x = 410; x <= 500; x += 10)
    trajectory.add(stepAt(cv::Point(x, 200)));
  cv::Mat picture(480, 640, CV_8UC3, cv::Scalar::all(128));
  trajectory.draw(picture);

  const cv::Vec3b measured(255, 0, 0), predicted(0, 255, 0), corrected(0, 0, 255);
  EXPECT_GT(countColour(picture, cv::Rect(400, 198, 100, 5), measured), 90)
      << "the measured path starts where the target was found";
  EXPECT_GT(countColour(picture, cv::Rect(412, 218, 80, 5), predicted), 70);
  EXPECT_GT(countColour(picture, cv::Rect(412, 238, 80, 5), corrected), 70);
  // Between the find and the coasted points, and around those points: nothing.
  for (const auto& [area, colour] : std::vector<std::pair<cv::Rect, cv::Vec3b>>{
           {cv::Rect(505, 320, 130, 155), predicted}, {cv::Rect(455, 250, 70, 95), corrected}}) {
    // Each area holds its coasted point and would be crossed by a line from there to the next
    // step: (630, 470) to (410, 220) for the prediction, (520, 340) to (410, 240) for the
    // correction.
    EXPECT_EQ(countColour(picture, area, colour), 0) << area;
  }
}

TEST(Trajectory, ANewTargetStartsNewPaths) {
  TrackTrajectory trajectory;
  trajectory.add(stepAt(cv::Point(200, 200)));
  trajectory.add(stepAt(cv::Point(300, 200)));
  // Ends the paths without a lost step, so the points at x = 300 and x = 500 stay unconnected.
  trajectory.breakPaths();
  trajectory.add(stepAt(cv::Point(500, 200)));
  cv::Mat picture(480, 640, CV_8UC3, cv::Scalar::all(128));
  trajectory.draw(picture);
  EXPECT_GT(countColour(picture, cv::Rect(210, 198, 80, 5), cv::Vec3b(255, 0, 0)), 80);
  EXPECT_EQ(countColour(picture, cv::Rect(320, 198, 160, 5), cv::Vec3b(255, 0, 0)), 0);
  EXPECT_GT(countColour(picture, cv::Rect(496, 196, 9, 9), cv::Vec3b(255, 0, 0)), 4)
      << "a path of one step is a dot";
}

TEST(Summary, JsonKeepsItsKeysInOrderWithTheirNumberFormats) {
  RunSummary summary;
  // A hex escape takes in every hex digit that follows, so the character after \xff must not be
  // one. The byte 0xff cannot occur in UTF-8 and comes out as U+FFFD, the bytes EF BF BD.
  summary.source = "a\tb\x01\xff.avi"; // a path may hold any byte
  summary.tracker = "classic";
  summary.feature = "hue";
  summary.framesRead = 300;
  summary.tracked = 140;
  summary.lost = 10;
  summary.seconds = 2.0004;
  // 2.0004 is rounded to three decimals and loses its trailing zeros down to one digit after the
  // point; 300 / 2.0004 = 149.97 gives 150.0. With robustParams empty, its block is left out.
  EXPECT_EQ(summaryJson(summary), "{\n"
                                  "  \"source\": \"a\\tb\\u0001\xEF\xBF\xBD.avi\",\n"
                                  "  \"tracker\": \"classic\",\n"
                                  "  \"feature\": \"hue\",\n"
                                  "  \"frames_read\": 300,\n"
                                  "  \"frames_tracked\": 140,\n"
                                  "  \"frames_lost\": 10,\n"
                                  "  \"seconds\": 2.0,\n"
                                  "  \"frames_per_second\": 150.0,\n"
                                  "  \"exit_status\": 0\n"
                                  "}\n");
  summary.seconds = 1.23456;
  EXPECT_NE(summaryJson(summary).find("\"seconds\": 1.235,\n"), std::string::npos);
  summary.robustParams = {{"scaleEvery", 3}, {"colourWeight", 0.55}};
  EXPECT_NE(summaryJson(summary).find("  \"feature\": \"hue\",\n"
                                      "  \"robust_params\": {\n"
                                      "    \"colourWeight\": 0.55,\n"
                                      "    \"scaleEvery\": 3.0\n"
                                      "  },\n"
                                      "  \"frames_read\": 300,\n"),
            std::string::npos)
      << summaryJson(summary);
  EXPECT_NE(summaryJson(summary).find("\"frames_per_second\": 243.0,\n"), std::string::npos);
}

TEST(Summary, ScoreJsonGivesSixSignificantDigits) {
  TrackScore score;
  score.labelled = 4;
  score.scored = 3;
  score.successes = 2;
  score.within20 = 3;
  score.overlapSum = 2.5;
  score.centreErrorSum = 10;
  // All three above the thresholds up to 0.5, two up to 0.95, none above 1:
  // (11 * 3 + 9 * 2) / 3 / 21 = 51 / 63.
  for (int i = 0; i < successThresholds; ++i)
    score.above[static_cast<std::size_t>(i)] = i <= 10 ? 3 : i < 20 ? 2 : 0;
  // The means divide by the 3 scored frames, not the 4 labelled ones: 2 / 3, 2.5 / 3, 10 / 3 and 3
  // / 3.
  EXPECT_EQ(scoreJson(score), "{\n"
                              "  \"labelled_frames\": 4,\n"
                              "  \"scored_frames\": 3,\n"
                              "  \"success_rate\": 0.666667,\n"
                              "  \"mean_iou\": 0.833333,\n"
                              "  \"mean_centre_error_px\": 3.33333,\n"
                              "  \"share_within_20px\": 1.0,\n"
                              "  \"auc\": 0.809524\n"
                              "}\n");
}
