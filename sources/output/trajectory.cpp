#include "output/trajectory.h"

#include <opencv2/imgproc.hpp>

#include <string>

namespace objtrack {

namespace {

const cv::Scalar measuredColour(255, 0, 0);
const cv::Scalar predictedColour(0, 255, 0);
const cv::Scalar correctedColour(0, 0, 255);

void drawPaths(cv::Mat& picture, const std::vector<std::vector<cv::Point>>& paths,
               const cv::Scalar& colour) {
  for (const std::vector<cv::Point>& path : paths) {
    if (path.empty()) // a re-detection lost again at once
      continue;
    if (path.size() == 1)
      cv::circle(picture, path.front(), 2, colour, cv::FILLED, cv::LINE_AA);
    else
      cv::polylines(picture, path, false, colour, 2, cv::LINE_AA);
  }
}

void drawLegend(cv::Mat& picture) {
  const std::pair<const char*, cv::Scalar> entries[] = {
      {"measured", measuredColour}, {"predicted", predictedColour}, {"corrected", correctedColour}};
  constexpr int rowHeight = 18;
  const cv::Rect box =
      cv::Rect(6, 6, 118, 3 * rowHeight + 8) & cv::Rect(cv::Point(), picture.size());
  // A darkened panel keeps the legend readable over any picture.
  cv::Mat panel = picture(box);
  panel *= 0.35;
  int y = 6 + rowHeight;
  for (const auto& entry : entries) {
    cv::line(picture, cv::Point(12, y - 5), cv::Point(36, y - 5), entry.second, 2, cv::LINE_AA);
    cv::putText(picture, entry.first, cv::Point(42, y), cv::FONT_HERSHEY_SIMPLEX, 0.45,
                cv::Scalar::all(255), 1, cv::LINE_AA);
    y += rowHeight;
  }
}

} // namespace

void TrackTrajectory::breakPaths() {
  open = false;
  lostSince = false;
}

void TrackTrajectory::add(const TrackStep& step) {
  if (step.lost) {
    open = false;
    lostSince = true;
    return;
  }
  const bool redetected = !open && lostSince;
  if (!open) {
    measured.emplace_back();
    predicted.emplace_back();
    corrected.emplace_back();
    open = true;
    lostSince = false;
  }
  measured.back().push_back(step.measured);
  // The step that finds the target again carries the filter's prediction
  // coasted through the loss, and a correction pulled from it: drawn, they
  // would join the loss to the find with a line across the frame. The filter's
  // paths start again at the next step.
  if (redetected)
    return;
  predicted.back().push_back(step.predicted);
  corrected.back().push_back(step.corrected);
}

void TrackTrajectory::draw(cv::Mat& picture) const {
  CV_Assert(picture.type() == CV_8UC3);
  drawPaths(picture, measured, measuredColour);
  drawPaths(picture, predicted, predictedColour);
  drawPaths(picture, corrected, correctedColour);
  drawLegend(picture);
}

} // namespace objtrack
