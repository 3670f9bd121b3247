#include "tracker/scaleFilter.h"

#include "tracker/correlationFilter.h"

#include <algorithm>
#include <cmath>

namespace objtrack {

void ScaleFilter::reset(int scales, double step, double sigma, double lambda) {
  CV_Assert(scales >= 3 && scales % 2 == 1 && step > 1 && sigma > 0 && lambda > 0);
  const int middle = scales / 2;
  sizeFactors.resize(scales);
  cv::Mat wanted(1, scales, CV_32F);
  window.create(scales, 1, CV_32F);
  for (int i = 0; i < scales; ++i) {
    sizeFactors[i] = std::pow(step, i - middle);
    const double d = i - middle;
    wanted.at<float>(0, i) = static_cast<float>(std::exp(-0.5 * d * d / (sigma * sigma)));
    window.at<float>(i, 0) =
        static_cast<float>(0.5 * (1 - std::cos(2 * CV_PI * (i + 1) / (scales + 1))));
  }
  // The label's peak at the middle row; a sample's rows keep that order.
  cv::dft(wanted, label, cv::DFT_COMPLEX_OUTPUT | cv::DFT_ROWS);
  regulariser = lambda;
  numerator.release();
  denominator.release();
}

// Each feature's values across the scales, windowed, as a row spectrum.
void ScaleFilter::transform(const cv::Mat& samples, cv::Mat& spectra) const {
  CV_Assert(samples.type() == CV_32F && samples.rows == static_cast<int>(sizeFactors.size()));
  // Each feature's mean over the scales left out: the window would otherwise
  // print its own shape on every feature and hide how they change.
  cv::Mat mean;
  cv::reduce(samples, mean, 0, cv::REDUCE_AVG);
  const cv::Mat windowed =
      (samples - cv::repeat(mean, samples.rows, 1)).mul(cv::repeat(window, 1, samples.cols));
  cv::dft(windowed.t(), spectra, cv::DFT_COMPLEX_OUTPUT | cv::DFT_ROWS);
}

void ScaleFilter::learn(const cv::Mat& samples, double rate) {
  cv::Mat spectra;
  transform(samples, spectra);
  cv::Mat lesson;
  cv::mulSpectrums(cv::repeat(label, spectra.rows, 1), spectra, lesson, cv::DFT_ROWS, true);
  cv::Mat power;
  cv::mulSpectrums(spectra, spectra, power, cv::DFT_ROWS, true);
  cv::Mat energy;
  cv::reduce(power, energy, 0, cv::REDUCE_SUM);
  cv::extractChannel(energy, energy, 0);
  if (!trained() || numerator.size() != lesson.size() || rate >= 1) {
    numerator = lesson;
    denominator = energy;
    return;
  }
  cv::addWeighted(numerator, 1 - rate, lesson, rate, 0, numerator);
  cv::addWeighted(denominator, 1 - rate, energy, rate, 0, denominator);
}

double ScaleFilter::bestFactor(const cv::Mat& samples) const {
  CV_Assert(trained());
  cv::Mat spectra;
  transform(samples, spectra);
  CV_Assert(spectra.size() == numerator.size());
  cv::Mat product;
  cv::mulSpectrums(numerator, spectra, product, cv::DFT_ROWS, false);
  cv::Mat sum;
  cv::reduce(product, sum, 0, cv::REDUCE_SUM);
  divideSpectrum(sum, denominator, regulariser);
  cv::Mat response;
  cv::idft(sum, response, cv::DFT_SCALE | cv::DFT_REAL_OUTPUT | cv::DFT_ROWS);
  cv::Point peak;
  cv::minMaxLoc(response, nullptr, nullptr, nullptr, &peak);
  const int i = peak.x;
  const int last = static_cast<int>(sizeFactors.size()) - 1;
  if (i == 0 || i == last)
    return sizeFactors[i];
  const float left = response.at<float>(0, i - 1);
  const float middle = response.at<float>(0, i);
  const float right = response.at<float>(0, i + 1);
  const float curvature = left - 2 * middle + right;
  const double offset = curvature < 0 ? std::clamp(0.5 * (left - right) / curvature, -0.5, 0.5) : 0;
  return sizeFactors[i] * std::pow(sizeFactors[1] / sizeFactors[0], offset);
}

} // namespace objtrack
