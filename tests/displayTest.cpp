/*
 * Checks the display that needs no screen and the video source that plays frames from memory.
 * Input for the display is scripted ahead against the number of a waitKey call, counted from 0,
 * and is delivered inside that call, so the number of waits acts as the clock. Handlers and
 * sliders therefore have to be attached before the wait that feeds them. The remaining tests cover
 * who owns what: pictures and frames are copied, while a slider writes through a pointer to the
 * caller's variable until it is released or bound again.
 */
#include "gui/headlessDisplay.h"
#include "memorySource.h"
#include "source/frameSource.h"

#include <gtest/gtest.h>
#include <opencv2/highgui.hpp>

using namespace objtrack;

namespace {

struct MouseLog {
  std::vector<cv::Vec3i> events;
};

// The log arrives through userData, so it must outlive the last wait that may deliver an event.
void logMouse(int event, int x, int y, int /*flags*/, void* userData) {
  static_cast<MouseLog*>(userData)->events.emplace_back(event, x, y);
}

} // namespace

TEST(HeadlessDisplay, KeyWaitWithNothingScriptedReturnsMinusOne) {
  HeadlessDisplay display;
  EXPECT_EQ(display.waitKey(5), -1);
  EXPECT_EQ(display.waitKey(0), -1);
  EXPECT_EQ(display.waitCount(), 2);
}

TEST(HeadlessDisplay, ScriptedInputArrivesDuringItsWaitInOrder) {
  HeadlessDisplay display;
  MouseLog log;
  int threshold = 7;
  display.setMouseCallback("w", logMouse, &log);
  display.createTrackbar("t", "w", &threshold, 255);
  display.scriptMouse(1, "w", cv::EVENT_LBUTTONDOWN, 3, 4);
  display.scriptMouse(1, "w", cv::EVENT_LBUTTONUP, 5, 6);
  // This goes past the slider's maximum of 255 to show that the value is clamped, and it shares
  // wait 2 with the key, so both must arrive in one call.
  display.scriptTrackbar(2, "t", "w", 300);
  display.scriptKey(2, 'q');

  EXPECT_EQ(display.waitKey(5), -1);
  EXPECT_TRUE(log.events.empty());
  EXPECT_EQ(display.waitKey(5), -1);
  ASSERT_EQ(log.events.size(), 2U);
  EXPECT_EQ(log.events[0], cv::Vec3i(cv::EVENT_LBUTTONDOWN, 3, 4));
  EXPECT_EQ(log.events[1], cv::Vec3i(cv::EVENT_LBUTTONUP, 5, 6));
  // The slider is due in wait 2, so after waits 0 and 1 the variable keeps its starting value.
  EXPECT_EQ(threshold, 7);
  EXPECT_EQ(display.waitKey(5), 'q');
  EXPECT_EQ(threshold, 255) << "a slider cannot pass its maximum";
}

TEST(HeadlessDisplay, KeepsACopyOfTheLastPictureOfEachWindow) {
  HeadlessDisplay display;
  cv::Mat picture(2, 3, CV_8UC3, cv::Scalar(1, 2, 3));
  display.imshow("", picture);
  // Overwriting the pixels after imshow would show through in the first window if it had kept a
  // reference to them.
  picture.setTo(cv::Scalar(9, 9, 9));
  display.imshow("other", picture);

  EXPECT_TRUE(display.hasWindow(""));
  EXPECT_EQ(display.pictureCount(""), 1);
  EXPECT_EQ(display.lastPicture("").at<cv::Vec3b>(1, 2), cv::Vec3b(1, 2, 3));
  EXPECT_TRUE(display.lastPicture("never shown").empty());
}

TEST(HeadlessDisplay, TrackbarAttachedAgainFollowsTheNewBinding) {
  HeadlessDisplay display;
  int first = 0;
  int second = 0;
  display.createTrackbar("t", "", &first, 255);
  display.createTrackbar("t", "", &second, 255);
  display.scriptTrackbar(0, "t", "", 40);
  display.waitKey(5);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 40);
  EXPECT_TRUE(display.hasTrackbar("t", ""));
}

TEST(HeadlessDisplay, AReleasedTrackbarNoLongerWritesIntoItsField) {
  HeadlessDisplay display;
  int bound = 3;
  int other = 4;
  display.createTrackbar("t", "", &bound, 255);
  display.releaseTrackbar("t", "", &other); // bound to another field: kept
  display.scriptTrackbar(0, "t", "", 40);
  display.waitKey(1);
  EXPECT_EQ(bound, 40);
  display.releaseTrackbar("t", "", &bound);
  display.scriptTrackbar(1, "t", "", 50);
  display.waitKey(1);
  // The scripted 50 reaches no variable once the binding is released, though the slider itself
  // stays in its window.
  EXPECT_EQ(bound, 40);
  EXPECT_TRUE(display.hasTrackbar("t", ""));
}

TEST(NullDisplay, DrawsNothingAndAnswersNoKey) {
  Display& none = nullDisplay();
  EXPECT_FALSE(none.showsPictures());
  EXPECT_EQ(none.waitKey(0), -1);
  // Each call hands out the same object, so callers may compare addresses.
  EXPECT_EQ(&none, &nullDisplay());
}

TEST(MemorySource, PlaysItsFramesOnceAsCopies) {
  cv::Mat first(2, 2, CV_8UC3, cv::Scalar::all(10));
  // Both entries share one pixel buffer, so writing into a frame that was not a copy would change
  // the original, and the next frame with it.
  MemorySource source({first, first}, 25.0);
  EXPECT_FALSE(source.isOpened());
  ASSERT_TRUE(source.open());
  EXPECT_DOUBLE_EQ(source.fps(), 25.0);

  cv::Mat frame;
  ASSERT_TRUE(source.read(frame));
  frame.setTo(cv::Scalar::all(0));
  EXPECT_EQ(first.at<cv::Vec3b>(0, 0), cv::Vec3b(10, 10, 10));
  EXPECT_DOUBLE_EQ(source.position(), 1.0);
  EXPECT_TRUE(source.read(frame));
  EXPECT_FALSE(source.read(frame));
  // Reading past the end also empties the caller's frame, so the last picture can't be mistaken
  // for a new one.
  EXPECT_TRUE(frame.empty());
}

TEST(MemorySource, CanRefuseToOpen) {
  MemorySource source({}, 30.0, false);
  EXPECT_FALSE(source.open());
  EXPECT_FALSE(source.isOpened());
}
