// Local binary pattern (LBP) texture codes of grey images, and the bit
// rotation under them.
#pragma once

#include <opencv2/core.hpp>

#include <array>
#include <type_traits>

namespace objtrack {

// Replaces every interior pixel of an 8-bit one-channel image with its LBP
// code: bit k is set when neighbour k is brighter than the pixel, the
// neighbours taken counter-clockwise from the right-hand one. The border keeps
// its grey values. Codes come from the input values only, and nothing outside
// img (a view may be given) is read or written.
void getLBP(cv::Mat& img);

// As getLBP, but writes the rotation-invariant code (the least of the code's
// eight circular rotations) and sets the border to 0.
void getLBPRI(cv::Mat& img);

// The same codes of grey written into codes, which is (re)allocated only when
// its size or type differs and must not share grey's pixels.
void getLBPRI(const cv::Mat& grey, cv::Mat& codes);

// The LBP codes (as getLBP writes them) of columns from .. nCol - 2 of the
// row centre, between the rows above and below, into the same columns of out;
// from is at least 1.
void lbpCodesOfRow(const uchar* above, const uchar* centre, const uchar* below, int from, int nCol,
                   uchar* out);

// minRotation of every byte value.
const std::array<uchar, 256>& rotationInvariantCodes();

// The least of the eight circular rotations of val. val is rotated in place
// eight times over and so holds its starting value again on return.
uchar minRotation(uchar& val);

// The bits of val rotated circularly by n (left for n > 0, right for n < 0)
// within the width of T; callers keep -width <= n <= width.
template <typename T> T move(T val, int n) {
  static_assert(std::is_integral_v<T>, "only integer bits can be rotated");
  constexpr int width = 8 * static_cast<int>(sizeof(T));
  // A right rotation by m is the left rotation by width - m.
  const int left = (n % width + width) % width;
  if (left == 0)
    return val;
  // Unsigned, so that no sign bits come in, and at least as wide as unsigned
  // int, so that the shifted-out bits stay until the cast drops them.
  using Bits = decltype(std::make_unsigned_t<T>{} + 0U);
  const Bits bits = static_cast<std::make_unsigned_t<T>>(val);
  return static_cast<T>((bits << left) | (bits >> (width - left)));
}

} // namespace objtrack
