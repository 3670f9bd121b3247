/*
 * Paints warped patches onto a copy of a background. A caller builds a pose with poseOf; draw
 * confines the work to the region reach finds, then writes the colours and the owner through one
 * mask, so the two planes stay in step. A later draw takes pixels from an earlier one, so parts
 * must be drawn from back to front for boxOf to give the visible box.
 */
#include "canvas.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace objtrack::eval {

cv::Matx23d poseOf(cv::Size patch, cv::Point2d centre, double degrees, double scaleX,
                   double scaleY) {
  const double radians = degrees * CV_PI / 180.0;
  const double c = std::cos(radians);
  const double s = std::sin(radians);
  // Screen y points down, so a counter-clockwise turn on screen is -s in the top row.
  const cv::Matx22d linear(c * scaleX, s * scaleY, -s * scaleX, c * scaleY);
  const cv::Vec2d half(patch.width / 2.0, patch.height / 2.0);
  // Solves for the shift that carries the patch's midpoint to centre: a 70 by 50 patch at (320,
  // 240), unturned and unscaled, gets (285, 215).
  const cv::Vec2d shift = cv::Vec2d(centre.x, centre.y) - linear * half;
  return cv::Matx23d(linear(0, 0), linear(0, 1), shift[0], linear(1, 0), linear(1, 1), shift[1]);
}

namespace {

// The frame pixels the patch can reach, clipped to the frame.
cv::Rect reach(const Part& part, cv::Size frame) {
  const double w = part.texture.cols;
  const double h = part.texture.rows;
  const std::array<cv::Vec3d, 4> corners = {cv::Vec3d(0, 0, 1), cv::Vec3d(w, 0, 1),
                                            cv::Vec3d(0, h, 1), cv::Vec3d(w, h, 1)};
  double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
  for (const cv::Vec3d& corner : corners) {
    const cv::Vec2d p = part.pose * corner;
    left = std::min(left, p[0]);
    right = std::max(right, p[0]);
    top = std::min(top, p[1]);
    bottom = std::max(bottom, p[1]);
  }
  const cv::Rect box(
      cv::Point(static_cast<int>(std::floor(left)) - 1, static_cast<int>(std::floor(top)) - 1),
      cv::Point(static_cast<int>(std::ceil(right)) + 2, static_cast<int>(std::ceil(bottom)) + 2));
  return box & cv::Rect(cv::Point(0, 0), frame);
}

} // namespace

Canvas::Canvas(const cv::Mat& background)
    : picture(background.clone()), owner(background.size(), CV_8U, cv::Scalar(BACKGROUND)) {}

void Canvas::draw(const Part& part, Owner who) {
  const cv::Rect roi = reach(part, picture.size());
  if (roi.empty())
    return;
  cv::Matx23d local = part.pose;
  local(0, 2) -= roi.x;
  local(1, 2) -= roi.y;
  cv::Mat texture, shape;
  // Replicated borders keep black from bleeding into the interpolated edge colours. The mask is
  // sampled to the nearest pixel, so it gains no in-between values, and is zero outside the patch.
  cv::warpAffine(part.texture, texture, local, roi.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  cv::warpAffine(part.shape, shape, local, roi.size(), cv::INTER_NEAREST, cv::BORDER_CONSTANT,
                 cv::Scalar(0));
  texture.copyTo(picture(roi), shape);
  owner(roi).setTo(cv::Scalar(who), shape);
}

cv::Rect Canvas::boxOf(Owner who) const {
  cv::Mat mine;
  cv::compare(owner, cv::Scalar(who), mine, cv::CMP_EQ);
  return cv::boundingRect(mine);
}

} // namespace objtrack::eval
