/*
 * Runs the whole tracking loop in-process on frames held in memory, with a scripted display, and
 * checks the exit status, printed text, window pictures and tracking state. One pass reads two
 * frames: the first goes to the selection window choose_windows, the second to the tracker, whose
 * picture lands in the result window. So n frames give n / 2 full passes, and the counts below
 * follow from that. Waits are numbered from 0 and an unpaused pass makes one, so an event scripted
 * at wait 1 acts after the second pass has drawn and shows in the third.
 */
#include "app/trackLoop.h"
#include "config/configFile.h"
#include "memorySource.h"
#include "source/demoScene.h"
#include "testSupport.h"

#include <gtest/gtest.h>
#include <opencv2/highgui.hpp>

#include <vector>

using namespace objtrack;

namespace {

// Frames of an object standing at (400, 300), clear of the top-left corner
// where the tests drag.
std::vector<cv::Mat> sceneFrames(int count) {
  return movingObjectFrames(count, cv::Size(640, 480), cv::Point2f(400.f, 300.f),
                            cv::Size2f(80.f, 50.f));
}

// Centre (400, 300) less half of 80 by 50 gives the corner (360, 275), so the box fits the object
// as sceneFrames places it.
const cv::Rect objectSelection(360, 275, 80, 50);

// The source lives only for this call, while the display belongs to the caller, so its pictures
// and counts can still be read after the run.
runResult run(const RunOptions& options, std::vector<cv::Mat> frames, HeadlessDisplay& display,
              bool opens = true) {
  MemorySource source(std::move(frames), 30.0, opens);
  return runCaptured(options, source, display);
}

RunOptions trackingFromStart() {
  RunOptions options;
  options.hasSelection = true;
  options.selection = objectSelection;
  return options;
}

// All events go to one wait, in the order a mouse sends them. With release false the drag stays in
// progress until the run ends.
void drag(HeadlessDisplay& display, int wait, cv::Point from, cv::Point to, bool release) {
  display.scriptMouse(wait, "choose_windows", cv::EVENT_LBUTTONDOWN, from.x, from.y);
  display.scriptMouse(wait, "choose_windows", cv::EVENT_MOUSEMOVE, to.x, to.y);
  if (release)
    display.scriptMouse(wait, "choose_windows", cv::EVENT_LBUTTONUP, to.x, to.y);
}

} // namespace

TEST(Application, PrintsTheFrameIntervalAndEndsWith255WhenTheCameraRunsDry) {
  HeadlessDisplay display;
  // Four frames give two passes; the third finds no frame, which for the default camera source
  // ends in -1. A rate of 30 gives 1 / 30, printed with six significant digits.
  const runResult result = run(RunOptions(), sceneFrames(4), display);
  EXPECT_EQ(result.status, -1);
  EXPECT_EQ(result.out, "interval:0.0333333\n");
  EXPECT_EQ(display.pictureCount("choose_windows"), 2) << "every other frame is shown";
}

TEST(Application, ACameraThatCannotBeOpenedSaysSoAndOpensNoWindow) {
  HeadlessDisplay display;
  const runResult result = run(RunOptions(), sceneFrames(1), display, false);
  EXPECT_EQ(result.status, -1);
  // The designed line, then which device, in the program's words.
  EXPECT_EQ(result.err, "open camera \nobjtrack: cannot open capture device 0\n");
  EXPECT_FALSE(display.hasWindow("choose_windows"));
}

TEST(Application, TheEndOfAVideoEndsTheRunWithZero) {
  HeadlessDisplay display;
  RunOptions options;
  options.source = RunOptions::VIDEO;
  // With three frames the second pass gets its first frame but not its second; with four the third
  // pass gets none. Either way a video has simply ended.
  EXPECT_EQ(run(options, sceneFrames(3), display).status, 0) << "odd count: the second read fails";
  EXPECT_EQ(run(options, sceneFrames(4), display).status, 0);
}

TEST(Application, AnEmptyFrameEndsTheRunWith255) {
  HeadlessDisplay display;
  std::vector<cv::Mat> frames = sceneFrames(6);
  // Frames 2 and 3 belong to the second pass, so the first pass makes the only tracking step.
  frames[3] = cv::Mat();
  const runResult result = run(trackingFromStart(), frames, display);
  EXPECT_EQ(result.status, -1);
  EXPECT_EQ(display.pictureCount(""), 1) << "no step ran on the empty frame";
}

TEST(Application, QOrEscEndTheRunButUpperCaseQDoesNot) {
  // The extra bit 0x100000 must not hide a key. 'Q' and -1, which OpenCV's waitKey returns for no
  // key, let the camera run dry instead.
  const std::vector<std::pair<int, int>> cases = {
      {'q', 0}, {0x100000 | 'q', 0}, {27, 0}, {0x100000 | 27, 0}, {'Q', -1}, {-1, -1}};
  for (const auto& entry : cases) {
    HeadlessDisplay display;
    display.scriptKey(1, entry.first);
    const runResult result = run(RunOptions(), sceneFrames(8), display);
    EXPECT_EQ(result.status, entry.second) << "key " << entry.first;
    // The key arrives at wait 1, so quitting leaves two waits; otherwise eight frames give four
    // passes and four waits.
    EXPECT_EQ(display.waitCount(), entry.second == 0 ? 2 : 4) << "key " << entry.first;
  }
}

TEST(Application, SpacePausesWithoutReadingFramesUntilSpaceComesAgain) {
  const std::vector<cv::Mat> frames = sceneFrames(12);
  // Paused in the second pass; waits 2 to 5 are paused, wait 6 resumes.
  HeadlessDisplay display;
  display.scriptKey(1, ' ');
  display.scriptKey(6, ' ');
  MemorySource source(frames);
  RunOptions options = trackingFromStart();
  options.source = RunOptions::VIDEO;
  EXPECT_EQ(runCaptured(options, source, display).status, 0);
  EXPECT_EQ(display.waitCount(), 6 + 5) << "six passes and five paused waits";
  EXPECT_EQ(display.pictureCount(""), 6) << "no step while paused";

  // Quitting while paused: nothing was read after the second pass.
  HeadlessDisplay quitting;
  quitting.scriptKey(1, ' ');
  quitting.scriptKey(4, 'q');
  MemorySource held(frames);
  EXPECT_EQ(runCaptured(options, held, quitting).status, 0);
  // Two passes of two frames leave the source at 4; a read during the pause would have moved it
  // on.
  EXPECT_EQ(held.position(), 4);
  // The at call takes the row first, so (300, 400) is x 400, y 300, the object's centre.
  EXPECT_EQ(quitting.lastPicture("choose_windows").at<cv::Vec3b>(300, 400),
            frames[2].at<cv::Vec3b>(300, 400))
      << "the held frame stays in the selection window";
}

TEST(Application, ASelectionDraggedWhilePausedShowsOnTheHeldFrameAndIsTrackedAfterResuming) {
  const std::vector<cv::Mat> frames = sceneFrames(12);
  const cv::Point inside(60, 60);
  // Frame 2 is the first of the second pass, the one on screen during the pause.
  const cv::Vec3b plain = frames[2].at<cv::Vec3b>(inside);

  HeadlessDisplay dragging;
  dragging.scriptKey(1, ' ');
  // No new frame arrives during a pause, so the held one has to be drawn again for the patch to
  // show.
  drag(dragging, 2, cv::Point(20, 20), cv::Point(120, 120), false);
  dragging.scriptKey(3, 'q');
  run(RunOptions(), frames, dragging);
  EXPECT_EQ(dragging.lastPicture("choose_windows").at<cv::Vec3b>(inside),
            cv::Vec3b(255 - plain[0], 255 - plain[1], 255 - plain[2]));

  HeadlessDisplay released;
  released.scriptKey(1, ' ');
  drag(released, 2, objectSelection.tl(), objectSelection.br(), true);
  released.scriptKey(3, ' ');
  run(RunOptions(), frames, released);
  // The sixth and last pass reads frames 10 and 11 and shows frame 10 here; the four steps counted
  // next are passes 3 to 6.
  EXPECT_EQ(released.lastPicture("choose_windows").at<cv::Vec3b>(inside),
            frames[10].at<cv::Vec3b>(inside));
  EXPECT_EQ(released.pictureCount(""), 4) << "tracked from the first pass after resuming";

  HeadlessDisplay quitting;
  quitting.scriptKey(1, ' ');
  drag(quitting, 2, objectSelection.tl(), objectSelection.br(), true);
  // Quitting at wait 3 leaves no pass after the release, so the saved rectangle must come from the
  // events handled while paused.
  quitting.scriptKey(3, 'q');
  RunOptions saving;
  saving.saveConfigPath = freshDir("paused_selection") + "/saved.yml";
  run(saving, frames, quitting);
  std::string videoPath;
  cv::Rect saved;
  readXML(saving.saveConfigPath, videoPath, saved);
  EXPECT_EQ(saved, objectSelection) << "a selection released while paused is saved";
}

TEST(Application, AClickWithoutADragNeverStartsTracking) {
  HeadlessDisplay display;
  display.scriptMouse(0, "choose_windows", cv::EVENT_LBUTTONDOWN, 100, 100);
  display.scriptMouse(0, "choose_windows", cv::EVENT_LBUTTONUP, 100, 100);
  // This drag is 50 wide but has no height, so its area is 0, just like that of the click.
  drag(display, 1, cv::Point(100, 100), cv::Point(150, 100), true);
  run(RunOptions(), sceneFrames(8), display);
  // trackObject and selection are the program's own state and outlive the run, so they show what
  // the run left behind.
  EXPECT_FALSE(trackObject);
  EXPECT_EQ(selection.area(), 0);
  EXPECT_EQ(display.pictureCount(""), 0);
}

TEST(Application, ADragThatLeavesTheFrameIsClippedAndStartsTracking) {
  HeadlessDisplay display;
  // The drag covers 100 by 130 from (600, 400); the 640 by 480 frame leaves 40 by 80 of it.
  // Released at wait 0, it is tracked in the second of two passes.
  drag(display, 0, cv::Point(600, 400), cv::Point(700, 530), true);
  run(RunOptions(), sceneFrames(4), display);
  EXPECT_TRUE(trackObject);
  EXPECT_EQ(selection, cv::Rect(600, 400, 40, 80));
  EXPECT_EQ(display.pictureCount(""), 1);
}

TEST(Application, TheNegativePatchShowsOnlyWhileDraggingAndNeverReachesTheTracker) {
  const std::vector<cv::Mat> frames = sceneFrames(6);
  const cv::Point inside(60, 60);

  HeadlessDisplay dragging;
  drag(dragging, 0, cv::Point(20, 20), cv::Point(120, 120), false);
  run(trackingFromStart(), frames, dragging);
  // The last pass reads frames 4 and 5: the selection window shows 4 with the patch, while the
  // result window must show 5 with this pixel unchanged.
  const cv::Vec3b plain = frames[4].at<cv::Vec3b>(inside);
  EXPECT_EQ(dragging.lastPicture("choose_windows").at<cv::Vec3b>(inside),
            cv::Vec3b(255 - plain[0], 255 - plain[1], 255 - plain[2]));
  EXPECT_EQ(dragging.lastPicture("").at<cv::Vec3b>(inside), frames[5].at<cv::Vec3b>(inside));

  HeadlessDisplay released;
  drag(released, 0, cv::Point(20, 20), cv::Point(120, 120), true);
  run(trackingFromStart(), frames, released);
  EXPECT_EQ(released.lastPicture("choose_windows").at<cv::Vec3b>(inside), plain);
}

TEST(Application, TheTrackerFollowsItsTargetWhileANewDragIsInProgress) {
  HeadlessDisplay display;
  drag(display, 1, cv::Point(20, 20), cv::Point(120, 120), false);
  run(trackingFromStart(), sceneFrames(10), display);
  const cv::Mat result = display.lastPicture("");
  ASSERT_FALSE(result.empty());
  // The red window is drawn around the object, not around the drag.
  int redNearObject = 0;
  // This area surrounds the object's box, x 360 to 440 and y 275 to 325, and lies outside the
  // dragged square, which ends at 120. Pixels are in BGR order, so (0, 0, 255) is red.
  for (int col = 340; col < 480; ++col)
    for (int row = 250; row < 350; ++row)
      redNearObject += result.at<cv::Vec3b>(row, col) == cv::Vec3b(0, 0, 255) ? 1 : 0;
  EXPECT_GT(redNearObject, 50);
}

// Every tracker kind through the same windows: the program draws its steps
// and owns the trackbars its thresholds come from.
class ApplicationWindows : public ::testing::TestWithParam<TrackerKind> {
protected:
  // Tracker and feature are set together, because a feature may not suit both kinds.
  static RunOptions tracking() {
    RunOptions options = trackingFromStart();
    options.tracker = GetParam();
    options.feature = defaultFeature(GetParam());
    return options;
  }
};

TEST_P(ApplicationWindows, ATrackbarMoveDuringAKeyWaitHoldsOnTheNextPass) {
  HeadlessDisplay display;
  // The move comes at wait 0, after the first pass has drawn, so the last of the three passes must
  // already use the new limit.
  display.scriptTrackbar(0, "vMax", "", 0); // brightness band [0, 10]: nothing bright passes
  run(tracking(), sceneFrames(6), display);
  const cv::Mat back = display.lastPicture("back_projection");
  ASSERT_FALSE(back.empty());
  EXPECT_EQ(cv::countNonZero(back), 0);
}

TEST_P(ApplicationWindows, ShowEveryStepWithTheTrackbarsOnTheResultWindow) {
  HeadlessDisplay display;
  run(tracking(), sceneFrames(6), display);
  for (const char* bar : {"vMin", "vMax", "sMin"})
    EXPECT_TRUE(display.hasTrackbar(bar, "")) << bar;
  EXPECT_EQ(display.pictureCount(""), 3);
  EXPECT_EQ(display.pictureCount("back_projection"), 3);
  // The hue model is charted once, when it is built; the robust one is not.
  EXPECT_EQ(display.pictureCount("target_histgram"), GetParam() == TrackerKind::CLASSIC ? 1 : 0);
}

// The lambda's text ends each test name, so GoogleTest needs it to be unique and free of spaces
// and punctuation.
INSTANTIATE_TEST_SUITE_P(Kinds, ApplicationWindows,
                         ::testing::Values(TrackerKind::CLASSIC, TrackerKind::ROBUST),
                         [](const auto& info) {
                           return info.param == TrackerKind::CLASSIC ? "Classic" : "Robust";
                         });

TEST(Application, ASelectionOutsideTheFrameIsRefused) {
  HeadlessDisplay display;
  RunOptions options = trackingFromStart();
  // x starts at 700, past the 640 columns, so clipping would leave nothing, unlike the drag that
  // only partly leaves the frame.
  options.selection = cv::Rect(700, 10, 20, 20);
  const runResult result = run(options, sceneFrames(4), display);
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("lies outside the first frame (640 x 480)"), std::string::npos)
      << result.err;
}
