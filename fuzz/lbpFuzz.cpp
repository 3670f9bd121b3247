// getLBP and getLBPRI (in place, and into a separate code image) on arbitrary
// images up to 64 x 64, most of them 8-bit one-channel views into a larger
// matrix whose pixels all come from the input. The code image is empty, a
// view of the right size into another matrix, one of another size or type,
// or the grey image itself. What must hold:
// - an image that is not 8-bit, one-channel and with data, or a code image
//   that is the grey image, raises CV_StsAssert (-215) naming the operator,
//   and nothing changes;
// - otherwise nothing outside the view changes, and inside it the codes match
//   a plain recomputation from the input values: getLBP keeps the border grey,
//   getLBPRI writes 0 there and the least rotation of each interior code;
// - into a separate code image, the grey image is left as it was, and a code
//   view of the right size is written in place without touching its
//   surroundings;
// - nothing crashes and no sanitizer complains.
#include "fuzzSupport.h"
#include "texture/LBP.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

using namespace objtrack;

namespace {

constexpr int maxSide = 64;
constexpr int maxMargin = 3;

const std::array<int, 4> depths = {CV_8U, CV_8S, CV_16U, CV_32F};

enum codesKind { IN_PLACE, EMPTY_CODES, CODES_VIEW, OTHER_SIZE, OTHER_TYPE, GREY_ITSELF };

struct lbpInput {
  bool rotationInvariant;
  codesKind codes; // IN_PLACE for getLBP
  cv::Mat parent;  // the image is a view into it, at offset
  cv::Mat image;
  cv::Point offset;
  cv::Mat codesParent; // for CODES_VIEW, the code view lies at (1, 1) in it
  cv::Mat codeImage;
};

// The code image the two-argument getLBPRI writes into.
void makeCodeImage(lbpInput& in) {
  const cv::Size size = in.image.size();
  switch (in.codes) {
  case IN_PLACE:
  case EMPTY_CODES:
    return;
  case CODES_VIEW:
    in.codesParent.create(size.height + 2, size.width + 2, CV_8U);
    in.codesParent = cv::Scalar(0xa5);
    in.codeImage = in.codesParent(cv::Rect(cv::Point(1, 1), size));
    return;
  case OTHER_SIZE:
    in.codeImage = cv::Mat(size.height + 1, size.width, CV_8U, cv::Scalar(0xa5));
    return;
  case OTHER_TYPE:
    in.codeImage = cv::Mat(size, CV_16U, cv::Scalar(0xa5));
    return;
  case GREY_ITSELF:
    in.codeImage = in.image;
    return;
  }
}

lbpInput readInput(const uint8_t* data, const size_t size) {
  FuzzedDataProvider input(data, size);
  lbpInput in;
  in.rotationInvariant = input.ConsumeBool();
  const bool plain = input.ConsumeIntegralInRange<int>(0, 7) != 0;
  const int depth =
      plain ? CV_8U : depths[input.ConsumeIntegralInRange<size_t>(0, depths.size() - 1)];
  const int channels = plain ? 1 : input.ConsumeIntegralInRange<int>(1, 4);
  const bool headerOverData = input.ConsumeBool();
  const int rows = input.ConsumeIntegralInRange<int>(0, maxSide);
  const int cols = input.ConsumeIntegralInRange<int>(0, maxSide);
  const int top = input.ConsumeIntegralInRange<int>(0, maxMargin);
  const int left = input.ConsumeIntegralInRange<int>(0, maxMargin);
  const int bottom = input.ConsumeIntegralInRange<int>(0, maxMargin);
  const int right = input.ConsumeIntegralInRange<int>(0, maxMargin);
  in.codes = in.rotationInvariant
                 ? static_cast<codesKind>(input.ConsumeIntegralInRange<int>(IN_PLACE, GREY_ITSELF))
                 : IN_PLACE;

  in.offset = cv::Point(left, top);
  in.parent.create(rows + top + bottom, cols + left + right, CV_MAKETYPE(depth, channels));
  const std::vector<uint8_t> bytes = input.ConsumeRemainingBytes<uint8_t>();
  const size_t total = in.parent.total() * in.parent.elemSize();
  for (size_t k = 0; k < total; ++k)
    in.parent.data[k] = bytes.empty() ? static_cast<uint8_t>(k * 37) : bytes[k % bytes.size()];
  // A ROI and a header over the parent's memory are two ways to the same view;
  // only the header keeps a data pointer when the view has no rows or columns.
  in.image = headerOverData && !in.parent.empty()
                 ? cv::Mat(rows, cols, in.parent.type(),
                           in.parent.data + top * in.parent.step[0] + left * in.parent.elemSize(),
                           in.parent.step[0])
                 : in.parent(cv::Rect(left, top, cols, rows));
  makeCodeImage(in);
  return in;
}

uchar leastRotation(const uchar code) {
  uchar least = code;
  for (int n = 1; n < 8; ++n)
    least = std::min(least, static_cast<uchar>((code << n) | (code >> (8 - n))));
  return least;
}

// The LBP code of (i, j) of grey, bit k set when neighbour k (counter-clockwise
// from the right-hand one) is brighter.
uchar codeAt(const cv::Mat& grey, const int i, const int j) {
  static const std::array<std::array<int, 2>, 8> offsets = {
      {{0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}}};
  uchar code = 0;
  for (int k = 0; k < 8; ++k)
    if (grey.at<uchar>(i + offsets[k][0], j + offsets[k][1]) > grey.at<uchar>(i, j))
      code = static_cast<uchar>(code | (1U << k));
  return code;
}

cv::Mat expectedCodes(const cv::Mat& grey, const bool rotationInvariant) {
  cv::Mat expected = rotationInvariant ? cv::Mat::zeros(grey.size(), CV_8U) : grey.clone();
  for (int i = 1; i < grey.rows - 1; ++i)
    for (int j = 1; j < grey.cols - 1; ++j) {
      const uchar code = codeAt(grey, i, j);
      expected.at<uchar>(i, j) = rotationInvariant ? leastRotation(code) : code;
    }
  return expected;
}

// Same size, type and bytes, row by row (views are not continuous; NaN
// pixels of a rejected float image compare equal to themselves). Empty
// matrices are all alike: a clone of one is 0 x 0, whatever its size was.
bool sameBytes(const cv::Mat& a, const cv::Mat& b) {
  if (a.empty() && b.empty())
    return true;
  if (a.size() != b.size() || a.type() != b.type())
    return false;
  const size_t rowBytes = a.cols * a.elemSize();
  for (int i = 0; i < a.rows; ++i)
    if (!std::equal(a.ptr(i), a.ptr(i) + rowBytes, b.ptr(i)))
      return false;
  return true;
}

// The parent with the view's area taken from other, so that comparing it with
// the parent's old pixels checks everything outside the view.
cv::Mat withViewFrom(const lbpInput& in, const cv::Mat& parentBefore, const cv::Mat& other) {
  cv::Mat merged = parentBefore.clone();
  if (!in.image.empty())
    other.copyTo(merged(cv::Rect(in.offset, in.image.size())));
  return merged;
}

// A matrix header and its pixels, to tell later whether either changed.
struct snapshot {
  explicit snapshot(const cv::Mat& image)
      : data(image.data), size(image.size()), type(image.type()), pixels(image.clone()) {}
  bool matches(const cv::Mat& image) const {
    return image.data == data && image.size() == size && image.type() == type &&
           (image.empty() || sameBytes(image, pixels));
  }
  const uchar* data;
  cv::Size size;
  int type;
  cv::Mat pixels;
};

bool accepted(const cv::Mat& image) {
  return image.depth() == CV_8U && image.channels() == 1 && image.data != nullptr;
}

void runInPlace(lbpInput& in) {
  const std::string name = in.rotationInvariant ? "getLBPRI" : "getLBP";
  const cv::Mat parentBefore = in.parent.clone();
  const cv::Mat imageBefore = in.image.clone();
  try {
    if (in.rotationInvariant)
      getLBPRI(in.image);
    else
      getLBP(in.image);
  } catch (const cv::Exception& error) {
    fuzzCheck(!accepted(in.image), name + " rejected an 8-bit one-channel image: " + error.msg);
    fuzzCheck(error.code == cv::Error::StsAssert && error.func == name,
              name + " raised " + error.msg);
    fuzzCheck(sameBytes(in.parent, parentBefore), name + " changed an image it rejected");
    return;
  }
  fuzzCheck(accepted(in.image),
            name + " accepted an image that is not 8-bit one-channel with data");
  const cv::Mat codes = in.image.clone();
  fuzzCheck(sameBytes(withViewFrom(in, parentBefore, codes), in.parent),
            name + " wrote outside its view");
  fuzzCheck(sameBytes(codes, expectedCodes(imageBefore, in.rotationInvariant)),
            name + " wrote codes other than the recomputed ones");
}

void runIntoCodes(lbpInput& in) {
  const cv::Mat parentBefore = in.parent.clone();
  const snapshot codesBefore(in.codeImage);
  const cv::Mat codesParentBefore = in.codesParent.clone();
  try {
    getLBPRI(in.image, in.codeImage);
  } catch (const cv::Exception& error) {
    fuzzCheck(!accepted(in.image) || in.codes == GREY_ITSELF,
              "getLBPRI rejected a separate code image for an 8-bit one-channel image: " +
                  error.msg);
    fuzzCheck(error.code == cv::Error::StsAssert && error.func == "getLBPRI",
              "getLBPRI raised " + error.msg);
    fuzzCheck(sameBytes(in.parent, parentBefore), "getLBPRI changed a grey image it rejected");
    fuzzCheck(codesBefore.matches(in.codeImage), "getLBPRI changed the codes of a rejected image");
    return;
  }
  fuzzCheck(accepted(in.image) && in.codes != GREY_ITSELF,
            "getLBPRI accepted a grey image it should have rejected");
  fuzzCheck(sameBytes(in.parent, parentBefore), "getLBPRI changed the grey image");
  fuzzCheck(sameBytes(in.codeImage, expectedCodes(in.image, true)),
            "getLBPRI wrote codes other than the recomputed ones");
  if (in.codes == CODES_VIEW && !in.codeImage.empty()) {
    fuzzCheck(in.codeImage.data == codesBefore.data,
              "getLBPRI reallocated a code image of the right size");
    cv::Mat merged = codesParentBefore.clone();
    in.codeImage.copyTo(merged(cv::Rect(cv::Point(1, 1), in.codeImage.size())));
    fuzzCheck(sameBytes(merged, in.codesParent), "getLBPRI wrote outside the code view");
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  silenceOpenCv();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lbpInput in = readInput(data, size);
  if (in.codes == IN_PLACE)
    runInPlace(in);
  else
    runIntoCodes(in);
  return 0;
}
