#include "colour/backProjection.h"

#include "texture/LBP.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <functional>
#include <numeric>

namespace objtrack {

namespace {

constexpr int pairs = 256 * 256;

int pairIndex(int h, int second) { return h << 8 | second; }

// The bin of every byte value in one dimension, -1 outside its range, as the
// back projection itself finds it: a sweep of all 256 values projected
// through a histogram whose bins hold their own number plus one.
std::array<int, 256> binsOf(int bins, const float* range, bool uniform) {
  CV_Assert(bins > 0 && bins < 255);
  cv::Mat numbers(bins, 1, CV_32F);
  for (int i = 0; i < bins; ++i)
    numbers.at<float>(i) = static_cast<float>(i + 1);
  cv::Mat sweep(1, 256, CV_8U);
  for (int v = 0; v < 256; ++v)
    sweep.at<uchar>(v) = static_cast<uchar>(v);
  cv::Mat found;
  const int channel = 0;
  cv::calcBackProject(&sweep, 1, &channel, numbers, found, &range, 1.0, uniform);
  std::array<int, 256> result{};
  for (int v = 0; v < 256; ++v)
    result[static_cast<size_t>(v)] = found.at<uchar>(v) - 1;
  return result;
}

// A bin's probability as an 8-bit back projection with scale 1 writes it.
uint8_t probabilityOf(const float* bins, int index) {
  return cv::saturate_cast<uchar>(bins[index]);
}

// The band of cv::inRange with the bounds (0, sMin, min(vMin, vMax)) and
// (180, 256, max(vMin, vMax)) on 8-bit HSV: H and the top of S always pass.
// False when no pixel can pass.
bool bandOf(const HsvThresholds& thresholds, ValidityBand& band) {
  const int vLow = std::max(std::min(thresholds.vMin, thresholds.vMax), 0);
  const int vHigh = std::min(std::max(thresholds.vMin, thresholds.vMax), 255);
  if (thresholds.sMin > 255 || vLow > vHigh)
    return false;
  band = {std::max(thresholds.sMin, 0), vLow, vHigh};
  return true;
}

} // namespace

std::vector<const float*> HistogramLayout::ranges() const {
  std::vector<const float*> result(edges.size());
  std::transform(edges.begin(), edges.end(), result.begin(),
                 [](const std::vector<float>& dimension) { return dimension.data(); });
  return result;
}

MaskedBackProjection::MaskedBackProjection(SimdPath path) : path(path) {}

void MaskedBackProjection::setModel(const cv::Mat& hist, const HistogramLayout& layout) {
  const auto dims = static_cast<int>(layout.histSize.size());
  CV_Assert(dims >= 1 && dims <= 3);
  CV_Assert(layout.channels.size() == layout.histSize.size() &&
            layout.edges.size() == layout.histSize.size());
  CV_Assert(layout.channels[0] == 0);
  for (int d = 1; d < dims; ++d)
    CV_Assert(layout.channels[static_cast<size_t>(d)] >
                  layout.channels[static_cast<size_t>(d) - 1] &&
              layout.channels[static_cast<size_t>(d)] <= 2);
  const auto bins = static_cast<size_t>(
      std::accumulate(layout.histSize.begin(), layout.histSize.end(), 1, std::multiplies<>()));
  CV_Assert(hist.type() == CV_32F && hist.isContinuous() && hist.total() == bins);
  if (dims > 1)
    for (int d = 0; d < dims; ++d)
      CV_Assert(hist.size[d] == layout.histSize[static_cast<size_t>(d)]);

  std::vector<std::array<int, 256>> binOf;
  binOf.reserve(static_cast<size_t>(dims));
  for (int d = 0; d < dims; ++d)
    binOf.push_back(binsOf(layout.histSize[static_cast<size_t>(d)],
                           layout.edges[static_cast<size_t>(d)].data(), layout.uniform));
  const auto* model = hist.ptr<float>();
  const std::array<int, 256>& binH = binOf[0];

  if (dims == 1) {
    for (int h = 0; h < 256; ++h)
      hueTable[static_cast<size_t>(h)] =
          binH[static_cast<size_t>(h)] < 0 ? 0 : probabilityOf(model, binH[static_cast<size_t>(h)]);
  } else if (dims == 2) {
    const int secondBins = layout.histSize[1];
    pairTable.assign(pairs, 0);
    for (int h = 0; h < maskedHue; ++h)
      for (int x = 0; x < 256; ++x) {
        const int bh = binH[static_cast<size_t>(h)];
        const int bx = binOf[1][static_cast<size_t>(x)];
        if (bh >= 0 && bx >= 0)
          pairTable[static_cast<size_t>(pairIndex(h, x))] =
              probabilityOf(model, bh * secondBins + bx);
      }
  } else {
    const int saturationBins = layout.histSize[1];
    const int codeBins = layout.histSize[2];
    const int columns = codeBins + 1;
    const int zeroRow = layout.histSize[0] * saturationBins;
    cube.assign(static_cast<size_t>(zeroRow + 1) * static_cast<size_t>(columns), 0);
    uint8_t* cells = cube.data();
    for (int row = 0; row < zeroRow; ++row)
      for (int column = 0; column < codeBins; ++column)
        cells[row * columns + column] = probabilityOf(model, row * codeBins + column);
    rowOfPair.assign(pairs, zeroRow * columns);
    for (int h = 0; h < maskedHue; ++h)
      for (int s = 0; s < 256; ++s) {
        const int bh = binH[static_cast<size_t>(h)];
        const int bs = binOf[1][static_cast<size_t>(s)];
        if (bh >= 0 && bs >= 0)
          rowOfPair[static_cast<size_t>(pairIndex(h, s))] = (bh * saturationBins + bs) * columns;
      }
    for (int c = 0; c < 256; ++c) {
      const int bc = binOf[2][static_cast<size_t>(c)];
      columnOfCode[static_cast<size_t>(c)] = bc >= 0 ? bc : codeBins;
    }
  }
  channels = layout.channels;
  textured = layout.textured;
  dimensions = dims;
}

void MaskedBackProjection::compute(const cv::Mat& bgr, HsvThresholds thresholds,
                                   cv::Mat& probability) {
  CV_Assert(hasModel());
  CV_Assert(bgr.type() == CV_8UC3);
  probability.create(bgr.size(), CV_8U);
  ValidityBand band{};
  if (!bandOf(thresholds, band)) {
    probability.setTo(0);
    return;
  }
  if (dimensions == 1)
    computeHue(bgr, band, probability);
  else
    computeFromPlanes(bgr, band, probability);
}

void MaskedBackProjection::computeHue(const cv::Mat& bgr, ValidityBand band,
                                      cv::Mat& probability) const {
  for (int y = 0; y < bgr.rows; ++y)
    hueProbabilityRow(path, bgr.ptr<uint8_t>(y), bgr.cols, hueTable.data(), band,
                      probability.ptr<uint8_t>(y));
}

void MaskedBackProjection::computeFromPlanes(const cv::Mat& bgr, ValidityBand band,
                                             cv::Mat& probability) {
  const bool wantSaturation = channels[1] == 1;
  const bool wantValue = channels.back() == 2;
  hue.create(bgr.size(), CV_8U);
  if (wantSaturation)
    saturation.create(bgr.size(), CV_8U);
  if (wantValue)
    value.create(bgr.size(), CV_8U);
  for (int y = 0; y < bgr.rows; ++y)
    maskedHsvRow(path, bgr.ptr<uint8_t>(y), bgr.cols, band, hue.ptr<uint8_t>(y),
                 wantSaturation ? saturation.ptr<uint8_t>(y) : nullptr,
                 wantValue ? value.ptr<uint8_t>(y) : nullptr);
  const cv::Mat* third = &value;
  if (wantValue && textured) {
    getLBPRI(value, codes);
    third = &codes;
  }
  for (int y = 0; y < bgr.rows; ++y) {
    const auto* h = hue.ptr<uint8_t>(y);
    auto* out = probability.ptr<uint8_t>(y);
    if (dimensions == 2) {
      const auto* second = wantSaturation ? saturation.ptr<uint8_t>(y) : third->ptr<uint8_t>(y);
      for (int x = 0; x < bgr.cols; ++x)
        out[x] = pairTable[static_cast<size_t>(pairIndex(h[x], second[x]))];
    } else {
      const auto* s = saturation.ptr<uint8_t>(y);
      const auto* c = third->ptr<uint8_t>(y);
      const uint8_t* cells = cube.data();
      const int32_t* rows = rowOfPair.data();
      for (int x = 0; x < bgr.cols; ++x)
        out[x] = cells[rows[pairIndex(h[x], s[x])] + columnOfCode[c[x]]];
    }
  }
}

} // namespace objtrack
