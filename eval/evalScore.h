// The evaluation's figures of one run on one clip: objtrack's own score of the
// frames both labelled and tracked, the success and precision curves over them,
// and the checks of the occlusion and look-alike cases.
#pragma once

#include "score/groundTruth.h"
#include "trackCsv.h"

#include <optional>
#include <set>
#include <vector>

namespace objtrack::eval {

// The success curve's thresholds are objtrack --ground-truth's
// (successThresholds, successThreshold); the precision curve's are the centre
// errors 0, 1, ..., 50 pixels.
constexpr int precisionThresholds = 51;
constexpr int successAt = 10;   // the threshold 0.5
constexpr int precisionAt = 20; // pixels

// One scored step: its overlap with the truth, the distance of the reported
// box's centre from the truth's, and what the tracker said of it.
struct ScoredStep {
  double overlap = 0;
  double centreError = 0;
  double confidence = 0;
  bool lost = false;
};

// A run on one clip as the tracking benchmarks' one-pass evaluation scores
// it: over the steps on frames that are labelled (the truth present) and are
// not frame 0, where a tracker is started from the truth.
struct ClipScore {
  std::vector<ScoredStep> steps;

  // Share of steps with an overlap strictly above successThreshold(i).
  std::vector<double> successCurve() const;
  // Share of steps with a centre error of at most i pixels.
  std::vector<double> precisionCurve() const;
  // The mean of the success curve.
  double areaUnderCurve() const;
  double success() const;   // the success curve at 0.5
  double precision() const; // the precision curve at 20 px
  double meanOverlap() const;
  // Steps reported lost while the window overlaps the truth by 0.5 or more.
  long falseLosses() const;
};

// The centre of a box as the benchmarks' toolkits take it: x + (w - 1) / 2.
cv::Point2d boxCentre(const cv::Rect2d& box);

ClipScore scoreRun(const GroundTruth& truth, const std::vector<TrackedFrame>& track);

// The area under the ROC curve of the steps' confidence telling steps on the
// target (overlap 0.5 or more) from steps off it (overlap below 0.1): the
// chance that a step on it is more confident than one off it, ties counting
// half. Empty when either kind is missing.
std::optional<double> confidenceAuroc(const std::vector<ScoredStep>& steps);

// How a run dealt with the object being fully hidden.
struct OcclusionCheck {
  long hiddenSteps = 0; // tracking steps on frames where the object is fully hidden
  long hiddenLost = 0;  // of those, the steps that reported the target lost
  // For each spell of hiding: the first frame the object is whole again (its
  // box as large as in the first labelled frame, within a pixel), and the
  // tracking steps from then until the window is back on it (overlap 0.5);
  // -1 when it never is.
  std::vector<long> fullyBack;
  std::vector<long> stepsToRecover;
};

OcclusionCheck checkOcclusion(const GroundTruth& truth, const std::set<long>& hidden,
                              const std::vector<TrackedFrame>& track);

// Whether a run swapped to the look-alike: frames whose window overlaps the
// look-alike more than the target.
struct SwapCheck {
  long comparedFrames = 0;
  long swappedFrames = 0;
  long firstSwap = -1;
};

SwapCheck checkSwap(const GroundTruth& truth, const GroundTruth& lookAlike,
                    const std::vector<TrackedFrame>& track);

} // namespace objtrack::eval
