// The evaluation's figures of one run on one clip: objtrack's own score of the
// frames both labelled and tracked, the success and precision curves over them,
// and the checks of the occlusion and look-alike cases.
#pragma once

#include "io/groundTruth.h"
#include "trackCsv.h"

#include <set>
#include <vector>

namespace objtrack::eval {

// Thresholds of the success curve (overlap 0, 0.05, ..., 1) and of the
// precision curve (centre error 0, 1, ..., 50 pixels).
constexpr int successThresholds = 21;
constexpr int precisionThresholds = 51;
double successThreshold(int index);

struct ClipScore {
  TrackScore figures;               // as objtrack --ground-truth scores the run
  std::vector<double> overlaps;     // of each scored frame
  std::vector<double> centreErrors; // of each scored frame

  // Share of scored frames with an overlap of at least successThreshold(i).
  std::vector<double> successCurve() const;
  // Share of scored frames with a centre error of at most i pixels.
  std::vector<double> precisionCurve() const;
  // The mean of the success curve.
  double areaUnderCurve() const;
};

ClipScore scoreRun(const GroundTruth& truth, const std::vector<TrackedFrame>& track);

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
