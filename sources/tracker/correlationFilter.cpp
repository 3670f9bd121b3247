/*
 * Trains a multi-channel correlation filter in the Fourier domain and evaluates it on new
 * features. reset fixes the grid, window and wanted spectrum and must precede learn, which must
 * precede respond. Both of these pass their features through transform, which windows the channels
 * and takes their spectra in parallel. learn keeps one numerator per channel and a denominator
 * common to them; respond sums the channel products, divides and transforms back. peakEnergy and
 * subCellPeak rate and locate the maximum of a response.
 */
#include "tracker/correlationFilter.h"

#include "colour/poolOrder.h"
#include "tracker/complexProducts.h"

#include <opencv2/core/hal/hal.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace objtrack {

namespace {

// The response with the zero shift at cell (0, 0) moved to the grid's centre.
void centre(const cv::Mat& wrapped, cv::Mat& centred) {
  const int cx = wrapped.cols / 2;
  const int cy = wrapped.rows / 2;
  centred.create(wrapped.size(), wrapped.type());
  // With 5 columns cx is 2 and rx is 3: columns 0 to 2 move to 2 to 4, and columns 3 and 4, the
  // negative shifts, to 0 and 1. Zero shift so lands on (cols / 2, rows / 2) for odd sizes too.
  const int rx = wrapped.cols - cx;
  const int ry = wrapped.rows - cy;
  wrapped(cv::Rect(0, 0, rx, ry)).copyTo(centred(cv::Rect(cx, cy, rx, ry)));
  if (cx > 0)
    wrapped(cv::Rect(rx, 0, cx, ry)).copyTo(centred(cv::Rect(0, cy, cx, ry)));
  if (cy > 0)
    wrapped(cv::Rect(0, ry, rx, cy)).copyTo(centred(cv::Rect(cx, 0, rx, cy)));
  if (cx > 0 && cy > 0)
    wrapped(cv::Rect(rx, ry, cx, cy)).copyTo(centred(cv::Rect(0, 0, cx, cy)));
}

// Vertex of the parabola through three neighbouring cells, relative to the middle one: 2, 4, 3 has
// curvature -3 and gives 0.5 * (2 - 3) / -3, about 0.17 towards the larger side. Without downward
// curvature there is no maximum, and 0 also avoids dividing by zero.
float parabolaOffset(float left, float middle, float right) {
  const float curvature = left - 2 * middle + right;
  if (curvature >= 0)
    return 0;
  return std::clamp(0.5F * (left - right) / curvature, -0.5F, 0.5F);
}

} // namespace

void CorrelationFilter::reset(cv::Size grid, double sigma, double lambda) {
  CV_Assert(grid.width >= 1 && grid.height >= 1 && sigma > 0 && lambda > 0);
  // A Hann window of fewer than three cells a side would be all or mostly
  // zeros (and OpenCV makes none of one cell): such a grid is not windowed.
  if (grid.width < 3 || grid.height < 3)
    window = cv::Mat::ones(grid, CV_32F);
  else
    cv::createHanningWindow(window, grid, CV_32F);
  cv::Mat wanted(grid, CV_32F);
  for (int y = 0; y < grid.height; ++y)
    for (int x = 0; x < grid.width; ++x) {
      // Distances wrap round the grid, which puts the wanted peak at cell (0, 0): in a width of 8,
      // column 7 is 1 away, not 7.
      const int dy = std::min(y, grid.height - y);
      const int dx = std::min(x, grid.width - x);
      wanted.at<float>(y, x) =
          static_cast<float>(std::exp(-0.5 * (dx * dx + dy * dy) / (sigma * sigma)));
    }
  cv::dft(wanted, label, cv::DFT_COMPLEX_OUTPUT);
  regulariser = lambda;
  // With the numerators gone, the next learn starts afresh instead of blending with spectra of the
  // former grid.
  numerator.clear();
  denominator.release();
}

namespace {

// The channels' spectra, each windowed first; the channels are independent,
// each transformed on OpenCV's pool.
class ChannelSpectra : public cv::ParallelLoopBody {
public:
  ChannelSpectra(const std::vector<cv::Mat>& features, const cv::Mat& window,
                 std::vector<cv::Mat>& spectra)
      : features(features), window(window), spectra(spectra) {}

  void operator()(const cv::Range& range) const override {
    takenOver(this);
    // Local to the call, since ranges running at the same time must not share this buffer.
    cv::Mat windowed;
    // One plan for the range: cv::dft would make one for every channel.
    const cv::Ptr<cv::hal::DFT2D> plan =
        cv::hal::DFT2D::create(window.cols, window.rows, CV_32F, 1, 2, cv::DFT_COMPLEX_OUTPUT, 0);
    for (int k = range.start; k < range.end; ++k) {
      const auto channel = static_cast<size_t>(k);
      cv::multiply(features[channel], window, windowed);
      cv::Mat& spectrum = spectra[channel];
      spectrum.create(window.size(), CV_32FC2);
      plan->apply(windowed.data, windowed.step, spectrum.data, spectrum.step);
    }
    handedOver(this);
  }

private:
  const std::vector<cv::Mat>& features;
  const cv::Mat& window;
  std::vector<cv::Mat>& spectra;
};

} // namespace

void CorrelationFilter::transform(const std::vector<cv::Mat>& features,
                                  std::vector<cv::Mat>& spectra) const {
  // Sized before the loop starts, so that each range writes only its own elements and the vector
  // does not reallocate under them.
  spectra.resize(features.size());
  for (const cv::Mat& feature : features)
    CV_Assert(feature.size() == window.size() && feature.type() == CV_32F);
  const ChannelSpectra channels(features, window, spectra);
  handedOver(&channels);
  cv::parallel_for_(cv::Range(0, static_cast<int>(features.size())), channels);
  takenOver(&channels);
}

void CorrelationFilter::learn(const std::vector<cv::Mat>& features, double rate) {
  std::vector<cv::Mat> spectra;
  transform(features, spectra);
  // Each channel's lesson, the wanted spectrum times the channel's
  // conjugate, and the channels' power summed.
  cv::Mat energy = cv::Mat::zeros(window.size(), CV_32F);
  std::vector<cv::Mat> lesson(spectra.size());
  for (size_t k = 0; k < spectra.size(); ++k) {
    lesson[k].create(window.size(), CV_32FC2);
    for (int y = 0; y < window.rows; ++y) {
      const auto* wanted = label.ptr<cv::Vec2f>(y);
      const auto* channel = spectra[k].ptr<cv::Vec2f>(y);
      auto* taught = lesson[k].ptr<cv::Vec2f>(y);
      auto* power = energy.ptr<float>(y);
      for (int x = 0; x < window.cols; ++x) {
        // The conjugate is taken here, so respond multiplies by the plain channel spectrum; the
        // two must stay paired.
        taught[x] = conjugateProduct(wanted[x], channel[x]);
        power[x] += complexPower(channel[x]);
      }
    }
  }
  // A first lesson, a changed channel count or a rate of 1 or more replaces the filter outright.
  if (!trained() || numerator.size() != lesson.size() || rate >= 1) {
    numerator = lesson;
    denominator = energy;
    return;
  }
  // At a rate of 0.1 the old numerator keeps nine tenths. The denominator must be blended at the
  // same rate, or the quotient would change its scale.
  for (size_t k = 0; k < lesson.size(); ++k)
    cv::addWeighted(numerator[k], 1 - rate, lesson[k], rate, 0, numerator[k]);
  cv::addWeighted(denominator, 1 - rate, energy, rate, 0, denominator);
}

void CorrelationFilter::respond(const std::vector<cv::Mat>& features, cv::Mat& response) const {
  CV_Assert(trained() && features.size() == numerator.size());
  std::vector<cv::Mat> spectra;
  transform(features, spectra);
  cv::Mat sum = cv::Mat::zeros(window.size(), CV_32FC2);
  for (size_t k = 0; k < spectra.size(); ++k)
    for (int y = 0; y < window.rows; ++y) {
      const auto* learnt = numerator[k].ptr<cv::Vec2f>(y);
      const auto* channel = spectra[k].ptr<cv::Vec2f>(y);
      auto* total = sum.ptr<cv::Vec2f>(y);
      for (int x = 0; x < window.cols; ++x)
        total[x] += complexProduct(learnt[x], channel[x]);
    }
  // Added at division time, the regulariser stays out of the learnt denominator and is not blended
  // from lesson to lesson.
  divideSpectrum(sum, denominator, regulariser);
  cv::Mat wrapped;
  cv::idft(sum, wrapped, cv::DFT_SCALE | cv::DFT_REAL_OUTPUT);
  centre(wrapped, response);
}

void divideSpectrum(cv::Mat& spectrum, const cv::Mat& denominator, double regulariser) {
  // Where the channels hold hardly any power the regulariser keeps the divisor above zero. The
  // divisor is real, so both planes are divided by it alike.
  const cv::Mat scale = denominator + regulariser;
  cv::Mat planes[2];
  cv::split(spectrum, planes);
  cv::divide(planes[0], scale, planes[0]);
  cv::divide(planes[1], scale, planes[1]);
  cv::merge(planes, 2, spectrum);
}

// Squared height of the peak above the minimum over the mean square above it: a single 1 among 100
// cells otherwise 0 gives 1 / 0.01 = 100, and a broader peak gives less. A constant response gives
// 0.
double peakEnergy(const cv::Mat& response) {
  double low = 0;
  double high = 0;
  cv::minMaxLoc(response, &low, &high);
  const cv::Mat lifted = response - low;
  const double meanSquare = cv::mean(lifted.mul(lifted))[0];
  if (meanSquare <= 0)
    return 0;
  return (high - low) * (high - low) / meanSquare;
}

// The axes are refined separately. A peak on the border lacks a neighbour on one side, so that
// coordinate stays a whole cell.
cv::Point2f subCellPeak(const cv::Mat& response) {
  cv::Point peak;
  cv::minMaxLoc(response, nullptr, nullptr, nullptr, &peak);
  cv::Point2f refined(peak);
  const auto at = [&](int y, int x) { return response.at<float>(y, x); };
  if (peak.x > 0 && peak.x < response.cols - 1)
    refined.x += parabolaOffset(at(peak.y, peak.x - 1), at(peak.y, peak.x), at(peak.y, peak.x + 1));
  if (peak.y > 0 && peak.y < response.rows - 1)
    refined.y += parabolaOffset(at(peak.y - 1, peak.x), at(peak.y, peak.x), at(peak.y + 1, peak.x));
  return refined;
}

} // namespace objtrack
