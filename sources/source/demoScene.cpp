#include "source/demoScene.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

namespace objtrack {

namespace {

constexpr double twoPi = 6.283185307179586;

// Orange: hue 15, far from every hue of the background.
const cv::Scalar objectBright(0, 140, 255);
const cv::Scalar objectDark(0, 84, 160);

} // namespace

cv::Mat makeSceneBackground(cv::Size size, unsigned seed) {
  cv::RNG rng(seed);
  // Tiles of many muted hues, none near the object's: each hue the selection
  // catches around the object stays a small share of the model.
  constexpr int tile = 40;
  cv::Mat hsv(size, CV_8UC3);
  for (int row = 0; row < size.height; row += tile)
    for (int col = 0; col < size.width; col += tile) {
      const cv::Rect area = cv::Rect(col, row, tile, tile) & cv::Rect(cv::Point(), size);
      hsv(area).setTo(cv::Scalar(rng.uniform(45, 170), rng.uniform(40, 90), rng.uniform(90, 170)));
    }
  cv::Mat background;
  cv::cvtColor(hsv, background, cv::COLOR_HSV2BGR);
  // Grey grain keeps each tile's hue where it is; no blur, which would mix
  // neighbouring tiles into hues of their own.
  cv::Mat grain(size, CV_8U);
  rng.fill(grain, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(40));
  cv::Mat noise;
  cv::merge(std::vector<cv::Mat>{grain, grain, grain}, noise);
  background += noise;
  return background;
}

cv::Rect2d boundsOf(const SceneObject& object) {
  const double radians = object.angle * twoPi / 360.0;
  const double a = object.size.width / 2.0;
  const double b = object.size.height / 2.0;
  const double c = std::cos(radians);
  const double s = std::sin(radians);
  const double halfWidth = std::sqrt(a * a * c * c + b * b * s * s);
  const double halfHeight = std::sqrt(a * a * s * s + b * b * c * c);
  return cv::Rect2d(object.centre.x - halfWidth, object.centre.y - halfHeight, 2 * halfWidth,
                    2 * halfHeight);
}

void renderScene(const cv::Mat& background, const SceneObject& object, cv::Mat& frame) {
  background.copyTo(frame);
  if (!object.visible)
    return;
  const cv::RotatedRect shape(object.centre, object.size, object.angle);
  cv::ellipse(frame, shape, objectBright, cv::FILLED, cv::LINE_AA);
  // Dark stripes across the long axis give the object a texture that turns with it.
  const double radians = object.angle * twoPi / 360.0;
  const cv::Point2f along(static_cast<float>(std::cos(radians)),
                          static_cast<float>(std::sin(radians)));
  const cv::Point2f across(-along.y, along.x);
  const float halfLength = object.size.width / 2.f;
  const float halfWidth = object.size.height / 2.f;
  cv::Mat inside = cv::Mat::zeros(frame.size(), CV_8U);
  cv::ellipse(inside, shape, cv::Scalar(255), cv::FILLED);
  cv::Mat stripes = frame.clone();
  const int stripeCount = static_cast<int>(halfLength / 5.f);
  for (int k = -stripeCount / 2; k <= stripeCount / 2; ++k) {
    const cv::Point2f middle = object.centre + along * (10.f * static_cast<float>(k));
    cv::line(stripes, middle - across * halfWidth, middle + across * halfWidth, objectDark, 3);
  }
  stripes.copyTo(frame, inside);
}

DemoScene::DemoScene(int frameCount) : frames(frameCount) {}

bool DemoScene::open() {
  background = makeSceneBackground(cv::Size(width, height));
  next = 0;
  opened = true;
  return true;
}

bool DemoScene::read(cv::Mat& frame) {
  if (!opened || next >= frames) {
    frame.release();
    return false;
  }
  renderScene(background, objectAt(next++), frame);
  return true;
}

SceneObject DemoScene::objectAt(int index) {
  const double t = index / framesPerSecond;
  SceneObject object;
  // A Lissajous loop of 24 s that stays clear of the borders.
  object.centre = cv::Point2f(static_cast<float>(320 + 220 * std::sin(twoPi * t / 24.0)),
                              static_cast<float>(240 + 150 * std::sin(twoPi * t / 12.0)));
  const double breathe = 1.0 + 0.25 * std::sin(twoPi * t / 9.0);
  object.size = cv::Size2f(static_cast<float>(90 * breathe), static_cast<float>(54 * breathe));
  object.angle = static_cast<float>(std::fmod(15.0 * t, 360.0));
  return object;
}

cv::Rect DemoScene::firstSelection() {
  const SceneObject object = objectAt(0);
  return cv::RotatedRect(object.centre, object.size, object.angle).boundingRect();
}

} // namespace objtrack
