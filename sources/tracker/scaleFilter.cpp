/*
 * Finds how much a target changed size by correlating features sampled at a ladder of sizes with a
 * learnt one-dimensional filter. Learning and searching both pass their samples through the same
 * windowed transform, so their spectra are comparable. The filter is held as a numerator per
 * feature and one denominator shared by the features, and divided only when searched. A reset must
 * come first, and a lesson must precede a search.
 */
#include "tracker/scaleFilter.h"

#include "tracker/complexProducts.h"
#include "tracker/correlationFilter.h"

#include <algorithm>
#include <cmath>

namespace objtrack {

void ScaleFilter::reset(int scales, double step, double sigma, double lambda) {
  // An odd count gives one middle row of factor exactly 1, and a step above 1 makes the factors
  // ascend.
  CV_Assert(scales >= 3 && scales % 2 == 1 && step > 1 && sigma > 0 && lambda > 0);
  const int middle = scales / 2;
  sizeFactors.resize(scales);
  cv::Mat wanted(1, scales, CV_32F);
  window.create(scales, 1, CV_32F);
  for (int i = 0; i < scales; ++i) {
    // With 5 scales and step 1.02 the factors run 0.961, 0.980, 1, 1.02, 1.040.
    sizeFactors[i] = std::pow(step, i - middle);
    const double d = i - middle;
    wanted.at<float>(0, i) = static_cast<float>(std::exp(-0.5 * d * d / (sigma * sigma)));
    // Dividing by scales + 1 keeps the end rows above zero weight: 3 scales get 0.5, 1, 0.5.
    window.at<float>(i, 0) =
        static_cast<float>(0.5 * (1 - std::cos(2 * CV_PI * (i + 1) / (scales + 1))));
  }
  // The label's peak at the middle row; a sample's rows keep that order.
  cv::dft(wanted, label, cv::DFT_COMPLEX_OUTPUT | cv::DFT_ROWS);
  regulariser = lambda;
  // An empty denominator makes trained() false, so the next lesson replaces the filter instead of
  // blending with one from an older ladder.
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
  // Written straight into a feature's row: repeating the window across the
  // features and transposing after cost as much as the transform.
  cv::Mat windowed(samples.cols, samples.rows, CV_32F);
  const auto* means = mean.ptr<float>();
  for (int i = 0; i < samples.rows; ++i) {
    const auto* row = samples.ptr<float>(i);
    const float weight = window.at<float>(i);
    for (int j = 0; j < samples.cols; ++j)
      windowed.at<float>(j, i) = (row[j] - means[j]) * weight;
  }
  cv::dft(windowed, spectra, cv::DFT_COMPLEX_OUTPUT | cv::DFT_ROWS);
}

void ScaleFilter::learn(const cv::Mat& samples, double rate) {
  cv::Mat spectra;
  transform(samples, spectra);
  cv::Mat lesson(spectra.size(), CV_32FC2);
  cv::Mat energy = cv::Mat::zeros(1, spectra.cols, CV_32F);
  const auto* wanted = label.ptr<cv::Vec2f>();
  auto* sum = energy.ptr<float>();
  for (int k = 0; k < spectra.rows; ++k) {
    const auto* feature = spectra.ptr<cv::Vec2f>(k);
    auto* taught = lesson.ptr<cv::Vec2f>(k);
    for (int f = 0; f < spectra.cols; ++f) {
      taught[f] = conjugateProduct(wanted[f], feature[f]);
      sum[f] += complexPower(feature[f]);
    }
  }
  // A different number of features changes the numerator's size, which cannot be blended, so the
  // lesson then replaces the filter whatever the rate.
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
  cv::Mat sum = cv::Mat::zeros(1, spectra.cols, CV_32FC2);
  auto* total = sum.ptr<cv::Vec2f>();
  for (int k = 0; k < spectra.rows; ++k) {
    const auto* feature = spectra.ptr<cv::Vec2f>(k);
    const auto* learnt = numerator.ptr<cv::Vec2f>(k);
    for (int f = 0; f < spectra.cols; ++f)
      total[f] += complexProduct(learnt[f], feature[f]);
  }
  divideSpectrum(sum, denominator, regulariser);
  cv::Mat response;
  cv::idft(sum, response, cv::DFT_SCALE | cv::DFT_REAL_OUTPUT | cv::DFT_ROWS);
  cv::Point peak;
  cv::minMaxLoc(response, nullptr, nullptr, nullptr, &peak);
  const int i = peak.x;
  const int last = static_cast<int>(sizeFactors.size()) - 1;
  // An end row lacks a neighbour for the parabola, so its factor is returned unrefined.
  if (i == 0 || i == last)
    return sizeFactors[i];
  const float left = response.at<float>(0, i - 1);
  const float middle = response.at<float>(0, i);
  const float right = response.at<float>(0, i + 1);
  const float curvature = left - 2 * middle + right;
  // Left 0.6, middle 1.0 and right 0.8 give curvature -0.6 and offset 0.17, towards the larger
  // size; a flat top keeps offset 0.
  const double offset = curvature < 0 ? std::clamp(0.5 * (left - right) / curvature, -0.5, 0.5) : 0;
  // Neighbouring factors differ by the step, so a fractional power of their ratio interpolates
  // geometrically.
  return sizeFactors[i] * std::pow(sizeFactors[1] / sizeFactors[0], offset);
}

} // namespace objtrack
