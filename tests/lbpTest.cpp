/*
 * Checks the in-place LBP operators and their bit helpers against slow reference code written out
 * here. A test makes a grey image and keeps a copy, because the operators overwrite their
 * argument. It then compares the result with known codes or with referenceCode run on the copy,
 * followed by leastRotation for the invariant operator. Both operators code interior pixels alone,
 * but getLBP leaves the border grey while getLBPRI sets it to 0. The tests share only constants
 * and seeded images, so their order does not matter.
 */
#include "texture/LBP.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

using namespace objtrack;

namespace {

// The rotation-invariant codes: the least rotations of all byte values.
const std::set<int> kInvariantCodes = {0,  1,  3,  5,  7,  9,  11, 13, 15,  17,  19,  21,
                                       23, 25, 27, 29, 31, 37, 39, 43, 45,  47,  51,  53,
                                       55, 59, 61, 63, 85, 87, 91, 95, 111, 119, 127, 255};

// Least circular rotation of a byte, straight from its definition.
int leastRotation(int code) {
  int least = code;
  // Bits pushed out at the top come back through the right shift, and the mask drops what int kept
  // above bit 7: 131 at r = 1 gives 262 | 1 = 263, masked to 7.
  for (int r = 1; r < 8; ++r)
    least = std::min(least, ((code << r) | (code >> (8 - r))) & 0xFF);
  return least;
}

// Neighbour offsets (row, column) in bit order: counter-clockwise from the right.
const cv::Point kNeighbour[8] = {{1, 0},  {1, -1}, {0, -1}, {-1, -1},
                                 {-1, 0}, {-1, 1}, {0, 1},  {1, 1}};

// The code of an interior pixel of grey, computed pixel by pixel.
int referenceCode(const cv::Mat& grey, int i, int j) {
  int code = 0;
  // An offset's x goes with the column j and its y with the row i, so entry 0 is the pixel to the
  // right. The pixel must lie off the border, as neighbours on all sides are read.
  for (int k = 0; k < 8; ++k)
    if (grey.at<uchar>(i + kNeighbour[k].y, j + kNeighbour[k].x) > grey.at<uchar>(i, j))
      code |= 1 << k;
  return code;
}

cv::Mat randomGrey(int rows, int cols, uint64 seed) {
  cv::Mat grey(rows, cols, CV_8U);
  cv::RNG rng(seed);
  // The upper bound is exclusive, so the greys end up as 0, 60, 120 or 180, all below the 255 that
  // surrounds the view in the parent test.
  rng.fill(grey, cv::RNG::UNIFORM, 0, 4); // few levels: many equal neighbours
  grey *= 60;
  return grey;
}

bool sameMat(const cv::Mat& a, const cv::Mat& b) {
  // Size and type go first because cv::norm throws on images that differ in either.
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

void expectBorder(const cv::Mat& codes, const cv::Mat& grey, bool cleared) {
  for (int i = 0; i < codes.rows; ++i)
    for (int j = 0; j < codes.cols; ++j) {
      if (i == 0 || j == 0 || i == codes.rows - 1 || j == codes.cols - 1) {
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(codes.at<uchar>(i, j), cleared ? 0 : grey.at<uchar>(i, j))
            << "border pixel (" << i << ", " << j << ")";
      }
    }
}

} // namespace

TEST(GetLBP, EachNeighbourSetsItsOwnBitCounterClockwiseFromTheRight) {
  for (int k = 0; k < 8; ++k) {
    cv::Mat img(3, 3, CV_8U, cv::Scalar(100));
    img.at<uchar>(1 + kNeighbour[k].y, 1 + kNeighbour[k].x) = 101;
    cv::Mat invariant = img.clone();
    getLBP(img);
    getLBPRI(invariant);
    EXPECT_EQ(img.at<uchar>(1, 1), 1 << k) << "neighbour " << k;
    // Any single bit can be rotated down to bit 0, so all eight neighbours share the invariant
    // code 1.
    EXPECT_EQ(invariant.at<uchar>(1, 1), 1) << "neighbour " << k;
  }
}

TEST(GetLBP, OnlyStrictlyBrighterNeighboursSetBits) {
  struct Case {
    uchar neighbours;
    int code;
  } const cases[] = {{100, 0}, {99, 0}, {0, 0}, {101, 255}, {255, 255}};
  for (const Case& c : cases) {
    cv::Mat img(3, 3, CV_8U, cv::Scalar(c.neighbours));
    img.at<uchar>(1, 1) = 100;
    cv::Mat invariant = img.clone();
    getLBP(img);
    getLBPRI(invariant);
    EXPECT_EQ(img.at<uchar>(1, 1), c.code) << "neighbours " << int(c.neighbours);
    EXPECT_EQ(invariant.at<uchar>(1, 1), c.code) << "neighbours " << int(c.neighbours);
  }
}

TEST(GetLBP, LeftNeighbourAloneGivesSixteenPlainAndOneInvariant) {
  cv::Mat img(3, 4, CV_8U, cv::Scalar(50));
  img.at<uchar>(1, 0) = 60;
  cv::Mat invariant = img.clone();
  getLBP(img);
  getLBPRI(invariant);
  // The left neighbour is entry 4 of the table, hence 1 << 4 = 16.
  EXPECT_EQ(img.at<uchar>(1, 1), 16);
  EXPECT_EQ(invariant.at<uchar>(1, 1), 1);
}

TEST(GetLBP, CodesComeFromTheInputValuesAndTheBorderKeepsItsGrey) {
  const cv::Mat grey = randomGrey(9, 11, 7);
  cv::Mat img = grey.clone();
  getLBP(img);
  // A coded pixel is itself a neighbour of pixels coded later, so an operator that read back its
  // own output would differ from the reference on the untouched copy.
  for (int i = 1; i < grey.rows - 1; ++i)
    for (int j = 1; j < grey.cols - 1; ++j)
      ASSERT_EQ(img.at<uchar>(i, j), referenceCode(grey, i, j)) << i << ", " << j;
  expectBorder(img, grey, false);
}

TEST(GetLBPRI, WritesTheLeastRotationOfEachCodeAndClearsTheBorder) {
  const cv::Mat grey = randomGrey(9, 11, 8);
  cv::Mat img = grey.clone();
  getLBPRI(img);
  for (int i = 1; i < grey.rows - 1; ++i)
    for (int j = 1; j < grey.cols - 1; ++j)
      ASSERT_EQ(img.at<uchar>(i, j), leastRotation(referenceCode(grey, i, j))) << i << ", " << j;
  expectBorder(img, grey, true);
  for (int i = 0; i < img.rows; ++i)
    for (int j = 0; j < img.cols; ++j)
      EXPECT_EQ(kInvariantCodes.count(img.at<uchar>(i, j)), 1U);
}

TEST(LBPOperators, UniformGreyGivesZeroInsideAndKeepsOrClearsTheBorder) {
  const cv::Mat grey(6, 7, CV_8U, cv::Scalar(128));
  cv::Mat plain = grey.clone();
  cv::Mat invariant = grey.clone();
  getLBP(plain);
  getLBPRI(invariant);
  EXPECT_EQ(cv::countNonZero(plain(cv::Rect(1, 1, 5, 4))), 0);
  expectBorder(plain, grey, false);
  EXPECT_EQ(cv::countNonZero(invariant), 0);
}

TEST(LBPOperators, ImagesWithoutInteriorAreKeptPlainAndClearedInvariant) {
  const cv::Size sizes[] = {{1, 1}, {5, 2}, {2, 5}, {7, 1}, {1, 7}, {2, 2}};
  for (const cv::Size& size : sizes) {
    // Adding 1 leaves no pixel at 0, so a zero afterwards can only come from clearing.
    const cv::Mat grey = randomGrey(size.height, size.width, 9) + 1;
    cv::Mat plain = grey.clone();
    cv::Mat invariant = grey.clone();
    getLBP(plain);
    getLBPRI(invariant);
    EXPECT_TRUE(sameMat(plain, grey)) << size;
    EXPECT_EQ(cv::countNonZero(invariant), 0) << size;
  }
}

// A view's neighbours outside its area are all brighter than anything inside,
// so any read beyond the view would set bits, and any write beyond it shows.
TEST(LBPOperators, ViewsAreCodedAsIfAloneAndTheirParentIsUntouched) {
  // Columns 3 to 8 and rows 2 to 6 of a 13 x 10 parent, which leaves 255s on every side.
  const cv::Rect area(3, 2, 6, 5);
  for (const bool invariantCodes : {false, true}) {
    cv::Mat parent(10, 13, CV_8U, cv::Scalar(255));
    const cv::Mat inside = randomGrey(area.height, area.width, 10);
    inside.copyTo(parent(area));
    const cv::Mat before = parent.clone();

    cv::Mat alone = inside.clone();
    cv::Mat view = parent(area);
    ASSERT_FALSE(view.isContinuous());
    if (invariantCodes) {
      getLBPRI(alone);
      getLBPRI(view);
    } else {
      getLBP(alone);
      getLBP(view);
    }
    EXPECT_TRUE(sameMat(parent(area), alone)) << "invariant " << invariantCodes;
    cv::Mat outside = parent != before;
    // Inside the area the codes are expected to differ from the grey, so only changes around it
    // are counted.
    outside(area).setTo(0);
    EXPECT_EQ(cv::countNonZero(outside), 0) << "invariant " << invariantCodes;
  }
}

TEST(LBPOperators, RejectWrongImagesWithNamedAssertionsAndLeaveThemUnchanged) {
  struct Case {
    const char* what;
    cv::Mat img;
    // Compared with the text of the failed condition, so rewording an assertion in the operators
    // breaks this test. The 16-bit colour image fails on both depth and channels, which fixes the
    // depth check as the first of the two.
    std::string failedCondition;
  } const cases[] = {
      {"colour", cv::Mat(4, 4, CV_8UC3, cv::Scalar(1, 2, 3)), "1 == img.channels()"},
      {"empty", cv::Mat(), "img.data != NULL"},
      {"16-bit", cv::Mat(4, 4, CV_16U, cv::Scalar(300)), "img.depth() == CV_8U"},
      {"16-bit colour", cv::Mat(4, 4, CV_16UC3, cv::Scalar(300)), "img.depth() == CV_8U"},
  };
  using Operator = void (*)(cv::Mat&);
  const std::pair<Operator, std::string> operators[] = {{getLBP, "getLBP"}, {getLBPRI, "getLBPRI"}};
  for (const auto& op : operators)
    for (const Case& c : cases) {
      // A plain cv::Mat copy would share its pixels with the case, and the comparison below could
      // then never see a change.
      cv::Mat img = c.img.clone();
      try {
        op.first(img);
        ADD_FAILURE() << op.second << " accepted " << c.what;
      } catch (const cv::Exception& e) {
        EXPECT_EQ(e.code, cv::Error::StsAssert) << op.second << ", " << c.what;
        EXPECT_EQ(e.err, c.failedCondition) << op.second << ", " << c.what;
        EXPECT_EQ(e.func, op.second) << c.what;
        EXPECT_NE(e.file.find("LBP"), std::string::npos) << e.file;
      }
      if (!c.img.empty()) {
        EXPECT_TRUE(sameMat(img, c.img)) << op.second << " changed " << c.what;
      }
    }
}

TEST(MinRotation, GivesTheLeastRotationAndRestoresItsArgument) {
  struct Case {
    int code, least;
  } const examples[] = {{28, 7}, {131, 7}, {170, 85}, {255, 255}, {0, 0}, {128, 1}};
  for (const Case& c : examples) {
    auto val = static_cast<uchar>(c.code);
    EXPECT_EQ(minRotation(val), c.least) << c.code;
  }
  std::set<int> found;
  for (int code = 0; code < 256; ++code) {
    auto val = static_cast<uchar>(code);
    const int least = minRotation(val);
    EXPECT_EQ(val, code) << "argument not restored";
    EXPECT_EQ(least, leastRotation(code)) << code;
    found.insert(least);
  }
  // Equality works both ways: no byte gives a code outside the table, and every entry is reached.
  EXPECT_EQ(found, kInvariantCodes);
}

TEST(Move, RotatesBitsCircularlyWithinTheWidthOfItsType) {
  // Positive counts turn left and negative ones right: 28 << 5 leaves 128 in the low byte, and 28
  // >> 3 brings back 3, together 131.
  EXPECT_EQ(move<uchar>(28, 5), 131);
  EXPECT_EQ(move<uchar>(131, -5), 28);
  EXPECT_EQ(move<uchar>(0x81, 1), 0x03);
  EXPECT_EQ(move<uchar>(0x81, -1), 0xC0);
  for (int v = 0; v < 256; ++v) {
    const auto val = static_cast<uchar>(v);
    ASSERT_EQ(move(val, 0), val);
    ASSERT_EQ(move(val, 8), val);
    ASSERT_EQ(move(val, -8), val);
    ASSERT_EQ(move(move(val, 3), -3), val);
  }
  EXPECT_EQ(move<std::uint16_t>(0x8001, 1), 0x0003);
  EXPECT_EQ(move<std::uint32_t>(1, -1), 0x80000000U);
  // Shifting a 32-bit value by 32 is undefined in C++, so a full turn needs care in this type,
  // where a byte promoted to int would not show it.
  EXPECT_EQ(move<std::uint32_t>(0x12345678, 32), 0x12345678U);
  // The byte 0x80 must come round to bit 0 alone; an arithmetic right shift by 7 would fill it
  // with ones and give -1.
  EXPECT_EQ(move<std::int8_t>(-128, 1), 1) << "no sign bits come in";
  EXPECT_EQ(move<std::int8_t>(1, -1), -128);
}
