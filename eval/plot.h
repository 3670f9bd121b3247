// Line charts of the evaluation's curves, drawn with OpenCV's drawing calls.
#pragma once

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace objtrack::eval {

struct Curve {
  std::string label; // shown in the legend
  std::vector<cv::Point2d> points;
};

struct Axes {
  std::string title, xLabel, yLabel;
  double xMax = 1, xTick = 0.1; // x runs from 0 to xMax, a labelled tick every xTick
  double yMax = 1, yTick = 0.1;
};

// A chart of the curves on white, each in a colour of its own (and dashed
// once the colours run out), with a legend to the right.
cv::Mat plotCurves(const std::vector<Curve>& curves, const Axes& axes);

} // namespace objtrack::eval
