// Trackers hold no process-wide state: several step side by side in threads of
// their own; and a trackbar moved after the view that owns it is gone writes
// nowhere.
// The sanitizer builds run these (ThreadSanitizer, AddressSanitizer).
#include "gui/headlessDisplay.h"
#include "gui/highGuiDisplay.h"
#include "gui/trackView.h"
#include "testSupport.h"
#include "tracker/frameFormat.h"
#include "tracker/stepTracker.h"

#include <gtest/gtest.h>
#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>

#include <thread>
#include <vector>

using namespace objtrack;

namespace {

// The first frame is used twice, to start the tracker and again as the first step, so there are as
// many steps as frames. The list must not be empty, since front() is called on it.
std::vector<TrackStep> follow(StepTracker& tracker, const std::vector<cv::Mat>& frames,
                              const cv::Rect& selection) {
  tracker.start(frames.front(), selection);
  std::vector<TrackStep> steps;
  for (const cv::Mat& frame : frames)
    steps.push_back(tracker.step(frame));
  return steps;
}

// The comparison is exact, without a tolerance, as both runs are expected to do the same
// arithmetic. The ASSERT leaves only this helper, not the test that called it, and keeps the loop
// within both lists.
void expectSameSteps(const std::vector<TrackStep>& a, const std::vector<TrackStep>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].corrected, b[i].corrected) << "step " << i;
    EXPECT_EQ(a[i].window, b[i].window) << "step " << i;
    EXPECT_EQ(a[i].lost, b[i].lost) << "step " << i;
  }
}

TrackerSettings settingsFor(featureType feature) {
  TrackerSettings settings;
  settings.feature = feature;
  return settings;
}

} // namespace

TEST(Trackers, TwoInTwoThreadsStepAsEachDoesAlone) {
  // The selections below fit the objects in the first frame: a 60x36 object centred on (80, 120)
  // has its corner at (50, 102), and a 40x30 one centred on (120, 100) at (100, 85).
  const std::vector<cv::Mat> near = movingObjectFrames(40, {320, 240}, {80, 120}, {60, 36});
  const std::vector<cv::Mat> far = movingObjectFrames(40, {320, 240}, {120, 100}, {40, 30});
  const cv::Rect nearSelection(50, 102, 60, 36);
  const cv::Rect farSelection(100, 85, 40, 30);
  // Makes a new tracker on every call, so the threaded runs share nothing with the earlier ones
  // but the frames, which they only read.
  const auto alone = [&](featureType feature, const std::vector<cv::Mat>& frames,
                         const cv::Rect& selection) {
    const std::unique_ptr<StepTracker> tracker = makeStepTracker(settingsFor(feature));
    return follow(*tracker, frames, selection);
  };
  const std::vector<TrackStep> nearAlone = alone(HUE, near, nearSelection);
  const std::vector<TrackStep> farAlone = alone(LBP_SATURATION_HUE, far, farSelection);

  std::vector<TrackStep> nearThreaded;
  std::vector<TrackStep> farThreaded;
  // Each thread writes a vector of its own, and the vectors are read only after both joins;
  // comparing earlier would itself be a data race.
  std::thread first([&] { nearThreaded = alone(HUE, near, nearSelection); });
  std::thread second([&] { farThreaded = alone(LBP_SATURATION_HUE, far, farSelection); });
  first.join();
  second.join();
  expectSameSteps(nearThreaded, nearAlone);
  expectSameSteps(farThreaded, farAlone);
}

TEST(Trackers, ATrackbarMovedAfterItsViewIsGoneWritesNowhere) {
  // Declared outside the block so that it outlives the view.
  HeadlessDisplay display;
  {
    TrackView view(display, TrackerSettings().thresholds);
    view.open();
    // Checked while the view lives: without a trackbar there would be no binding to outlive it,
    // and the rest would prove nothing.
    ASSERT_TRUE(display.hasTrackbar("vMin", ""));
  }
  // The view's fields are freed: a write through the old binding would be a
  // use after free, which AddressSanitizer reports.
  for (const char* bar : {"vMin", "vMax", "sMin"})
    display.scriptTrackbar(0, bar, "", 77);
  EXPECT_EQ(display.waitKey(1), -1);
  EXPECT_TRUE(display.hasTrackbar("vMin", "")) << "the slider itself stays";
}

// The same in real HighGUI windows: runs under Xvfb (see CMakeLists.txt).
TEST(Trackers, AHighGuiTrackbarMovedAfterItsViewIsGoneWritesNowhere) {
  // Comes before the display is made, so a machine without a screen opens no window.
  if (!hasScreen())
    GTEST_SKIP() << "needs a screen";
  HighGuiDisplay display;
  const std::vector<cv::Mat> frames = movingObjectFrames(2, {320, 240}, {80, 120}, {60, 36});
  {
    const std::unique_ptr<StepTracker> tracker = makeStepTracker(settingsFor(HUE));
    TrackView view(display, TrackerSettings().thresholds);
    tracker->start(frames[0], {50, 102, 60, 36});
    view.open();
    view.show(frames[1], tracker->shownStep(frames[1]), true);
  }
  // Qt calls the slider's callback from inside setTrackbarPos.
  for (const char* bar : {"vMin", "vMax", "sMin"})
    cv::setTrackbarPos(bar, " ", 77);
  // Shows that the sliders were really moved and the loop above was not without effect.
  EXPECT_EQ(cv::getTrackbarPos("vMin", " "), 77);
  cv::destroyAllWindows();
}

TEST(Trackers, RefuseFramesTheyCannotTrackNamingTheirType) {
  const std::unique_ptr<StepTracker> tracker = makeStepTracker(settingsFor(HUE));
  // Size and target are valid, so only the pixel type can be the reason for refusal.
  const cv::Mat deep(120, 160, CV_16UC3, cv::Scalar::all(1000));
  try {
    tracker->start(deep, {10, 10, 20, 20});
    FAIL() << "a 16-bit frame was taken";
  } catch (const cv::Exception& failure) {
    EXPECT_NE(failure.err.find("16-bit 3-channel"), std::string::npos) << failure.err;
  }
  EXPECT_THROW(tracker->start(cv::Mat(), {10, 10, 20, 20}), cv::Exception);
  EXPECT_THROW(tracker->start(cv::Mat(120, 160, CV_8UC2), {10, 10, 20, 20}), cv::Exception);
}

TEST(Trackers, TakeGreyAndBgraFramesAsTheirBgrConversion) {
  const std::vector<cv::Mat> frames = movingObjectFrames(6, {320, 240}, {80, 120}, {60, 36});
  const cv::Rect selection(50, 102, 60, 36);
  std::vector<cv::Mat> bgra;
  std::vector<cv::Mat> greyAsBgr;
  std::vector<cv::Mat> grey;
  for (const cv::Mat& frame : frames) {
    // Each frame gets a Mat of its own to convert into. One reused output would keep its buffer,
    // and all the stored headers would show the last frame.
    bgra.emplace_back();
    cv::cvtColor(frame, bgra.back(), cv::COLOR_BGR2BGRA);
    grey.emplace_back();
    cv::cvtColor(frame, grey.back(), cv::COLOR_BGR2GRAY);
    greyAsBgr.emplace_back();
    cv::cvtColor(grey.back(), greyAsBgr.back(), cv::COLOR_GRAY2BGR);
  }
  const auto follow4 = [&](const std::vector<cv::Mat>& input) {
    const std::unique_ptr<StepTracker> tracker = makeStepTracker(settingsFor(SATURATION_HUE));
    return follow(*tracker, input, selection);
  };
  expectSameSteps(follow4(bgra), follow4(frames));
  // Grey has lost the colours, so it is compared with its own expansion to BGR and not with the
  // colour run.
  expectSameSteps(follow4(grey), follow4(greyAsBgr));
}

TEST(Trackers, RefuseATargetOutsideTheFrame) {
  const std::unique_ptr<StepTracker> tracker = makeStepTracker(settingsFor(HUE));
  const cv::Mat frame(120, 160, CV_8UC3, cv::Scalar::all(90));
  // The frame is 160 wide and 120 high: x = 200 lies wholly outside, the next target has no width,
  // and the last overlaps the frame in 10x10 pixels.
  EXPECT_THROW(tracker->start(frame, {200, 10, 20, 20}), cv::Exception);
  EXPECT_THROW(tracker->start(frame, {10, 10, 0, 20}), cv::Exception);
  EXPECT_NO_THROW(tracker->start(frame, {150, 110, 20, 20})) << "clipped to the frame";
}
