// Everything the robust tracker can be tuned by, in one place, with the
// defaults it was tuned to on generated clips and real footage together.
#pragma once

#include <map>
#include <string>
#include <variant>
#include <vector>

namespace objtrack {

struct RobustParams {
  // The patch the translation filter learns from and searches: the target
  // grown on each axis by context times the mean of its sides (Staple's
  // surroundings), resampled to about templateArea pixels in cells of
  // cellSize pixels.
  double context = 1.0;
  int templateArea = 96 * 96;
  int cellSize = 4;
  // The wanted response: a Gaussian of outputSigma times the target's size
  // in cells; the filters' regularisation.
  double outputSigma = 1.0 / 16;
  double lambda = 1e-3;
  // How fast the translation filter, the scale filter and the colour model
  // follow a confident step's content.
  double filterRate = 0.012;
  double scaleRate = 0.025;
  double colourRate = 0.03;
  // The surroundings the colour model weighs the target against are taken
  // again every surroundingsEvery confident steps with this weight.
  int surroundingsEvery = 8;
  double surroundingsRate = 0.3;
  // The ring learnt from leaves out a band of this share of the target's
  // size next to it, lest a window narrower than the target learn the
  // target's own parts as surroundings.
  double surroundingsGap = 0.2;
  // The share of the colour model's response in the merged one.
  double colourWeight = 0.4;
  // The scale search: scales sizes scaleStep apart, on patches resampled to
  // about scaleArea pixels; the size stays within minScale and maxScale of
  // the start's.
  int scales = 17;
  double scaleStep = 1.03;
  int scaleArea = 32 * 32;
  double scaleSigma = 0.25 * 17 / 4.0;
  // The size is searched, and the scale filter learns, every scaleEvery steps.
  int scaleEvery = 2;
  double minScale = 0.2;
  double maxScale = 5.0;
  // The step's confidence, from 0 to 1: the filter's peak as a share of
  // usualPeak, its peak-to-correlation energy as a share of usualEnergy
  // (each at most 1) and the window's colour similarity to the model, from
  // 0 at leastSimilarity to 1 at fullSimilarity, weighed by peakWeight,
  // energyWeight and similarityWeight in a weighted geometric mean.
  double usualPeak = 0.25;
  double usualEnergy = 25;
  double leastSimilarity = 0.2;
  double fullSimilarity = 0.8;
  // The colour cue is also at most the window's mean likelihood in shares of
  // the start's, from 0 at leastDensity to 1 at fullDensity.
  double leastDensity = 0.2;
  double fullDensity = 0.9;
  double peakWeight = 0.4;
  double energyWeight = 0.1;
  double similarityWeight = 0.9;
  // Steps from learnAbove on learn; below lostBelow the target is lost; a
  // lost target is taken back from recoverAbove on.
  double learnAbove = 0.5;
  double lostBelow = 0.25;
  double recoverAbove = 0.45;
  // While lost, the heaviest windows of the colour model's back projection
  // over the whole frame are tried, this many; a step not sure enough to
  // learn tries candidatesNear of them within searchReach target sizes of
  // the prediction. Of two sightings the one further from the prediction
  // must be surer by distancePenalty per target diagonal.
  int candidates = 3;
  int candidatesNear = 2;
  double searchReach = 5;
  double distancePenalty = 0.15;
  // A lost target's velocity decays by this factor per step.
  double coastDecay = 0.7;

  // Raises cv::Exception (StsOutOfRange) naming the first parameter out of its range.
  void check() const;
};

// Each parameter by its name, for reading them from data.
struct RobustParamField {
  const char* name;
  std::variant<double RobustParams::*, int RobustParams::*> member;
};
const std::vector<RobustParamField>& robustParamFields();

// Sets the parameter named name to value: empty, or what is wrong (no
// parameter has the name, or value is no whole number for a whole
// parameter). The ranges are check()'s.
std::string setRobustParam(RobustParams& params, const std::string& name, double value);
// A parameter's value.
double robustParamValue(const RobustParams& params, const RobustParamField& field);
// Sets the parameters tuning names and checks them all. Raises cv::Exception
// with setRobustParam's reason (StsBadArg) or check()'s (StsOutOfRange);
// params may then be partly set.
void tuneRobustParams(RobustParams& params, const std::map<std::string, double>& tuning);

} // namespace objtrack
