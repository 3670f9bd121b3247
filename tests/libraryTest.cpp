// libobjtrack.so as its users link it, alone and through its one public
// header: what it exports is enough to create every kind of tracker and
// follow an object, and the records it returns agree with the boxes.
#include "objtrack/tracker.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <string>
#include <vector>

using objtrack::TrackerParams;

namespace {

// A green disc of radius 30 that moves 3 pixels right and 2 down a frame
// over a flat blue background, 320 x 240.
const cv::Size frameSize(320, 240);
constexpr int radius = 30;

cv::Point discCentre(int index) { return {80 + 3 * index, 80 + 2 * index}; }

cv::Mat discFrame(int index) {
  cv::Mat frame(frameSize, CV_8UC3, cv::Scalar(200, 80, 40));
  cv::circle(frame, discCentre(index), radius, cv::Scalar(40, 200, 40), cv::FILLED);
  return frame;
}

// The square inside the disc: the model sees the disc's colour alone.
cv::Rect insideDisc(int index) {
  const int half = radius * 7 / 10;
  return {discCentre(index) - cv::Point(half, half), cv::Size(2 * half, 2 * half)};
}

struct Kind {
  const char* name;
  TrackerParams::Kind kind;
  TrackerParams::Feature feature;
};

void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }

class Library : public ::testing::TestWithParam<Kind> {};

TEST_P(Library, FollowsTheDiscThroughThePublicInterfaceAlone) {
  TrackerParams params;
  params.kind = GetParam().kind;
  params.feature = GetParam().feature;
  const cv::Ptr<cv::Tracker> tracker = objtrack::Tracker::create(params);
  tracker->init(discFrame(0), insideDisc(0));
  const auto& ours = dynamic_cast<const objtrack::Tracker&>(*tracker);
  for (int index = 1; index <= 20; ++index) {
    cv::Rect box;
    ASSERT_TRUE(tracker->update(discFrame(index), box)) << "frame " << index;
    const cv::Point centre = (box.tl() + box.br()) / 2;
    EXPECT_LE(cv::norm(centre - discCentre(index)), 4.0) << "frame " << index;
    EXPECT_EQ(ours.lastStep().window, box) << "frame " << index;
    EXPECT_FALSE(ours.lastStep().lost) << "frame " << index;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Library,
    ::testing::Values(
        Kind{"ClassicHue", TrackerParams::Kind::CLASSIC, TrackerParams::Feature::HUE},
        Kind{"ClassicSaturationHue", TrackerParams::Kind::CLASSIC,
             TrackerParams::Feature::SATURATION_HUE},
        Kind{"ClassicLbpHue", TrackerParams::Kind::CLASSIC, TrackerParams::Feature::LBP_HUE},
        Kind{"RobustAuto", TrackerParams::Kind::ROBUST, TrackerParams::Feature::AUTO}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
