#include "search/camShift.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <string>

namespace {

const CvTermCriteria bothCriteria = cvTermCriteria(CV_TERMCRIT_ITER | CV_TERMCRIT_EPS, 10, 1.0);

cv::Mat blankImage(const cv::Size size) { return cv::Mat(size, CV_8U, cv::Scalar(0)); }

cv::Mat blockImage(const cv::Size size, const cv::Rect block) {
  cv::Mat image = blankImage(size);
  image(block).setTo(255);
  return image;
}

bool sameRect(const CvRect& actual, const cv::Rect& expected) {
  return cv::Rect(actual.x, actual.y, actual.width, actual.height) == expected;
}

// A component whose fields the searches must overwrite or leave alone.
CvConnectedComp markedComp() {
  CvConnectedComp comp{};
  comp.area = -7;
  comp.rect = cvRect(-1, -2, -3, -4);
  return comp;
}

CvBox2D markedBox() {
  CvBox2D box{};
  box.size.width = -1;
  box.angle = -5;
  return box;
}

struct MeanShiftRun {
  int iterations;
  CvConnectedComp comp;
};

MeanShiftRun runMeanShift(const cv::Mat& image, const cv::Rect window,
                          const CvTermCriteria criteria = bothCriteria) {
  const CvMat header = cvMat(image);
  MeanShiftRun run{0, markedComp()};
  run.iterations = cvmeanShift(&header, cvRect(window), criteria, &run.comp);
  return run;
}

struct CamShiftRun {
  int iterations;
  CvConnectedComp comp;
  CvBox2D box;
};

CamShiftRun runCamShift(const cv::Mat& image, const cv::Rect window,
                        const CvTermCriteria criteria = bothCriteria) {
  const CvMat header = cvMat(image);
  CamShiftRun run{0, markedComp(), markedBox()};
  run.iterations = cvcamShift(&header, cvRect(window), criteria, &run.comp, &run.box);
  return run;
}

// ---------------------------------------------------------------- mean shift

TEST(MeanShift, CentresWindowOnPointMassAndReportsMassBeforeLastMove) {
  cv::Mat image = blankImage({40, 30});
  image.at<uchar>(12, 20) = 200;
  // The mass sits at local (4, 4) of the 5 x 5 window: a move by
  // cvRound(1.5) = 2 on each axis, then an offset of -0.5 that rounds to 0.
  const MeanShiftRun run = runMeanShift(image, {16, 8, 5, 5});
  EXPECT_EQ(run.iterations, 1);
  EXPECT_TRUE(sameRect(run.comp.rect, {18, 10, 5, 5}));
  EXPECT_EQ(run.comp.area, 200);
}

struct HalfShiftCase {
  int firstMassColumn; // two equal pixels at this local column and the next
  int expectedMove;
};

void PrintTo(const HalfShiftCase& c, std::ostream* os) {
  *os << "mass from column " << c.firstMassColumn << ", move " << c.expectedMove;
}

class MeanShiftRounding : public testing::TestWithParam<HalfShiftCase> {};

TEST_P(MeanShiftRounding, RoundsShiftHalfToEven) {
  const int windowX = 6;
  const int windowWidth = 8; // centre at local 4.0
  cv::Mat image = blankImage({24, 3});
  image(cv::Rect(windowX + GetParam().firstMassColumn, 1, 2, 1)).setTo(255);
  const CvTermCriteria oneStep = cvTermCriteria(CV_TERMCRIT_ITER, 1, 0);
  const MeanShiftRun run = runMeanShift(image, {windowX, 1, windowWidth, 1}, oneStep);
  EXPECT_TRUE(sameRect(run.comp.rect, {windowX + GetParam().expectedMove, 1, windowWidth, 1}));
  EXPECT_EQ(run.iterations, GetParam().expectedMove == 0 ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(HalfPixelOffsets, MeanShiftRounding,
                         testing::Values(HalfShiftCase{4, 0},  // +0.5 stays
                                         HalfShiftCase{5, 2},  // +1.5 moves 2
                                         HalfShiftCase{6, 2},  // +2.5 moves 2
                                         HalfShiftCase{3, 0},  // -0.5 stays
                                         HalfShiftCase{2, -2}, // -1.5 moves -2
                                         HalfShiftCase{1, -2}  // -2.5 moves -2
                                         ));

struct AccuracyCase {
  double epsilon;
  cv::Point massInWindow; // in a 4 x 4 window centred at local (2, 2)
  int expectedIterations;
};

void PrintTo(const AccuracyCase& c, std::ostream* os) {
  *os << "accuracy " << c.epsilon << ", mass at " << c.massInWindow << ", " << c.expectedIterations
      << " iterations";
}

class MeanShiftAccuracy : public testing::TestWithParam<AccuracyCase> {};

TEST_P(MeanShiftAccuracy, StopsWhenSquaredMoveIsBelowRoundedSquaredAccuracy) {
  const cv::Point windowCorner(10, 10);
  cv::Mat image = blankImage({30, 30});
  image.at<uchar>(windowCorner + GetParam().massInWindow) = 255;
  const CvTermCriteria criteria =
      cvTermCriteria(CV_TERMCRIT_ITER | CV_TERMCRIT_EPS, 5, GetParam().epsilon);
  const MeanShiftRun run = runMeanShift(image, {windowCorner.x, windowCorner.y, 4, 4}, criteria);
  EXPECT_EQ(run.iterations, GetParam().expectedIterations);
}

INSTANTIATE_TEST_SUITE_P(MoveLengths, MeanShiftAccuracy,
                         testing::Values(AccuracyCase{1.5, {3, 2}, 0}, // eps 2: a unit move stops
                                         AccuracyCase{
                                             1.5, {3, 3}, 1}, // eps 2: a unit diagonal goes on
                                         AccuracyCase{1.0, {3, 2}, 1}, // eps 1: a unit move goes on
                                         AccuracyCase{1.0, {2, 2}, 0}, // eps 1: no move stops
                                         AccuracyCase{0.0, {2, 2}, 5} // eps 0: only the limit stops
                                         ));

TEST(MeanShift, AccuracyIsTakenInSinglePrecision) {
  cv::Mat image = blankImage({30, 30});
  image.at<uchar>(12, 12) = 255;
  const int limit = 7;
  // 0.1 squared rounds to eps 0. sqrt(0.5) squared is 0.5000000000000001 in
  // double precision (eps 1) but 0.49999998 in single precision (eps 0), so
  // the window, already on its mass, is searched until the limit.
  for (const double epsilon : {0.1, std::sqrt(0.5)}) {
    cv::Rect window(10, 10, 5, 5);
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, limit,
                                    epsilon);
    EXPECT_EQ(::meanShift(image, window, criteria), limit) << epsilon;
    EXPECT_EQ(window, cv::Rect(10, 10, 5, 5));
  }
}

TEST(MeanShift, CentreOfMassUsesSquaredInverseRootOfMass) {
  // On a uniform block the centre of mass lies exactly half a pixel left of
  // the window centre; the squared inverse root of the mass tips the offset
  // past -0.5 where a true division would leave it on the tie.
  const cv::Rect block(30, 20, 21, 11);
  const cv::Mat image = blockImage({80, 60}, block);
  const CvMat header = cvMat(image);
  CvMat view;
  cvGetSubRect(&header, &view, cvRect(block));
  CvMoments moments;
  cvMoments(&view, &moments, 0);
  const double inverseSquared = moments.inv_sqrt_m00 * moments.inv_sqrt_m00;
  const int viaInverseRoot = cvRound(moments.m10 * inverseSquared - block.width * 0.5);
  ASSERT_NE(viaInverseRoot, cvRound(moments.m10 / moments.m00 - block.width * 0.5));

  const MeanShiftRun run = runMeanShift(image, block, cvTermCriteria(CV_TERMCRIT_ITER, 1, 0));
  EXPECT_EQ(run.comp.rect.x, block.x + viaInverseRoot);
}

TEST(MeanShift, WrapperWritesResultWindowBack) {
  cv::Mat image = blankImage({40, 30});
  image.at<uchar>(12, 20) = 200;
  cv::Rect window(16, 8, 5, 5);
  EXPECT_EQ(::meanShift(image, window, cv::TermCriteria(cv::TermCriteria::COUNT, 10, 0)), 1);
  EXPECT_EQ(window, cv::Rect(18, 10, 5, 5));
}

TEST(MeanShift, ClipsStartWindowAndKeepsClippedSize) {
  const cv::Mat image = blockImage({20, 15}, {0, 0, 4, 4});
  const MeanShiftRun run = runMeanShift(image, {-3, -2, 10, 8});
  const CvRect& rect = run.comp.rect;
  EXPECT_EQ(rect.width, 7);
  EXPECT_EQ(rect.height, 6);
  EXPECT_GE(rect.x, 0);
  EXPECT_GE(rect.y, 0);
  EXPECT_LE(rect.x + rect.width, image.cols);
  EXPECT_LE(rect.y + rect.height, image.rows);
}

TEST(MeanShift, WindowWhollyOutsideIsSearchedAtImageCentre) {
  for (const uchar centreValue : {uchar{0}, uchar{90}}) {
    cv::Mat image = blankImage({21, 11});
    image.at<uchar>(5, 10) = centreValue;
    for (const cv::Rect outside : {cv::Rect(100, 3, 5, 5), cv::Rect(-9, -9, 4, 4)}) {
      const MeanShiftRun run = runMeanShift(image, outside);
      EXPECT_EQ(run.iterations, 0);
      EXPECT_TRUE(sameRect(run.comp.rect, {10, 5, 1, 1}));
      EXPECT_EQ(run.comp.area, centreValue);
    }
  }
}

TEST(MeanShift, ZeroMassStopsAtOnceWithClippedWindow) {
  const MeanShiftRun run = runMeanShift(blankImage({20, 20}), {15, 2, 10, 4});
  EXPECT_EQ(run.iterations, 0);
  EXPECT_TRUE(sameRect(run.comp.rect, {15, 2, 5, 4}));
  EXPECT_EQ(run.comp.area, 0);
}

TEST(MeanShift, WindowIsHeldAtBorderItsMassLiesBeyond) {
  cv::Mat image = blankImage({20, 10});
  image.colRange(18, 20).setTo(255);
  // The first move of 2 is cut to 1 by the border, the second to 0.
  const MeanShiftRun run = runMeanShift(image, {13, 2, 6, 6});
  EXPECT_EQ(run.iterations, 1);
  EXPECT_TRUE(sameRect(run.comp.rect, {14, 2, 6, 6}));
}

TEST(MeanShift, SearchesViewsAndFloatImagesLikeTheirBytes) {
  cv::Mat canvas = blankImage({60, 50});
  canvas(cv::Rect(25, 20, 7, 5)).setTo(100);
  canvas.at<uchar>(24, 31) = 255;
  const cv::Rect viewArea(10, 8, 40, 35);
  const cv::Mat view = canvas(viewArea);
  cv::Mat asFloat;
  view.convertTo(asFloat, CV_32F);
  const cv::Rect start(8, 6, 9, 9);

  const MeanShiftRun inCanvas = runMeanShift(canvas, start + viewArea.tl());
  const MeanShiftRun inView = runMeanShift(view, start);
  const MeanShiftRun inFloat = runMeanShift(asFloat, start);
  EXPECT_GT(inCanvas.iterations, 0);
  EXPECT_EQ(inView.iterations, inCanvas.iterations);
  EXPECT_EQ(inFloat.iterations, inCanvas.iterations);
  const cv::Rect found(inCanvas.comp.rect.x, inCanvas.comp.rect.y, inCanvas.comp.rect.width,
                       inCanvas.comp.rect.height);
  EXPECT_TRUE(sameRect(inView.comp.rect, found - viewArea.tl()));
  EXPECT_TRUE(sameRect(inFloat.comp.rect, found - viewArea.tl()));
  EXPECT_EQ(inView.comp.area, inCanvas.comp.area);
}

TEST(MeanShift, CriteriaTakeDefaultsForUnsetFlags) {
  cv::Mat image = blankImage({30, 30});
  image.at<uchar>(12, 12) = 255;
  const cv::Rect centred(10, 10, 5, 5);
  // Accuracy alone: the default limit of 100 applies.
  EXPECT_EQ(runMeanShift(image, centred, cvTermCriteria(CV_TERMCRIT_EPS, 3, 0)).iterations, 100);
  // Limit alone: the default accuracy 1 stops the first iteration without a
  // move, whatever epsilon says.
  EXPECT_EQ(runMeanShift(image, centred, cvTermCriteria(CV_TERMCRIT_ITER, 3, 0)).iterations, 0);
  EXPECT_EQ(runMeanShift(image, centred, cvTermCriteria(CV_TERMCRIT_ITER, 3, 0)).comp.area, 255);
}

struct SearchErrorCase {
  const char* name;
  int imageType;
  cv::Rect window;
  CvTermCriteria criteria;
  int code;
  const char* message; // empty: the criteria check's own message
};

void PrintTo(const SearchErrorCase& c, std::ostream* os) {
  *os << c.name << ": type " << c.imageType << ", window " << c.window << ", code " << c.code
      << " \"" << c.message << "\"";
}

class MeanShiftErrors : public testing::TestWithParam<SearchErrorCase> {};

TEST_P(MeanShiftErrors, RaiseCodeAndKeepInputWindowInComp) {
  const cv::Mat image(20, 20, GetParam().imageType, cv::Scalar::all(9));
  const CvMat header = cvMat(image);
  CvConnectedComp comp = markedComp();
  try {
    cvmeanShift(&header, cvRect(GetParam().window), GetParam().criteria, &comp);
    FAIL() << "no error";
  } catch (const cv::Exception& error) {
    EXPECT_EQ(error.code, GetParam().code);
    if (*GetParam().message != '\0') {
      EXPECT_EQ(error.err, GetParam().message);
      EXPECT_EQ(error.func, "cvmeanShift");
      EXPECT_NE(error.line, 0);
      EXPECT_NE(error.file.find("camShift.h"), std::string::npos);
    }
  }
  EXPECT_TRUE(sameRect(comp.rect, GetParam().window));
  EXPECT_EQ(comp.area, -7);
}

TEST_P(MeanShiftErrors, PropagateThroughWrappersLeavingWindowUnchanged) {
  const cv::Mat image(20, 20, GetParam().imageType, cv::Scalar::all(9));
  const CvTermCriteria& legacy = GetParam().criteria;
  const cv::TermCriteria criteria(legacy.type, legacy.max_iter, legacy.epsilon);
  cv::Rect window = GetParam().window;
  EXPECT_THROW(::meanShift(image, window, criteria), cv::Exception);
  EXPECT_EQ(window, GetParam().window);
  EXPECT_THROW(camShift(image, window, criteria), cv::Exception);
  EXPECT_EQ(window, GetParam().window);
}

INSTANTIATE_TEST_SUITE_P(
    Rejected, MeanShiftErrors,
    testing::Values(
        SearchErrorCase{"ThreeChannels",
                        CV_8UC3,
                        {2, 2, 5, 5},
                        bothCriteria,
                        CV_BadNumChannels,
                        "Unsupported format"},
        SearchErrorCase{"ZeroWidth",
                        CV_8U,
                        {2, 2, 0, 5},
                        bothCriteria,
                        CV_StsBadArg,
                        "Input window has non-positive sizes"},
        SearchErrorCase{"NegativeHeight",
                        CV_8U,
                        {2, 2, 5, -1},
                        bothCriteria,
                        CV_StsBadArg,
                        "Input window has non-positive sizes"},
        // Channels are tested before the window.
        SearchErrorCase{"ThreeChannelsAndZeroWidth",
                        CV_8UC3,
                        {2, 2, 0, 5},
                        bothCriteria,
                        CV_BadNumChannels,
                        "Unsupported format"},
        SearchErrorCase{
            "NoCriteriaFlags", CV_8U, {2, 2, 5, 5}, cvTermCriteria(0, 5, 1), CV_StsBadArg, ""},
        SearchErrorCase{"NoIterationsAllowed",
                        CV_8U,
                        {2, 2, 5, 5},
                        cvTermCriteria(CV_TERMCRIT_ITER, 0, 1),
                        CV_StsBadArg,
                        ""},
        SearchErrorCase{"NegativeAccuracy",
                        CV_8U,
                        {2, 2, 5, 5},
                        cvTermCriteria(CV_TERMCRIT_EPS, 5, -1),
                        CV_StsBadArg,
                        ""}),
    [](const testing::TestParamInfo<SearchErrorCase>& info) { return info.param.name; });

// ------------------------------------------------------------------ CamShift

struct BlockCase {
  const char* name;
  cv::Rect block;     // value 255 on zero
  cv::Rect window;    // expected new window
  cv::Point2f centre; // expected box centre
  float angle;        // expected box angle
};

void PrintTo(const BlockCase& c, std::ostream* os) {
  *os << c.name << ": block " << c.block << ", window " << c.window << ", centre " << c.centre
      << ", angle " << c.angle;
}

class CamShiftBlocks : public testing::TestWithParam<BlockCase> {};

TEST_P(CamShiftBlocks, FitsBoxAndWindowToUniformBlock) {
  const cv::Mat image = blockImage({80, 60}, GetParam().block);
  // Started on the block, the mean-shift window stays close enough for the
  // margin to take in the whole block.
  const CamShiftRun run = runCamShift(image, GetParam().block);
  EXPECT_EQ(run.iterations, runMeanShift(image, GetParam().block).iterations);
  EXPECT_TRUE(sameRect(run.comp.rect, GetParam().window));
  EXPECT_EQ(run.comp.area, 255.0 * 231);
  // A uniform 21 x 11 block: variances (21² - 1) / 12 and (11² - 1) / 12.
  EXPECT_NEAR(run.box.size.height, 4 * std::sqrt(440.0 / 12), 1e-5);
  EXPECT_NEAR(run.box.size.width, 4 * std::sqrt(10.0), 1e-5);
  EXPECT_FLOAT_EQ(run.box.angle, GetParam().angle);
  EXPECT_FLOAT_EQ(run.box.center.x, GetParam().centre.x);
  EXPECT_FLOAT_EQ(run.box.center.y, GetParam().centre.y);
}

// Centres of mass: (40, 25) for the lying block at (30, 20), (35, 30) for the
// upright one at (30, 20), (10, 25) for the one in columns 0 to 20 and
// (40, 54) for the one on the bottom border.
INSTANTIATE_TEST_SUITE_P(
    TwentyOneByEleven, CamShiftBlocks,
    testing::Values(
        BlockCase{"LongAxisAlongX", {30, 20, 21, 11}, {27, 18, 26, 15}, {40, 25.5f}, 90},
        BlockCase{"LongAxisAlongY", {30, 20, 11, 21}, {28, 17, 15, 26}, {35.5f, 30}, 0},
        BlockCase{"AtLeftBorder", {0, 20, 21, 11}, {0, 18, 26, 15}, {13, 25.5f}, 90},
        // Centre row 54 of 60: the height of 15 is cut to 2 (60 - 54) = 12.
        BlockCase{"AtBottomBorder", {30, 49, 21, 11}, {27, 48, 26, 12}, {40, 54}, 90}),
    [](const testing::TestParamInfo<BlockCase>& info) { return info.param.name; });

TEST(CamShift, EqualAxesAreNotExchanged) {
  const cv::Rect square(30, 20, 9, 9);
  const CamShiftRun run = runCamShift(blockImage({80, 60}, square), square);
  EXPECT_EQ(run.box.size.width, run.box.size.height);
  EXPECT_FLOAT_EQ(run.box.angle, 90);
}

TEST(WindowSearch, AreaIsMassInSinglePrecision) {
  // Three pixels of 0.1f sum to a double that single precision cannot hold.
  cv::Mat image(1, 12, CV_32F, cv::Scalar(0));
  image.colRange(5, 8).setTo(0.1f);
  const double mass = 3.0 * static_cast<double>(0.1f);
  ASSERT_NE(static_cast<double>(static_cast<float>(mass)), mass);
  const cv::Rect window(4, 0, 4, 1); // centre of mass on the window centre
  EXPECT_EQ(runMeanShift(image, window).comp.area, static_cast<float>(mass));
  EXPECT_EQ(runCamShift(image, window).comp.area, static_cast<float>(mass));
}

TEST(CamShift, WrapperReturnsLegacyBoxAndWindow) {
  const cv::Rect block(30, 20, 21, 11);
  const cv::Mat image = blockImage({80, 60}, block);
  const CamShiftRun legacy = runCamShift(image, block);
  cv::Rect window = block;
  const cv::RotatedRect box = camShift(image, window, cv::TermCriteria(3, 10, 1.0));
  EXPECT_TRUE(sameRect(legacy.comp.rect, window));
  EXPECT_EQ(box.center, cv::Point2f(legacy.box.center.x, legacy.box.center.y));
  EXPECT_EQ(box.size, cv::Size2f(legacy.box.size.width, legacy.box.size.height));
  EXPECT_EQ(box.angle, legacy.box.angle);
}

TEST(CamShift, ZeroMassReturnsMinusOneAndWritesNothing) {
  const cv::Mat image = blockImage({80, 60}, {60, 40, 5, 5});
  // The block starts two columns beyond the margin of the mean-shift window.
  const cv::Rect window(40, 40, 9, 5);
  const CamShiftRun run = runCamShift(image, window);
  EXPECT_EQ(run.iterations, -1);
  EXPECT_TRUE(sameRect(run.comp.rect, {-1, -2, -3, -4}));
  EXPECT_EQ(run.comp.area, -7);
  EXPECT_EQ(run.box.size.width, -1);
  EXPECT_EQ(run.box.angle, -5);

  const CvMat header = cvMat(image);
  EXPECT_EQ(cvcamShift(&header, cvRect(window), bothCriteria, nullptr, nullptr), -1);

  cv::Rect collapsing = window;
  const cv::RotatedRect box = camShift(image, collapsing, cv::TermCriteria(3, 10, 1.0));
  EXPECT_EQ(collapsing, cv::Rect(0, 0, 0, 0));
  EXPECT_EQ(box.center, cv::Point2f(0, 0));
  EXPECT_EQ(box.size, cv::Size2f(0, 0));
  EXPECT_EQ(box.angle, 0);
}

TEST(CamShift, MassInMarginAloneStillGivesBox) {
  const cv::Mat image = blockImage({80, 60}, {50, 40, 5, 5});
  // The mean-shift stage finds nothing under the window but the block lies
  // within the 10-pixel margin.
  const CamShiftRun run = runCamShift(image, {40, 40, 9, 5});
  EXPECT_EQ(run.iterations, 0);
  EXPECT_EQ(run.comp.area, 255.0 * 25);
  // Centre of mass (52, 42), both axes 4 sqrt(2): a window of 8 x 8.
  EXPECT_TRUE(sameRect(run.comp.rect, {48, 38, 8, 8}));
}

TEST(CamShift, NullOutputsStillSearch) {
  cv::Mat image = blankImage({40, 30});
  image.at<uchar>(12, 20) = 200;
  const CvMat header = cvMat(image);
  const cv::Rect window(16, 8, 5, 5);
  EXPECT_EQ(cvcamShift(&header, cvRect(window), bothCriteria, nullptr, nullptr),
            runMeanShift(image, window).iterations);
}

TEST(CamShift, MarginNextToTopLeftBorderGrowsTowardsBottomRight) {
  // The mean-shift window of 6 x 6 stays on the block, within 10 pixels of
  // the corner; the margin clipped there still adds 20, so the widened window
  // reaches column 25 and row 25, and the marker pixels there add to the mass.
  cv::Mat image = blockImage({60, 50}, {5, 3, 6, 6});
  image.at<uchar>(2, 25) = 1;
  image.at<uchar>(25, 2) = 1;
  image.at<uchar>(2, 26) = 50; // just outside
  image.at<uchar>(26, 2) = 50; // just outside
  const CamShiftRun run = runCamShift(image, {5, 3, 6, 6});
  EXPECT_EQ(run.comp.area, 255.0 * 36 + 2);
}

TEST(CamShift, NewWindowIsCutAtImageBorders) {
  // A uniform 30 x 20 image: centre of mass (14.5, 9.5) rounds to (14, 10);
  // the axes 4 sqrt(899 / 12) and 4 sqrt(399 / 12) give extents 37 and 25,
  // cut to 2 (30 - 14) = 32 and 2 (20 - 10) = 20, then to the image.
  const cv::Mat image(20, 30, CV_8U, cv::Scalar(255));
  const CamShiftRun run = runCamShift(image, {0, 0, 30, 20});
  EXPECT_TRUE(sameRect(run.comp.rect, {0, 0, 30, 20}));
  EXPECT_FLOAT_EQ(run.box.center.x, 15);
  EXPECT_FLOAT_EQ(run.box.center.y, 10);
  EXPECT_FLOAT_EQ(run.box.angle, 90);
}

struct AngleCase {
  const char* name;
  cv::Point from;
  cv::Point to;
  float angle;
};

void PrintTo(const AngleCase& c, std::ostream* os) {
  *os << c.name << ": " << c.from << " to " << c.to << ", angle " << c.angle;
}

class CamShiftAngles : public testing::TestWithParam<AngleCase> {};

TEST_P(CamShiftAngles, AngleIsDirectionOfBoxWidthSide) {
  cv::Mat image = blankImage({80, 80});
  cv::line(image, GetParam().from, GetParam().to, cv::Scalar(255), 5);
  const CamShiftRun run = runCamShift(image, {25, 25, 30, 30});
  EXPECT_NEAR(run.box.angle, GetParam().angle, 1e-3);
  EXPECT_GT(run.box.size.height, run.box.size.width);
}

INSTANTIATE_TEST_SUITE_P(Lines, CamShiftAngles,
                         testing::Values(AngleCase{"AlongX", {25, 40}, {55, 40}, 90},
                                         AngleCase{"AlongY", {40, 25}, {40, 55}, 0},
                                         AngleCase{"AlongDiagonal", {28, 28}, {52, 52}, 135},
                                         AngleCase{"AlongAntiDiagonal", {28, 52}, {52, 28}, 45}),
                         [](const testing::TestParamInfo<AngleCase>& info) {
                           return info.param.name;
                         });

TEST(CamShift, AxisOfNegativeVarianceCountsAsZero) {
  EXPECT_EQ(camShiftDetail::axisLength(-1e-13), 0.0);
  EXPECT_EQ(camShiftDetail::axisLength(0.25), 2.0);
  // Thin lines whose across-axis variance rounds to nothing or below it.
  for (const int length : {1, 2, 7}) {
    cv::Mat image = blankImage({60, 40});
    image(cv::Rect(5, 20, length, 1)).setTo(246);
    const CamShiftRun run = runCamShift(image, {0, 0, 60, 40});
    EXPECT_TRUE(std::isfinite(run.box.size.width));
    EXPECT_NEAR(run.box.size.width, 0, 1e-3);
    EXPECT_EQ(run.comp.rect.height, 2);
    EXPECT_GE(run.comp.rect.width, 2);
  }
}

TEST(CamShift, ResultsStayInsideImageWithAnglesBelow180) {
  cv::RNG rng(20240611);
  for (int trial = 0; trial < 200; ++trial) {
    cv::Mat image(rng.uniform(1, 50), rng.uniform(1, 50), CV_8U);
    rng.fill(image, cv::RNG::UNIFORM, 0, 256);
    const cv::Rect start(rng.uniform(-20, 50), rng.uniform(-20, 50), rng.uniform(1, 40),
                         rng.uniform(1, 40));
    const CamShiftRun run = runCamShift(image, start);
    if (run.iterations < 0)
      continue;
    const CvRect& rect = run.comp.rect;
    EXPECT_GE(rect.x, 0);
    EXPECT_GE(rect.y, 0);
    EXPECT_LE(rect.x + rect.width, image.cols);
    EXPECT_LE(rect.y + rect.height, image.rows);
    EXPECT_GE(rect.width, std::min(2, image.cols));
    EXPECT_GE(rect.height, std::min(2, image.rows));
    EXPECT_GE(run.box.angle, 0);
    EXPECT_LT(run.box.angle, 180);
  }
}

} // namespace
