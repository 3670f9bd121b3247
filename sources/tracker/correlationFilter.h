// A discriminative correlation filter over multi-channel features, learnt in
// the Fourier domain as a running average of its numerator and denominator
// (Bolme et al., MOSSE, CVPR 2010; Danelljan et al., DSST, BMVC 2014): its
// response to a patch peaks where the patch holds what it was taught to find
// at the grid's centre.
#pragma once

#include <opencv2/core.hpp>

#include <vector>

namespace objtrack {

class CorrelationFilter {
public:
  // A filter over a grid of cells whose wanted response is a Gaussian of
  // sigma cells around the centre; regularised by lambda. Forgets what it
  // learnt.
  void reset(cv::Size grid, double sigma, double lambda);
  cv::Size grid() const { return window.size(); }
  bool trained() const { return !denominator.empty(); }

  // Learns that features (one CV_32F matrix of the grid's size per channel)
  // hold the target at their centre, by rate (the first lesson counts whole).
  void learn(const std::vector<cv::Mat>& features, double rate);
  // The response to features (as learn takes them): CV_32F over the grid,
  // the response to the target unmoved at (cols / 2, rows / 2). Requires
  // trained().
  void respond(const std::vector<cv::Mat>& features, cv::Mat& response) const;

private:
  void transform(const std::vector<cv::Mat>& features, std::vector<cv::Mat>& spectra) const;

  cv::Mat window; // Hann window over the grid
  cv::Mat label;  // spectrum of the wanted response, its peak at cell (0, 0)
  double regulariser = 0;
  std::vector<cv::Mat> numerator;
  cv::Mat denominator; // real, one channel
};

// Both parts of a complex spectrum divided by the real denominator plus
// regulariser: a learnt filter's answer from its numerator's product.
void divideSpectrum(cv::Mat& spectrum, const cv::Mat& denominator, double regulariser);

// The peak-to-correlation energy of a response (Wang, Liu and Huang, LMCF,
// CVPR 2017): (max - min)^2 over the mean of (value - min)^2; high for one
// sharp peak, low for a flat or many-peaked map.
double peakEnergy(const cv::Mat& response);

// The position of a map's maximum, refined to a fraction of a cell by a
// parabola through it and its neighbours on each axis.
cv::Point2f subCellPeak(const cv::Mat& response);

} // namespace objtrack
