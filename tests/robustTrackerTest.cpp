/*
 * Runs the robust tracker on drawn clips whose true target position is known for each frame, and
 * checks its feature choice, colour model, whole-frame search and handling of bad input. A Scene
 * gives the target as a function of the frame number; frameOf draws that frame, track feeds the
 * odd frames to a new tracker after starting it on frame 0, and scoreOf compares the recorded
 * windows with the truth. The random generators have fixed seeds, so a frame looks the same in
 * each run that draws it. Feature counts are checked against plain OpenCV calls.
 */
#include "tracker/robustTracker.h"
#include "texture/LBP.h"
#include "tracker/stepTracker.h"
#include "tracker/targetModel.h"
#include "tracker/wholeFrameSearch.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

using namespace objtrack;

namespace {

// ---- Synthetic clips: a striped ellipse over a textured background ----

struct Body {
  cv::Point2f centre;
  cv::Size2f size; // full axes
  bool visible = true;
};

// The corner and the size are rounded separately, so the box keeps its rounded size wherever the
// centre falls. A centre of (300, 240) with axes 90 by 70 gives the box at (255, 205).
cv::Rect boundsOf(const Body& body) {
  return {cvRound(body.centre.x - body.size.width / 2),
          cvRound(body.centre.y - body.size.height / 2), cvRound(body.size.width),
          cvRound(body.size.height)};
}

// A clip described by functions of the frame number, so any frame can be drawn alone and in any
// order. The target function must be set, since frameOf calls it unconditionally; the other
// functions and rectangles are skipped while empty.
struct Scene {
  std::string name;
  int frames = 120;
  cv::Scalar colourA{0, 110, 255}, colourB{0, 60, 200}; // the target's stripes (BGR)
  std::function<Body(int)> target;
  std::function<Body(int)> lookAlike; // drawn like the target in near colours, if set
  cv::Rect patch;                     // a flat patch of the target's hue, if not empty
  cv::Rect occluder;                  // a flat grey wall drawn over the target, if not empty
  // Factors for blue, green and red by which the drawn frame is multiplied.
  std::function<cv::Scalar(int)> light;
  bool greyBackground = false;
};

cv::Mat background(bool grey) {
  const cv::Size size(640, 480);
  // The seed is fixed, so each call with the same argument paints the same ground.
  cv::RNG rng(11);
  // Enlarging 16 by 12 random colours to 640 by 480 gives soft blotches of about 40 pixels; the
  // discs drawn afterwards add sharp edges and finer texture.
  cv::Mat small(12, 16, CV_8UC3);
  rng.fill(small, cv::RNG::UNIFORM, cv::Scalar::all(30), cv::Scalar::all(220));
  // Going to grey and back leaves three equal channels, so the image stays BGR for the drawing
  // that follows but carries no hue.
  if (grey)
    cv::cvtColor(small.clone(), small, cv::COLOR_BGR2GRAY),
        cv::cvtColor(small, small, cv::COLOR_GRAY2BGR);
  cv::Mat image;
  cv::resize(small, image, size, 0, 0, cv::INTER_CUBIC);
  for (int i = 0; i < 150; ++i) {
    const cv::Point at(rng.uniform(0, size.width), rng.uniform(0, size.height));
    const int b = rng.uniform(20, 230);
    const cv::Scalar colour =
        grey ? cv::Scalar::all(b) : cv::Scalar(b, rng.uniform(20, 230), rng.uniform(20, 230));
    cv::circle(image, at, rng.uniform(3, 18), colour, cv::FILLED, cv::LINE_AA);
  }
  return image;
}

void drawBody(cv::Mat& frame, const Body& body, cv::Scalar a, cv::Scalar b) {
  if (!body.visible)
    return;
  cv::Mat mask = cv::Mat::zeros(frame.size(), CV_8U);
  cv::ellipse(mask, cv::RotatedRect(body.centre, body.size, 0), cv::Scalar(255), cv::FILLED);
  cv::Mat stripes(frame.size(), CV_8UC3, a);
  // The period follows the width: 70 gives 12, so stripes of 6 pixels alternate. The floor of 4
  // keeps the loop advancing and each stripe at least 2 pixels wide on a tiny body.
  const int period = std::max(4, cvRound(body.size.width / 6));
  // Stripes are laid out from the body's own centre, so the pattern travels with it. They cover
  // more than its width, and the elliptic mask cuts off the excess.
  for (int x = cvRound(body.centre.x - body.size.width); x < body.centre.x + body.size.width;
       x += period)
    cv::rectangle(stripes, cv::Rect(x, 0, period / 2, frame.rows), b, cv::FILLED);
  stripes.copyTo(frame, mask);
}

// The drawing order decides what hides what: patch, look-alike, target, then occluder. Light comes
// after them all so that it dims the whole picture, and the noise comes last so that it is not
// dimmed with it. The ground is cloned because the callers reuse it.
cv::Mat frameOf(const Scene& scene, int i, const cv::Mat& ground) {
  cv::Mat frame = ground.clone();
  if (!scene.patch.empty())
    cv::rectangle(frame, scene.patch, cv::Scalar(0, 100, 250), cv::FILLED);
  if (scene.lookAlike)
    drawBody(frame, scene.lookAlike(i), cv::Scalar(0, 150, 255), cv::Scalar(20, 90, 230));
  drawBody(frame, scene.target(i), scene.colourA, scene.colourB);
  if (!scene.occluder.empty())
    cv::rectangle(frame, scene.occluder, cv::Scalar(120, 125, 130), cv::FILLED);
  if (scene.light)
    cv::multiply(frame, scene.light(i), frame);
  cv::Mat noise(frame.size(), CV_16SC3);
  // Seeding by frame number gives each frame its own noise, yet the same noise whenever that frame
  // is drawn again, which lets two runs be compared step by step.
  cv::RNG rng(1000 + i);
  rng.fill(noise, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(5));
  cv::Mat sum;
  // The noise has negative values, so it is added in signed 16 bits; the conversion back clamps
  // the sum to 0..255 instead of wrapping.
  frame.convertTo(sum, CV_16SC3);
  sum += noise;
  sum.convertTo(frame, CV_8UC3);
  return frame;
}

// A coordinate bouncing between low and high at speed per frame.
float bounce(float start, float speed, int i, float low, float high) {
  // The path there and back is 2 * span long, and its second half is mirrored. With start 100,
  // speed 31, frame 20 and limits 40 and 600, p is 60 + 620 = 680, past the span of 560, so the
  // result is 40 + 1120 - 680 = 480. Start must not lie below low, because fmod keeps a negative
  // sign.
  const float span = high - low;
  const float p = std::fmod(start - low + speed * static_cast<float>(i), 2 * span);
  return low + (p < span ? p : 2 * span - p);
}

// Intersection over union: 1 for equal boxes, 0 for disjoint ones and also for two empty ones,
// where the division would otherwise be by zero.
double overlap(const cv::Rect& a, const cv::Rect& b) {
  const double common = (a & b).area();
  const double all = a.area() + b.area() - common;
  return all > 0 ? common / all : 0;
}

// What the tracker did on a clip, tracking every second frame as objtrack does.
struct ClipRun {
  // Runs parallel to steps: frame[k] is the number of the frame that gave steps[k], needed to look
  // up the true position.
  std::vector<int> frame;
  std::vector<TrackStep> steps;
  featureType feature = HUE;
  std::string featureName;
};

// The tracker lives only for this call, so runs share no tracker. An empty feature leaves the
// choice to the tracker. A clip of 120 frames gives 60 steps, on frames 1, 3 and so on to 119.
ClipRun track(const Scene& scene, std::optional<featureType> feature = std::nullopt) {
  TrackerSettings settings;
  settings.kind = TrackerKind::ROBUST;
  settings.feature = feature;
  RobustTracker tracker(settings);
  const cv::Mat ground = background(scene.greyBackground);
  tracker.start(frameOf(scene, 0, ground), boundsOf(scene.target(0)));
  ClipRun run;
  for (int i = 1; i < scene.frames; i += 2) {
    run.frame.push_back(i);
    run.steps.push_back(tracker.step(frameOf(scene, i, ground)));
  }
  run.feature = tracker.feature();
  run.featureName = tracker.featureName();
  return run;
}

// In sight means flagged visible and with more than half of its box inside the frame. A scene's
// occluder is not considered, so clips with a wall need their own check.
bool inFrame(const Body& body) {
  const cv::Rect truth = boundsOf(body);
  return body.visible && (truth & cv::Rect(0, 0, 640, 480)).area() > truth.area() / 2;
}

// The share of steps on which the target is in sight whose window overlaps
// its bounds by half (the success rate), and of those the tracker called lost.
struct Score {
  double success = 0;
  double lostInSight = 0;
  int heldOutOfSight = 0; // steps the target was out of sight but reported found
};

Score scoreOf(const Scene& scene, const ClipRun& run) {
  Score score;
  int inSight = 0;
  for (size_t k = 0; k < run.steps.size(); ++k) {
    const Body body = scene.target(run.frame[k]);
    const TrackStep& step = run.steps[k];
    if (inFrame(body)) {
      ++inSight;
      // Two 70 by 50 boxes shifted sideways by 23 pixels still pass with 2350 / 4650 = 0.505,
      // while a shift of 24 fails with 0.489.
      score.success += overlap(step.window, boundsOf(body)) >= 0.5;
      score.lostInSight += step.lost;
    } else {
      score.heldOutOfSight += !step.lost;
    }
  }
  // The floor of 1 avoids dividing by zero when the target is never in sight; both shares are then
  // 0. The out-of-sight figure stays a plain count.
  score.success /= std::max(inSight, 1);
  score.lostInSight /= std::max(inSight, 1);
  return score;
}

// ---- The hard cases ----

struct HardCase {
  // Becomes the suffix of the test's name, so it must be unique in the suite and made of letters,
  // digits or underscores.
  std::string name;
  Scene scene;
  std::optional<featureType> feature;
};
// GoogleTest prints a failing parameter through this operator; the name says more than a dump of
// the scene's bytes.
std::ostream& operator<<(std::ostream& os, const HardCase& row) { return os << row.name; }

Scene fastBounce() {
  Scene s;
  s.name = "fast";
  // 31 and 23 px per frame: 77 px per step, turning at the walls.
  s.target = [](int i) {
    return Body{{bounce(100, 31, i, 40, 600), bounce(100, 23, i, 30, 450)}, {70, 50}};
  };
  return s;
}

Scene growingAndShrinking() {
  Scene s;
  s.name = "scale";
  s.frames = 160;
  s.target = [](int i) {
    // The scale climbs from 1 to 2 at frame 80 and falls back, so the box goes from 60 by 40 to
    // 120 by 80, four times the area, while it also sways sideways.
    const float k = i < 80 ? 1 + static_cast<float>(i) / 80 : 2 - static_cast<float>(i - 80) / 80;
    return Body{{320 + 80 * std::sin(i * 0.04F), 240}, {60 * k, 40 * k}};
  };
  return s;
}

Scene lightingDrift() {
  Scene s;
  s.name = "drift";
  s.frames = 160;
  s.target = [](int i) {
    return Body{{320 + 150 * std::sin(i * 0.05F), 240 + 100 * std::cos(i * 0.04F)}, {70, 50}};
  };
  // The channels dim unequally, ending near 0.7, 0.6 and 0.5 for blue, green and red, so hue
  // drifts along with brightness: the stripe (0, 110, 255) becomes about (0, 66, 128), moving its
  // OpenCV hue from 13 to about 15.
  s.light = [](int i) {
    const double t = i / 160.0;
    return cv::Scalar(1 - 0.3 * t, 1 - 0.4 * t, 1 - 0.5 * t);
  };
  return s;
}

Scene overSameHue() {
  Scene s;
  s.name = "samehue";
  s.target = [](int i) { return Body{{80 + 4.F * i, 240}, {60, 44}}; };
  // The target's right edge reaches the patch near frame 48 and the target is still on it when the
  // clip ends. The patch has hue 12, between the stripes' hues of about 13 and 9.
  s.patch = cv::Rect(300, 120, 300, 260);
  return s;
}

Scene greyObject(bool greyBackground) {
  Scene s;
  s.name = greyBackground ? "greyongrey" : "grey";
  s.greyBackground = greyBackground;
  // Equal channels have no saturation, so the target can be told only by brightness or texture. On
  // the grey ground the surroundings lack hue as well.
  s.colourA = greyBackground ? cv::Scalar::all(200) : cv::Scalar::all(235);
  s.colourB = greyBackground ? cv::Scalar::all(60) : cv::Scalar::all(25);
  s.target = [](int i) { return Body{{100 + 3.F * i, 200 + 2.F * i}, {70, 50}}; };
  return s;
}

// Hidden from frame 40 to 69, back far away at the bottom right.
Scene vanishing() {
  Scene s;
  s.name = "occlusion";
  // The centre is at (276, 150) on the last visible frame, 39, and at (500, 380) on frame 70,
  // moving left from there, so carrying on the old motion would not find it.
  s.target = [](int i) {
    Body b{{120 + 4.F * i, 150}, {70, 50}};
    b.visible = i < 40 || i >= 70;
    if (i >= 70)
      b.centre = {500 - 3.F * (i - 70), 380};
    return b;
  };
  return s;
}

// Hidden from frame 50 to 79 while a look-alike of nearby hues stays in sight.
class RobustFollows : public ::testing::TestWithParam<HardCase> {};

// The limits leave room for a few bad steps: of the 60 steps in a 120-frame clip at least 54 must
// overlap the target by half, and at most 3 may be called lost.
TEST_P(RobustFollows, KeepsTheTargetInItsWindowAndNeverCallsItLost) {
  const HardCase& row = GetParam();
  const ClipRun run = track(row.scene, row.feature);
  const Score score = scoreOf(row.scene, run);
  EXPECT_GE(score.success, 0.9) << "feature " << run.featureName;
  EXPECT_LE(score.lostInSight, 0.05);
}

INSTANTIATE_TEST_SUITE_P(
    Clips, RobustFollows,
    ::testing::Values(HardCase{"fast", fastBounce(), std::nullopt},
                      HardCase{"fastSaturationHue", fastBounce(), SATURATION_HUE},
                      HardCase{"scale", growingAndShrinking(), std::nullopt},
                      HardCase{"drift", lightingDrift(), std::nullopt},
                      HardCase{"grey", greyObject(false), std::nullopt},
                      HardCase{"greyOnGrey", greyObject(true), std::nullopt},
                      HardCase{"lbpHue", lightingDrift(), LBP_HUE}),
    [](const ::testing::TestParamInfo<HardCase>& info) { return info.param.name; });

// Bounds the mean distance over the clip, so single steps may differ by more. A correction that
// lagged behind the moving target would raise it.
TEST(RobustTracker, CorrectedCentreStaysWithinAFewPixelsOfTheMeasuredOne) {
  const ClipRun run = track(lightingDrift());
  double gap = 0;
  for (const TrackStep& step : run.steps)
    gap += cv::norm(step.corrected - step.measured);
  EXPECT_LT(gap / static_cast<double>(run.steps.size()), 2.0);
}

TEST(RobustTracker, WindowDoesNotSpreadOverABackgroundOfTheTargetsHue) {
  const Scene scene = overSameHue();
  const ClipRun run = track(scene);
  // Over the patch the window's colours differ from the model's mix, so some
  // steps are called lost; the window stays on the target all the same.
  EXPECT_GE(scoreOf(scene, run).success, 0.8);
  // The target's box is 60 by 44, so the window may reach 3960 pixels; the patch covers 78000, and
  // a window spreading over it would soon exceed the limit.
  for (size_t k = 0; k < run.steps.size(); ++k)
    EXPECT_LE(run.steps[k].window.area(), 1.5 * boundsOf(scene.target(run.frame[k])).area())
        << "frame " << run.frame[k];
}

TEST(RobustTracker, SizeFollowsAGrowingAndShrinkingTarget) {
  const Scene scene = growingAndShrinking();
  const ClipRun run = track(scene);
  // The ratio is of areas, so the limits allow each side to be about 0.71 to 1.26 times its true
  // length. A window kept at its first size would fail at the peak, where the ratio would be a
  // quarter.
  for (size_t k = 0; k < run.steps.size(); ++k) {
    const double truth = boundsOf(scene.target(run.frame[k])).area();
    const double ratio = run.steps[k].window.area() / truth;
    EXPECT_GT(ratio, 0.5) << "frame " << run.frame[k];
    EXPECT_LT(ratio, 1.6) << "frame " << run.frame[k];
  }
}

TEST(RobustTracker, HiddenTargetIsLostAndTakenBackFarFromWhereItVanished) {
  const Scene scene = vanishing();
  const ClipRun run = track(scene);
  // No tolerance here: a single step reported as found between frames 40 and 69 means that the
  // tracker took some background for the target.
  EXPECT_EQ(scoreOf(scene, run).heldOutOfSight, 0);
  // Back in sight from frame 70 at about (500, 380), 380 px from where it went.
  int firstFound = -1;
  for (size_t k = 0; k < run.steps.size(); ++k)
    if (run.frame[k] >= 70 && !run.steps[k].lost) {
      firstFound = run.frame[k];
      EXPECT_GE(overlap(run.steps[k].window, boundsOf(scene.target(run.frame[k]))), 0.5);
      break;
    }
  // The initial -1 fails this check if the target is never found. Only odd frames are stepped, so
  // the limit of 75 allows three tries, on frames 71, 73 and 75.
  EXPECT_GE(firstFound, 70);
  EXPECT_LE(firstFound, 75);
  for (size_t k = 0; k < run.steps.size(); ++k)
    if (run.frame[k] >= 75) {
      EXPECT_FALSE(run.steps[k].lost) << "frame " << run.frame[k];
    }
}

// Slides behind a wall wider than itself and out on the other side: half
// hidden around frames 45 and 75, wholly hidden from frame 54 to 66.
Scene behindAWall() {
  Scene s;
  s.name = "wall";
  s.target = [](int i) { return Body{{120 + 4.F * i, 240}, {70, 50}}; };
  s.occluder = cv::Rect(300, 0, 120, 480);
  return s;
}

TEST(RobustTracker, TargetBehindAWallIsHeldWhileHalfSeenAndLostWhileHidden) {
  const Scene scene = behindAWall();
  const ClipRun run = track(scene);
  int partlySeen = 0;
  for (size_t k = 0; k < run.steps.size(); ++k) {
    const cv::Rect bounds = boundsOf(scene.target(run.frame[k]));
    // Of the box cut by the wall, the larger of the pieces on its left and right counts as
    // visible. The wall is wider than the target, so at most one piece has any area.
    const cv::Rect left = bounds & cv::Rect(0, 0, scene.occluder.x, 480);
    const cv::Rect right = bounds & cv::Rect(scene.occluder.br().x, 0, 640, 480);
    const cv::Rect visible = left.area() >= right.area() ? left : right;
    if (visible.area() == 0) {
      // Only steps that show at least half of the target, but not all of it, are checked here.
      // With less in sight, either answer of the tracker is accepted.
      EXPECT_TRUE(run.steps[k].lost) << "frame " << run.frame[k] << ": held while hidden";
    } else if (visible.width >= bounds.width / 2 && visible.width < bounds.width) {
      // The window keeps the target's size and covers what is seen of it.
      ++partlySeen;
      const cv::Rect window = run.steps[k].window;
      EXPECT_GE((window & visible).area(), 0.8 * visible.area())
          << "frame " << run.frame[k] << ": " << window << " for " << visible;
      EXPECT_GE(window.area(), 0.7 * bounds.area()) << "frame " << run.frame[k];
    }
  }
  // Guards against a clip in which the partial case hardly occurs. By the geometry there are ten
  // such steps, frames 37 to 45 and 75 to 83.
  EXPECT_GE(partlySeen, 8);
}

TEST(RobustTracker, TargetHalfHiddenForAWhileIsBoxedWholeAgain) {
  // A flat target at rest that a wall slides over from the right up to its
  // middle: the window shrinks onto the left half, then, the wall gone, must
  // grow toward the rest, though no window centred on the half it holds
  // stands out more.
  Scene open;
  // One colour throughout: no stripe pattern tells the left half from the whole.
  open.colourB = open.colourA;
  open.target = [](int) { return Body{{300, 240}, {90, 70}}; };
  const auto walled = [&](int i) {
    Scene scene = open;
    // The target's right edge is at 345. The wall starts there, moves 3 pixels every 2 frames and
    // stops at 300, the target's centre, from frame 30 on.
    scene.occluder = cv::Rect(345 - std::min(i, 30) * 3 / 2, 0, 200, 480);
    return scene;
  };
  const cv::Rect bounds = boundsOf(open.target(0));
  TrackerSettings settings;
  settings.kind = TrackerKind::ROBUST;
  RobustTracker tracker(settings);
  const cv::Mat ground = background(false);
  tracker.start(frameOf(open, 0, ground), bounds);
  TrackStep step;
  // Every frame is stepped here, unlike in track; frames 30 to 39 hold the wall still so that the
  // window can settle on the half in sight.
  for (int i = 1; i < 40; ++i)
    step = tracker.step(frameOf(walled(i), i, ground));
  // Regrowth is only meaningful from a window that still holds the target.
  ASSERT_FALSE(step.lost);
  int steps = 0;
  // Counts the steps until the window overlaps the whole target by 0.8; one on the visible half
  // alone has 0.5. Frame numbers carry on from 40 for fresh noise, and the cap of 40 ends the loop
  // if the window never grows.
  while (steps < 40 &&
         overlap(tracker.step(frameOf(open, 40 + steps, ground)).window, bounds) < 0.8)
    ++steps;
  EXPECT_LE(steps, 10) << "from " << step.window << " to " << bounds;
}

TEST(RobustTracker, TargetLeavingForGoodIsLostAndItsWindowComesToRestInside) {
  Scene scene;
  scene.target = [](int i) { return Body{{300 + 8.F * i, 240}, {70, 50}}; };
  const ClipRun run = track(scene);
  const cv::Rect frame(0, 0, 640, 480);
  for (size_t k = 0; k < run.steps.size(); ++k) {
    const TrackStep& step = run.steps[k];
    // Intersecting with the frame changes nothing only if the window lies wholly inside it.
    EXPECT_EQ(step.window & frame, step.window);
    EXPECT_FALSE(step.window.empty());
    if (run.frame[k] >= 50) { // the whole target is past the right edge
      EXPECT_TRUE(step.lost) << "frame " << run.frame[k];
    }
  }
  // Equal windows on the last two steps show that a lost window stops moving instead of drifting
  // on.
  EXPECT_EQ(run.steps.back().window, run.steps[run.steps.size() - 2].window);
}

// ---- The choice of features ----

TEST(RobustTracker, AutomaticChoiceTakesHueForAColouredTargetAndMoreForAGreyOne) {
  // Drifting light shifts the target's colours during the clip, yet hue must be the choice because
  // the target is strongly coloured.
  EXPECT_EQ(track(lightingDrift()).feature, HUE);
  const ClipRun grey = track(greyObject(true));
  EXPECT_NE(grey.feature, HUE) << grey.featureName;
  EXPECT_NE(grey.featureName, "hue");
}

TEST(RobustTracker, NamedFeatureIsUsedAsNamed) {
  for (const featureType type : {HUE, SATURATION_HUE, LBP_HUE, LBP_SATURATION_HUE}) {
    Scene scene = fastBounce();
    scene.frames = 5;
    EXPECT_EQ(track(scene, type).feature, type);
  }
}

// The object fills bins 0 and 1. One background fills only bins 2 and 3, the other is spread
// evenly over all four, so the first must score more than twice as high.
TEST(FeatureChoice, VarianceRatioRanksASeparatingFeatureAboveAnOverlappingOne) {
  const cv::Mat object = (cv::Mat_<float>(4, 1) << 50, 50, 0, 0);
  const cv::Mat apart = (cv::Mat_<float>(4, 1) << 0, 0, 50, 50);
  const cv::Mat mixed = (cv::Mat_<float>(4, 1) << 25, 25, 25, 25);
  EXPECT_GT(varianceRatio(object, apart, object, apart),
            2 * varianceRatio(object, mixed, object, mixed));
}

// The target's stripes, and elsewhere a copy of them washed out toward grey:
// the same hues at half the saturation.
cv::Mat frameWithPaleCopy(bool withCopy) {
  cv::Mat frame = background(false);
  const Body target{{160, 240}, {70, 50}};
  drawBody(frame, target, cv::Scalar(0, 110, 255), cv::Scalar(0, 60, 200));
  if (withCopy)
    drawBody(frame, Body{{480, 240}, {70, 50}}, cv::Scalar(64, 119, 191), cv::Scalar(64, 94, 164));
  return frame;
}

TEST(FeatureChoice, DistractorShareTellsAPaleCopyUnderHueButNotUnderSaturation) {
  const cv::Rect target = boundsOf(Body{{160, 240}, {70, 50}});
  // Passes any saturation and a brightness from 10 up, which leaves out only near-black pixels.
  const HsvThresholds band{0, 10, 256};
  const cv::Mat copied = frameWithPaleCopy(true);
  EXPECT_GT(distractorShare(copied, target, namedCandidate(HUE), band), 0.8);
  EXPECT_LT(distractorShare(copied, target, namedCandidate(SATURATION_HUE), band), 0.5);
  // The same limit of 0.8 without the copy shows that the high share above comes from the copy and
  // not from the background.
  EXPECT_LT(distractorShare(frameWithPaleCopy(false), target, namedCandidate(HUE), band), 0.8);
}

TEST(FeatureChoice, AutomaticChoicePassesOverHueWhenTheFrameHoldsAPaleCopy) {
  const cv::Rect target = boundsOf(Body{{160, 240}, {70, 50}});
  const HsvThresholds band{0, 10, 256};
  // The two frames differ only in the copy, so a change of choice can have no other cause.
  EXPECT_EQ(chooseFeature(frameWithPaleCopy(false), target, band).name, "hue");
  EXPECT_NE(chooseFeature(frameWithPaleCopy(true), target, band).name, "hue");
}

// A layout of more bins than four per pixel of the target is never chosen,
// and a target too small for every layout gets the first, hue, whatever the
// frame holds: no look-alike, a pale one, or a twin that every layout sees.
TEST(FeatureChoice, ALayoutIsChosenOnlyWhereTheTargetFillsItsBins) {
  const HsvThresholds band{0, 10, 256};
  const std::string first = featureCandidates().front().name;
  cv::Mat twin = frameWithPaleCopy(false);
  drawBody(twin, Body{{480, 240}, {70, 50}}, cv::Scalar(0, 110, 255), cv::Scalar(0, 60, 200));
  for (const auto& [frame, beside] : {std::pair{frameWithPaleCopy(false), ""},
                                      std::pair{frameWithPaleCopy(true), " beside a pale copy"},
                                      std::pair{twin, " beside a twin"}}) {
    for (const cv::Size size : {cv::Size(2, 2), cv::Size(6, 6), cv::Size(8, 8), cv::Size(20, 16),
                                cv::Size(40, 30), cv::Size(70, 50)}) {
      // Each box is centred on the drawn ellipse, so the smaller ones lie wholly on its stripes.
      const cv::Rect target(cv::Point(160 - size.width / 2, 240 - size.height / 2), size);
      const FeatureCandidate chosen = chooseFeature(frame, target, band);
      const auto& bins = chosen.layout.histSize;
      // The number of bins in a layout is the product over its channels.
      const double count = std::accumulate(bins.begin(), bins.end(), 1.0, std::multiplies<>());
      // A choice other than the first needs at least four target pixels per bin: 70 by 50 is 3500
      // pixels and allows up to 875 bins, 8 by 8 only 16.
      EXPECT_TRUE(chosen.name == first || 4 * count <= target.area())
          << chosen.name << " for " << size << beside;
      if (size.area() < 16) {
        EXPECT_EQ(chosen.name, first) << size << beside;
      }
    }
  }
}

// ---- The model ----

TEST(TargetModelWeights, ColoursTheSurroundingsShareCountLittle) {
  // A target half red, half green, on green.
  cv::Mat frame(200, 200, CV_8UC3, cv::Scalar(0, 200, 0));
  // Covers the left half of the selection at (80, 80), so the target holds both colours equally
  // and only the surroundings make green the less telling one.
  frame(cv::Rect(80, 80, 20, 40)).setTo(cv::Scalar(0, 0, 200));
  TargetModel model;
  model.build(frame, cv::Rect(80, 80, 40, 40), namedCandidate(HUE), {0, 10, 256});
  const cv::Mat& likelihood = model.likelihood();
  EXPECT_GT(likelihood.at<float>(0), 200.F); // red: hue 0
  // Hue runs to 180 in OpenCV's 8-bit images, so 60 * 200 / 180 = 66.7 falls into bin 66.
  EXPECT_LT(likelihood.at<float>(66), 80.F); // green: hue 60, bin 66 of 200
  EXPECT_NEAR(model.similarity(frame, cv::Rect(80, 80, 40, 40), {0, 10, 256}), 1.0, 1e-6);
  // An all-green window holds only the colour that the target shares with its surroundings, so it
  // must not pass for the target although half of the target is green.
  EXPECT_LT(model.similarity(frame, cv::Rect(10, 10, 40, 40), {0, 10, 256}), 0.5);
}

// The counts as OpenCV's own calls give them: cvtColor to HSV, the band by
// inRange, V replaced by the LBP codes of the region grown by a pixel, calcHist.
cv::Mat countsByOpenCv(const cv::Mat& bgr, const cv::Rect& region, const HistogramLayout& layout,
                       HsvThresholds band, const cv::Mat& mask) {
  cv::Mat hsv;
  cv::cvtColor(bgr(region), hsv, cv::COLOR_BGR2HSV);
  cv::Mat valid;
  // Ordering the two V limits lets a band given in reverse, such as 200 and 30, mean 30 to 200.
  cv::inRange(hsv, cv::Scalar(0, band.sMin, std::min(band.vMin, band.vMax)),
              cv::Scalar(255, 255, std::max(band.vMin, band.vMax)), valid);
  // The band's S reaches past the 8-bit range: no pixel passes.
  if (band.sMin > 255)
    valid.setTo(0);
  if (!mask.empty())
    valid &= mask;
  // This must follow the band test, because the codes overwrite V and the band applies to the true
  // brightness.
  if (layout.textured) {
    // A code depends on neighbouring pixels, so those just outside the region are needed too. At
    // the frame's border there are none, and the clipping keeps the rectangle inside the image.
    const cv::Rect grown =
        cv::Rect(region.x - 1, region.y - 1, region.width + 2, region.height + 2) &
        cv::Rect(0, 0, bgr.cols, bgr.rows);
    cv::Mat grownHsv;
    cv::cvtColor(bgr(grown), grownHsv, cv::COLOR_BGR2HSV);
    cv::Mat value;
    cv::extractChannel(grownHsv, value, 2);
    cv::Mat codes;
    getLBPRI(value, codes);
    // Subtracting the grown corner maps the region into the code image: the offset is (1, 1)
    // inside the frame and (0, 0) when the region starts at the frame's corner.
    cv::insertChannel(codes(region - grown.tl()).clone(), hsv, 2);
  }
  std::vector<const float*> ranges = layout.ranges();
  cv::Mat counts;
  cv::calcHist(&hsv, 1, layout.channels.data(), valid, counts,
               static_cast<int>(layout.histSize.size()), layout.histSize.data(), ranges.data(),
               layout.uniform);
  return counts;
}

// The blur makes neighbouring pixels resemble each other while the colours still spread over many
// bins; the fixed seed makes each call of one size return the same image.
cv::Mat noisyColours(cv::Size size) {
  cv::Mat frame(size, CV_8UC3);
  cv::RNG random(11);
  random.fill(frame, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(256));
  cv::GaussianBlur(frame, frame, cv::Size(5, 5), 0);
  return frame;
}

TEST(TargetModelCounts, EveryLayoutCountsAsOpenCvsOwnCallsDo) {
  const cv::Mat frame = noisyColours({160, 120});
  // Inside, on the frame's corner and right border (widths off the vector
  // blocks), and masked.
  const cv::Rect regions[] = {{20, 30, 50, 40}, {0, 0, 33, 17}, {127, 60, 33, 60}};
  // Matches the 50 by 40 size of the first region, the only one counted with the mask. Cells of 3
  // by 2 pixels switch pixels on and off many times within a row.
  cv::Mat checker(40, 50, CV_8U);
  for (int y = 0; y < checker.rows; ++y)
    for (int x = 0; x < checker.cols; ++x)
      checker.at<uchar>(y, x) = (x / 3 + y / 2) % 2 ? 255 : 0;
  // The second band has its V limits in reverse order, and the third asks for a saturation no
  // 8-bit pixel has, so both sides must count nothing.
  const HsvThresholds bands[] = {{0, 10, 256}, {40, 200, 30}, {300, 0, 255}};
  for (const FeatureCandidate& candidate : featureCandidates())
    for (const HsvThresholds& band : bands) {
      for (const cv::Rect& region : regions) {
        const cv::Mat ours = countFeatures(frame, region, candidate.layout, band);
        const cv::Mat theirs = countsByOpenCv(frame, region, candidate.layout, band, cv::Mat());
        // A maximum difference of 0 requires each bin to be equal; no rounding is tolerated.
        EXPECT_EQ(cv::norm(ours, theirs, cv::NORM_INF), 0)
            << candidate.name << " at " << region << ", sMin " << band.sMin;
      }
      const cv::Mat ours = countFeatures(frame, regions[0], candidate.layout, band, checker);
      const cv::Mat theirs = countsByOpenCv(frame, regions[0], candidate.layout, band, checker);
      EXPECT_EQ(cv::norm(ours, theirs, cv::NORM_INF), 0) << candidate.name << " masked";
    }
}

TEST(TargetModelCounts, AWindowComparedBeforeLeavesNothingInTheNextOnesCounts) {
  const cv::Mat frame = noisyColours({300, 200});
  const cv::Rect target(100, 60, 60, 50);
  // The last one is large enough to be counted on every second row.
  const cv::Rect others[] = {{10, 10, 40, 30}, {150, 90, 80, 70}, {0, 0, 300, 200}};
  for (const FeatureCandidate& candidate : featureCandidates()) {
    TargetModel model;
    model.build(frame, target, candidate, {0, 10, 256});
    // The reused model goes through all the windows while a fresh one is built for each, so
    // buffers left dirty by any earlier comparison would make the two differ.
    for (const cv::Rect& other : others) {
      TargetModel fresh;
      fresh.build(frame, target, candidate, {0, 10, 256});
      const double first = fresh.similarity(frame, other, {0, 10, 256});
      model.similarity(frame, target, {0, 10, 256});
      model.similarity(frame, cv::Rect(120, 70, 30, 30), {0, 10, 256});
      // Compared for exact equality: the same window must give the same bits whatever came before
      // it.
      EXPECT_EQ(model.similarity(frame, other, {0, 10, 256}), first)
          << candidate.name << " at " << other;
    }
    EXPECT_NEAR(model.similarity(frame, target, {0, 10, 256}), 1.0, 1e-9) << candidate.name;
  }
}

TEST(TargetModelLearning, LearnsTheWindowItIsGivenWhateverWasComparedBefore) {
  const cv::Mat frame = noisyColours({300, 200});
  const cv::Rect target(100, 60, 60, 50);
  const cv::Rect taught(150, 90, 80, 70);
  const HsvThresholds band{0, 10, 256};
  for (const FeatureCandidate& candidate : featureCandidates()) {
    TargetModel compared;
    TargetModel direct;
    TargetModel unlearnt;
    // The three start out identical, so later differences come only from the calls made below.
    for (TargetModel* model : {&compared, &direct, &unlearnt})
      model->build(frame, target, candidate, band);
    // Compares the whole frame just before learning. If learn reused the counts of the last
    // comparison, this model would learn the wrong window and differ from direct.
    compared.similarity(frame, cv::Rect(0, 0, 300, 200), band);
    compared.learn(frame, taught, band, 0.5);
    direct.learn(frame, taught, band, 0.5);
    const double learnt = direct.similarity(frame, taught, band);
    EXPECT_EQ(compared.similarity(frame, taught, band), learnt) << candidate.name;
    // Equality alone would also hold if learn did nothing; the taught window must have become more
    // similar than it is to the unlearnt model.
    EXPECT_GT(learnt, unlearnt.similarity(frame, taught, band)) << candidate.name;
  }
}

TEST(TargetModelWeights, SelectionWithoutAValidPixelIsRefused) {
  const cv::Mat black(100, 100, CV_8UC3, cv::Scalar::all(0));
  TargetModel model;
  try {
    // Each pixel has V 0, below the band's 10, so the histogram would be empty. FAIL is reached
    // only if build returns without throwing.
    model.build(black, cv::Rect(10, 10, 20, 20), namedCandidate(HUE), {0, 10, 256});
    FAIL() << "no exception";
  } catch (const cv::Exception& e) {
    EXPECT_NE(std::string(e.what()).find("no pixel"), std::string::npos) << e.what();
  }
}

TEST(WholeFrameSearchWindows, FindsTheHeaviestBlobsFirstAndApart) {
  cv::Mat probability = cv::Mat::zeros(480, 640, CV_8U);
  probability(cv::Rect(500, 300, 60, 40)).setTo(255);
  probability(cv::Rect(100, 50, 60, 40)).setTo(120);
  WholeFrameSearch search;
  // Three windows are asked for though only two blobs exist. The weights 255 and 120 fix the
  // expected order, and both blobs have the window's size.
  const std::vector<cv::Rect> found =
      search.heaviestWindows(probability, {60, 40}, 3, cv::Rect(0, 0, 640, 480));
  ASSERT_GE(found.size(), 2U);
  EXPECT_GE(overlap(found[0], cv::Rect(500, 300, 60, 40)), 0.7);
  EXPECT_GE(overlap(found[1], cv::Rect(100, 50, 60, 40)), 0.7);
  // Neither blob touches this search area: one lies to its right, the other above it. Nothing with
  // weight is left, so no window may come back.
  const std::vector<cv::Rect> none =
      search.heaviestWindows(probability, {60, 40}, 3, cv::Rect(0, 200, 300, 280));
  EXPECT_TRUE(none.empty());
}

// The integral image of a 4096 x 2160 frame of small blocks holds sums beyond
// int; in 32 bits they overflowed (UndefinedBehaviorSanitizer).
TEST(WholeFrameSearchWindows, SumsOfAWholeLargeFrameDoNotOverflow) {
  // 4096 * 2160 * 250 is 2211840000, above the 2147483647 that a 32-bit int can hold.
  cv::Mat probability(2160, 4096, CV_8U, cv::Scalar(250));
  // The blocks barely stand out: a 4 by 4 window sums to 4080 or 4064 against 4000 elsewhere, so a
  // small error in the large sums would change the places or their order.
  probability(cv::Rect(3000, 1500, 4, 4)).setTo(255);
  probability(cv::Rect(100, 2000, 4, 4)).setTo(254);
  WholeFrameSearch search;
  const std::vector<cv::Rect> found =
      search.heaviestWindows(probability, {4, 4}, 2, cv::Rect(0, 0, 4096, 2160));
  ASSERT_EQ(found.size(), 2U);
  EXPECT_EQ(found[0], cv::Rect(3000, 1500, 4, 4));
  EXPECT_EQ(found[1], cv::Rect(100, 2000, 4, 4));
}

// ---- Bad inputs ----

class RobustInputs : public ::testing::Test {
protected:
  RobustInputs() {
    scene.target = [](int i) { return Body{{200 + 3.F * i, 200}, {70, 50}}; };
    ground = background(false);
    settings.kind = TrackerKind::ROBUST;
    settings.feature = std::nullopt;
  }
  Scene scene;
  cv::Mat ground;
  TrackerSettings settings;
};

TEST_F(RobustInputs, OnePixelSelectionStepsInsideTheFrame) {
  RobustTracker tracker(settings);
  // The pixel is the target's centre in frame 0. Only staying inside the frame is asked for, not
  // that so small a window follows the target.
  tracker.start(frameOf(scene, 0, ground), cv::Rect(200, 200, 1, 1));
  for (int i = 1; i < 20; i += 2) {
    const TrackStep step = tracker.step(frameOf(scene, i, ground));
    EXPECT_EQ(step.window & cv::Rect(0, 0, 640, 480), step.window);
  }
}

TEST_F(RobustInputs, SelectionWithoutAValidPixelIsRefusedAtStart) {
  cv::Mat frame = frameOf(scene, 0, ground);
  // The black square surrounds the selection, so the selection has no usable pixel while the rest
  // of the frame does.
  frame(cv::Rect(20, 20, 30, 30)).setTo(cv::Scalar::all(0)); // below vMin 10
  RobustTracker tracker(settings);
  EXPECT_THROW(tracker.start(frame, cv::Rect(25, 25, 20, 20)), cv::Exception);
  // A refused start must leave the tracker unstarted, so stepping it throws too.
  EXPECT_THROW(tracker.step(frame), cv::Exception); // never started
}

TEST_F(RobustInputs, FramesThatChangeSizeAndFormatAreTaken) {
  RobustTracker tracker(settings);
  tracker.start(frameOf(scene, 0, ground), boundsOf(scene.target(0)));
  // The sizes go down and up, and 16 by 12 is smaller than the target itself, so a window kept
  // from the previous frame would not fit.
  const std::vector<cv::Size> sizes = {{320, 240}, {800, 600}, {16, 12}, {640, 480}};
  for (const cv::Size& size : sizes) {
    cv::Mat frame;
    cv::resize(frameOf(scene, 1, ground), frame, size);
    const TrackStep step = tracker.step(frame);
    EXPECT_EQ(step.window & cv::Rect(cv::Point(), size), step.window) << size;
  }
  cv::Mat grey;
  cv::cvtColor(frameOf(scene, 3, ground), grey, cv::COLOR_BGR2GRAY);
  EXPECT_NO_THROW(tracker.step(grey));
  cv::Mat bgra;
  cv::cvtColor(frameOf(scene, 5, ground), bgra, cv::COLOR_BGR2BGRA);
  EXPECT_NO_THROW(tracker.step(bgra));
  try {
    // Has the usual size, so only its depth can be the cause; the message must name the format it
    // was given.
    tracker.step(cv::Mat(480, 640, CV_16UC3, cv::Scalar::all(0)));
    FAIL() << "a 16-bit frame was taken";
  } catch (const cv::Exception& failure) {
    EXPECT_NE(failure.err.find("16-bit 3-channel"), std::string::npos) << failure.err;
  }
}

TEST_F(RobustInputs, TargetOutsideTheFrameIsRefused) {
  RobustTracker tracker(settings);
  EXPECT_THROW(tracker.start(frameOf(scene, 0, ground), cv::Rect(700, 500, 20, 20)), cv::Exception);
}

TEST_F(RobustInputs, GreyAndBgraFramesStepAsTheirBgrConversion) {
  // Follows the clip after converting each frame by code and, unless back is -1, on to BGR. One
  // run thus converts inside the tracker and the other beforehand, from the same pixels.
  const auto follow = [&](int code, int back) {
    RobustTracker tracker(settings);
    std::vector<TrackStep> steps;
    for (int i = 0; i < 12; i += 2) {
      cv::Mat frame;
      cv::cvtColor(frameOf(scene, i, ground), frame, code);
      // The temporary header holds on to the source pixels while frame is reallocated for another
      // number of channels.
      if (back >= 0)
        cv::cvtColor(cv::Mat(frame), frame, back);
      if (i == 0)
        tracker.start(frame, boundsOf(scene.target(0)));
      else
        steps.push_back(tracker.step(frame));
    }
    return steps;
  };
  const auto same = [](const std::vector<TrackStep>& a, const std::vector<TrackStep>& b) {
    // Unequal lengths end the lambda here, before the loop could index past the shorter vector.
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k) {
      EXPECT_EQ(a[k].window, b[k].window) << "step " << k;
      EXPECT_EQ(a[k].lost, b[k].lost) << "step " << k;
    }
  };
  same(follow(cv::COLOR_BGR2BGRA, -1), follow(cv::COLOR_BGR2BGRA, cv::COLOR_BGRA2BGR));
  same(follow(cv::COLOR_BGR2GRAY, -1), follow(cv::COLOR_BGR2GRAY, cv::COLOR_GRAY2BGR));
}

TEST_F(RobustInputs, TwoInTwoThreadsStepAsEachDoesAlone) {
  const auto alone = [&](const Scene& clip, std::optional<featureType> feature) {
    return track(clip, feature).steps;
  };
  const Scene other = lightingDrift();
  // The runs made alone come first and serve as the reference. The two clips and features differ,
  // so state shared between trackers would be likely to show.
  const std::vector<TrackStep> firstAlone = alone(scene, std::nullopt);
  const std::vector<TrackStep> secondAlone = alone(other, LBP_SATURATION_HUE);
  std::vector<TrackStep> firstThreaded;
  std::vector<TrackStep> secondThreaded;
  std::thread first([&] { firstThreaded = alone(scene, std::nullopt); });
  std::thread second([&] { secondThreaded = alone(other, LBP_SATURATION_HUE); });
  // Each thread writes a vector of its own, read only after the joins. The assertions also wait
  // for them, since returning early with a joinable thread would terminate the program.
  first.join();
  second.join();
  ASSERT_EQ(firstThreaded.size(), firstAlone.size());
  ASSERT_EQ(secondThreaded.size(), secondAlone.size());
  for (size_t k = 0; k < firstAlone.size(); ++k)
    EXPECT_EQ(firstThreaded[k].window, firstAlone[k].window) << "step " << k;
  for (size_t k = 0; k < secondAlone.size(); ++k)
    EXPECT_EQ(secondThreaded[k].window, secondAlone[k].window) << "step " << k;
}

// ---- Thresholds and pictures ----

// The program's trackbars reach the tracker through setThresholds alone, and
// the probability image it shows is the colour model's over the whole frame.
TEST_F(RobustInputs, TakesItsThresholdsThroughTheSetterAndGivesTheWholeFramesProbability) {
  // Made through the factory and used through the StepTracker interface, unlike the tests above,
  // which construct the class directly.
  const std::unique_ptr<StepTracker> tracker = makeStepTracker(settings);
  tracker->start(frameOf(scene, 0, ground), boundsOf(scene.target(0)));
  const StepResult shown = tracker->shownStep(frameOf(scene, 1, ground));
  EXPECT_FALSE(shown.record.lost);
  ASSERT_EQ(shown.probability.size(), ground.size());
  EXPECT_EQ(shown.probability.type(), CV_8U);
  // Both means come from the same image, so the test asks only that the probability favours the
  // target and sets no absolute level.
  const cv::Rect target = boundsOf(scene.target(1));
  EXPECT_GT(cv::mean(shown.probability(target))[0], cv::mean(shown.probability)[0])
      << "the target is likelier than the frame at large";
  EXPECT_TRUE(shown.chart.empty()) << "no model of the robust tracker is charted";

  // A brightness band of black alone leaves no valid pixel: the target is lost.
  tracker->setThresholds({0, 0, 0});
  const StepResult dark = tracker->shownStep(frameOf(scene, 3, ground));
  EXPECT_TRUE(dark.record.lost);
  EXPECT_EQ(cv::countNonZero(dark.probability), 0);
}

} // namespace
