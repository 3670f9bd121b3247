// Window search on a single-channel probability image: a mean-shift placement
// of a rectangular window, and CamShift, which follows it with an orientation
// and size estimate from the second moments around the placed window. Each
// search works on OpenCV's legacy records; meanShift and camShift wrap them
// for the matrix interface.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc/imgproc_c.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace camShiftDetail {

const double halfPi = 1.5707963267948966;
const double pi = 3.141592653589793;

// Intersection with the image rectangle (0, 0, cols, rows); (0, 0, 0, 0) when
// they share no area. Edges are summed in 64 bits so that huge windows clip
// instead of overflowing.
inline CvRect clipToImage(const CvRect rect, const int cols, const int rows) {
  const int64_t left = std::max<int64_t>(rect.x, 0);
  const int64_t top = std::max<int64_t>(rect.y, 0);
  const int64_t right = std::min<int64_t>(int64_t{rect.x} + rect.width, cols);
  const int64_t bottom = std::min<int64_t>(int64_t{rect.y} + rect.height, rows);
  if (right - left <= 0 || bottom - top <= 0)
    return cvRect(0, 0, 0, 0);
  return cvRect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                static_cast<int>(bottom - top));
}

// The window clipped to the image and at least 1 x 1; a window wholly
// outside is searched from the image centre.
inline CvRect searchableWindow(CvRect rect, const int cols, const int rows) {
  rect = clipToImage(rect, cols, rows);
  if (rect.width == 0) {
    rect.x = cols / 2;
    rect.y = rows / 2;
  }
  rect.width = std::max(rect.width, 1);
  rect.height = std::max(rect.height, 1);
  return rect;
}

// Moments of the pixels under rect, taken through a view (no pixel copy),
// with the pixel values as weights.
inline CvMoments windowMoments(const CvMat* image, const CvRect rect) {
  CvMat view;
  cvGetSubRect(image, &view, rect);
  CvMoments moments{};
  cvMoments(&view, &moments, 0);
  return moments;
}

// The start of a window of the given extent moved to wanted, held inside
// [0, limit): the low border wins when the window is wider than the image.
// wanted is 64-bit: weights of mixed sign can shift by nearly INT_MAX.
inline int holdInside(const int64_t wanted, const int extent, const int limit) {
  if (wanted < 0)
    return 0;
  if (wanted + extent > limit)
    return limit - extent;
  return static_cast<int>(wanted);
}

// The mean-shift window widened by margin on every side, cut by the image.
// The size grows by the full 2 * margin even where the left or top border
// stopped the corner, so there the window grows more to the right or bottom.
inline CvRect widenWindow(CvRect rect, const int margin, const int cols, const int rows) {
  rect.x = std::max(rect.x - margin, 0);
  rect.y = std::max(rect.y - margin, 0);
  rect.width += 2 * margin;
  if (rect.x + rect.width > cols)
    rect.width = cols - rect.x;
  rect.height += 2 * margin;
  if (rect.y + rect.height > rows)
    rect.height = rows - rect.y;
  return rect;
}

// Four standard deviations from a variance. Rounding can make the variance of
// a line-like mass slightly negative; such an axis counts as length 0 so that
// the window and box stay finite.
inline double axisLength(const double variance) {
  if (!std::isfinite(variance))
    return 0.0;
  return variance > 0 ? 4 * std::sqrt(variance) : 0.0;
}

// Long and short axis (full lengths, four standard deviations) of a mass,
// the long axis' direction theta from the x axis towards y, and its cosine
// and sine.
struct MassAxes {
  double length;
  double width;
  double theta;
  double cs;
  double sn;
};

inline MassAxes massAxesOf(const CvMoments& moments, const double inv_m00) {
  const double mu20 = moments.mu20;
  const double mu11 = moments.mu11;
  const double mu02 = moments.mu02;
  const double a = mu20 * inv_m00;
  const double b = mu11 * inv_m00;
  const double c = mu02 * inv_m00;

  const double square = std::sqrt(4 * b * b + (a - c) * (a - c));
  double theta = std::atan2(2 * b, a - c + square);
  double cs = std::cos(theta);
  double sn = std::sin(theta);

  const double rotate_a = cs * cs * mu20 + 2 * cs * sn * mu11 + sn * sn * mu02;
  const double rotate_c = sn * sn * mu20 - 2 * cs * sn * mu11 + cs * cs * mu02;
  double length = axisLength(rotate_a * inv_m00);
  double width = axisLength(rotate_c * inv_m00);
  // With b = 0 atan2 gives 0 whichever axis is longer; the exchange turns an
  // upright mass's axis upright.
  if (width > length) {
    std::swap(length, width);
    std::swap(cs, sn);
    theta = halfPi - theta;
  }
  return {length, width, theta, cs, sn};
}

// An axis' extent on one image axis in whole pixels, capped at limit. A
// non-negative mass never reaches the cap (an extent is at most four standard
// deviations along that image axis); a huge axis from weights of mixed sign
// would not fit an int.
inline int roundedExtent(const double extent, const int limit) {
  return extent < limit ? cvRound(extent) : limit;
}

// The upright window around the axes' extents, centred on (_xc, _yc) inside
// the image and 2 pixels larger, cut by the image.
inline CvRect windowAround(const int _xc, const int _yc, const MassAxes& axes, const int cols,
                           const int rows) {
  CvRect rect;
  int t0 = roundedExtent(std::fabs(axes.length * axes.cs), 2 * cols);
  int t1 = roundedExtent(std::fabs(axes.width * axes.sn), 2 * cols);
  t0 = std::max(t0, t1) + 2;
  rect.width = std::min(t0, (cols - _xc) * 2);
  t0 = roundedExtent(std::fabs(axes.length * axes.sn), 2 * rows);
  t1 = roundedExtent(std::fabs(axes.width * axes.cs), 2 * rows);
  t0 = std::max(t0, t1) + 2;
  rect.height = std::min(t0, (rows - _yc) * 2);
  rect.x = std::max(0, _xc - rect.width / 2);
  rect.y = std::max(0, _yc - rect.height / 2);
  rect.width = std::min(cols - rect.x, rect.width);
  rect.height = std::min(rows - rect.y, rect.height);
  return rect;
}

// Direction of the box's width side in degrees, folded into [0, 180) in
// single precision.
inline float widthSideAngle(const double theta) {
  float angle = static_cast<float>((halfPi + theta) * 180.0 / pi);
  while (angle < 0)
    angle += 360.f;
  while (angle >= 360.f)
    angle -= 360.f;
  if (angle >= 180.f)
    angle -= 180.f;
  return angle;
}

// The legacy records keep the accuracy in single precision on the way in.
inline CvTermCriteria legacyCriteria(const cv::TermCriteria& criteria) {
  return cvTermCriteria(criteria.type, criteria.maxCount,
                        static_cast<double>(static_cast<float>(criteria.epsilon)));
}

} // namespace camShiftDetail

// Moves windowIn over the one-channel image imgProb onto the centre of mass
// of the probability under it. Returns the number of iterations that moved
// the window without stopping the search; comp, when given, receives the
// final window and the mass of the last window examined.
inline int cvmeanShift(const CvArr* imgProb, CvRect windowIn, CvTermCriteria criteria,
                       CvConnectedComp* comp) {
  using namespace camShiftDetail;
  if (comp)
    comp->rect = windowIn;
  CvMoments moments{};
  CvRect cur_rect = windowIn;

  CvMat stub;
  const CvMat* const mat = cvGetMat(imgProb, &stub);
  if (CV_MAT_CN(mat->type) > 1)
    cv::error(CV_BadNumChannels, "Unsupported format", "cvmeanShift", __FILE__, __LINE__);
  if (windowIn.height <= 0 || windowIn.width <= 0)
    cv::error(CV_StsBadArg, "Input window has non-positive sizes", "cvmeanShift", __FILE__,
              __LINE__);
  const int cols = mat->cols;
  const int rows = mat->rows;
  windowIn = clipToImage(windowIn, cols, rows);

  criteria = cvCheckTermCriteria(criteria, 1., 100);
  const int eps = cvRound(criteria.epsilon * criteria.epsilon);

  int i = 0;
  for (; i < criteria.max_iter; ++i) {
    cur_rect = searchableWindow(cur_rect, cols, rows);
    moments = windowMoments(mat, cur_rect);
    if (std::fabs(moments.m00) < DBL_EPSILON)
      break;

    const double inv_m00 = moments.inv_sqrt_m00 * moments.inv_sqrt_m00;
    const int dx = cvRound(moments.m10 * inv_m00 - windowIn.width * 0.5);
    const int dy = cvRound(moments.m01 * inv_m00 - windowIn.height * 0.5);

    const int nx = holdInside(int64_t{cur_rect.x} + dx, cur_rect.width, cols);
    const int ny = holdInside(int64_t{cur_rect.y} + dy, cur_rect.height, rows);
    const int movedX = nx - cur_rect.x;
    const int movedY = ny - cur_rect.y;
    cur_rect.x = nx;
    cur_rect.y = ny;

    if (movedX * movedX + movedY * movedY < eps)
      break;
  }

  if (comp) {
    comp->rect = cur_rect;
    comp->area = static_cast<float>(moments.m00);
  }
  return i;
}

// Matrix-interface mean shift: window goes in as the start window and comes
// out as the result window. Returns the iteration count of cvmeanShift.
inline int meanShift(cv::InputArray _probImage, cv::Rect& window, cv::TermCriteria criteria) {
  const cv::Mat probImage = _probImage.getMat();
  const CvMat c_probImage = cvMat(probImage);
  CvConnectedComp comp;
  const int iterations =
      cvmeanShift(&c_probImage, cvRect(window), camShiftDetail::legacyCriteria(criteria), &comp);
  window = cv::Rect(comp.rect.x, comp.rect.y, comp.rect.width, comp.rect.height);
  return iterations;
}

namespace camShiftDetail {

// Whether a box can be fitted: the rounded centre of mass lies in the window
// the moments were taken over, and the axis direction is a number. A mass of
// one sign always passes; weights of mixed sign, NaN or sums past the range of
// double can put the centre anywhere or make the direction NaN, and such a
// window counts as holding no mass.
inline bool fittable(const CvRect& window, const double xc, const double yc, const MassAxes& axes) {
  return xc >= window.x && xc < window.x + window.width && yc >= window.y &&
         yc < window.y + window.height && std::isfinite(axes.theta);
}

// The CamShift step after the placement: fits the oriented box to the mass of
// the placed window widened by the margin, and the new upright window around
// it. Writes comp and box (either may be null) and returns true, or writes
// nothing and returns false when the widened window holds no mass.
inline bool fitOrientedBox(const CvMat* image, const CvRect placed, CvConnectedComp* comp,
                           CvBox2D* box) {
  const int TOLERANCE = 10;
  const int cols = image->cols;
  const int rows = image->rows;
  const CvRect windowIn = widenWindow(placed, TOLERANCE, cols, rows);
  const CvMoments moments = windowMoments(image, windowIn);
  const double m00 = moments.m00;
  if (std::fabs(m00) < DBL_EPSILON)
    return false;

  const double inv_m00 = 1.0 / m00;
  const double xc = cvRound(windowIn.x + moments.m10 * inv_m00);
  const double yc = cvRound(windowIn.y + moments.m01 * inv_m00);
  const MassAxes axes = massAxesOf(moments, inv_m00);
  if (!fittable(windowIn, xc, yc, axes))
    return false;
  const CvRect rect = windowAround(cvRound(xc), cvRound(yc), axes, cols, rows);

  if (comp) {
    comp->rect = rect;
    comp->area = static_cast<float>(m00);
  }
  if (box) {
    box->size.height = static_cast<float>(axes.length);
    box->size.width = static_cast<float>(axes.width);
    box->angle = widthSideAngle(axes.theta);
    box->center.x = static_cast<float>(rect.x) + static_cast<float>(rect.width) * 0.5f;
    box->center.y = static_cast<float>(rect.y) + static_cast<float>(rect.height) * 0.5f;
  }
  return true;
}

} // namespace camShiftDetail

// Places windowIn with cvmeanShift, then fits an oriented box to the mass of
// the placed window widened by a margin. _comp receives the new upright
// window around the box and the mass, box the box itself. Returns the
// mean-shift iteration count, or -1, writing nothing, when the widened window
// holds no mass.
inline int cvcamShift(const CvArr* imgProb, const CvRect windowIn, const CvTermCriteria criteria,
                      CvConnectedComp* _comp, CvBox2D* box) {
  CvMat stub;
  const CvMat* const mat = cvGetMat(imgProb, &stub);
  CvConnectedComp comp;
  const int itersUsed = cvmeanShift(mat, windowIn, criteria, &comp);
  return camShiftDetail::fitOrientedBox(mat, comp.rect, _comp, box) ? itersUsed : -1;
}

// Matrix-interface CamShift: window goes in as the start window and comes out
// as the new window, (0, 0, 0, 0) when the search found no mass; returns the
// oriented box, all zero in that case.
inline cv::RotatedRect camShift(cv::InputArray _probImage, cv::Rect& window,
                                cv::TermCriteria criteria) {
  CvBox2D box{};
  CvConnectedComp comp;
  comp.rect = cvRect(0, 0, 0, 0);
  const cv::Mat probImage = _probImage.getMat();
  const CvMat c_probImage = cvMat(probImage);
  cvcamShift(&c_probImage, cvRect(window), camShiftDetail::legacyCriteria(criteria), &comp, &box);
  window = cv::Rect(comp.rect.x, comp.rect.y, comp.rect.width, comp.rect.height);
  return cv::RotatedRect(cv::Point2f(box.center.x, box.center.y),
                         cv::Size2f(box.size.width, box.size.height), box.angle);
}
