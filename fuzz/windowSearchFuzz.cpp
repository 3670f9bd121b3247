// The window searches (cvmeanShift, cvcamShift, meanShift, camShift) on
// arbitrary small images: any depth, one to four channels, up to 64 x 64,
// often a view into a larger matrix, handed over as a CvMat or an IplImage
// header; the pixel bytes, the start window and the criteria come from the
// input. What must hold:
// - nothing crashes and no sanitizer complains;
// - a raised error is a cv::Exception with one of the codes below, and leaves
//   the caller's window as it was;
// - on success every window handed back lies inside the image, a CamShift box
//   is finite with its angle in [0, 180), the iteration count stays within the
//   limit, a CamShift that found no mass writes nothing, and the image (and
//   the matrix it is a view of) is unchanged.
//
// The errors a search may raise (established by trying each of them), as the
// code, the function that raises it and the test behind it:
// - CV_BadNumChannels (-15), cvmeanShift: more than one channel;
// - CV_StsBadArg (-5), cvmeanShift: a start window of width or height <= 0;
// - CV_StsBadArg (-5), cvCheckTermCriteria: flags other than 1 and 2, neither
//   flag, an iteration limit <= 0 with its flag, an accuracy < 0 with its flag;
// - CV_StsBadFlag (-206), cvGetMat: a CvMat header without data (an empty image
//   or an empty view);
// - CV_StsNullPtr (-27), cvGetMat: an IplImage header without data;
// - CV_StsUnsupportedFormat (-210), moments: a depth it does not take (8S, 32S,
//   16F).
// The iteration limit is kept small: with an accuracy of 0 a search runs to
// the limit, and a limit near INT_MAX only measures patience.
#include "fuzzSupport.h"
#include "search/camShift.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr int maxSide = 64;
constexpr int maxMargin = 3;
constexpr int maxIterations = 300;

const std::array<int, 8> depths = {CV_8U, CV_32F, CV_8S, CV_16U, CV_16S, CV_32S, CV_64F, CV_16F};

enum searchFunction { CV_MEAN_SHIFT, CV_CAM_SHIFT, MEAN_SHIFT, CAM_SHIFT };

struct searchInput {
  searchFunction function;
  bool iplHeader; // the legacy searches get an IplImage header instead of a CvMat
  bool withComp;
  bool withBox;
  cv::Mat parent; // the image is a view into it
  cv::Mat image;
  CvRect window;
  CvTermCriteria criteria;
};

std::string describe(const CvRect& r) {
  return "(" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.width) +
         ", " + std::to_string(r.height) + ")";
}

bool sameRect(const CvRect& a, const CvRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

bool insideImage(const CvRect& r, const cv::Mat& image) {
  return r.x >= 0 && r.y >= 0 && r.width >= 0 && r.height >= 0 &&
         int64_t{r.x} + r.width <= image.cols && int64_t{r.y} + r.height <= image.rows;
}

int pickInt(FuzzedDataProvider& input, const int low, const int high) {
  return input.ConsumeBool() ? input.ConsumeIntegral<int>()
                             : input.ConsumeIntegralInRange<int>(low, high);
}

double pickEpsilon(FuzzedDataProvider& input) {
  switch (input.ConsumeIntegralInRange<int>(0, 3)) {
  case 0:
    return input.ConsumeFloatingPointInRange<double>(-1.0, 8.0);
  case 1:
    return input.ConsumeFloatingPoint<double>();
  case 2:
    return std::numeric_limits<double>::quiet_NaN();
  default:
    return static_cast<double>(input.ConsumeIntegralInRange<int>(0, 4)) * 0.5;
  }
}

// The parent is filled with the rest of the input, repeated; all zero when
// nothing is left.
void fillWithBytes(cv::Mat& parent, const std::vector<uint8_t>& bytes) {
  uint8_t* const data = parent.data;
  const size_t total = parent.total() * parent.elemSize();
  for (size_t k = 0; k < total; ++k)
    data[k] = bytes.empty() ? 0 : bytes[k % bytes.size()];
}

searchInput readInput(const uint8_t* data, const size_t size) {
  FuzzedDataProvider input(data, size);
  searchInput in;
  in.function = static_cast<searchFunction>(input.ConsumeIntegralInRange<int>(0, 3));
  in.iplHeader = input.ConsumeBool();
  in.withComp = input.ConsumeIntegralInRange<int>(0, 7) != 0;
  in.withBox = input.ConsumeIntegralInRange<int>(0, 7) != 0;
  const int depth = depths[input.ConsumeIntegralInRange<size_t>(0, depths.size() - 1)];
  const int channels =
      input.ConsumeIntegralInRange<int>(0, 7) == 0 ? input.ConsumeIntegralInRange<int>(2, 4) : 1;
  const int rows = input.ConsumeIntegralInRange<int>(0, maxSide);
  const int cols = input.ConsumeIntegralInRange<int>(0, maxSide);
  const int top = input.ConsumeIntegralInRange<int>(0, maxMargin);
  const int left = input.ConsumeIntegralInRange<int>(0, maxMargin);
  const int bottom = input.ConsumeIntegralInRange<int>(0, maxMargin);
  const int right = input.ConsumeIntegralInRange<int>(0, maxMargin);
  in.window.x = pickInt(input, -maxSide - 8, maxSide + 8);
  in.window.y = pickInt(input, -maxSide - 8, maxSide + 8);
  in.window.width = pickInt(input, -2, maxSide + 8);
  in.window.height = pickInt(input, -2, maxSide + 8);
  in.criteria.type = input.ConsumeIntegralInRange<int>(0, 15) == 0
                         ? input.ConsumeIntegral<int>()
                         : input.ConsumeIntegralInRange<int>(0, 3);
  in.criteria.max_iter = input.ConsumeIntegralInRange<int>(-2, maxIterations);
  in.criteria.epsilon = pickEpsilon(input);

  in.parent.create(rows + top + bottom, cols + left + right, CV_MAKETYPE(depth, channels));
  fillWithBytes(in.parent, input.ConsumeRemainingBytes<uint8_t>());
  in.image = in.parent(cv::Rect(left, top, cols, rows));
  return in;
}

struct documented {
  int code;
  const char* function;
};

// The errors listed at the top.
bool documentedError(const cv::Exception& error) {
  static const std::array<documented, 6> errors = {{{CV_BadNumChannels, "cvmeanShift"},
                                                    {CV_StsBadArg, "cvmeanShift"},
                                                    {CV_StsBadArg, "cvCheckTermCriteria"},
                                                    {CV_StsBadFlag, "cvGetMat"},
                                                    {CV_StsNullPtr, "cvGetMat"},
                                                    {CV_StsUnsupportedFormat, "moments"}}};
  return std::any_of(errors.begin(), errors.end(), [&](const documented& known) {
    return known.code == error.code && error.func == known.function;
  });
}

bool finite(const CvBox2D& box) {
  return std::isfinite(box.center.x) && std::isfinite(box.center.y) &&
         std::isfinite(box.size.width) && std::isfinite(box.size.height) &&
         std::isfinite(box.angle);
}

void checkBox(const CvBox2D& box, const std::string& who) {
  fuzzCheck(finite(box), who + " returned a box that is not finite");
  fuzzCheck(box.angle >= 0.f && box.angle < 180.f,
            who + " returned the angle " + std::to_string(box.angle) + " outside [0, 180)");
}

void checkWindow(const CvRect& window, const cv::Mat& image, const std::string& who) {
  fuzzCheck(insideImage(window, image), who + " returned the window " + describe(window) +
                                            " outside the " + std::to_string(image.cols) + " x " +
                                            std::to_string(image.rows) + " image");
}

// The iteration limit the search actually applies: the caller's with the
// limit flag, otherwise the default 100.
int iterationLimit(const CvTermCriteria& criteria) {
  return (criteria.type & CV_TERMCRIT_ITER) != 0 ? criteria.max_iter : 100;
}

void checkIterations(const int iterations, const CvTermCriteria& criteria, const std::string& who) {
  fuzzCheck(iterations >= 0 && iterations <= iterationLimit(criteria),
            who + " returned the iteration count " + std::to_string(iterations));
}

// Sentinel contents of an output the search may leave untouched.
CvConnectedComp untouchedComp() {
  CvConnectedComp comp;
  comp.rect = cvRect(-7, -7, -7, -7);
  comp.area = -7;
  comp.value = cvScalarAll(-7);
  comp.contour = nullptr;
  return comp;
}

bool isUntouched(const CvConnectedComp& comp) {
  return sameRect(comp.rect, cvRect(-7, -7, -7, -7)) && comp.area == -7 &&
         comp.value.val[0] == -7 && comp.value.val[3] == -7;
}

CvBox2D untouchedBox() {
  CvBox2D box;
  box.center = cvPoint2D32f(-7, -7);
  box.size = cvSize2D32f(-7, -7);
  box.angle = -7;
  return box;
}

bool isUntouched(const CvBox2D& box) {
  return box.center.x == -7 && box.center.y == -7 && box.size.width == -7 &&
         box.size.height == -7 && box.angle == -7;
}

// Runs one legacy search on the header the input chose.
template <typename Search> void withLegacyHeader(const searchInput& in, Search search) {
  if (in.iplHeader) {
    const IplImage header = cvIplImage(in.image);
    search(static_cast<const CvArr*>(&header));
  } else {
    const CvMat header = cvMat(in.image);
    search(static_cast<const CvArr*>(&header));
  }
}

void runCvMeanShift(const searchInput& in) {
  CvConnectedComp comp = untouchedComp();
  try {
    withLegacyHeader(in, [&](const CvArr* image) {
      const int iterations =
          cvmeanShift(image, in.window, in.criteria, in.withComp ? &comp : nullptr);
      checkIterations(iterations, in.criteria, "cvmeanShift");
      if (in.withComp) {
        checkWindow(comp.rect, in.image, "cvmeanShift");
        fuzzCheck(comp.value.val[0] == -7 && comp.contour == nullptr,
                  "cvmeanShift wrote comp.value or comp.contour");
      }
    });
  } catch (const cv::Exception& error) {
    fuzzCheck(documentedError(error), "cvmeanShift raised " + error.msg);
    fuzzCheck(!in.withComp || sameRect(comp.rect, in.window),
              "cvmeanShift's error left comp.rect other than the start window");
  }
}

void runCvCamShift(const searchInput& in) {
  CvConnectedComp comp = untouchedComp();
  CvBox2D box = untouchedBox();
  try {
    withLegacyHeader(in, [&](const CvArr* image) {
      const int iterations = cvcamShift(image, in.window, in.criteria,
                                        in.withComp ? &comp : nullptr, in.withBox ? &box : nullptr);
      if (iterations == -1) {
        fuzzCheck(isUntouched(comp) && isUntouched(box), "cvcamShift without mass wrote output");
        return;
      }
      checkIterations(iterations, in.criteria, "cvcamShift");
      if (in.withComp)
        checkWindow(comp.rect, in.image, "cvcamShift");
      if (in.withBox)
        checkBox(box, "cvcamShift");
    });
  } catch (const cv::Exception& error) {
    fuzzCheck(documentedError(error), "cvcamShift raised " + error.msg);
  }
}

cv::TermCriteria modernCriteria(const CvTermCriteria& criteria) {
  return cv::TermCriteria(criteria.type, criteria.max_iter, criteria.epsilon);
}

void runMeanShift(const searchInput& in) {
  const cv::Rect start(in.window.x, in.window.y, in.window.width, in.window.height);
  cv::Rect window = start;
  try {
    const int iterations = meanShift(in.image, window, modernCriteria(in.criteria));
    checkIterations(iterations, in.criteria, "meanShift");
    checkWindow(cvRect(window), in.image, "meanShift");
  } catch (const cv::Exception& error) {
    fuzzCheck(documentedError(error), "meanShift raised " + error.msg);
    fuzzCheck(window == start, "meanShift's error changed the window");
  }
}

void runCamShift(const searchInput& in) {
  const cv::Rect start(in.window.x, in.window.y, in.window.width, in.window.height);
  cv::Rect window = start;
  try {
    const cv::RotatedRect box = camShift(in.image, window, modernCriteria(in.criteria));
    checkWindow(cvRect(window), in.image, "camShift");
    checkBox(cvBox2D(box), "camShift");
  } catch (const cv::Exception& error) {
    fuzzCheck(documentedError(error), "camShift raised " + error.msg);
    fuzzCheck(window == start, "camShift's error changed the window");
  }
}

void runSearch(const searchInput& in) {
  switch (in.function) {
  case CV_MEAN_SHIFT:
    return runCvMeanShift(in);
  case CV_CAM_SHIFT:
    return runCvCamShift(in);
  case MEAN_SHIFT:
    return runMeanShift(in);
  case CAM_SHIFT:
    return runCamShift(in);
  }
}

bool sameBytes(const cv::Mat& a, const cv::Mat& b) {
  const size_t total = a.total() * a.elemSize();
  return std::equal(a.data, a.data + total, b.data);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  silenceOpenCv();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const searchInput in = readInput(data, size);
  const cv::Mat before = in.parent.clone();
  try {
    runSearch(in);
  } catch (const std::exception& other) {
    fuzzFinding(std::string("a search threw a non-OpenCV exception: ") + other.what());
  }
  fuzzCheck(sameBytes(before, in.parent), "a search changed the image");
  return 0;
}
