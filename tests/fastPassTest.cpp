// The one-pass masked back projection against the straightforward
// composition of OpenCV calls it replaces: conversion to HSV, the validity
// mask, the LBP codes of V, calcBackProject and the AND with the mask.
#include "colour/backProjection.h"
#include "colour/hsvRows.h"
#include "gui/headlessDisplay.h"
#include "search/camShift.h"
#include "simdPaths.h"
#include "source/demoScene.h"
#include "testSupport.h"
#include "texture/LBP.h"
#include "tracker/camshiftkalman.h"

#include <gtest/gtest.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

using namespace objtrack;

namespace {

// Both case tables below are built from this list, so a feature type added here is run through the
// back projection, thread and tracking tests alike.
const featureType allTypes[] = {HUE, SATURATION_HUE, LBP_HUE, LBP_SATURATION_HUE};

// The oracle: the composition of OpenCV calls, step by step.
cv::Mat referenceBackProjection(const cv::Mat& frame, const cv::Mat& hist,
                                const HistogramLayout& layout, const HsvThresholds& thresholds) {
  cv::Mat hsv;
  cv::cvtColor(frame, hsv, cv::COLOR_BGR2HSV);
  cv::Mat mask;
  // inRange includes both bounds, so hue up to 180 and saturation up to 256 let every byte
  // through, and only sMin and the V range select pixels. The min and max put swapped V bounds in
  // order: vMin 200 with vMax 50 passes V from 50 to 200.
  cv::inRange(hsv, cv::Scalar(0, thresholds.sMin, std::min(thresholds.vMin, thresholds.vMax), 0),
              cv::Scalar(180, 256, std::max(thresholds.vMin, thresholds.vMax), 0), mask);
  // The codes replace V only after the mask is made, so the thresholds judge brightness while the
  // histogram lookup reads texture codes from channel 2.
  if (layout.textured) {
    cv::Mat value(hsv.size(), CV_8U);
    const int fromTo_1[] = {2, 0};
    cv::mixChannels(&hsv, 1, &value, 1, fromTo_1, 1);
    getLBPRI(value);
    const int fromTo_2[] = {0, 2};
    cv::mixChannels(&value, 1, &hsv, 1, fromTo_2, 1);
  }
  std::vector<const float*> ranges = layout.ranges();
  cv::Mat backProjection;
  // With scale 1 each pixel gets its bin's value rounded to 8 bits; a pixel outside the ranges
  // gets 0.
  cv::calcBackProject(&hsv, 1, layout.channels.data(), hist, backProjection, ranges.data(), 1.0,
                      layout.uniform);
  // The mask holds 0 or 255, so the AND either clears a probability or leaves it unchanged.
  backProjection &= mask;
  return backProjection;
}

// Counts differing pixels of two single-channel images. The comparison needs equal sizes, which is
// why expectTheComposition asserts size and type first.
int mismatches(const cv::Mat& a, const cv::Mat& b) { return cv::countNonZero(a != b); }

// ---- Back projection of every feature type ----

cv::Mat sceneFrame(cv::Size size, float turn) {
  // The object scales with the frame: at 640x480 it is centred on (288, 264) and measures 128 by
  // 80 pixels.
  const cv::Mat background = makeSceneBackground(size);
  SceneObject object;
  object.centre =
      cv::Point2f(static_cast<float>(size.width) * 0.45f, static_cast<float>(size.height) * 0.55f);
  object.size = cv::Size2f(static_cast<float>(size.width) / 5, static_cast<float>(size.height) / 6);
  object.angle = turn;
  cv::Mat frame;
  renderScene(background, object, frame);
  return frame;
}

// The upper bound of a uniform fill is exclusive, so 256 yields bytes 0 to 255. The fixed seed
// gives the same frame on every run, which keeps a mismatch reproducible.
cv::Mat noiseFrame(cv::Size size) {
  cv::Mat frame(size, CV_8UC3);
  cv::RNG rng(11);
  rng.fill(frame, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(256));
  return frame;
}

// Hue across, saturation down, and BGR ramps in the lower half.
cv::Mat gradientFrame(cv::Size size) {
  // Hue spans 0 to 179 over any width, at a constant V of 230. The lower half is overwritten
  // afterwards, so at 480 rows only saturations 0 to 127 remain from this ramp.
  cv::Mat hsv(size, CV_8UC3);
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x)
      hsv.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(x * 180 / size.width),
                                          static_cast<uchar>(y * 256 / size.height), 230);
  cv::Mat frame;
  cv::cvtColor(hsv, frame, cv::COLOR_HSV2BGR);
  for (int y = size.height / 2; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x)
      frame.at<cv::Vec3b>(y, x) =
          cv::Vec3b(static_cast<uchar>(x), static_cast<uchar>(y), static_cast<uchar>(x + y));
  // The casts to uchar wrap at 256, so frames wider than that repeat the ramp with a sharp edge
  // where 255 drops to 0.
  return frame;
}

// Pixels of the extremes only: black, white, pure and nearly pure colours,
// dark and grey ones.
cv::Mat extremeFrame(cv::Size size) {
  // Values next to the ends and the middle of the byte range are where rounding in the HSV
  // conversion and inclusive threshold bounds show a difference of one.
  const uchar levels[] = {0, 1, 2, 127, 128, 253, 254, 255};
  cv::Mat frame(size, CV_8UC3);
  cv::RNG rng(5);
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x) {
      const auto pick = [&] { return levels[rng.uniform(0, 8)]; };
      const uchar grey = pick();
      // Grey and coloured pixels alternate in 8 by 8 blocks: blocks whose column and row indices
      // add up to 0, 3, 6 and so on are grey. Grey pixels have no saturation and no defined hue,
      // the special case of the conversion.
      frame.at<cv::Vec3b>(y, x) = (x / 8 + y / 8) % 3 == 0 ? cv::Vec3b(grey, grey, grey)
                                                           : cv::Vec3b(pick(), pick(), pick());
    }
  return frame;
}

// The name carries the generator and the size into the failure messages.
struct NamedFrame {
  std::string name;
  cv::Mat frame;
};

std::vector<NamedFrame> realLookingFrames() {
  std::vector<NamedFrame> frames;
  // 333 columns leave a tail after the 32-pixel blocks, 31 leave only a tail.
  for (const cv::Size size : {cv::Size(640, 480), cv::Size(333, 217), cv::Size(31, 5)}) {
    const std::string suffix = " " + std::to_string(size.width) + "x" + std::to_string(size.height);
    frames.push_back({"scene" + suffix, sceneFrame(size, 30)});
    frames.push_back({"noise" + suffix, noiseFrame(size)});
    frames.push_back({"gradients" + suffix, gradientFrame(size)});
    frames.push_back({"extremes" + suffix, extremeFrame(size)});
  }
  return frames;
}

// A model of the layout's shape with fractional probabilities, exact halves
// and empty bins, so that the rounding to 8 bits shows.
cv::Mat randomModel(const HistogramLayout& layout) {
  // A one-dimensional model is a single column of bins, the shape calcHist gives; more dimensions
  // need the matrix created from the list of sizes.
  cv::Mat hist;
  if (layout.histSize.size() == 1)
    hist.create(layout.histSize[0], 1, CV_32F);
  else
    hist.create(static_cast<int>(layout.histSize.size()), layout.histSize.data(), CV_32F);
  cv::RNG rng(3);
  // A freshly created matrix is continuous, so one pointer can walk all bins whatever the number
  // of dimensions.
  auto* bins = hist.ptr<float>();
  for (size_t i = 0; i < hist.total(); ++i) {
    const int kind = rng.uniform(0, 4);
    // About a quarter of the bins are empty and a quarter are exact halves from 0.5 to 254.5.
    // Halves round to the even neighbour in OpenCV, 2.5 to 2 and 3.5 to 4, so a path that rounds
    // halves up differs here.
    bins[i] = kind == 0   ? 0.f
              : kind == 1 ? static_cast<float>(rng.uniform(0, 255)) + 0.5f
                          : rng.uniform(0.f, 255.f);
  }
  return hist;
}

// Each row is sMin, vMin, vMax. The thread test picks rows 0 and 2 by index and other tests use
// row 0, so new rows belong at the end.
const HsvThresholds thresholdSets[] = {
    {0, 10, 256},  // the start values
    {0, 0, 255},   // everything passes
    {40, 30, 200}, // a saturation floor
    {0, 200, 50},  // vMin above vMax
    {255, 0, 256}, // only full saturation
    {256, 10, 256} // nothing passes
};

struct ProjectionCase {
  featureType type;
  SimdPath path;
};

// Lets GoogleTest print a failing case by its type and path names instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const ProjectionCase& row) {
  return os << typeName(row.type) << " " << pathName(row.path);
}

class FastBackProjection : public ::testing::TestWithParam<ProjectionCase> {
protected:
  void SetUp() override {
    if (!pathAvailable(GetParam().path))
      GTEST_SKIP() << unavailable(GetParam().path);
  }
};

// One projection object serves all 12 frames and 6 threshold sets, so anything left over from a
// frame of another size or from earlier thresholds shows up as a mismatch.
void expectTheComposition(const HistogramLayout& layout, SimdPath path) {
  const cv::Mat hist = randomModel(layout);
  MaskedBackProjection projection(path);
  projection.setModel(hist, layout);
  cv::Mat probability;
  for (const NamedFrame& frame : realLookingFrames())
    for (const HsvThresholds& thresholds : thresholdSets) {
      projection.compute(frame.frame, thresholds, probability);
      const cv::Mat expected = referenceBackProjection(frame.frame, hist, layout, thresholds);
      ASSERT_EQ(probability.size(), expected.size());
      ASSERT_EQ(probability.type(), expected.type());
      EXPECT_EQ(mismatches(probability, expected), 0)
          << frame.name << ", sMin " << thresholds.sMin << ", vMin " << thresholds.vMin << ", vMax "
          << thresholds.vMax;
    }
}

TEST_P(FastBackProjection, EqualsTheCompositionOfOpenCvCalls) {
  expectTheComposition(modelLayoutOf(GetParam().type), GetParam().path);
}

// A refused model must leave no trace: after both attempts there is still no model, and compute
// throws rather than projecting with a partly set one.
TEST_P(FastBackProjection, ModelOfTheWrongShapeIsRefused) {
  const HistogramLayout layout = modelLayoutOf(GetParam().type);
  MaskedBackProjection projection(GetParam().path);
  EXPECT_THROW(projection.setModel(cv::Mat(), layout), cv::Exception);
  EXPECT_THROW(projection.setModel(cv::Mat::zeros(7, 1, CV_32F), layout), cv::Exception);
  EXPECT_FALSE(projection.hasModel());
  cv::Mat probability;
  EXPECT_THROW(projection.compute(noiseFrame({8, 8}), thresholdSets[0], probability),
               cv::Exception);
}

TEST_P(FastBackProjection, FramesWithoutPixelsGiveProbabilitiesWithoutPixels) {
  const HistogramLayout layout = modelLayoutOf(GetParam().type);
  // Stripes of one pixel make the splitting itself face a frame with no rows or no columns.
  MaskedBackProjection projection(GetParam().path, 1);
  projection.setModel(randomModel(layout), layout);
  for (const cv::Size size : {cv::Size(0, 0), cv::Size(0, 6), cv::Size(6, 0)}) {
    // The output starts as a 3 by 3 matrix of nines, so a compute that returned early without
    // resizing it would fail the size check.
    cv::Mat probability(3, 3, CV_8U, cv::Scalar(9));
    projection.compute(cv::Mat(size, CV_8UC3), thresholdSets[0], probability);
    EXPECT_EQ(probability.size(), size);
    EXPECT_EQ(probability.type(), CV_8U);
  }
}

// Three-dimensional layouts beside the feature types': the AVX512 path bins
// the first (V third, no texture codes) and the last (a hue range that
// holds the masked hue's byte), and keeps the 256-column cube for the two
// whose bins its 16-bit arithmetic cannot take.
class ThreeDimensionalLayouts : public ::testing::TestWithParam<SimdPath> {
protected:
  void SetUp() override {
    if (!pathAvailable(GetParam()))
      GTEST_SKIP() << unavailable(GetParam());
  }
};

TEST_P(ThreeDimensionalLayouts, EqualTheCompositionOfOpenCvCalls) {
  const std::vector<float> bytes = {0, 256};
  // The layouts have 3840, 40000, 100000 and 512 bins in all. The second and fourth are textured,
  // so their third channel holds LBP codes instead of V.
  const HistogramLayout layouts[] = {
      {{0, 1, 2}, {30, 8, 16}, {{0, 180}, bytes, bytes}, true, false},
      {{0, 1, 2}, {20, 200, 10}, {{0, 180}, bytes, bytes}, true, true},
      {{0, 1, 2}, {100, 50, 20}, {{0, 180}, bytes, bytes}, true, false},
      {{0, 1, 2}, {16, 4, 8}, {bytes, bytes, bytes}, true, true}};
  for (const HistogramLayout& layout : layouts) {
    SCOPED_TRACE(std::to_string(layout.histSize[0]) + " x " + std::to_string(layout.histSize[1]) +
                 " x " + std::to_string(layout.histSize[2]) + " bins");
    expectTheComposition(layout, GetParam());
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, ThreeDimensionalLayouts, ::testing::ValuesIn(allPaths),
                         [](const auto& info) { return pathName(info.param); });

std::vector<ProjectionCase> allCases() {
  std::vector<ProjectionCase> cases;
  for (const featureType type : allTypes)
    for (const SimdPath path : allPaths)
      cases.push_back({type, path});
  return cases;
}

// The two names are joined without a space because GoogleTest accepts only letters, digits and
// underscores in a parameter's name.
INSTANTIATE_TEST_SUITE_P(TypesAndPaths, FastBackProjection, ::testing::ValuesIn(allCases()),
                         [](const auto& info) {
                           return typeName(info.param.type) + pathName(info.param.path);
                         });

// ---- The same result on every number of threads ----

// OpenCV's number of threads when the tests start.
int defaultThreads() {
  // The static keeps the count of the first call, so that call has to come before any test changes
  // the number of threads.
  static const int count = cv::getNumThreads();
  return count;
}

class ThreadedBackProjection : public ::testing::TestWithParam<ProjectionCase> {
protected:
  void SetUp() override {
    // Called for its side effect, and ahead of the skip: TearDown runs for skipped tests too and
    // restores this count.
    defaultThreads();
    if (!pathAvailable(GetParam().path))
      GTEST_SKIP() << unavailable(GetParam().path);
  }
  void TearDown() override { cv::setNumThreads(defaultThreads()); }
};

// The frames split as compute splits them, and split into stripes of as
// little as one row, so that the texture codes of every stripe's first and
// last rows read rows of the neighbouring stripes.
TEST_P(ThreadedBackProjection, EqualsTheCompositionOnOneTwoEightAndTheDefaultThreads) {
  const HistogramLayout layout = modelLayoutOf(GetParam().type);
  const cv::Mat hist = randomModel(layout);
  struct Split {
    std::string name;
    int stripePixels;
    std::vector<NamedFrame> frames;
  };
  // The large frame covers the split used in practice; one-pixel stripes force a split even on the
  // 31x5 frame.
  const Split splits[] = {{"default split",
                           MaskedBackProjection::defaultStripePixels,
                           {{"scene 1920x1080", sceneFrame({1920, 1080}, 30)}}},
                          {"rows split", 1, realLookingFrames()}};
  const HsvThresholds someThresholds[] = {thresholdSets[0], thresholdSets[2]};
  for (const Split& split : splits) {
    MaskedBackProjection projection(GetParam().path, split.stripePixels);
    projection.setModel(hist, layout);
    for (const NamedFrame& frame : split.frames)
      for (const HsvThresholds& thresholds : someThresholds) {
        const cv::Mat expected = referenceBackProjection(frame.frame, hist, layout, thresholds);
        for (const int threads : {1, 2, 8, defaultThreads()}) {
          cv::setNumThreads(threads);
          const std::string where = split.name + ", " + frame.name + ", " +
                                    std::to_string(threads) + " threads, sMin " +
                                    std::to_string(thresholds.sMin);
          // Without this check a frame that stayed in one piece would pass the comparison while
          // proving nothing about stripes.
          if (threads > 1) {
            EXPECT_GT(projection.stripesFor(frame.frame.size()), 1) << where;
          }
          cv::Mat probability;
          projection.compute(frame.frame, thresholds, probability);
          EXPECT_EQ(mismatches(probability, expected), 0) << where;
        }
      }
  }
}

// These counts depend on the default stripe size and need revisiting if it changes. 640x480 has
// four times the pixels of 320x240 but gets 8 stripes, not 16, because the thread count is the
// ceiling.
TEST_P(ThreadedBackProjection, SmallFramesStayOnOneStripeAndOneThreadNeverSplits) {
  const MaskedBackProjection projection(GetParam().path);
  cv::setNumThreads(8);
  EXPECT_EQ(projection.stripesFor({256, 192}), 1);
  EXPECT_EQ(projection.stripesFor({320, 240}), 4);
  EXPECT_EQ(projection.stripesFor({640, 480}), 8);
  EXPECT_GT(projection.stripesFor({1920, 1080}), 1);
  EXPECT_LE(projection.stripesFor({1920, 1080}), 8);
  cv::setNumThreads(1);
  EXPECT_EQ(projection.stripesFor({1920, 1080}), 1);
}

INSTANTIATE_TEST_SUITE_P(TypesAndPaths, ThreadedBackProjection, ::testing::ValuesIn(allCases()),
                         [](const auto& info) {
                           return typeName(info.param.type) + pathName(info.param.path);
                         });

// ---- Tracking steps ----

// The step as the composition computes it: the oracle's back projection,
// the search from the step's start window and the filter's predict and
// correct, set up as the tracker sets its own up.
class ReferenceStep {
public:
  explicit ReferenceStep(cv::Point2f start) {
    // Four state values, position then velocity, and two measured ones. The identity measurement
    // matrix therefore reads the position alone, and the filter starts at rest at the given point.
    filter.init(4, 2, 0, CV_32F);
    filter.transitionMatrix = constantVelocityTransition();
    filter.statePost = (cv::Mat_<float>(4, 1) << start.x, start.y, 0, 0);
    cv::setIdentity(filter.measurementMatrix);
    cv::setIdentity(filter.processNoiseCov, cv::Scalar::all(1e-5));
    cv::setIdentity(filter.measurementNoiseCov, cv::Scalar::all(1e-1));
    cv::setIdentity(filter.errorCovPost, cv::Scalar::all(1));
  }

  TrackStep run(const cv::Mat& backProjection, cv::Rect window) {
    // An empty start window, as a lost target leaves behind, widens the search to the whole image.
    if (window.width < 1 || window.height < 1)
      window = cv::Rect(0, 0, backProjection.cols, backProjection.rows);
    TrackStep step;
    step.box = camShift(backProjection, window,
                        cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 10, 1.0));
    step.window = window;
    // The cast cuts off the fraction instead of rounding: a centre at 99.8 is measured as 99.
    step.measured =
        cv::Point(static_cast<int>(step.box.center.x), static_cast<int>(step.box.center.y));
    // OpenCV's predict also copies the predicted state into statePost, so state() reads the
    // prediction here and the corrected value after correct.
    filter.predict();
    step.predicted = state();
    // The start window had at least one pixel, so an empty one here means the search lost the
    // target. The correction is then left out and the corrected centre equals the predicted one.
    if (!window.empty())
      filter.correct((cv::Mat_<float>(2, 1) << static_cast<float>(step.measured.x),
                      static_cast<float>(step.measured.y)));
    step.corrected = state();
    return step;
  }

private:
  cv::Point state() const {
    return {static_cast<int>(filter.statePost.at<float>(0)),
            static_cast<int>(filter.statePost.at<float>(1))};
  }
  // The state carries over from step to step, so run must be called once per tracked frame and in
  // the same order as the tracker.
  cv::KalmanFilter filter;
};

class FastTrackingSteps : public ::testing::TestWithParam<featureType> {
protected:
  HeadlessDisplay display{false};
};

TEST_P(FastTrackingSteps, WindowsBoxesAndCentresEqualTheComposition) {
  const featureType type = GetParam();
  const HistogramLayout layout = modelLayoutOf(type);
  const cv::Mat background = makeSceneBackground({640, 480});
  cv::Mat frame;
  renderScene(background, DemoScene::objectAt(0), frame);
  const cv::Rect selection = DemoScene::firstSelection();

  // The start thresholds first, then ones the user moved: S from 30, V 220..40.
  for (const bool moved : {false, true}) {
    camShiftKalman tracker(display);
    tracker.camShiftKalman_init("scene", 0, frame, selection, type);
    if (moved) {
      // The moves are scripted for the current wait count, and the waitKey after them plays them
      // before the target model is extracted. Model and back projection thus both use the moved
      // thresholds.
      display.scriptTrackbar(display.waitCount(), "sMin", "", 30);
      display.scriptTrackbar(display.waitCount(), "vMin", "", 220);
      display.scriptTrackbar(display.waitCount(), "vMax", "", 40);
      display.waitKey(1);
    }
    // Must match what the tracker uses in each pass, since the oracle gets its thresholds from
    // here and not from the tracker.
    const HsvThresholds thresholds = moved ? HsvThresholds{30, 220, 40} : HsvThresholds{0, 10, 256};
    tracker.initKalman(1.0 / 30);
    tracker.extractTargetModel();
    const cv::Mat model = tracker.getTargetModel();
    ReferenceStep reference(cv::Point2f(static_cast<float>(selection.x) + selection.width / 2.f,
                                        static_cast<float>(selection.y) + selection.height / 2.f));
    for (int index = 0; index < 8; ++index) {
      // Every third frame a jump far away, so that steps also lose the target.
      renderScene(background, DemoScene::objectAt(index % 3 == 2 ? 900 : 12 * index), frame);
      tracker.setCurrentFrame(frame);
      // Read before track, which moves the window on; the reference has to search from the same
      // start.
      const cv::Rect start = tracker.getCurrentTrackWindow();
      tracker.track();
      const cv::Mat expected = referenceBackProjection(frame, model, layout, thresholds);
      const TrackStep step = tracker.getLastStep();
      const TrackStep wanted = reference.run(expected, start);
      const std::string where =
          "step " + std::to_string(index) + (moved ? ", moved thresholds" : "");
      EXPECT_EQ(mismatches(tracker.getBackProjection(), expected), 0) << where;
      EXPECT_EQ(step.window, wanted.window) << where;
      // Floating-point fields are compared exactly: on identical probabilities and the same start
      // window, the same search has to give the same box to the last bit.
      EXPECT_EQ(step.box.center, wanted.box.center) << where;
      EXPECT_EQ(step.box.size, wanted.box.size) << where;
      EXPECT_EQ(step.box.angle, wanted.box.angle) << where;
      EXPECT_EQ(step.measured, wanted.measured) << where;
      EXPECT_EQ(step.predicted, wanted.predicted) << where;
      EXPECT_EQ(step.corrected, wanted.corrected) << where;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Types, FastTrackingSteps, ::testing::ValuesIn(allTypes),
                         [](const auto& info) { return typeName(info.param); });

} // namespace
