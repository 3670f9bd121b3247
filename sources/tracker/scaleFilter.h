// The scale search of DSST (Danelljan, Häger, Khan and Felsberg, BMVC 2014):
// a one-dimensional correlation filter across a pyramid of patch sizes
// around the target, learnt like the translation filter, whose response
// peaks at the size change the target went through.
#pragma once

#include <opencv2/core.hpp>

#include <vector>

namespace objtrack {

class ScaleFilter {
public:
  // scales (odd, at least 3) sizes, step apart, around the present one;
  // the wanted response is a Gaussian of sigma scales at the middle one.
  void reset(int scales, double step, double sigma, double lambda);
  // The size factors a sample's rows are taken at, smallest first.
  const std::vector<double>& factors() const { return sizeFactors; }
  bool trained() const { return !denominator.empty(); }

  // samples: one CV_32F row of features per factor. The first lesson counts whole.
  void learn(const cv::Mat& samples, double rate);
  // The size factor the samples' response peaks at (between two factors
  // where a parabola through the peak says so). Requires trained().
  double bestFactor(const cv::Mat& samples) const;

private:
  void transform(const cv::Mat& samples, cv::Mat& spectra) const;

  std::vector<double> sizeFactors;
  cv::Mat window; // Hann weights of the rows, a column
  cv::Mat label;  // spectrum of the wanted response, a row
  double regulariser = 0;
  cv::Mat numerator;   // one row of spectra per feature
  cv::Mat denominator; // real, a row
};

} // namespace objtrack
