#include "texture/LBP.h"

#include <opencv2/core/hal/intrin.hpp>

#include <array>

namespace objtrack {

namespace {

// One row of input grey values with the rows above and below it.
struct Rows {
  const uchar* above;
  const uchar* centre;
  const uchar* below;
};

Rows rowsAround(const cv::Mat& grey, int i) {
  return {grey.ptr<uchar>(i - 1), grey.ptr<uchar>(i), grey.ptr<uchar>(i + 1)};
}

// The LBP code of column j of the centre row, neighbours in bit order 0 to 7.
uchar lbpCode(const Rows& rows, int j) {
  const uchar neighbours[8] = {rows.centre[j + 1], rows.above[j + 1],  rows.above[j],
                               rows.above[j - 1],  rows.centre[j - 1], rows.below[j - 1],
                               rows.below[j],      rows.below[j + 1]};
  const uchar centre = rows.centre[j];
  uchar value = 0;
  for (int k = 0; k < 8; ++k) // no branch: on real texture the comparison is a coin toss
    value |= static_cast<uchar>(static_cast<unsigned>(neighbours[k] > centre) << k);
  return value;
}

} // namespace

// Sixteen at a time where the processor has 128-bit vectors.
void lbpCodesOfRow(const uchar* above, const uchar* centre, const uchar* below, int from, int nCol,
                   uchar* out) {
  const Rows rows{above, centre, below};
  int j = from;
#if CV_SIMD128
  const cv::v_uint8x16 bit[8] = {cv::v_setall_u8(1),  cv::v_setall_u8(2),  cv::v_setall_u8(4),
                                 cv::v_setall_u8(8),  cv::v_setall_u8(16), cv::v_setall_u8(32),
                                 cv::v_setall_u8(64), cv::v_setall_u8(128)};
  for (; j + 16 < nCol; j += 16) {
    const cv::v_uint8x16 middle = cv::v_load(centre + j);
    const cv::v_uint8x16 neighbours[8] = {cv::v_load(centre + j + 1), cv::v_load(above + j + 1),
                                          cv::v_load(above + j),      cv::v_load(above + j - 1),
                                          cv::v_load(centre + j - 1), cv::v_load(below + j - 1),
                                          cv::v_load(below + j),      cv::v_load(below + j + 1)};
    cv::v_uint8x16 code = cv::v_setzero_u8();
    for (int k = 0; k < 8; ++k)
      code |= (neighbours[k] > middle) & bit[k];
    cv::v_store(out + j, code);
  }
#endif
  for (; j < nCol - 1; ++j)
    out[j] = lbpCode(rows, j);
}

// Built once, so that each pixel costs one look-up.
const std::array<uchar, 256>& rotationInvariantCodes() {
  static const std::array<uchar, 256> codes = [] {
    std::array<uchar, 256> table{};
    for (int code = 0; code < 256; ++code) {
      auto rotated = static_cast<uchar>(code);
      table[code] = minRotation(rotated);
    }
    return table;
  }();
  return codes;
}

namespace {

void clearBorder(cv::Mat& img) {
  // A header over someone's data may have no rows or no columns and still a
  // data pointer: it has no border, and row 0 and row -1 are not its own.
  if (img.empty())
    return;
  const int nRow = img.rows;
  const int nCol = img.cols;
  auto* top = img.ptr<uchar>(0);
  auto* bottom = img.ptr<uchar>(nRow - 1);
  for (int j = 0; j < nCol; ++j) {
    top[j] = 0;
    bottom[j] = 0;
  }
  for (int i = 0; i < nRow; ++i) {
    auto* row = img.ptr<uchar>(i);
    row[0] = 0;
    row[nCol - 1] = 0;
  }
}

} // namespace

void getLBP(cv::Mat& img) {
  CV_Assert(img.depth() == CV_8U);
  CV_Assert(1 == img.channels());
  CV_Assert(img.data != NULL); // NOLINT(modernize-use-nullptr): the text is the error message
  cv::Mat imgTmp;
  img.copyTo(imgTmp);
  const int nRow = imgTmp.rows;
  const int nCol = imgTmp.cols;
  for (int i = 1; i < nRow - 1; ++i) {
    auto* out = img.ptr<uchar>(i);
    const Rows rows = rowsAround(imgTmp, i);
    for (int j = 1; j < nCol - 1; ++j)
      out[j] = lbpCode(rows, j);
  }
}

namespace {

// The rotation-invariant codes of grey into codes, of the same size.
void writeRotationInvariantCodes(const cv::Mat& grey, cv::Mat& codes) {
  const int nRow = grey.rows;
  const int nCol = grey.cols;
  clearBorder(codes);
  const std::array<uchar, 256>& invariant = rotationInvariantCodes();
  for (int i = 1; i < nRow - 1; ++i) {
    auto* out = codes.ptr<uchar>(i);
    const Rows rows = rowsAround(grey, i);
    lbpCodesOfRow(rows.above, rows.centre, rows.below, 1, nCol, out);
    for (int j = 1; j < nCol - 1; ++j)
      out[j] = invariant[out[j]];
  }
}

} // namespace

void getLBPRI(cv::Mat& img) {
  CV_Assert(img.depth() == CV_8U);
  CV_Assert(1 == img.channels());
  CV_Assert(img.data != NULL); // NOLINT(modernize-use-nullptr): the text is the error message
  cv::Mat imgTmp;
  img.copyTo(imgTmp);
  writeRotationInvariantCodes(imgTmp, img);
}

void getLBPRI(const cv::Mat& grey, cv::Mat& codes) {
  CV_Assert(grey.depth() == CV_8U);
  CV_Assert(1 == grey.channels());
  CV_Assert(grey.data != NULL); // NOLINT(modernize-use-nullptr): the text is the error message
  codes.create(grey.size(), CV_8U);
  CV_Assert(codes.data != grey.data);
  writeRotationInvariantCodes(grey, codes);
}

uchar minRotation(uchar& val) {
  uchar minVal = val;
  for (int k = 0; k < 8; ++k) {
    val = move(val, 1);
    if (val < minVal)
      minVal = val;
  }
  return minVal;
}

} // namespace objtrack
