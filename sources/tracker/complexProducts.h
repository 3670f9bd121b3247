// The element products of two complex spectra as cv::mulSpectrums forms
// them (in double, rounded to float), for loops that fuse a product with
// what follows it instead of writing each product out as a matrix.
#pragma once

#include <opencv2/core.hpp>

namespace objtrack {

// a times b.
inline cv::Vec2f complexProduct(const cv::Vec2f& a, const cv::Vec2f& b) {
  const double re = static_cast<double>(a[0]) * b[0] - static_cast<double>(a[1]) * b[1];
  const double im = static_cast<double>(a[1]) * b[0] + static_cast<double>(a[0]) * b[1];
  return {static_cast<float>(re), static_cast<float>(im)};
}

// a times the conjugate of b.
inline cv::Vec2f conjugateProduct(const cv::Vec2f& a, const cv::Vec2f& b) {
  const double re = static_cast<double>(a[0]) * b[0] + static_cast<double>(a[1]) * b[1];
  const double im = static_cast<double>(a[1]) * b[0] - static_cast<double>(a[0]) * b[1];
  return {static_cast<float>(re), static_cast<float>(im)};
}

// a times its conjugate: its power, real.
inline float complexPower(const cv::Vec2f& a) { return conjugateProduct(a, a)[0]; }

} // namespace objtrack
