// The window search against OpenCV's own cv::meanShift and cv::CamShift over
// seeded random probability images and windows. Results must be identical
// except for a few causes, each of which is shown on the case itself:
//
// - criteriaRejected: the legacy criteria check rejects what OpenCV accepts;
// - zeroMass: with no mass in the widened window our CamShift collapses the
//   window to (0, 0, 0, 0), while OpenCV keeps its widened window (both boxes
//   are all zero);
// - halfPixelRounding: a centre of mass within a few ulps of a half pixel,
//   where m10 * inv_sqrt_m00² and m10 / m00 round to different shifts; a
//   replay of the search with each of the two shows that exactly this parts
//   the results;
// - singlePrecisionAccuracy: the legacy records hold the accuracy in single
//   precision, so its rounded square can differ from OpenCV's; OpenCV given
//   the narrowed accuracy matches.
#include "search/camShift.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>

namespace {

const int caseCount = 4000;
const uint64 seed = 0x5eed2024;

struct SearchCase {
  std::string shape;
  cv::Mat image;
  cv::Rect window;
  cv::TermCriteria criteria;
};

cv::Mat noise(cv::RNG& rng, const cv::Size size) {
  cv::Mat image(size, CV_8U);
  rng.fill(image, cv::RNG::UNIFORM, 0, 256);
  return image;
}

cv::Mat sparseNoise(cv::RNG& rng, const cv::Size size) {
  cv::Mat image = noise(rng, size);
  image.setTo(0, image < 230);
  return image;
}

// Constant-valued rectangles and ellipses on zero: centres of mass often fall
// on half pixels.
cv::Mat uniformShapes(cv::RNG& rng, const cv::Size size) {
  cv::Mat image(size, CV_8U, cv::Scalar(0));
  const int count = rng.uniform(1, 4);
  for (int shape = 0; shape < count; ++shape) {
    const cv::Point centre(rng.uniform(0, size.width), rng.uniform(0, size.height));
    const cv::Size half(rng.uniform(0, 25), rng.uniform(0, 25));
    const cv::Scalar value(rng.uniform(1, 256));
    if (rng.uniform(0, 2) == 0)
      cv::rectangle(image, centre - cv::Point(half), centre + cv::Point(half), value, cv::FILLED);
    else
      cv::ellipse(image, centre, half, rng.uniform(0, 180), 0, 360, value, cv::FILLED);
  }
  return image;
}

// Smooth Gaussian blobs in single precision, fractional values.
cv::Mat floatBlobs(cv::RNG& rng, const cv::Size size) {
  cv::Mat image(size, CV_32F, cv::Scalar(0));
  const int count = rng.uniform(1, 4);
  for (int blob = 0; blob < count; ++blob) {
    const cv::Point2d centre(rng.uniform(0.0, double(size.width)),
                             rng.uniform(0.0, double(size.height)));
    const double sigma = rng.uniform(1.0, 15.0);
    const double peak = rng.uniform(0.1, 1.0);
    for (int row = 0; row < size.height; ++row)
      for (int col = 0; col < size.width; ++col) {
        const double dx = col - centre.x;
        const double dy = row - centre.y;
        image.at<float>(row, col) +=
            static_cast<float>(peak * std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma)));
      }
  }
  return image;
}

// Mostly valid criteria with accuracies around small integers; a few the
// legacy check rejects, and a few whose squares lie so close to a half that
// they round to different thresholds in single and double precision
// (0.49999998 and 0.5000000000000001; 1.5000001 and 1.4999999999999998;
// 4.4999996 and 4.500000000000001).
cv::TermCriteria randomCriteria(cv::RNG& rng) {
  const int both = cv::TermCriteria::COUNT | cv::TermCriteria::EPS;
  const int maxCount = rng.uniform(1, 20);
  const int pick = rng.uniform(0, 100);
  if (pick < 3) {
    const std::array<cv::TermCriteria, 3> rejected = {
        cv::TermCriteria(0, maxCount, 1.0), cv::TermCriteria(cv::TermCriteria::COUNT, 0, 1.0),
        cv::TermCriteria(cv::TermCriteria::EPS, maxCount, -1.0)};
    return rejected[pick];
  }
  if (pick < 8) {
    const std::array<double, 3> halfSquares = {std::sqrt(0.5), std::sqrt(1.5), 2.1213203435596428};
    return cv::TermCriteria(both, maxCount, halfSquares[rng.uniform(0, 3)]);
  }
  if (pick < 15)
    return cv::TermCriteria(cv::TermCriteria::COUNT, maxCount, 0);
  if (pick < 22)
    return cv::TermCriteria(cv::TermCriteria::EPS, maxCount, rng.uniform(0.0, 2.0));
  const std::array<double, 6> accuracies = {1.0, 1.0, 0.5, 1.5, 2.0, 0.0};
  return cv::TermCriteria(both, maxCount, accuracies[rng.uniform(0, 6)]);
}

SearchCase randomCase(cv::RNG& rng) {
  // Odd sizes down to a single row or column.
  const cv::Size size(rng.uniform(1, 121), rng.uniform(1, 91));
  SearchCase result;
  switch (rng.uniform(0, 4)) {
  case 0:
    result.shape = "noise";
    result.image = noise(rng, size);
    break;
  case 1:
    result.shape = "sparse noise";
    result.image = sparseNoise(rng, size);
    break;
  case 2:
    result.shape = "uniform shapes";
    result.image = uniformShapes(rng, size);
    break;
  default:
    result.shape = "float blobs";
    result.image = floatBlobs(rng, size);
    break;
  }
  // Windows partly or wholly outside the image, too.
  result.window = cv::Rect(rng.uniform(-40, size.width + 10), rng.uniform(-40, size.height + 10),
                           rng.uniform(1, 61), rng.uniform(1, 61));
  result.criteria = randomCriteria(rng);
  return result;
}

// ------------------------------------------------------------ the outcomes

struct MeanShiftResult {
  int iterations = 0;
  cv::Rect window;
  std::string errorFunction; // non-empty when the search raised an error
};

struct CamShiftResult {
  cv::RotatedRect box;
  cv::Rect window;
  std::string errorFunction;
};

using MeanShiftSearch = int (*)(cv::InputArray, cv::Rect&, cv::TermCriteria);
using CamShiftSearch = cv::RotatedRect (*)(cv::InputArray, cv::Rect&, cv::TermCriteria);

MeanShiftResult run(const MeanShiftSearch search, const SearchCase& c) {
  MeanShiftResult result;
  result.window = c.window;
  try {
    result.iterations = search(c.image, result.window, c.criteria);
  } catch (const cv::Exception& error) {
    result.errorFunction = error.func;
  }
  return result;
}

CamShiftResult run(const CamShiftSearch search, const SearchCase& c) {
  CamShiftResult result;
  result.window = c.window;
  try {
    result.box = search(c.image, result.window, c.criteria);
  } catch (const cv::Exception& error) {
    result.errorFunction = error.func;
  }
  return result;
}

MeanShiftResult oursMeanShift(const SearchCase& c) { return run(&::meanShift, c); }
MeanShiftResult openCvMeanShift(const SearchCase& c) { return run(&cv::meanShift, c); }
CamShiftResult oursCamShift(const SearchCase& c) { return run(&::camShift, c); }
CamShiftResult openCvCamShift(const SearchCase& c) { return run(&cv::CamShift, c); }

bool operator==(const MeanShiftResult& a, const MeanShiftResult& b) {
  return a.iterations == b.iterations && a.window == b.window &&
         a.errorFunction.empty() == b.errorFunction.empty();
}

bool sameBox(const cv::RotatedRect& a, const cv::RotatedRect& b) {
  return a.center == b.center && a.size == b.size && a.angle == b.angle;
}

bool operator==(const CamShiftResult& a, const CamShiftResult& b) {
  return sameBox(a.box, b.box) && a.window == b.window &&
         a.errorFunction.empty() == b.errorFunction.empty();
}

// ------------------------------------------------------------- the evidence

bool rejectedByLegacyCheck(const std::string& ours, const std::string& openCv) {
  return ours == "cvCheckTermCriteria" && openCv.empty();
}

CvTermCriteria legacyCriteria(const cv::TermCriteria& criteria) {
  return cvCheckTermCriteria(camShiftDetail::legacyCriteria(criteria), 1., 100);
}

// The accuracy as OpenCV would get it from the legacy records, when that
// changes the stop threshold; nothing otherwise.
std::optional<cv::TermCriteria> narrowedAccuracy(const cv::TermCriteria& criteria) {
  if (!(criteria.type & cv::TermCriteria::EPS))
    return std::nullopt;
  const double narrowed = static_cast<float>(criteria.epsilon);
  if (cvRound(narrowed * narrowed) == cvRound(criteria.epsilon * criteria.epsilon))
    return std::nullopt;
  return cv::TermCriteria(criteria.type, criteria.maxCount, narrowed);
}

enum class CentreOfMass { SQUARED_INVERSE_ROOT, DIVISION };

struct ReplayResult {
  MeanShiftResult result;
  int splitSteps = 0;      // iterations whose shift the two formulas round apart
  int64_t widestSplit = 0; // the most ulps between the two centres in such a step
};

// Distance in representable doubles between two non-negative values.
int64_t ulpsApart(const double a, const double b) {
  int64_t bitsA = 0;
  int64_t bitsB = 0;
  std::memcpy(&bitsA, &a, sizeof a);
  std::memcpy(&bitsB, &b, sizeof b);
  return std::abs(bitsA - bitsB);
}

// The mean-shift search replayed step by step with one choice of the centre
// of mass formula, counting the steps where the other choice would round to
// a different shift.
ReplayResult replayMeanShift(const SearchCase& c, const CentreOfMass formula) {
  const CvTermCriteria criteria = legacyCriteria(c.criteria);
  const int eps = cvRound(criteria.epsilon * criteria.epsilon);
  const cv::Rect imageRect(0, 0, c.image.cols, c.image.rows);
  const cv::Rect clipped = c.window & imageRect;
  const CvMat header = cvMat(c.image);
  ReplayResult replay;
  cv::Rect& window = replay.result.window;
  window = c.window;
  int& i = replay.result.iterations;
  for (i = 0; i < criteria.max_iter; ++i) {
    window &= imageRect;
    if (window.empty())
      window = cv::Rect(c.image.cols / 2, c.image.rows / 2, 1, 1);
    CvMat view;
    cvGetSubRect(&header, &view, cvRect(window));
    CvMoments moments;
    cvMoments(&view, &moments, 0);
    if (std::fabs(moments.m00) < DBL_EPSILON)
      break;
    const double inverse = moments.inv_sqrt_m00 * moments.inv_sqrt_m00;
    const cv::Point2d centreViaInverse(moments.m10 * inverse, moments.m01 * inverse);
    const cv::Point2d centreViaDivision(moments.m10 / moments.m00, moments.m01 / moments.m00);
    const cv::Point2d half(clipped.width * 0.5, clipped.height * 0.5);
    const cv::Point viaInverse(cvRound(centreViaInverse.x - half.x),
                               cvRound(centreViaInverse.y - half.y));
    const cv::Point viaDivision(cvRound(centreViaDivision.x - half.x),
                                cvRound(centreViaDivision.y - half.y));
    if (viaInverse.x != viaDivision.x)
      replay.widestSplit =
          std::max(replay.widestSplit, ulpsApart(centreViaInverse.x, centreViaDivision.x));
    if (viaInverse.y != viaDivision.y)
      replay.widestSplit =
          std::max(replay.widestSplit, ulpsApart(centreViaInverse.y, centreViaDivision.y));
    replay.splitSteps += viaInverse != viaDivision;
    const cv::Point shift = formula == CentreOfMass::DIVISION ? viaDivision : viaInverse;
    const cv::Point before = window.tl();
    window.x = std::clamp(window.x + shift.x, 0, c.image.cols - window.width);
    window.y = std::clamp(window.y + shift.y, 0, c.image.rows - window.height);
    const cv::Point moved = window.tl() - before;
    if (moved.dot(moved) < eps)
      break;
  }
  return replay;
}

int64_t widestHalfPixelSplit = 0;

// The two replays reproduce the two results, and at least one step split.
bool splitByHalfPixelRounding(const SearchCase& c, const MeanShiftResult& ours,
                              const MeanShiftResult& openCv) {
  const ReplayResult inverse = replayMeanShift(c, CentreOfMass::SQUARED_INVERSE_ROOT);
  const ReplayResult division = replayMeanShift(c, CentreOfMass::DIVISION);
  const bool split = inverse.splitSteps > 0 && inverse.result == ours && division.result == openCv;
  if (split)
    widestHalfPixelSplit = std::max(widestHalfPixelSplit, inverse.widestSplit);
  return split;
}

// Our box fit on OpenCV's own placement reproduces OpenCV's CamShift.
bool sameFitOnOpenCvPlacement(const SearchCase& c, const CamShiftResult& openCv) {
  const MeanShiftResult placement = openCvMeanShift(c);
  const CvMat header = cvMat(c.image);
  CvConnectedComp comp{};
  CvBox2D box{};
  if (!camShiftDetail::fitOrientedBox(&header, cvRect(placement.window), &comp, &box))
    return false;
  const CamShiftResult fitted{
      cv::RotatedRect(cv::Point2f(box.center.x, box.center.y),
                      cv::Size2f(box.size.width, box.size.height), box.angle),
      cv::Rect(comp.rect.x, comp.rect.y, comp.rect.width, comp.rect.height), ""};
  return fitted == openCv;
}

// Our search found no mass in the widened window; OpenCV's box is all zero
// as ours, and its window is its placement widened by the margin.
bool collapsedOnZeroMass(const SearchCase& c, const CamShiftResult& ours,
                         const CamShiftResult& openCv) {
  const CvMat header = cvMat(c.image);
  if (cvcamShift(&header, cvRect(c.window), legacyCriteria(c.criteria), nullptr, nullptr) != -1)
    return false;
  const cv::RotatedRect zeroBox(cv::Point2f(0, 0), cv::Size2f(0, 0), 0);
  const CvRect placement = cvRect(openCvMeanShift(c).window);
  const CvRect widened = camShiftDetail::widenWindow(placement, 10, c.image.cols, c.image.rows);
  return ours.window == cv::Rect() && sameBox(ours.box, zeroBox) && sameBox(openCv.box, zeroBox) &&
         openCv.window == cv::Rect(widened.x, widened.y, widened.width, widened.height);
}

// The placements part by half-pixel rounding, and our fit on OpenCV's
// placement gives OpenCV's result: only the placement differs.
bool splitPlacement(const SearchCase& c, const CamShiftResult& openCv) {
  return splitByHalfPixelRounding(c, oursMeanShift(c), openCvMeanShift(c)) &&
         sameFitOnOpenCvPlacement(c, openCv);
}

std::string meanShiftCause(const SearchCase& c, const MeanShiftResult& ours,
                           const MeanShiftResult& openCv) {
  if (rejectedByLegacyCheck(ours.errorFunction, openCv.errorFunction))
    return "criteriaRejected";
  if (const std::optional<cv::TermCriteria> narrowed = narrowedAccuracy(c.criteria)) {
    const SearchCase asLegacy{c.shape, c.image, c.window, *narrowed};
    const MeanShiftResult openCvNarrowed = openCvMeanShift(asLegacy);
    if (openCvNarrowed == ours)
      return "singlePrecisionAccuracy";
    if (splitByHalfPixelRounding(asLegacy, ours, openCvNarrowed))
      return "singlePrecisionAccuracy+halfPixelRounding";
  }
  if (splitByHalfPixelRounding(c, ours, openCv))
    return "halfPixelRounding";
  return "unexplained";
}

std::string camShiftCause(const SearchCase& c, const CamShiftResult& ours,
                          const CamShiftResult& openCv) {
  if (rejectedByLegacyCheck(ours.errorFunction, openCv.errorFunction))
    return "criteriaRejected";
  if (collapsedOnZeroMass(c, ours, openCv))
    return "zeroMass";
  if (const std::optional<cv::TermCriteria> narrowed = narrowedAccuracy(c.criteria)) {
    const SearchCase asLegacy{c.shape, c.image, c.window, *narrowed};
    const CamShiftResult openCvNarrowed = openCvCamShift(asLegacy);
    if (openCvNarrowed == ours)
      return "singlePrecisionAccuracy";
    if (splitPlacement(asLegacy, openCvNarrowed))
      return "singlePrecisionAccuracy+halfPixelRounding";
  }
  if (splitPlacement(c, openCv))
    return "halfPixelRounding";
  return "unexplained";
}

std::string describe(const SearchCase& c) {
  char text[200];
  std::snprintf(text, sizeof text, "%s %dx%d type %d window (%d, %d, %d, %d) criteria %d %d %.17g",
                c.shape.c_str(), c.image.cols, c.image.rows, c.image.type(), c.window.x, c.window.y,
                c.window.width, c.window.height, c.criteria.type, c.criteria.maxCount,
                c.criteria.epsilon);
  return text;
}

std::string compareMeanShift(const SearchCase& c) {
  const MeanShiftResult ours = oursMeanShift(c);
  const MeanShiftResult openCv = openCvMeanShift(c);
  return ours == openCv ? "identical" : meanShiftCause(c, ours, openCv);
}

std::string compareCamShift(const SearchCase& c) {
  const CamShiftResult ours = oursCamShift(c);
  const CamShiftResult openCv = openCvCamShift(c);
  return ours == openCv ? "identical" : camShiftCause(c, ours, openCv);
}

struct OutcomeTally {
  std::map<std::string, int> byOutcome;
  std::map<std::string, int> halfPixelByShape;

  void add(const std::string& outcome, const std::string& shape) {
    ++byOutcome[outcome];
    if (outcome == "halfPixelRounding")
      ++halfPixelByShape[shape];
  }

  void print(const char* search, const std::map<std::string, int>& casesByShape) const {
    std::printf("%s:", search);
    for (const auto& [outcome, count] : byOutcome)
      std::printf(" %s %d", outcome.c_str(), count);
    std::printf("\n");
    for (const auto& [shape, count] : halfPixelByShape)
      std::printf("  halfPixelRounding in %s: %d of %d\n", shape.c_str(), count,
                  casesByShape.at(shape));
  }
};

TEST(SearchDifferential, MatchesOpenCvExceptForNamedCauses) {
  cv::RNG rng(seed);
  OutcomeTally meanShift;
  OutcomeTally camShift;
  std::map<std::string, int> casesByShape;
  for (int index = 0; index < caseCount; ++index) {
    const SearchCase c = randomCase(rng);
    ++casesByShape[c.shape];
    const std::string meanShiftOutcome = compareMeanShift(c);
    meanShift.add(meanShiftOutcome, c.shape);
    EXPECT_NE(meanShiftOutcome, "unexplained") << "meanShift " << describe(c);
    const std::string camShiftOutcome = compareCamShift(c);
    camShift.add(camShiftOutcome, c.shape);
    EXPECT_NE(camShiftOutcome, "unexplained") << "camShift " << describe(c);
  }
  meanShift.print("meanShift", casesByShape);
  camShift.print("camShift", casesByShape);
  std::printf("widest half-pixel split: %lld ulps\n", static_cast<long long>(widestHalfPixelSplit));

  // The generator reaches every named cause, and most cases agree.
  for (const char* cause : {"criteriaRejected", "singlePrecisionAccuracy", "halfPixelRounding"}) {
    EXPECT_GT(meanShift.byOutcome[cause], 0) << cause;
    EXPECT_GT(camShift.byOutcome[cause], 0) << cause;
  }
  EXPECT_GT(camShift.byOutcome["zeroMass"], 0);
  EXPECT_GT(meanShift.byOutcome["identical"], caseCount * 9 / 10);
  EXPECT_GT(camShift.byOutcome["identical"], caseCount * 8 / 10);
  // The two centre of mass formulas part only a few ulps from a half pixel.
  EXPECT_LE(widestHalfPixelSplit, 4);
}

} // namespace
