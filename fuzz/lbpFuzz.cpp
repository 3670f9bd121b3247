// getLBP and getLBPRI on arbitrary images up to 64 x 64, most of them 8-bit
// one-channel views into a larger matrix whose pixels all come from the input.
// What must hold:
// - an image that is not 8-bit, one-channel and with data raises CV_StsAssert
//   (-215) naming the operator and is left as it was;
// - otherwise nothing outside the view changes, and inside it the codes match
//   a plain recomputation from the input values: getLBP keeps the border grey,
//   getLBPRI writes 0 there and the least rotation of each interior code;
// - nothing crashes and no sanitizer complains.
#include "LBP.h"
#include "fuzzSupport.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

constexpr int maxSide = 64;
constexpr int maxMargin = 3;

const std::array<int, 4> depths = {CV_8U, CV_8S, CV_16U, CV_32F};

struct lbpInput {
  bool rotationInvariant;
  cv::Mat parent; // the image is a view into it, at offset
  cv::Mat image;
  cv::Point offset;
};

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

bool sameBytes(const cv::Mat& a, const cv::Mat& b) {
  const size_t total = a.total() * a.elemSize();
  return std::equal(a.data, a.data + total, b.data);
}

bool sameAs(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() &&
         (a.empty() || cv::countNonZero(a != b) == 0);
}

// The parent with the view's area taken from other, so that comparing it with
// the parent's old pixels checks everything outside the view.
cv::Mat withViewFrom(const lbpInput& in, const cv::Mat& parentBefore, const cv::Mat& other) {
  cv::Mat merged = parentBefore.clone();
  if (!in.image.empty())
    other.copyTo(merged(cv::Rect(in.offset, in.image.size())));
  return merged;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  silenceOpenCv();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lbpInput in = readInput(data, size);
  const std::string name = in.rotationInvariant ? "getLBPRI" : "getLBP";
  const cv::Mat parentBefore = in.parent.clone();
  const cv::Mat imageBefore = in.image.clone();
  const bool accepted =
      in.image.depth() == CV_8U && in.image.channels() == 1 && in.image.data != nullptr;
  try {
    if (in.rotationInvariant)
      getLBPRI(in.image);
    else
      getLBP(in.image);
  } catch (const cv::Exception& error) {
    fuzzCheck(!accepted, name + " rejected an 8-bit one-channel image: " + error.msg);
    fuzzCheck(error.code == cv::Error::StsAssert && error.func == name,
              name + " raised " + error.msg);
    fuzzCheck(sameBytes(in.parent, parentBefore), name + " changed an image it rejected");
    return 0;
  }
  fuzzCheck(accepted, name + " accepted an image that is not 8-bit one-channel with data");
  const cv::Mat codes = in.image.clone();
  fuzzCheck(sameBytes(withViewFrom(in, parentBefore, codes), in.parent),
            name + " wrote outside its view");
  fuzzCheck(sameAs(codes, expectedCodes(imageBefore, in.rotationInvariant)),
            name + " wrote codes other than the recomputed ones");
  return 0;
}
