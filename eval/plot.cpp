/*
 * Draws curves onto a white BGR picture of fixed size, grid and labels first so that the curves
 * lie over them. Grid and curves share one mapping from data to pixels, toPixel, so a change to
 * plotArea moves both, and the legend with them. A curve's place in the list decides its colour,
 * whether it is dashed and its legend row.
 */
#include "plot.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>

namespace objtrack::eval {

namespace {

const cv::Size chartSize(1400, 760);
// Ends at x 850, which leaves 550 of the chart's 1400 columns for the legend.
const cv::Rect plotArea(90, 60, 760, 620);
const int font = cv::FONT_HERSHEY_SIMPLEX;
const cv::Scalar ink(40, 40, 40);

// Colours that stay apart from each other on white (BGR).
const std::vector<cv::Scalar> palette = {
    {180, 119, 31}, {14, 127, 255},  {44, 160, 44},  {40, 39, 214},  {189, 103, 148},
    {75, 86, 140},  {194, 119, 227}, {34, 189, 188}, {207, 190, 23}, {0, 0, 0},
};

// The tick step, not the value, picks the decimals, so the numbers along an axis match: 0.50 at
// step 0.1, 20 at step 10.
std::string formatted(double value, double step) {
  char text[32];
  std::snprintf(text, sizeof text, step < 1 ? "%.2f" : "%.0f", value);
  return text;
}

// Rows grow downwards, so y is taken off the bottom edge: with yMax 1, y 0.25 lands on row 60 +
// 620 - 155 = 525. Nothing is clamped, and xMax and yMax must not be 0.
cv::Point toPixel(const cv::Point2d& p, const Axes& axes) {
  const double x = plotArea.x + p.x / axes.xMax * plotArea.width;
  const double y = plotArea.y + plotArea.height - p.y / axes.yMax * plotArea.height;
  return {static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))};
}

// putText takes the text's lower left corner, hence the step left by half the width and down by
// half the height.
void centredText(cv::Mat& chart, const std::string& text, cv::Point at, double scale) {
  int baseline = 0;
  const cv::Size size = cv::getTextSize(text, font, scale, 1, &baseline);
  cv::putText(chart, text, at - cv::Point(size.width / 2, -size.height / 2), font, scale, ink, 1,
              cv::LINE_AA);
}

void drawAxes(cv::Mat& chart, const Axes& axes) {
  const cv::Scalar grid(225, 225, 225);
  // The slack keeps the last tick despite rounding: 3 * 0.1 comes out just above 0.3 and would be
  // dropped at xMax 0.3. The tick step must be positive, or the loop does not end.
  for (int tick = 0; tick * axes.xTick <= axes.xMax + 1e-9; ++tick) {
    const double x = tick * axes.xTick;
    const cv::Point bottom = toPixel({x, 0}, axes);
    cv::line(chart, bottom, toPixel({x, axes.yMax}, axes), grid, 1);
    cv::line(chart, bottom, bottom + cv::Point(0, 6), ink, 1);
    centredText(chart, formatted(x, axes.xTick), bottom + cv::Point(0, 20), 0.5);
  }
  for (int tick = 0; tick * axes.yTick <= axes.yMax + 1e-9; ++tick) {
    const double y = tick * axes.yTick;
    const cv::Point left = toPixel({0, y}, axes);
    cv::line(chart, left, toPixel({axes.xMax, y}, axes), grid, 1);
    cv::line(chart, left, left - cv::Point(6, 0), ink, 1);
    cv::putText(chart, formatted(y, axes.yTick), left - cv::Point(48, -5), font, 0.5, ink, 1,
                cv::LINE_AA);
  }
  cv::rectangle(chart, plotArea, ink, 1);
  centredText(chart, axes.title, {plotArea.x + plotArea.width / 2, 28}, 0.8);
  centredText(chart, axes.xLabel, {plotArea.x + plotArea.width / 2, plotArea.br().y + 50}, 0.6);
  // The y label upright: drawn across, then turned a quarter.
  cv::Mat label(40, plotArea.height, CV_8UC3, cv::Scalar(255, 255, 255));
  centredText(label, axes.yLabel, {label.cols / 2, 20}, 0.6);
  cv::Mat upright;
  cv::rotate(label, upright, cv::ROTATE_90_COUNTERCLOCKWISE);
  upright.copyTo(chart(cv::Rect(4, plotArea.y, upright.cols, upright.rows)));
}

void drawCurve(cv::Mat& chart, const Curve& curve, const Axes& axes, std::size_t index) {
  const cv::Scalar& colour = palette[index % palette.size()];
  const bool dashed = index >= palette.size();
  for (std::size_t i = 1; i < curve.points.size(); ++i) {
    const cv::Point a = toPixel(curve.points[i - 1], axes);
    const cv::Point b = toPixel(curve.points[i], axes);
    if (!dashed) {
      cv::line(chart, a, b, colour, 2, cv::LINE_AA);
      continue;
    }
    // Dashes of 8 pixels with gaps of 6 along the segment.
    const double length = cv::norm(b - a);
    // Dashes start afresh on each segment: one of 20 pixels gets 0 to 8 and 14 to 20. A segment of
    // length 0 does not enter the loop, so nothing is divided by 0.
    for (int dash = 0; dash * 14 < length; ++dash) {
      const double s = dash * 14;
      const double e = std::min(length, s + 8);
      cv::line(chart, a + (b - a) * (s / length), a + (b - a) * (e / length), colour, 2,
               cv::LINE_AA);
    }
  }
  const int row = plotArea.y + 12 + static_cast<int>(index) * 26;
  const int left = plotArea.br().x + 20;
  if (dashed) {
    cv::line(chart, {left, row}, {left + 10, row}, colour, 2, cv::LINE_AA);
    cv::line(chart, {left + 18, row}, {left + 28, row}, colour, 2, cv::LINE_AA);
  } else {
    cv::line(chart, {left, row}, {left + 28, row}, colour, 2, cv::LINE_AA);
  }
  cv::putText(chart, curve.label, {left + 36, row + 5}, font, 0.5, ink, 1, cv::LINE_AA);
}

} // namespace

cv::Mat plotCurves(const std::vector<Curve>& curves, const Axes& axes) {
  cv::Mat chart(chartSize, CV_8UC3, cv::Scalar(255, 255, 255));
  drawAxes(chart, axes);
  for (std::size_t i = 0; i < curves.size(); ++i)
    drawCurve(chart, curves[i], axes, i);
  return chart;
}

} // namespace objtrack::eval
