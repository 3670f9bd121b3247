// The one way from pixels to a model's cells (tracker/targetModel's counts
// through colour/'s binOffsetsOf), which the classic model, the robust
// tracker and the back projection share, against OpenCV's composition of the
// designed model: the frame converted whole, the texture code of every pixel
// of the frame, cv::calcHist under the validity mask.
#include "texture/LBP.h"
#include "tracker/featureTypes.h"
#include "tracker/targetModel.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <array>
#include <string>
#include <vector>

using namespace objtrack;

namespace {

cv::Mat compositionCounts(const cv::Mat& bgr, const cv::Rect& region, const HistogramLayout& layout,
                          const HsvThresholds& t) {
  cv::Mat hsv;
  cv::cvtColor(bgr, hsv, cv::COLOR_BGR2HSV);
  cv::Mat mask;
  cv::inRange(hsv, cv::Scalar(0, t.sMin, std::min(t.vMin, t.vMax)),
              cv::Scalar(180, 256, std::max(t.vMin, t.vMax)), mask);
  if (layout.textured) {
    std::vector<cv::Mat> planes;
    cv::split(hsv, planes);
    getLBPRI(planes[2]);
    cv::merge(planes, hsv);
  }
  const cv::Mat roi = hsv(region);
  std::vector<const float*> ranges = layout.ranges();
  cv::Mat hist;
  cv::calcHist(&roi, 1, layout.channels.data(), mask(region), hist,
               static_cast<int>(layout.histSize.size()), layout.histSize.data(), ranges.data(),
               layout.uniform);
  return hist;
}

// Noise with runs of equal values, so that codes of every kind turn up, and a
// grey patch for the values outside the band.
cv::Mat noisyFrame() {
  cv::Mat bgr(48, 70, CV_8UC3);
  cv::RNG(31).fill(bgr, cv::RNG::UNIFORM, 0, 256);
  cv::Mat coarse(12, 14, CV_8UC3);
  cv::RNG(32).fill(coarse, cv::RNG::UNIFORM, 0, 256);
  cv::Mat blocks;
  cv::resize(coarse, blocks, bgr.size(), 0, 0, cv::INTER_NEAREST);
  blocks(cv::Rect(0, 0, 35, 48)).copyTo(bgr(cv::Rect(0, 0, 35, 48)));
  bgr(cv::Rect(40, 30, 12, 10)).setTo(cv::Scalar(4, 4, 4));
  return bgr;
}

} // namespace

TEST(FeatureCounts, EqualCalcHistOfTheWholeFrameCompositionAtEveryBorderAndBand) {
  const cv::Mat bgr = noisyFrame();
  const std::vector<std::pair<const char*, cv::Rect>> regions = {
      {"whole frame", {0, 0, 70, 48}},         {"top left corner", {0, 0, 9, 7}},
      {"bottom right corner", {61, 41, 9, 7}}, {"left edge", {0, 10, 5, 20}},
      {"right edge", {64, 10, 6, 20}},         {"top edge", {20, 0, 30, 3}},
      {"bottom edge", {20, 45, 30, 3}},        {"inside", {13, 9, 41, 27}},
      {"one pixel", {33, 20, 1, 1}},           {"one row at the top", {0, 0, 70, 1}},
      {"one column inside", {50, 1, 1, 46}}};
  const std::vector<HsvThresholds> bands = {
      {0, 10, 256}, {60, 200, 40}, {0, 0, 256}, {256, 0, 256}};
  for (const FeatureCandidate& feature : featureCandidates())
    for (const auto& [name, region] : regions)
      for (const HsvThresholds& band : bands) {
        SCOPED_TRACE(feature.name + ", " + name + ", sMin " + std::to_string(band.sMin) + " vMin " +
                     std::to_string(band.vMin) + " vMax " + std::to_string(band.vMax));
        const cv::Mat expected = compositionCounts(bgr, region, feature.layout, band);
        const cv::Mat counted = countFeatures(bgr, region, feature.layout, band);
        ASSERT_EQ(counted.total(), expected.total());
        EXPECT_EQ(cv::norm(counted.reshape(1, 1), expected.reshape(1, 1), cv::NORM_INF), 0);
      }
}
