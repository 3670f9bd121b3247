// The row kernels under the one-pass back projection against their
// definitions: the fused HSV conversion against cvtColor for every colour,
// the hue table look-up, and the rotation-invariant LBP codes, on every
// instruction path the processor has.
#include "colour/hsvRows.h"
#include "simdPaths.h"
#include "texture/LBP.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <string>

using namespace objtrack;

namespace {

// Every 24-bit colour once: blue in the low byte, red in the high one.
cv::Mat allColours() {
  cv::Mat colours(4096, 4096, CV_8UC3);
  for (int i = 0; i < (1 << 24); ++i) {
    uchar* pixel = colours.data + 3 * static_cast<size_t>(i);
    pixel[0] = static_cast<uchar>(i & 255);
    pixel[1] = static_cast<uchar>((i >> 8) & 255);
    pixel[2] = static_cast<uchar>(i >> 16);
  }
  return colours;
}

int mismatches(const cv::Mat& a, const cv::Mat& b) { return cv::countNonZero(a != b); }

class FusedConversion : public ::testing::TestWithParam<SimdPath> {
protected:
  void SetUp() override {
    if (!pathAvailable(GetParam()))
      GTEST_SKIP() << unavailable(GetParam());
  }
  static void SetUpTestSuite() {
    colours = new cv::Mat(allColours());
    hsv = new cv::Mat;
    cv::cvtColor(*colours, *hsv, cv::COLOR_BGR2HSV);
  }
  static void TearDownTestSuite() {
    delete colours;
    delete hsv;
  }
  static cv::Mat* colours;
  static cv::Mat* hsv;
};
cv::Mat* FusedConversion::colours = nullptr;
cv::Mat* FusedConversion::hsv = nullptr;

TEST_P(FusedConversion, GivesCvtColorsHueSaturationAndValueForEveryColour) {
  cv::Mat planes[3];
  cv::split(*hsv, planes);
  cv::Mat h(hsv->size(), CV_8U);
  cv::Mat s(hsv->size(), CV_8U);
  cv::Mat v(hsv->size(), CV_8U);
  for (int y = 0; y < colours->rows; ++y)
    maskedHsvRow(GetParam(), colours->ptr<uint8_t>(y), colours->cols, {0, 0, 255},
                 h.ptr<uint8_t>(y), s.ptr<uint8_t>(y), v.ptr<uint8_t>(y));
  EXPECT_EQ(mismatches(h, planes[0]), 0);
  EXPECT_EQ(mismatches(s, planes[1]), 0);
  EXPECT_EQ(mismatches(v, planes[2]), 0);
}

// The hue kernel reads a table of hue + 1, so a wrong hue and a masked pixel
// (0) both show.
TEST_P(FusedConversion, HueKernelReadsTheTableAtTheHueOfEveryColourInTheBand) {
  uint8_t table[256];
  for (int i = 0; i < 256; ++i)
    table[i] = static_cast<uint8_t>(std::min(i + 1, 255));
  cv::Mat planes[3];
  cv::split(*hsv, planes);
  const ValidityBand bands[] = {{0, 0, 255}, {1, 0, 255}, {60, 30, 200}, {255, 255, 255}};
  for (const ValidityBand& band : bands) {
    cv::Mat mask;
    cv::inRange(*hsv, cv::Scalar(0, band.sMin, band.vLow), cv::Scalar(180, 256, band.vHigh), mask);
    cv::Mat expected = planes[0] + 1;
    expected &= mask;
    cv::Mat probability(hsv->size(), CV_8U);
    for (int y = 0; y < colours->rows; ++y)
      hueProbabilityRow(GetParam(), colours->ptr<uint8_t>(y), colours->cols, table, band,
                        probability.ptr<uint8_t>(y));
    EXPECT_EQ(mismatches(probability, expected), 0)
        << "band S >= " << band.sMin << ", V " << band.vLow << ".." << band.vHigh;

    cv::Mat hue(hsv->size(), CV_8U);
    for (int y = 0; y < colours->rows; ++y)
      maskedHsvRow(GetParam(), colours->ptr<uint8_t>(y), colours->cols, band, hue.ptr<uint8_t>(y),
                   nullptr, nullptr);
    cv::Mat expectedHue = planes[0].clone();
    expectedHue.setTo(maskedHue, ~mask);
    EXPECT_EQ(mismatches(hue, expectedHue), 0)
        << "band S >= " << band.sMin << ", V " << band.vLow << ".." << band.vHigh;
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, FusedConversion, ::testing::ValuesIn(allPaths),
                         [](const auto& info) { return pathName(info.param); });

// ---- Rotation-invariant LBP codes, sixteen at a time ----

// The code of an interior pixel from its definition: a bit per strictly
// brighter neighbour, counter-clockwise from the right, then the least of
// the eight rotations.
int definedCode(const cv::Mat& grey, int i, int j) {
  const cv::Point neighbour[8] = {{1, 0},  {1, -1}, {0, -1}, {-1, -1},
                                  {-1, 0}, {-1, 1}, {0, 1},  {1, 1}};
  int code = 0;
  for (int k = 0; k < 8; ++k)
    if (grey.at<uchar>(i + neighbour[k].y, j + neighbour[k].x) > grey.at<uchar>(i, j))
      code |= 1 << k;
  int least = code;
  for (int r = 1; r < 8; ++r)
    least = std::min(least, ((code << r) | (code >> (8 - r))) & 0xFF);
  return least;
}

cv::Mat definedCodes(const cv::Mat& grey) {
  cv::Mat codes = cv::Mat::zeros(grey.size(), CV_8U);
  for (int i = 1; i < grey.rows - 1; ++i)
    for (int j = 1; j < grey.cols - 1; ++j)
      codes.at<uchar>(i, j) = static_cast<uchar>(definedCode(grey, i, j));
  return codes;
}

TEST(RotationInvariantCodes, WideRowsEqualTheDefinitionInPlaceAndIntoABuffer) {
  cv::RNG rng(9);
  // Widths around the 16-pixel blocks, few grey levels so that ties occur.
  for (const int width : {17, 18, 19, 33, 34, 100, 640}) {
    cv::Mat grey(6, width, CV_8U);
    rng.fill(grey, cv::RNG::UNIFORM, 0, 5);
    grey *= 50;
    const cv::Mat expected = definedCodes(grey);
    cv::Mat inPlace = grey.clone();
    getLBPRI(inPlace);
    EXPECT_EQ(mismatches(inPlace, expected), 0) << "in place, width " << width;
    cv::Mat codes;
    getLBPRI(grey, codes);
    EXPECT_EQ(mismatches(codes, expected), 0) << "into a buffer, width " << width;
  }
}

TEST(RotationInvariantCodes, BufferOfAViewIsWrittenInsideTheViewAndMustNotBeTheInput) {
  cv::Mat grey(20, 50, CV_8U);
  cv::RNG(4).fill(grey, cv::RNG::UNIFORM, 0, 256);
  cv::Mat parent(30, 60, CV_8U, cv::Scalar(7));
  cv::Mat view = parent(cv::Rect(5, 4, 50, 20));
  getLBPRI(grey, view);
  EXPECT_EQ(view.data, parent.ptr(4) + 5) << "a buffer of the right size is kept";
  EXPECT_EQ(mismatches(view, definedCodes(grey)), 0);
  EXPECT_EQ(cv::countNonZero(parent(cv::Rect(0, 0, 60, 4)) != 7), 0);
  cv::Mat same = grey;
  EXPECT_THROW(getLBPRI(grey, same), cv::Exception);
}

// The pass's row kernel gives the codes before their rotation; the AVX2 one
// ends a row with a block that overlaps the one before, so the widths lie
// around the blocks of 32 (and below the first).
class LbpCodeRow : public ::testing::TestWithParam<SimdPath> {
protected:
  void SetUp() override {
    if (!pathAvailable(GetParam()))
      GTEST_SKIP() << unavailable(GetParam());
  }
};

TEST_P(LbpCodeRow, RotatedCodesEqualTheDefinitionAtWidthsAroundTheBlocks) {
  const std::array<uchar, 256>& invariant = rotationInvariantCodes();
  cv::RNG rng(21);
  for (const int width : {3, 33, 34, 35, 65, 66, 67, 100, 129}) {
    cv::Mat grey(3, width, CV_8U);
    rng.fill(grey, cv::RNG::UNIFORM, 0, 4);
    grey *= 60;
    cv::Mat codes(1, width, CV_8U, cv::Scalar(99));
    lbpCodeRow(GetParam(), grey.ptr<uint8_t>(0), grey.ptr<uint8_t>(1), grey.ptr<uint8_t>(2), width,
               codes.ptr<uint8_t>());
    cv::Mat rotated(1, width, CV_8U);
    for (int j = 0; j < width; ++j)
      rotated.at<uchar>(j) = invariant[codes.at<uchar>(j)];
    EXPECT_EQ(mismatches(rotated, definedCodes(grey).row(1)), 0) << "width " << width;
    EXPECT_EQ(codes.at<uchar>(0), 0) << "width " << width;
    EXPECT_EQ(codes.at<uchar>(width - 1), 0) << "width " << width;
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, LbpCodeRow, ::testing::ValuesIn(allPaths),
                         [](const auto& info) { return pathName(info.param); });

} // namespace
