#include "evalScore.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

namespace objtrack::eval {

double successThreshold(int index) { return index / 20.0; }

ClipScore scoreRun(const GroundTruth& truth, const std::vector<TrackedFrame>& track) {
  ClipScore score;
  TrackScorer scorer(truth);
  for (const TrackedFrame& row : track) {
    const auto found = truth.find(row.frame);
    if (found == truth.end())
      continue;
    scorer.add(row.frame, row.step);
    const cv::Rect2d& box = found->second;
    score.overlaps.push_back(intersectionOverUnion(cv::Rect2d(row.step.window), box));
    score.centreErrors.push_back(std::hypot(row.step.corrected.x - (box.x + box.width / 2),
                                            row.step.corrected.y - (box.y + box.height / 2)));
  }
  score.figures = scorer.score();
  return score;
}

namespace {

double shareOf(const std::vector<double>& values, const std::function<bool(double)>& counts) {
  if (values.empty())
    return 0;
  return static_cast<double>(std::count_if(values.begin(), values.end(), counts)) /
         static_cast<double>(values.size());
}

} // namespace

std::vector<double> ClipScore::successCurve() const {
  std::vector<double> curve;
  curve.reserve(successThresholds);
  for (int i = 0; i < successThresholds; ++i) {
    const double threshold = successThreshold(i);
    curve.push_back(shareOf(overlaps, [threshold](double o) { return o >= threshold; }));
  }
  return curve;
}

std::vector<double> ClipScore::precisionCurve() const {
  std::vector<double> curve;
  curve.reserve(precisionThresholds);
  for (int i = 0; i < precisionThresholds; ++i)
    curve.push_back(shareOf(centreErrors, [i](double e) { return e <= i; }));
  return curve;
}

double ClipScore::areaUnderCurve() const {
  const std::vector<double> curve = successCurve();
  return std::accumulate(curve.begin(), curve.end(), 0.0) / static_cast<double>(curve.size());
}

namespace {

// The frames at which each spell of consecutive hidden frames ends.
std::vector<long> spellEnds(const std::set<long>& hidden) {
  std::vector<long> ends;
  for (const long frame : hidden)
    if (hidden.count(frame + 1) == 0)
      ends.push_back(frame);
  return ends;
}

long firstWholeFrame(const GroundTruth& truth, long after, const cv::Rect2d& whole) {
  for (auto it = truth.upper_bound(after); it != truth.end(); ++it)
    if (it->second.width >= whole.width - 1 && it->second.height >= whole.height - 1)
      return it->first;
  return -1;
}

long stepsUntilOn(const GroundTruth& truth, long from, const std::vector<TrackedFrame>& track) {
  long steps = 0;
  for (const TrackedFrame& row : track) {
    if (row.frame < from)
      continue;
    const auto found = truth.find(row.frame);
    if (found != truth.end() &&
        intersectionOverUnion(cv::Rect2d(row.step.window), found->second) >= 0.5)
      return steps;
    ++steps;
  }
  return -1;
}

} // namespace

OcclusionCheck checkOcclusion(const GroundTruth& truth, const std::set<long>& hidden,
                              const std::vector<TrackedFrame>& track) {
  OcclusionCheck check;
  for (const TrackedFrame& row : track)
    if (hidden.count(row.frame) != 0) {
      ++check.hiddenSteps;
      check.hiddenLost += row.step.lost ? 1 : 0;
    }
  if (truth.empty())
    return check;
  const cv::Rect2d whole = truth.begin()->second;
  for (const long end : spellEnds(hidden)) {
    const long back = firstWholeFrame(truth, end, whole);
    check.fullyBack.push_back(back);
    check.stepsToRecover.push_back(back < 0 ? -1 : stepsUntilOn(truth, back, track));
  }
  return check;
}

SwapCheck checkSwap(const GroundTruth& truth, const GroundTruth& lookAlike,
                    const std::vector<TrackedFrame>& track) {
  SwapCheck check;
  for (const TrackedFrame& row : track) {
    const auto target = truth.find(row.frame);
    const auto twin = lookAlike.find(row.frame);
    if (target == truth.end() || twin == lookAlike.end())
      continue;
    ++check.comparedFrames;
    const cv::Rect2d window(row.step.window);
    if (intersectionOverUnion(window, twin->second) >
        intersectionOverUnion(window, target->second)) {
      ++check.swappedFrames;
      if (check.firstSwap < 0)
        check.firstSwap = row.frame;
    }
  }
  return check;
}

} // namespace objtrack::eval
