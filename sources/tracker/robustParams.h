// Everything the robust tracker can be tuned by, in one place, with the
// defaults it was tuned to on generated clips and real footage together.
#pragma once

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
  // The share of the colour model's response in the merged one.
  double colourWeight = 0.3;
  // The scale search: scales sizes scaleStep apart, on patches resampled to
  // about scaleArea pixels; the size stays within minScale and maxScale of
  // the start's.
  int scales = 17;
  double scaleStep = 1.03;
  int scaleArea = 32 * 32;
  double scaleSigma = 0.25 * 17 / 4.0;
  double minScale = 0.2;
  double maxScale = 5.0;
  // The step's confidence (0 to 1) compares the filter's peak and its
  // peak-to-correlation energy with the averages of confident steps, and
  // weighs in the colour similarity of the window to the model:
  //   confidence = clamp(peakWeight * peak ratio + energyWeight * energy
  //                ratio + colourWeightInConfidence * similarity, 0, 1).
  double peakWeight = 0.5;
  double energyWeight = 0.2;
  double similarityWeight = 0.3;
  // Steps from learnAbove on learn; below lostBelow the target is lost; a
  // lost target is taken back from recoverAbove on.
  double learnAbove = 0.55;
  double lostBelow = 0.35;
  double recoverAbove = 0.5;
  // The averages of the peak and its energy follow confident steps by this rate.
  double qualityFollow = 0.05;
  // While lost, the heaviest windows of the colour model's back projection
  // over the whole frame are tried, this many.
  int candidates = 3;
  // A lost target's velocity decays by this factor per step.
  double coastDecay = 0.7;

  // Raises cv::Exception (StsOutOfRange) naming the first parameter out of its range.
  void check() const;
};

} // namespace objtrack
