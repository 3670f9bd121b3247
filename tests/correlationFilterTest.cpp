// The robust tracker's parts on their own: the gradient histograms, the
// translation and scale filters, and the check of its parameters.
#include "tracker/correlationFilter.h"
#include "tracker/complexProducts.h"
#include "tracker/hogFeatures.h"
#include "tracker/robustParams.h"
#include "tracker/scaleFilter.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <functional>
#include <string>
#include <vector>

using namespace objtrack;

namespace {

// A fixed seed gives the same picture on each run, so the thresholds in the tests hold steadily.
// The blur ties neighbouring pixels together, which leaves gradients wider than a single pixel.
cv::Mat noisePatch(cv::Size size, int seed) {
  cv::Mat patch(size, CV_8UC1);
  cv::RNG rng(seed);
  rng.fill(patch, cv::RNG::UNIFORM, 0, 256);
  cv::GaussianBlur(patch, patch, cv::Size(5, 5), 1.5);
  return patch;
}

// Cells are 4 pixels a side, so a patch of 96 by 80 pixels gives channels of 24 by 20 cells.
std::vector<cv::Mat> featuresOf(const cv::Mat& patch) {
  std::vector<cv::Mat> channels;
  hogFeatures(patch, 4, channels);
  return channels;
}

// Each channel moved by shift cells, wrapping around.
std::vector<cv::Mat> shifted(const std::vector<cv::Mat>& channels, cv::Point shift) {
  std::vector<cv::Mat> moved;
  for (const cv::Mat& c : channels) {
    cv::Mat m(c.size(), c.type());
    // Adding the size before the modulo keeps the index from going negative, as long as the shift
    // is no larger than the grid: with 20 rows, row 0 moved by -2 lands in (0 - 2 + 20) % 20 = 18.
    for (int y = 0; y < c.rows; ++y)
      for (int x = 0; x < c.cols; ++x)
        m.at<float>((y + shift.y + c.rows) % c.rows, (x + shift.x + c.cols) % c.cols) =
            c.at<float>(y, x);
    moved.push_back(m);
  }
  return moved;
}

} // namespace

TEST(HogFeatures, AnEdgeFillsTheOrientationAcrossItAndAFlatPatchNone) {
  cv::Mat edge(32, 32, CV_8UC1, cv::Scalar(0));
  // The step lies at pixel column 16, the border between cell columns 3 and 4, so cell (4, 4) read
  // below touches the edge and has the flat top and bottom borders well away from it.
  edge.colRange(16, 32).setTo(255);
  const std::vector<cv::Mat> channels = featuresOf(edge);
  ASSERT_EQ(channels.size(), static_cast<size_t>(hogChannels));
  EXPECT_EQ(channels[0].size(), cv::Size(8, 8));
  // The gradient points along x: the contrast-insensitive bin of 0 degrees.
  const int insensitiveAcross = 18;
  // The insensitive bins are channels 18 to 26. The one across the edge has to beat each of the
  // other eight by a margin, not merely tie with them.
  for (int o = 1; o < 9; ++o)
    EXPECT_GT(channels[insensitiveAcross].at<float>(4, 4),
              channels[insensitiveAcross + o].at<float>(4, 4) + 0.05)
        << "bin " << o;
  EXPECT_GT(channels[0].at<float>(4, 4), 0.1); // dark to bright, rightward
  // Nine bins on from channel 0 is the opposite direction, bright to dark. This edge has none of
  // it, so the value is exactly zero.
  EXPECT_FLOAT_EQ(channels[9].at<float>(4, 4), 0);

  // Without gradients only the last channel holds anything: it reads 0.5 here, so it must be left
  // out of the zero check.
  const std::vector<cv::Mat> flat = featuresOf(cv::Mat(32, 32, CV_8UC1, cv::Scalar(255)));
  for (int k = 0; k < hogChannels - 1; ++k)
    EXPECT_EQ(cv::countNonZero(flat[k]), 0) << "channel " << k;
  EXPECT_NEAR(flat[hogChannels - 1].at<float>(0, 0), 0.5, 1e-6);
}

// The filter answers a pattern with a peak at the middle of the grid, displaced by however far the
// pattern has moved since it was learnt. On 24 by 20 cells the middle is (12, 10), so a shift of
// (3, -2) must peak at (15, 8). The shifts wrap around, so no cell's content is lost.
TEST(CorrelationFilter, RespondsAtTheShiftOfWhatItLearnt) {
  const std::vector<cv::Mat> taught = featuresOf(noisePatch(cv::Size(96, 80), 1));
  CorrelationFilter filter;
  filter.reset(taught[0].size(), 1.0, 1e-3);
  EXPECT_FALSE(filter.trained());
  filter.learn(taught, 1);
  ASSERT_TRUE(filter.trained());
  const cv::Point middle(taught[0].cols / 2, taught[0].rows / 2);
  for (const cv::Point shift : {cv::Point(0, 0), cv::Point(3, -2), cv::Point(-4, 1)}) {
    cv::Mat response;
    filter.respond(shifted(taught, shift), response);
    cv::Point peak;
    cv::minMaxLoc(response, nullptr, nullptr, nullptr, &peak);
    EXPECT_EQ(peak, middle + shift);
  }
  // Something else gives a far weaker, flatter response.
  cv::Mat same;
  cv::Mat other;
  filter.respond(taught, same);
  filter.respond(featuresOf(noisePatch(cv::Size(96, 80), 2)), other);
  double samePeak = 0;
  double otherPeak = 0;
  cv::minMaxLoc(same, nullptr, &samePeak);
  cv::minMaxLoc(other, nullptr, &otherPeak);
  // Both the peak's height and its energy must tell the learnt pattern from a stranger; the factor
  // of 3 leaves room for chance likeness between two noise patches.
  EXPECT_GT(samePeak, 3 * otherPeak);
  EXPECT_GT(peakEnergy(same), 3 * peakEnergy(other));
}

// Grids too narrow for a window, down to one cell, still learn and answer:
// what was taught gives the learnt peak at the middle.
TEST(CorrelationFilter, ANarrowGridLearnsUnwindowed) {
  for (const cv::Size grid : {cv::Size(1, 1), cv::Size(1, 5), cv::Size(2, 3)}) {
    std::vector<cv::Mat> taught(3);
    cv::RNG rng(7);
    for (cv::Mat& channel : taught) {
      channel.create(grid, CV_32F);
      // Values from 0.5 to 1 keep the channels away from zero, so even a single cell has something
      // to learn from.
      rng.fill(channel, cv::RNG::UNIFORM, 0.5, 1);
    }
    CorrelationFilter filter;
    filter.reset(grid, 1.0, 1e-3);
    filter.learn(taught, 1);
    cv::Mat response;
    filter.respond(taught, response);
    ASSERT_EQ(response.size(), grid);
    double peak = 0;
    cv::minMaxLoc(response, nullptr, &peak);
    // The middle's value is compared with the maximum, rather than the maximum's position with the
    // middle, so cells that tie within rounding do no harm. For the grid 1 wide and 5 high, the
    // middle is row 2, column 0.
    EXPECT_NEAR(response.at<float>(grid.height / 2, grid.width / 2), peak, 1e-5) << grid;
    EXPECT_GT(peak, 0.9) << grid;
  }
}

// Columns 2 and 3 tie, so the true top lies halfway. A parabola through 0.2, 1, 1 at columns 1 to
// 3 peaks at 2 + 0.8 / 1.6 = 2.5, and one through 1, 1, 0 at columns 2 to 4 does too, so it
// doesn't matter which of the tied cells is taken as the peak. The rows are symmetric about 2.
TEST(CorrelationFilter, SubCellPeakLiesBetweenTwoEqualNeighbours) {
  cv::Mat map = cv::Mat::zeros(5, 5, CV_32F);
  map.at<float>(2, 2) = 1;
  map.at<float>(2, 3) = 1;
  map.at<float>(2, 1) = 0.2F;
  map.at<float>(1, 2) = 0.5F;
  map.at<float>(3, 2) = 0.5F;
  const cv::Point2f peak = subCellPeak(map);
  EXPECT_NEAR(peak.x, 2.5, 0.01);
  EXPECT_NEAR(peak.y, 2, 1e-6);
}

// The filters sum these products in loops of their own; they must stay the
// products OpenCV forms, bit for bit, or the steps change.
TEST(ComplexProducts, EqualMulSpectrumsBitForBit) {
  cv::Mat a(64, 17, CV_32FC2);
  cv::Mat b(64, 17, CV_32FC2);
  cv::RNG rng(11);
  rng.fill(a, cv::RNG::NORMAL, 0, 100);
  rng.fill(b, cv::RNG::NORMAL, 0, 100);
  cv::Mat plain;
  cv::Mat conjugated;
  cv::mulSpectrums(a, b, plain, cv::DFT_ROWS, false);
  cv::mulSpectrums(a, b, conjugated, cv::DFT_ROWS, true);
  cv::Mat power;
  // A number times its own conjugate is real, so only the first component of this product is
  // compared with complexPower.
  cv::mulSpectrums(a, a, power, cv::DFT_ROWS, true);
  // Mismatches are counted and checked once, since a check per element could print thousands of
  // failures. The comparisons are exact on purpose, without a tolerance.
  int differing = 0;
  for (int y = 0; y < a.rows; ++y)
    for (int x = 0; x < a.cols; ++x) {
      const cv::Vec2f p = a.at<cv::Vec2f>(y, x);
      const cv::Vec2f q = b.at<cv::Vec2f>(y, x);
      differing += complexProduct(p, q) != plain.at<cv::Vec2f>(y, x);
      differing += conjugateProduct(p, q) != conjugated.at<cv::Vec2f>(y, x);
      differing += complexPower(p) != power.at<cv::Vec2f>(y, x)[0];
    }
  EXPECT_EQ(differing, 0);
}

TEST(ScaleFilter, FindsTheSizeChangeOfItsSamples) {
  ScaleFilter filter;
  filter.reset(17, 1.03, 1.0, 1e-3);
  const std::vector<double>& factors = filter.factors();
  ASSERT_EQ(factors.size(), 17U);
  // Index 8 is the middle of 17, the factor that means no change of size.
  EXPECT_DOUBLE_EQ(factors[8], 1);
  // Row i holds what a patch of factor i times the size shows of a texture
  // grown by size: its middle of 48 * factor / size pixels, resampled.
  const cv::Mat texture = noisePatch(cv::Size(128, 128), 3);
  const auto samplesAt = [&](double size) {
    cv::Mat samples(17, 16 * 16, CV_32F);
    for (int i = 0; i < 17; ++i) {
      // At size 1 the factor 1 cuts 48 pixels; at size 1.03 cubed it cuts 48 / 1.0927, rounded to
      // 44, because a grown object shows less of its texture in the same window.
      const double side = 48 * factors[i] / size;
      cv::Mat patch;
      cv::getRectSubPix(texture, cv::Size(cvRound(side), cvRound(side)), cv::Point2f(64, 64),
                        patch);
      cv::resize(patch, patch, cv::Size(16, 16), 0, 0, cv::INTER_AREA);
      patch.convertTo(patch, CV_32F, 1.0 / 255);
      // The 16 by 16 patch becomes one row of 256 floats, which must match the type and length of
      // the row it is copied into.
      patch.reshape(1, 1).copyTo(samples.row(i));
    }
    return samples;
  };
  filter.learn(samplesAt(1), 1);
  EXPECT_NEAR(filter.bestFactor(samplesAt(1)), 1, 0.01);
  // Three steps make 1.0927 and two make 1.0609, which is 0.032 away, so an answer a whole step
  // too small fails.
  EXPECT_NEAR(filter.bestFactor(samplesAt(1.03 * 1.03 * 1.03)), 1.03 * 1.03 * 1.03, 0.03);
  EXPECT_NEAR(filter.bestFactor(samplesAt(1 / (1.03 * 1.03))), 1 / (1.03 * 1.03), 0.03);
}

// One refused setting: spoil puts the parameters out of range, and name is what the error message
// must contain. The name also becomes the test's suffix, so it may hold only letters, digits and
// underscores.
struct BadParam {
  const char* name;
  std::function<void(RobustParams&)> spoil;
};

class RobustParamsRefuse : public ::testing::TestWithParam<BadParam> {};

TEST_P(RobustParamsRefuse, AValueOutOfRangeNamingIt) {
  RobustParams params;
  // The defaults must pass first; otherwise the exception below could come from something other
  // than the spoilt field.
  EXPECT_NO_THROW(params.check());
  GetParam().spoil(params);
  try {
    params.check();
    FAIL() << "accepted";
  } catch (const cv::Exception& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().name), std::string::npos) << e.what();
  }
}

// Two cases set a pair of limits equal, which shows that the least value must lie strictly below
// the full one. The similarity case changes fullSimilarity, yet the message has to name
// leastSimilarity.
INSTANTIATE_TEST_SUITE_P(
    Cases, RobustParamsRefuse,
    ::testing::Values(
        BadParam{"templateArea", [](RobustParams& p) { p.templateArea = 10; }},
        BadParam{"cellSize", [](RobustParams& p) { p.cellSize = 0; }},
        BadParam{"scales", [](RobustParams& p) { p.scales = 16; }},
        BadParam{"scaleStep", [](RobustParams& p) { p.scaleStep = 1; }},
        BadParam{"filterRate", [](RobustParams& p) { p.filterRate = 1.5; }},
        BadParam{"lostBelow", [](RobustParams& p) { p.lostBelow = -0.1; }},
        BadParam{"leastSimilarity", [](RobustParams& p) { p.fullSimilarity = p.leastSimilarity; }},
        BadParam{"leastDensity", [](RobustParams& p) { p.leastDensity = p.fullDensity; }},
        BadParam{"candidates", [](RobustParams& p) { p.candidates = 99; }}),
    [](const ::testing::TestParamInfo<BadParam>& info) { return std::string(info.param.name); });
