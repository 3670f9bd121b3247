/*
 * Drives the camshift and Kalman tracker on synthetic frames painted in exactly known colours, so
 * that windows, centres, histogram bins and loss decisions can be compared with numbers worked out
 * by hand. The shared fixture sets the tracker up from a selection, feeds it frames, and reads
 * back the step, the back projection and the pictures a headless display recorded. The filter
 * starts on the centre of whatever window is set at that moment, so the order of the set-up calls
 * decides where the first prediction lies. Later tests replay a seeded moving scene and compare
 * the tracker's own pictures with those of a separate view.
 */
#include "gui/headlessDisplay.h"
#include "gui/trackView.h"
#include "testSupport.h"
#include "tracker/camshiftkalman.h"
#include "tracker/stepTracker.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <string>
#include <vector>

using namespace objtrack;

namespace {

const cv::Vec3b red(0, 0, 255);

// The BGR pixel whose 8-bit HSV is exactly hsv.
cv::Vec3b bgrOf(const cv::Vec3i& hsv) {
  const cv::Mat wanted(1, 1, CV_8UC3, cv::Scalar(hsv[0], hsv[1], hsv[2]));
  cv::Mat bgr;
  cv::Mat back;
  // Converted there and back because 8-bit rounding loses some triples, and a lost one would fall
  // into another bin than its case states. {0, 255, 200} becomes BGR (0, 0, 200) and returns
  // unchanged.
  cv::cvtColor(wanted, bgr, cv::COLOR_HSV2BGR);
  cv::cvtColor(bgr, back, cv::COLOR_BGR2HSV);
  // EXPECT and not ASSERT: an ASSERT macro returns without a value, which a function with a result
  // does not allow.
  EXPECT_EQ(back.at<cv::Vec3b>(0), wanted.at<cv::Vec3b>(0)) << "no BGR pixel has HSV " << hsv;
  return bgr.at<cv::Vec3b>(0);
}

// Black has V 0, below the start band's lower bound of 10, so the background adds nothing to a
// model or a back projection.
cv::Mat blankFrame(cv::Size size = cv::Size(640, 480)) { return cv::Mat::zeros(size, CV_8UC3); }

// Whole-number halves put the centre on the middle pixel of an odd size: (300, 200) with 21 x 11
// gives x = 290, y = 195, covering columns 290 to 310 and rows 195 to 205.
cv::Rect centredAt(cv::Point centre, int width, int height) {
  return {centre.x - width / 2, centre.y - height / 2, width, height};
}

// Uses the same whole-number halves as centredAt, so it undoes it for even sizes too: 24 x 16
// around (720, 300) starts at (708, 292) and gives (720, 300) back.
cv::Point centreOf(const cv::Rect& rect) {
  return {rect.x + rect.width / 2, rect.y + rect.height / 2};
}

// Comparing a Mat with a number yields a mask that is non-zero where the comparison holds, so this
// counts the mismatches. The image must have one channel, as cv::countNonZero requires.
int countNot(const cv::Mat& image, int value) { return cv::countNonZero(image != value); }

// Table rows print as their names in test failures.
struct NamedCase {
  // Rows give it in inner braces, as the base of an aggregate: {{"Alone"}, {}, 1.0}. It also
  // becomes the test's name suffix, so it takes letters, digits and underscores and must be unique
  // within its suite.
  std::string name;
};
std::ostream& operator<<(std::ostream& os, const NamedCase& row) { return os << row.name; }

// Every tracker draws on a recording headless display.
class Tracker : public ::testing::Test {
protected:
  // What the application does on the release of a selection.
  void select(const cv::Mat& frame, cv::Rect selection, featureType type = HUE) {
    // The order counts: initKalman starts the filter on the centre of the window set here, and the
    // model is then taken from the selection in this frame.
    tracker.camShiftKalman_init("synthetic", 0, frame, selection, type);
    tracker.initKalman(1.0 / 30);
    tracker.extractTargetModel();
  }

  // Keeps the model, filter state and search window left by earlier calls, so consecutive calls
  // form one track.
  TrackStep stepOn(const cv::Mat& frame) {
    tracker.setCurrentFrame(frame);
    tracker.track();
    return tracker.getLastStep();
  }

  // Declared before the tracker, which is constructed from it: members are built in this order and
  // destroyed in reverse, so the display outlives its user.
  HeadlessDisplay display;
  camShiftKalman tracker{display};
};

// ---- Kalman filter ----

TEST_F(Tracker, FilterFromTheOriginOvershootsThenApproachesTheMeasurement) {
  cv::Mat frame = blankFrame();
  const cv::Rect target(290, 195, 21, 11);
  frame(target).setTo(bgrOf({0, 255, 200}));
  // The later camShiftKalman_init does not restart the filter, so its state stays at the origin
  // and the pull of the first measurement shows in the numbers.
  tracker.initKalman(1.0 / 30); // before any set-up the window is (0, 0, 0, 0)
  tracker.camShiftKalman_init("synthetic", 0, frame, target, HUE);
  tracker.extractTargetModel();
  tracker.track();

  const TrackStep first = tracker.getLastStep();
  ASSERT_EQ(first.measured, cv::Point(300, 200));
  EXPECT_EQ(first.predicted, cv::Point(0, 0));
  // The estimate goes 95% of the way to the measurement: 0.95 * 300 = 285 and 0.95 * 200 = 190.
  EXPECT_EQ(first.corrected, cv::Point(285, 190));
  EXPECT_EQ(tracker.getCurrentObjectCenter(), first.corrected);
  EXPECT_EQ(tracker.getCurrentTrackWindow(),
            centredAt(first.corrected, first.window.width, first.window.height))
      << "the next search starts from the found window moved onto the estimate";

  const TrackStep second = stepOn(frame);
  ASSERT_EQ(second.measured, cv::Point(300, 200));
  // The first correction also gave the state a velocity, so the prediction runs on past the
  // target, half as far again as the estimate. The correction then brings it back to 15 and 10
  // pixels beyond the measurement.
  EXPECT_EQ(second.predicted, cv::Point(428, 285));
  EXPECT_EQ(second.corrected, cv::Point(315, 210));
}

struct FilterStartCase : NamedCase {
  cv::Rect window;
  cv::Point predicted;
  // (0, 0) when the search finds nothing, otherwise the target's centre: (300 + 10, 200 + 5) =
  // (310, 205).
  cv::Point measured;
};

// WithParamInterface adds the parameter without a second testing::Test base, since Tracker already
// derives from it. The other parameterised suites built on Tracker do the same.
class TrackerFilterStart : public Tracker, public ::testing::WithParamInterface<FilterStartCase> {};

TEST_P(TrackerFilterStart, StartsOnTheWindowCentreTruncatedTowardZero) {
  const FilterStartCase& row = GetParam();
  cv::Mat frame = blankFrame();
  const cv::Rect target(300, 200, 21, 11);
  frame(target).setTo(bgrOf({0, 255, 200}));
  tracker.camShiftKalman_init("synthetic", 0, frame, target, HUE);
  // The model comes from the real target. The second camShiftKalman_init moves the window but
  // leaves that model in place, and initKalman has to follow it so that the filter starts on
  // row.window.
  tracker.extractTargetModel();
  tracker.camShiftKalman_init("synthetic", 0, frame, row.window, HUE);
  tracker.initKalman(1.0 / 30);
  tracker.track();

  const TrackStep step = tracker.getLastStep();
  EXPECT_EQ(step.predicted, row.predicted);
  EXPECT_EQ(step.measured, row.measured);
}

// Truncation differs from rounding down for negative centres: -0.5 gives 0 and not -1, and (-2.5,
// -4.5) in the last row gives (-2, -4). It differs from rounding to the nearest in the first row,
// where 23.5 gives 23.
INSTANTIATE_TEST_SUITE_P(
    Windows, TrackerFilterStart,
    ::testing::Values(
        // Centre (12.5, 23.5); the search from there finds nothing.
        FilterStartCase{{"HalfPixelCentre"}, {10, 20, 5, 7}, {12, 23}, {0, 0}},
        // Centre (-0.5, -0.5); an empty start window searches the whole frame.
        FilterStartCase{{"JustLeftOfTheOrigin"}, {0, 0, -1, -1}, {0, 0}, {310, 205}},
        FilterStartCase{{"NegativeHalfPixels"}, {-2, -4, -1, -1}, {-2, -4}, {310, 205}}),
    [](const auto& info) { return info.param.name; });

// ---- Confidence ----

struct ConfidenceCase : NamedCase {
  cv::Rect twin; // another patch of the target's colour, far from it; empty for none
  double confidence;
};

class TrackerConfidence : public Tracker, public ::testing::WithParamInterface<ConfidenceCase> {};

// The share of the back projection's mass the search's window holds: the
// target's patch (21 x 11) of all the patches of its colour.
TEST_P(TrackerConfidence, IsTheShareOfTheModelsMassInTheWindow) {
  const ConfidenceCase& row = GetParam();
  cv::Mat frame = blankFrame();
  const cv::Rect target(100, 100, 21, 11);
  frame(target).setTo(bgrOf({0, 255, 200}));
  if (!row.twin.empty())
    frame(row.twin).setTo(bgrOf({0, 255, 200}));
  select(frame, target);
  const TrackStep step = stepOn(frame);
  // The twin must count in the total but lie outside the window, or the expected share would not
  // apply. For an empty twin the intersection is empty as well.
  ASSERT_EQ(step.window & row.twin, cv::Rect());
  EXPECT_NEAR(step.confidence, row.confidence, 1e-12);
  // The same share worked out from the image. A target of 21 x 11 = 231 pixels beside a twin of
  // 462 holds 231 / 693 = 1/3 of the mass.
  const cv::Mat backProjection = tracker.getBackProjection();
  EXPECT_NEAR(step.confidence, cv::sum(backProjection(step.window))[0] / cv::sum(backProjection)[0],
              1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Patches, TrackerConfidence,
    ::testing::Values(ConfidenceCase{{"Alone"}, {}, 1.0},
                      ConfidenceCase{{"ATwinOfItsSize"}, {500, 350, 21, 11}, 0.5},
                      ConfidenceCase{{"ATwinOfTwiceItsArea"}, {500, 350, 21, 22}, 1.0 / 3}),
    [](const auto& info) { return info.param.name; });

TEST_F(Tracker, ConfidenceIsZeroWhereTheFrameHoldsNothingOfTheModel) {
  cv::Mat frame = blankFrame();
  const cv::Rect target(100, 100, 21, 11);
  frame(target).setTo(bgrOf({0, 255, 200}));
  select(frame, target);
  // With no mass in the frame the share would be 0 / 0; the expected answer is exactly 0, not NaN.
  EXPECT_EQ(stepOn(blankFrame()).confidence, 0);
}

// ---- Loss decision ----

struct JumpCase : NamedCase {
  cv::Rect filterWindow; // the filter starts on its centre, (720, 300)
  cv::Rect searchWindow; // the step starts from it
  bool lost;
};

class TrackerJump : public Tracker, public ::testing::WithParamInterface<JumpCase> {};

TEST_P(TrackerJump, IsLostOnlyBeyondThreeHundredFiftyPixelsFromTheStartCentre) {
  const JumpCase& row = GetParam();
  cv::Mat frame = blankFrame({1440, 600});
  frame(centredAt({720, 300}, 21, 11)).setTo(bgrOf({0, 255, 200}));
  // Model and filter both start on filterWindow. The second camShiftKalman_init moves the search
  // window alone, so the prediction stays at (720, 300) while the centre the jump is measured from
  // moves away.
  select(frame, row.filterWindow);
  tracker.camShiftKalman_init("synthetic", 0, frame, row.searchWindow, HUE);
  tracker.track();

  const TrackStep step = tracker.getLastStep();
  ASSERT_EQ(step.measured, cv::Point(720, 300));
  // Prediction and measurement agree, so the correction moves nothing and the distance depends on
  // the search window's centre alone.
  ASSERT_EQ(step.corrected, cv::Point(720, 300));
  EXPECT_EQ(step.lost, row.lost);
}

// Centres (1070, 300) and (720, 300) are exactly 350 apart and still pass; from (1070, 301) the
// distance is sqrt(122501), about 350.001, and the target is lost. The 740 pixel wide window
// starts at x = 700, so it still covers the patch, which begins at x = 710. In the first row the
// distance from the window's corner would be 780, so that row fails if the corner is used for the
// centre.
INSTANTIATE_TEST_SUITE_P(Distances, TrackerJump,
                         ::testing::Values(JumpCase{{"WholeFrameAroundACentredTarget"},
                                                    {0, 0, 1440, 600},
                                                    {0, 0, 1440, 600},
                                                    false},
                                           JumpCase{{"ExactlyThreeHundredFifty"},
                                                    centredAt({720, 300}, 24, 16),
                                                    centredAt({1070, 300}, 740, 82),
                                                    false},
                                           JumpCase{{"JustBeyondThreeHundredFifty"},
                                                    centredAt({720, 300}, 24, 16),
                                                    centredAt({1070, 301}, 740, 82),
                                                    true}),
                         [](const auto& info) { return info.param.name; });

struct AreaCase : NamedCase {
  std::vector<cv::Point> heavy; // pixels of the model's fullest bin
  std::vector<cv::Point> light; // pixels of a bin an eighth as full
  cv::Size window;
  bool lost;
};

class TrackerArea : public Tracker, public ::testing::WithParamInterface<AreaCase> {};

TEST_P(TrackerArea, WindowsOfLessThanTenPixelsAreLost) {
  const AreaCase& row = GetParam();
  const cv::Vec3b heavy = bgrOf({0, 255, 255});
  const cv::Vec3b light = bgrOf({120, 255, 255});
  cv::Mat palette = blankFrame();
  const cv::Rect selection(300, 200, 3, 3);
  palette(selection).setTo(heavy);
  // Eight heavy pixels and one light one: with the fullest bin scaled to 255, the light bin reads
  // about 255 / 8, or 32. at() takes the row first, so this is x = 302, y = 202, the selection's
  // last pixel.
  palette.at<cv::Vec3b>(202, 302) = light;
  select(palette, selection);

  // A few weighted pixels inside the old selection, where the search begins; their weights and
  // spread set the size of the window found.
  cv::Mat frame = blankFrame();
  for (const cv::Point& pixel : row.heavy)
    frame.at<cv::Vec3b>(pixel) = heavy;
  for (const cv::Point& pixel : row.light)
    frame.at<cv::Vec3b>(pixel) = light;
  const TrackStep step = stepOn(frame);
  // The size is settled first, so that a window of another size is not mistaken for a wrong limit
  // in the loss decision.
  ASSERT_EQ(step.window.size(), row.window);
  EXPECT_EQ(step.lost, row.lost);
}

// The two windows lie on either side of the limit: 3 x 3 = 9 pixels is lost, 2 x 5 = 10 is not.
INSTANTIATE_TEST_SUITE_P(
    Windows, TrackerArea,
    ::testing::Values(
        AreaCase{{"ThreeByThree"}, {{300, 200}}, {{301, 200}, {300, 201}}, {3, 3}, true},
        AreaCase{{"TwoByFive"}, {{300, 200}, {300, 201}, {300, 202}}, {}, {2, 5}, false}),
    [](const auto& info) { return info.param.name; });

TEST_F(Tracker, SearchWithoutMassKeepsThePredictionAndFallsBackToTheLargestCentredWindow) {
  cv::Mat frame = blankFrame();
  const cv::Rect target = centredAt({400, 150}, 21, 11);
  frame(target).setTo(bgrOf({0, 255, 200}));
  select(frame, target);
  // A normal step first, so that the step on the empty frame has a prediction near (400, 150) to
  // keep.
  ASSERT_FALSE(stepOn(frame).lost);

  const cv::Mat empty = blankFrame();
  const TrackStep step = stepOn(empty);
  EXPECT_EQ(step.window, cv::Rect());
  EXPECT_EQ(step.box.center, cv::Point2f(0, 0));
  EXPECT_EQ(step.box.size, cv::Size2f(0, 0));
  EXPECT_EQ(step.measured, cv::Point(0, 0));
  EXPECT_EQ(step.corrected, step.predicted) << "nothing measured, nothing corrected";
  EXPECT_NEAR(step.corrected.x, 400, 1);
  EXPECT_NEAR(step.corrected.y, 150, 1);
  EXPECT_TRUE(step.lost);
  const cv::Point c = step.corrected;
  // The largest window centred on the estimate reaches to the nearer frame edge on each axis. For
  // (400, 150) the halves are min(400, 240) = 240 and min(150, 330) = 150, which gives (160, 0,
  // 480, 300).
  const int halfWidth = std::min(c.x, 640 - c.x);
  const int halfHeight = std::min(c.y, 480 - c.y);
  EXPECT_EQ(tracker.getCurrentTrackWindow(),
            cv::Rect(c.x - halfWidth, c.y - halfHeight, 2 * halfWidth, 2 * halfHeight));

  // The lost picture: the frame with the red text, and nothing else drawn.
  EXPECT_EQ(display.pictureCount(""), 2);
  const cv::Mat picture = display.lastPicture("");
  int baseline = 0;
  const cv::Size text = cv::getTextSize("Target Lost", cv::FONT_HERSHEY_PLAIN, 2.0, 2, &baseline);
  // OpenCV places text by the left end of its baseline, here (240, 160): letters reach text.height
  // above it and baseline below. Two pixels of margin on each side allow for the edges of the
  // strokes.
  const cv::Rect textArea(240 - 2, 160 - text.height - 2, text.width + 4,
                          text.height + baseline + 4);
  cv::Mat redPixels;
  cv::inRange(picture, red, red, redPixels);
  EXPECT_GT(cv::countNonZero(redPixels(textArea)), 100);
  cv::Mat drawn;
  cv::cvtColor(picture, drawn, cv::COLOR_BGR2GRAY);
  // The frame is black, so each non-black pixel is a drawn one; equal counts mean that none lies
  // outside the text's area.
  EXPECT_EQ(cv::countNonZero(drawn), cv::countNonZero(drawn(textArea)));
  // reshape(1) views the three channels as one, since cv::countNonZero takes a single channel.
  EXPECT_EQ(cv::countNonZero(empty.reshape(1)), 0) << "the frame itself is never drawn on";

  const TrackStep found = stepOn(frame);
  EXPECT_EQ(found.measured, cv::Point(400, 150)) << "the fallback window finds the target again";
  EXPECT_FALSE(found.lost);
}

// ---- Hue chart ----

TEST_F(Tracker, HueChartDrawsOneBarPerBinInTheBinsHue) {
  cv::Mat frame = blankFrame();
  const cv::Rect target(100, 100, 30, 20);
  frame(cv::Rect(100, 100, 20, 20)).setTo(bgrOf({0, 255, 200}));  // bin 0, full
  frame(cv::Rect(120, 100, 10, 20)).setTo(bgrOf({90, 255, 200})); // bin 100, half
  // 400 pixels of hue 0 against 200 of hue 90, so the second bar is half as high. Hue 90 falls
  // into bin 90 * 200 / 180 = 100.
  select(frame, target);

  ASSERT_EQ(display.pictureCount("target_histgram"), 1);
  const cv::Mat chart = display.lastPicture("target_histgram");
  ASSERT_EQ(chart.size(), cv::Size(480, 640));
  ASSERT_EQ(chart.type(), CV_8UC3);
  // Bar i takes hue i * 180 / 200 at full saturation and value, converted as
  // one strip (OpenCV's strip conversion can differ by one from a lone pixel's).
  cv::Mat strip(1, 200, CV_8UC3);
  for (int i = 0; i < strip.cols; ++i)
    strip.at<cv::Vec3b>(i) = cv::Vec3b(cv::saturate_cast<uchar>(i * 180.0 / 200), 255, 255);
  cv::cvtColor(strip, strip, cv::COLOR_HSV2BGR);
  const cv::Vec3b bar0 = strip.at<cv::Vec3b>(0);
  const cv::Vec3b bar100 = strip.at<cv::Vec3b>(100);
  ASSERT_EQ(bar0, red);
  const cv::Vec3b black(0, 0, 0);
  // The probes sit on both sides of each bar's edges. Bar i starts at column 2 * i, as 480 / 200
  // is 2 in whole numbers, and its far edge is inclusive, so a bar with no right neighbour shows
  // three columns: 200 to 202 for bar 100. Half of the 640 rows puts that bar's top at row 320.
  const struct {
    int row, col;
    cv::Vec3b colour;
  } probes[] = {
      {0, 0, bar0},       {639, 2, bar0},     {639, 3, black},    // bar 0 spans the height
      {320, 200, bar100}, {639, 202, bar100}, {319, 201, black},  // bar 100 is 320 high
      {639, 199, black},  {639, 203, black},  {639, 401, black}}; // empty bins, right of the bars
  for (const auto& probe : probes)
    EXPECT_EQ(chart.at<cv::Vec3b>(probe.row, probe.col), probe.colour)
        << "row " << probe.row << ", column " << probe.col;
}

TEST_F(Tracker, ChartIsDrawnForTheHueModelOnly) {
  cv::Mat frame = blankFrame();
  const cv::Rect target(100, 100, 30, 20);
  frame(target).setTo(bgrOf({0, 255, 200}));
  for (const featureType type : {SATURATION_HUE, LBP_HUE, LBP_SATURATION_HUE})
    select(frame, target, type);
  // The window is opened for every type, but only the hue model puts a picture in it. The last
  // set-up shows that a chart does arrive on this same display.
  EXPECT_TRUE(display.hasWindow("target_histgram"));
  EXPECT_EQ(display.pictureCount("target_histgram"), 0);
  select(frame, target, HUE);
  EXPECT_EQ(display.pictureCount("target_histgram"), 1);
}

// ---- Model layouts, read back through the back projection ----

struct BinCase : NamedCase {
  featureType type;
  cv::Vec3i model; // HSV of the selected patch
  cv::Vec3i probe; // HSV of a patch elsewhere
  // The model fills a single bin, which scales to 255, so a probe in another bin must read 0 and
  // not merely something lower.
  bool sameBin;
};

class TrackerBins : public Tracker, public ::testing::WithParamInterface<BinCase> {};

TEST_P(TrackerBins, BackProjectionReadsTheBinAPixelIsCountedIn) {
  const BinCase& row = GetParam();
  cv::Mat frame = blankFrame();
  const cv::Rect target(100, 100, 40, 30);
  // Both patches are flat and lie on black away from the frame's edge, so their LBP codes agree
  // and colour alone decides the bin.
  const cv::Rect probe(300, 300, 40, 30);
  frame(target).setTo(bgrOf(row.model));
  select(frame, target, row.type);
  // The probe is painted into a copy after the model is taken, so it appears only in the frame
  // that is searched.
  cv::Mat probed = frame.clone();
  probed(probe).setTo(bgrOf(row.probe));
  stepOn(probed);

  const cv::Mat backProjection = tracker.getBackProjection();
  ASSERT_EQ(backProjection.size(), frame.size());
  EXPECT_EQ(countNot(backProjection(target), 255), 0) << "the model's pixels fill one bin";
  EXPECT_EQ(countNot(backProjection(probe), row.sameBin ? 255 : 0), 0);
}

// Rows probe bin edges from both sides. With 200 hue bins of width 0.9, hue 100 falls into bin 111
// and hue 101 into bin 112. The LBP_SATURATION_HUE rows fit hue bins 3.6 wide (44 * 3.6 = 158.4,
// 45 * 3.6 = 162) and saturation bins 25.6 wide (9 * 25.6 = 230.4). The LBP_HUE rows fit bins of
// six hues, here 156 to 161.
INSTANTIATE_TEST_SUITE_P(
    Layouts, TrackerBins,
    ::testing::Values(
        BinCase{{"HueOutsideFiveToTwenty"}, HUE, {100, 255, 255}, {100, 255, 255}, true},
        BinCase{{"NeighbourHue"}, HUE, {100, 255, 255}, {101, 255, 255}, false},
        BinCase{{"FullSaturationInTopBin"}, SATURATION_HUE, {0, 255, 255}, {0, 254, 255}, true},
        BinCase{{"SaturationBelowTopBin"}, SATURATION_HUE, {0, 255, 255}, {0, 253, 255}, false},
        BinCase{{"LbpSaturationTopBinFrom231"},
                LBP_SATURATION_HUE,
                {160, 255, 255},
                {160, 231, 255},
                true},
        BinCase{{"LbpSaturation230BelowTopBin"},
                LBP_SATURATION_HUE,
                {160, 255, 255},
                {160, 230, 255},
                false},
        BinCase{{"LbpHueBinFrom158_4"}, LBP_SATURATION_HUE, {160, 255, 255}, {161, 255, 255}, true},
        BinCase{{"LbpHueBinTo162"}, LBP_SATURATION_HUE, {160, 255, 255}, {162, 255, 255}, false},
        BinCase{{"LbpHueIgnoresSaturation"}, LBP_HUE, {160, 255, 255}, {156, 100, 255}, true},
        BinCase{{"LbpHueSixHuesPerBin"}, LBP_HUE, {160, 255, 255}, {155, 255, 255}, false}),
    [](const auto& info) { return info.param.name; });

class TrackerTexture : public Tracker, public ::testing::WithParamInterface<featureType> {};

// A one-pixel checker of two brightnesses gives LBP code 85 on its dark and 0
// on its bright pixels, half and half.
TEST_P(TrackerTexture, EveryLbpCodeReadsItsOwnBin) {
  cv::Mat frame = blankFrame();
  const cv::Rect target(100, 100, 40, 30);
  // The checker covers the whole frame and only the hue changes at the target's border, so border
  // pixels have neighbours of the same brightness as inner ones and get the same two codes.
  for (int y = 0; y < frame.rows; ++y)
    for (int x = 0; x < frame.cols; ++x) {
      // A dark pixel has four brighter neighbours, left, right, above and below, and 85 = 64 + 16
      // + 4 + 1 has four bits set. A bright pixel has no brighter neighbour.
      const int v = (x + y) % 2 == 0 ? 150 : 210;
      frame.at<cv::Vec3b>(y, x) = bgrOf({target.contains({x, y}) ? 160 : 60, 255, v});
    }
  select(frame, target, GetParam());
  stepOn(frame);

  const cv::Mat backProjection = tracker.getBackProjection();
  // Each code has 600 of the 1200 pixels, so both bins scale to 255. The count over the frame then
  // shows that the background, with the same codes but hue 60, reads 0.
  EXPECT_EQ(countNot(backProjection(target), 255), 0);
  EXPECT_EQ(cv::countNonZero(backProjection), target.area());
}

// A flat patch has code 0 and a patch brightening to the right code 7 inside:
// apart, though seven codes run from 0 to 7.
TEST_P(TrackerTexture, NeighbouringCodesFallIntoBinsOfTheirOwn) {
  cv::Mat frame = blankFrame();
  const cv::Rect target(100, 100, 40, 30);
  frame(target).setTo(bgrOf({0, 255, 200}));
  select(frame, target, GetParam());
  const cv::Rect ramp(300, 300, 40, 30);
  cv::Mat probed = frame.clone();
  // V rises by one per column, from 100 to 139, so an inner pixel has three brighter neighbours,
  // those on its right, and 7 has three bits set.
  for (int x = 0; x < ramp.width; ++x)
    probed(ramp).col(x).setTo(bgrOf({0, 255, 100 + x}));
  stepOn(probed);

  const cv::Mat backProjection = tracker.getBackProjection();
  EXPECT_EQ(countNot(backProjection(target), 255), 0);
  // The outer ring is left out because it borders on black: the last column, for one, has no
  // brighter neighbour and so shares code 0 with the flat target.
  const cv::Rect rampInside(ramp.x + 1, ramp.y + 1, ramp.width - 2, ramp.height - 2);
  EXPECT_EQ(cv::countNonZero(backProjection(rampInside)), 0);
}

INSTANTIATE_TEST_SUITE_P(Types, TrackerTexture, ::testing::Values(LBP_HUE, LBP_SATURATION_HUE),
                         [](const auto& info) { return typeName(info.param); });

struct BrightnessCase {
  featureType type;
  // V of the half whose hue the probe repeats. The band starts at 10, so 5 is just a dark pixel
  // left out and 10 is the lowest value counted.
  int darkValue;
  bool counted;
};

class TrackerBrightness : public Tracker, public ::testing::WithParamInterface<BrightnessCase> {};

TEST_P(TrackerBrightness, ModelCountsOnlyPixelsInsideTheBrightnessBand) {
  const BrightnessCase& row = GetParam();
  cv::Mat frame = blankFrame();
  const cv::Rect target(100, 100, 40, 30);
  // This half is inside the band for every row, so the model is never empty and a zero for the
  // probe means that the dark half was not counted.
  frame(cv::Rect(100, 100, 20, 30)).setTo(bgrOf({0, 255, 255}));
  frame(cv::Rect(120, 100, 20, 30)).setTo(bgrOf({120, 255, row.darkValue}));
  select(frame, target, row.type);
  const cv::Rect probe(300, 300, 40, 30);
  cv::Mat probed = frame.clone();
  // Same hue and saturation as the dark half but full V, so the band cannot mask the probe itself.
  probed(probe).setTo(bgrOf({120, 255, 255}));
  stepOn(probed);

  const cv::Mat probeBins = tracker.getBackProjection()(probe);
  if (row.counted)
    EXPECT_EQ(cv::countNonZero(probeBins), probe.area());
  else
    EXPECT_EQ(cv::countNonZero(probeBins), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Types, TrackerBrightness,
    ::testing::Values(BrightnessCase{HUE, 5, false}, BrightnessCase{SATURATION_HUE, 5, false},
                      BrightnessCase{LBP_HUE, 5, false},
                      BrightnessCase{LBP_SATURATION_HUE, 5, false}, BrightnessCase{HUE, 10, true},
                      BrightnessCase{LBP_SATURATION_HUE, 10, true}),
    [](const auto& info) {
      // The value is part of the name because some types occur twice and names must be unique
      // within a suite.
      return typeName(info.param.type) + "Value" + std::to_string(info.param.darkValue);
    });

TEST_F(Tracker, LaterSetUpKeepsTheTrackbarThresholds) {
  cv::Mat frame = blankFrame();
  const cv::Rect target(100, 100, 40, 30);
  frame(target).setTo(bgrOf({0, 255, 150}));
  const cv::Rect dim(300, 100, 20, 20);
  const cv::Rect bright(300, 150, 20, 20);
  const cv::Rect pale(300, 200, 20, 20);
  // The patches share the target's hue, and so its bin; only the thresholds tell them apart. V 50
  // and V 250 lie outside 100..200, while the pale patch has V 150 inside it but S 51 below 100.
  cv::Mat probed = frame.clone();
  probed(dim).setTo(bgrOf({0, 255, 50}));
  probed(bright).setTo(bgrOf({0, 255, 250}));
  probed(pale).setTo(bgrOf({0, 51, 150}));

  select(frame, target);
  for (const char* bar : {"vMin", "vMax", "sMin"})
    EXPECT_TRUE(display.hasTrackbar(bar, "")) << bar;
  EXPECT_TRUE(display.hasWindow("back_projection"));
  stepOn(probed);
  for (const cv::Rect& patch : {dim, bright, pale})
    EXPECT_EQ(countNot(tracker.getBackProjection()(patch), 255), 0)
        << "the start band is V 10..256, S 0..256";

  // The user narrows the band to V 100..200 (bounds in either order), S from 100.
  display.scriptTrackbar(0, "vMin", "", 200);
  display.scriptTrackbar(0, "vMax", "", 100);
  display.scriptTrackbar(0, "sMin", "", 100);
  display.waitKey(5);
  // If this second set-up restored the start band, the three patches would read 255 again, as they
  // did in the first step.
  select(frame, target);
  stepOn(probed);
  const cv::Mat backProjection = tracker.getBackProjection();
  EXPECT_EQ(countNot(backProjection(target), 255), 0);
  for (const cv::Rect& patch : {dim, bright, pale})
    EXPECT_EQ(cv::countNonZero(backProjection(patch)), 0);
}

class TrackerEmpty : public Tracker, public ::testing::WithParamInterface<featureType> {};

TEST_P(TrackerEmpty, EmptySelectionGivesAnAllZeroModel) {
  cv::Mat frame = blankFrame();
  frame(cv::Rect(100, 100, 40, 30)).setTo(bgrOf({0, 255, 255}));
  // The empty selection lies inside the painted patch, so the missing mass comes from the empty
  // model and not from an empty place in the frame.
  select(frame, {110, 110, 0, 0}, GetParam());
  const TrackStep step = stepOn(frame);

  const cv::Mat backProjection = tracker.getBackProjection();
  ASSERT_EQ(backProjection.size(), frame.size());
  EXPECT_EQ(cv::countNonZero(backProjection), 0);
  EXPECT_EQ(step.window, cv::Rect());
  EXPECT_TRUE(step.lost);
}

INSTANTIATE_TEST_SUITE_P(Types, TrackerEmpty,
                         ::testing::Values(HUE, SATURATION_HUE, LBP_HUE, LBP_SATURATION_HUE),
                         [](const auto& info) { return typeName(info.param); });

// ---- Following an object ----

// A magenta object of fixed random texture moving over a static green
// background of random brightness.
class MovingScene {
public:
  MovingScene() : background(blankFrame()), texture(40, 60, CV_8UC3) {
    // The fixed seed gives every MovingScene the same pixels, which lets a test compare its own
    // instance with steps made from another.
    cv::RNG rng(7);
    for (int y = 0; y < background.rows; ++y)
      for (int x = 0; x < background.cols; ++x)
        background.at<cv::Vec3b>(y, x) = cv::Vec3b(0, static_cast<uchar>(rng.uniform(60, 256)), 0);
    for (int y = 0; y < texture.rows; ++y)
      for (int x = 0; x < texture.cols; ++x) {
        // Blue at two thirds of red without green is a hue of 320 degrees, 160 on OpenCV's 8-bit
        // scale, whatever v is, apart from rounding. The background has hue 60. uniform() excludes
        // its upper bound, so 256 still fits a byte.
        const int v = rng.uniform(100, 256);
        texture.at<cv::Vec3b>(y, x) =
            cv::Vec3b(static_cast<uchar>(2 * v / 3), 0, static_cast<uchar>(v));
      }
  }

  // Moves by (7, 3) a frame: index 5 gives (235, 165). Up to index 54 the 60 x 40 object stays
  // inside the 640 x 480 frame; beyond that, taking its region in frame() would throw.
  cv::Rect objectAt(int frameIndex) const {
    return {200 + 7 * frameIndex, 150 + 3 * frameIndex, texture.cols, texture.rows};
  }

  cv::Mat frame(int frameIndex) const {
    // The clone keeps the background unpainted and gives each call a buffer of its own. copyTo
    // then writes through the region into it, because size and type already match.
    cv::Mat frame = background.clone();
    texture.copyTo(frame(objectAt(frameIndex)));
    return frame;
  }

private:
  cv::Mat background;
  cv::Mat texture;
};

const int sceneFrames = 6;

// Sets up the caller's tracker and returns one step per frame. The tracker keeps its last state,
// so its back projection can be read afterwards.
std::vector<TrackStep> followScene(camShiftKalman& tracker, featureType type) {
  const MovingScene scene;
  std::vector<TrackStep> steps;
  tracker.camShiftKalman_init("synthetic", 0, scene.frame(0), scene.objectAt(0), type);
  tracker.initKalman(1.0 / 30);
  tracker.extractTargetModel();
  for (int index = 0; index < sceneFrames; ++index) {
    // camShiftKalman_init has already set frame 0.
    if (index > 0)
      tracker.setCurrentFrame(scene.frame(index));
    tracker.track();
    steps.push_back(tracker.getLastStep());
  }
  return steps;
}

class TrackerFollow : public Tracker, public ::testing::WithParamInterface<featureType> {};

TEST_P(TrackerFollow, FollowsATexturedObjectAcrossFrames) {
  const MovingScene scene;
  const std::vector<TrackStep> steps = followScene(tracker, GetParam());
  for (int index = 0; index < sceneFrames; ++index) {
    const TrackStep& step = steps[static_cast<size_t>(index)];
    const cv::Point truth = centreOf(scene.objectAt(index));
    EXPECT_FALSE(step.lost) << "frame " << index;
    // The object moves about 7.6 pixels a frame, so a window one frame behind would fail. The
    // estimate below gets more room because it blends the measurement with a prediction.
    EXPECT_LE(cv::norm(centreOf(step.window) - truth), 2.0) << "frame " << index;
    EXPECT_LE(cv::norm(step.corrected - truth), 5.0) << "frame " << index;
  }
}

INSTANTIATE_TEST_SUITE_P(Types, TrackerFollow,
                         ::testing::Values(HUE, SATURATION_HUE, LBP_HUE, LBP_SATURATION_HUE),
                         [](const auto& info) { return typeName(info.param); });

// ---- Display ----

TEST_F(Tracker, ResultWindowShowsTheSearchWindowInRedOnACopy) {
  cv::Mat frame = blankFrame();
  const cv::Rect target = centredAt({300, 200}, 21, 11);
  frame(target).setTo(bgrOf({0, 255, 200}));
  const cv::Mat original = frame.clone();
  select(frame, target);
  const TrackStep step = stepOn(frame);
  ASSERT_FALSE(step.lost);

  ASSERT_EQ(display.pictureCount(""), 1);
  const cv::Mat picture = display.lastPicture("");
  const cv::Rect& window = step.window;
  // The middles of the four sides. The right and bottom sides are at x + width - 1 and y + height
  // - 1, the last pixels inside the window.
  const cv::Point edges[] = {{window.x, window.y + window.height / 2},
                             {window.x + window.width / 2, window.y},
                             {window.x + window.width - 1, window.y + window.height / 2},
                             {window.x + window.width / 2, window.y + window.height - 1}};
  for (const cv::Point& edge : edges)
    EXPECT_EQ(picture.at<cv::Vec3b>(edge), red) << edge;
  EXPECT_EQ(cv::norm(frame, original, cv::NORM_INF), 0) << "the frame itself is never drawn on";

  const cv::Mat shown = display.lastPicture("back_projection");
  ASSERT_EQ(shown.size(), frame.size());
  EXPECT_EQ(cv::countNonZero(shown != tracker.getBackProjection()), 0);
}

// Keeps every result picture as it was handed over, sharing its buffer, as
// the output writer does until the picture is encoded.
class KeepingDisplay : public NullDisplay {
public:
  void imshow(const std::string& name, const cv::Mat& picture) override {
    // The result window is the one with the empty name; pictures for other windows are dropped.
    if (name.empty())
      kept.push_back(picture);
  }
  bool showsPictures() const override { return true; }
  std::vector<cv::Mat> kept;
};

class TrackerPictures : public ::testing::TestWithParam<TrackerKind> {};

TEST_P(TrackerPictures, APictureTheDisplayKeepsIsNeverDrawnOverByALaterStep) {
  const MovingScene scene;
  KeepingDisplay display;
  TrackerSettings settings;
  settings.kind = GetParam();
  const std::unique_ptr<StepTracker> tracker = makeStepTracker(settings);
  TrackView view(display, settings.thresholds);
  tracker->start(scene.frame(0), scene.objectAt(0));
  view.open();
  for (int index = 0; index < sceneFrames; ++index)
    view.show(scene.frame(index), tracker->shownStep(scene.frame(index)), index == 0);
  ASSERT_EQ(display.kept.size(), static_cast<size_t>(sceneFrames));
  // Each picture is its own frame with the marks: nearer to it than to any other.
  for (int shown = 0; shown < sceneFrames; ++shown)
    for (int other = 0; other < sceneFrames; ++other) {
      if (other == shown)
        continue;
      // With a reused buffer the earlier pictures would show a later frame and be nearer to that
      // one. The marks change some pixels, so the test asks for the smallest distance and not for
      // equality.
      const cv::Mat& picture = display.kept[static_cast<size_t>(shown)];
      EXPECT_LT(cv::norm(picture, scene.frame(shown), cv::NORM_L1),
                cv::norm(picture, scene.frame(other), cv::NORM_L1))
          << "picture " << shown << " against frame " << other;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, TrackerPictures,
                         ::testing::Values(TrackerKind::CLASSIC, TrackerKind::ROBUST),
                         [](const auto& info) {
                           return info.param == TrackerKind::CLASSIC ? "Classic" : "Robust";
                         });

// The program draws from the classic tracker's steps what the designed tracker
// draws on a display of its own: the same pictures in the same windows, so
// the windows and result.avi look as they did when the tracker drew them.
class TrackerViews : public ::testing::TestWithParam<featureType> {};

TEST_P(TrackerViews, TheProgramDrawsWhatTheDesignedTrackerDraws) {
  const featureType type = GetParam();
  std::vector<cv::Mat> frames = movingObjectFrames(8, {640, 480}, {320, 240}, {80, 50});
  frames.push_back(blankFrame()); // nothing to find: "Target Lost"
  // Matches the centre and size passed above: 320 - 80 / 2 = 280 and 240 - 50 / 2 = 215.
  const cv::Rect selection(280, 215, 80, 50);

  HeadlessDisplay own;
  camShiftKalman designed(own);
  designed.camShiftKalman_init("synthetic", 0, frames[0], selection, type);
  designed.initKalman(0);
  designed.extractTargetModel();

  HeadlessDisplay program;
  TrackerSettings settings;
  settings.feature = type;
  const std::unique_ptr<StepTracker> classic = makeStepTracker(settings);
  TrackView view(program, settings.thresholds);
  classic->start(frames[0], selection);
  view.open();

  int lost = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    // Frame 0 is stepped on as well, although the set-up used it, so both trackers go through the
    // same sequence of steps.
    designed.setCurrentFrame(frames[i]);
    designed.track();
    const StepResult step = classic->shownStep(frames[i]);
    view.show(frames[i], step, i == 0);
    lost += step.record.lost ? 1 : 0;
    for (const char* window : {"", "back_projection", "target_histgram"}) {
      // Counting on every frame catches a picture drawn twice or left out, even where the last
      // pictures agree.
      ASSERT_EQ(program.pictureCount(window), own.pictureCount(window)) << window;
      const cv::Mat drawn = program.lastPicture(window);
      const cv::Mat expected = own.lastPicture(window);
      // cv::norm throws on unequal sizes or types, so these checks have to end the test first.
      ASSERT_EQ(drawn.size(), expected.size()) << window;
      ASSERT_EQ(drawn.type(), expected.type()) << window;
      EXPECT_EQ(cv::norm(drawn, expected, cv::NORM_INF), 0) << window;
    }
  }
  EXPECT_GT(lost, 0) << "the lost picture was compared too";
  EXPECT_LT(lost, static_cast<int>(frames.size())) << "so were the marks";
  for (const char* bar : {"vMin", "vMax", "sMin"})
    EXPECT_EQ(program.hasTrackbar(bar, ""), own.hasTrackbar(bar, "")) << bar;
  EXPECT_EQ(program.hasWindow("back_projection"), own.hasWindow("back_projection"));
}

INSTANTIATE_TEST_SUITE_P(Types, TrackerViews,
                         ::testing::Values(HUE, SATURATION_HUE, LBP_HUE, LBP_SATURATION_HUE),
                         [](const auto& info) { return typeName(info.param); });

TEST_F(Tracker, StepsDoNotDependOnWhetherPicturesAreShown) {
  const std::vector<TrackStep> shown = followScene(tracker, LBP_SATURATION_HUE);
  const cv::Mat shownBackProjection = tracker.getBackProjection();

  HeadlessDisplay quiet(false);
  camShiftKalman unseen(quiet);
  // The scene is built anew from its fixed seed, so both trackers see the same frames and a
  // difference can only come from the display.
  const std::vector<TrackStep> hidden = followScene(unseen, LBP_SATURATION_HUE);

  ASSERT_EQ(hidden.size(), shown.size());
  for (size_t index = 0; index < shown.size(); ++index) {
    EXPECT_EQ(hidden[index].measured, shown[index].measured);
    EXPECT_EQ(hidden[index].predicted, shown[index].predicted);
    EXPECT_EQ(hidden[index].corrected, shown[index].corrected);
    EXPECT_EQ(hidden[index].window, shown[index].window);
    EXPECT_EQ(hidden[index].box.center, shown[index].box.center);
    EXPECT_EQ(hidden[index].lost, shown[index].lost);
  }
  EXPECT_EQ(cv::countNonZero(unseen.getBackProjection() != shownBackProjection), 0);
  EXPECT_EQ(quiet.pictureCount(""), 0) << "nothing is drawn for a display that shows nothing";
}

TEST(NormL2, IsTheEuclideanDistanceOfIntegerPoints) {
  EXPECT_DOUBLE_EQ(norm_L2({0, 0}, {3, 4}), 5.0);
  EXPECT_DOUBLE_EQ(norm_L2({-2, 7}, {-2, 7}), 0.0);
  // The offsets of the jump just beyond the loss limit: 350 * 350 + 1 = 122501.
  EXPECT_DOUBLE_EQ(norm_L2({350, 1}, {0, 0}), std::sqrt(122501.0));
}

} // namespace
