/*
 * Turns tracked rows and truth boxes into the figures of one run on one clip. scoreRun first
 * reduces the track to scored steps, and the ClipScore methods derive each figure from those steps
 * afresh, with nothing cached. The occlusion and look-alike checks bypass the steps and read the
 * track itself, so frame 0 is not left out there. Their recovery counts and first swap follow the
 * order of the rows, which therefore has to be frame order.
 */
#include "evalScore.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

namespace objtrack::eval {

// Treats the box as covering whole pixels: one at x 0 with width 10 covers pixels 0 to 9 and has
// its centre at 4.5, not 5.
cv::Point2d boxCentre(const cv::Rect2d& box) {
  return {box.x + (box.width - 1) / 2, box.y + (box.height - 1) / 2};
}

// Rows reported lost are scored like the others, by the window they still carry; falseLosses needs
// them.
ClipScore scoreRun(const GroundTruth& truth, const std::vector<TrackedFrame>& track) {
  ClipScore score;
  for (const TrackedFrame& row : track) {
    const auto found = truth.find(row.frame);
    if (row.frame == 0 || found == truth.end())
      continue;
    const cv::Rect2d window(row.step.window);
    ScoredStep step;
    step.overlap = intersectionOverUnion(window, found->second);
    step.centreError = cv::norm(boxCentre(window) - boxCentre(found->second));
    step.confidence = row.step.confidence;
    step.lost = row.step.lost;
    score.steps.push_back(step);
  }
  return score;
}

namespace {

// With no steps the share is 0, not NaN, so a clip without scored steps pulls a run's means down.
double shareOf(const std::vector<ScoredStep>& steps,
               const std::function<bool(const ScoredStep&)>& counts) {
  if (steps.empty())
    return 0;
  return static_cast<double>(std::count_if(steps.begin(), steps.end(), counts)) /
         static_cast<double>(steps.size());
}

// Overlaps from 0.1 up to but not including 0.5 are neither on nor off, and confidenceAuroc leaves
// them out.
constexpr double onTarget = 0.5;
constexpr double offTarget = 0.1;

} // namespace

std::vector<double> ClipScore::successCurve() const {
  std::vector<double> curve;
  curve.reserve(successThresholds);
  for (int i = 0; i < successThresholds; ++i) {
    // The comparison is strict: a window that misses the target fails even at threshold 0, and an
    // overlap of exactly 0.5 is no success at 0.5 although falseLosses counts it as on target.
    const double threshold = successThreshold(i);
    curve.push_back(
        shareOf(steps, [threshold](const ScoredStep& s) { return s.overlap > threshold; }));
  }
  return curve;
}

std::vector<double> ClipScore::precisionCurve() const {
  std::vector<double> curve;
  curve.reserve(precisionThresholds);
  for (int i = 0; i < precisionThresholds; ++i)
    curve.push_back(shareOf(steps, [i](const ScoredStep& s) { return s.centreError <= i; }));
  return curve;
}

double ClipScore::areaUnderCurve() const {
  // No overlap exceeds the last threshold, 1, so even a perfect track reaches only 20 / 21, about
  // 0.952.
  const std::vector<double> curve = successCurve();
  return std::accumulate(curve.begin(), curve.end(), 0.0) / static_cast<double>(curve.size());
}

double ClipScore::success() const { return successCurve()[successAt]; }

double ClipScore::precision() const { return precisionCurve()[precisionAt]; }

double ClipScore::meanOverlap() const {
  if (steps.empty())
    return 0;
  double sum = 0;
  for (const ScoredStep& step : steps)
    sum += step.overlap;
  return sum / static_cast<double>(steps.size());
}

long ClipScore::falseLosses() const {
  return static_cast<long>(std::count_if(steps.begin(), steps.end(), [](const ScoredStep& s) {
    return s.lost && s.overlap >= onTarget;
  }));
}

// Counts, for each step on the target, the steps off it with lower confidence. With 0.9 and 0.5 on
// and 0.5 and 0.2 off, 0.9 wins 2 and 0.5 wins 1 plus half a tie: 3.5 of 4 pairs, or 0.875.
std::optional<double> confidenceAuroc(const std::vector<ScoredStep>& steps) {
  std::vector<double> on, off;
  for (const ScoredStep& step : steps)
    if (step.overlap >= onTarget)
      on.push_back(step.confidence);
    else if (step.overlap < offTarget)
      off.push_back(step.confidence);
  if (on.empty() || off.empty())
    return std::nullopt;
  std::sort(off.begin(), off.end());
  double wins = 0;
  for (const double confidence : on) {
    const auto below = std::lower_bound(off.begin(), off.end(), confidence) - off.begin();
    const auto tied = std::upper_bound(off.begin(), off.end(), confidence) - off.begin() - below;
    wins += static_cast<double>(below) + 0.5 * static_cast<double>(tied);
  }
  return wins / (static_cast<double>(on.size()) * static_cast<double>(off.size()));
}

namespace {

// The frames at which each spell of consecutive hidden frames ends.
std::vector<long> spellEnds(const std::set<long>& hidden) {
  // Hidden frames 5, 6, 7 and 20 form two spells, ending at 7 and 20.
  std::vector<long> ends;
  for (const long frame : hidden)
    if (hidden.count(frame + 1) == 0)
      ends.push_back(frame);
  return ends;
}

// Looks strictly after the given frame. Both sides may be up to one pixel short, so 39 by 29
// passes for a whole box of 40 by 30.
long firstWholeFrame(const GroundTruth& truth, long after, const cv::Rect2d& whole) {
  for (auto it = truth.upper_bound(after); it != truth.end(); ++it)
    if (it->second.width >= whole.width - 1 && it->second.height >= whole.height - 1)
      return it->first;
  return -1;
}

// Counts rows, not frames: a track with a row every third frame counts one step per three frames.
// Rows without a truth box count as steps too.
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
  // The box of the earliest labelled frame sets the full size; the early return above makes sure
  // there is one.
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
    // A swap can only be judged where both boxes exist. Equal overlaps, such as 0 with both, are
    // no swap.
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
