#include "colour/backProjection.h"

#include "colour/poolOrder.h"
#include "texture/LBP.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>
#include <functional>
#include <numeric>

namespace objtrack {

namespace {

constexpr int pairs = 256 * 256;

// Marks a byte value outside a dimension's range: far enough below zero that
// a pixel's cell, the sum of its features' offsets, is negative then.
constexpr int outsideRange = -(1 << 24);

int pairIndex(int h, int second) { return h << 8 | second; }

// A bin's probability as an 8-bit back projection with scale 1 writes it.
uint8_t probabilityOf(const float* bins, int index) {
  return cv::saturate_cast<uchar>(bins[index]);
}

// The bins of the third channel by the code before its rotation when the
// channel is the texture code, so that the look-up folds the rotation in.
std::array<int, 256> binsByRawCode(const std::array<int, 256>& binOfCode) {
  const std::array<uchar, 256>& invariant = rotationInvariantCodes();
  std::array<int, 256> result{};
  for (size_t raw = 0; raw < 256; ++raw)
    result[raw] = binOfCode[invariant[raw]];
  return result;
}

size_t cellsOf(const std::vector<int>& histSize) {
  return static_cast<size_t>(
      std::accumulate(histSize.begin(), histSize.end(), 1, std::multiplies<>()));
}

// The AVX-512 kernels take the row of the cube from the bins of the pair in
// one signed multiply-add of bytes (the second feature's bins at most 127,
// the rows below 2^15) and the cell's index, the zero cell's included, in
// 16 bits.
bool fitsBinnedCube(const std::vector<int>& histSize) {
  return histSize.size() == 3 && histSize[1] <= 127 && histSize[0] * histSize[1] < (1 << 15) &&
         cellsOf(histSize) < (1 << 16);
}

} // namespace

std::vector<float> evenEdges(int bins, double high) {
  const auto step = static_cast<float>(high / bins);
  std::vector<float> edges(static_cast<size_t>(bins) + 1);
  for (int i = 0; i <= bins; ++i)
    edges[static_cast<size_t>(i)] = static_cast<float>(i) * step;
  return edges;
}

std::optional<ValidityBand> validityBandOf(const HsvThresholds& thresholds) {
  const int vLow = std::max(std::min(thresholds.vMin, thresholds.vMax), 0);
  const int vHigh = std::min(std::max(thresholds.vMin, thresholds.vMax), 255);
  if (thresholds.sMin > 255 || vLow > vHigh)
    return std::nullopt;
  return ValidityBand{std::max(thresholds.sMin, 0), vLow, vHigh};
}

std::vector<const float*> HistogramLayout::ranges() const {
  std::vector<const float*> result(edges.size());
  std::transform(edges.begin(), edges.end(), result.begin(),
                 [](const std::vector<float>& dimension) { return dimension.data(); });
  return result;
}

MaskedBackProjection::MaskedBackProjection(SimdPath path, int stripePixels)
    : path(path), stripePixels(std::max(stripePixels, 1)) {}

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
  const size_t bins = cellsOf(layout.histSize);
  CV_Assert(hist.type() == CV_32F && hist.isContinuous() && hist.total() == bins);
  if (dims > 1)
    for (int d = 0; d < dims; ++d)
      CV_Assert(hist.size[d] == layout.histSize[static_cast<size_t>(d)]);

  const BinOffsets offsets = binOffsetsOf(layout);
  const bool codes = layout.textured && layout.channels.back() == 2;
  const auto* model = hist.ptr<float>();
  binned = path == SimdPath::AVX512 && fitsBinnedCube(layout.histSize);
  const std::array<int, 256>& cellH = offsets.table[0];

  if (dims == 1) {
    for (size_t h = 0; h < 256; ++h)
      hueTable[h] = cellH[h] < 0 ? 0 : probabilityOf(model, cellH[h]);
  } else if (dims == 2) {
    pairTable.assign(pairs, 0);
    for (int h = 0; h < maskedHue; ++h)
      for (int x = 0; x < 256; ++x) {
        const int cell = cellH[static_cast<size_t>(h)] + offsets.table[1][static_cast<size_t>(x)];
        if (cell >= 0)
          pairTable[static_cast<size_t>(pairIndex(h, x))] = probabilityOf(model, cell);
      }
  } else if (binned) {
    setBinnedCube(model, layout, offsets);
  } else {
    setCube(model, layout, offsets);
  }
  paired = dims == 1                 ? PairedFeature::NONE
           : layout.channels[1] == 1 ? PairedFeature::SATURATION
           : codes                   ? PairedFeature::NONE
                                     : PairedFeature::VALUE;
  withCodes = codes;
  dimensions = dims;
}

void MaskedBackProjection::setCube(const float* model, const HistogramLayout& layout,
                                   const BinOffsets& offsets) {
  // A row of the cube per (hue, saturation) bin and a column per value of
  // the third feature (the code before its rotation), so that a pixel's
  // cell takes no look-up of its column.
  const int codeBins = layout.histSize[2];
  const int zeroRow = layout.histSize[0] * layout.histSize[1];
  cube.assign(static_cast<size_t>(zeroRow + 1) * 256, 0);
  for (int row = 0; row < zeroRow; ++row)
    for (size_t c = 0; c < 256; ++c) {
      const int cellC = offsets.table[2][c];
      if (cellC >= 0)
        cube[static_cast<size_t>(row) * 256 + c] = probabilityOf(model, row * codeBins + cellC);
    }
  rowOfPair.assign(pairs, zeroRow * 256);
  for (int h = 0; h < maskedHue; ++h)
    for (int s = 0; s < 256; ++s) {
      const int cell =
          offsets.table[0][static_cast<size_t>(h)] + offsets.table[1][static_cast<size_t>(s)];
      if (cell >= 0)
        rowOfPair[static_cast<size_t>(pairIndex(h, s))] = cell / codeBins * 256;
    }
}

void MaskedBackProjection::setBinnedCube(const float* model, const HistogramLayout& layout,
                                         const BinOffsets& offsets) {
  binnedSecondBins = layout.histSize[1];
  binnedThirdBins = layout.histSize[2];
  const size_t cells = cellsOf(layout.histSize);
  cube.resize(cells + 1);
  for (size_t cell = 0; cell < cells; ++cell)
    cube[cell] = probabilityOf(model, static_cast<int>(cell));
  cube[cells] = 0;
  binOfByte.resize(size_t{3} * 256);
  for (size_t d = 0; d < 3; ++d)
    for (size_t v = 0; v < 256; ++v) {
      const int cell = offsets.table[d][v];
      binOfByte[256 * d + v] =
          cell < 0 ? outsideBin : static_cast<uint8_t>(cell / offsets.strides[d]);
    }
  // A pixel outside the band reads the zero cell, whatever the hue range.
  binOfByte[maskedHue] = outsideBin;
}

// Each stripe converts the rows it needs, its neighbours' border rows
// included, into its own buffers, so that stripes share nothing but the
// frame and write only their own rows.
class MaskedBackProjection::Stripes : public cv::ParallelLoopBody {
public:
  Stripes(MaskedBackProjection& pass, const cv::Mat& bgr, ValidityBand band, int count,
          cv::Mat& probability)
      : pass(pass), bgr(bgr), band(band), count(count), probability(probability) {}

  void operator()(const cv::Range& stripes) const override {
    takenOver(this);
    for (int k = stripes.start; k < stripes.end; ++k)
      pass.projectRows(bgr, band, rowsOf(k), pass.buffers[static_cast<size_t>(k)], probability);
    handedOver(this);
  }

  cv::Range rowsOf(int k) const {
    const auto rows = static_cast<int64_t>(bgr.rows);
    return {static_cast<int>(rows * k / count), static_cast<int>(rows * (k + 1) / count)};
  }

private:
  MaskedBackProjection& pass;
  const cv::Mat& bgr;
  ValidityBand band;
  int count;
  cv::Mat& probability;
};

int MaskedBackProjection::stripesFor(cv::Size size) const {
  const int64_t pixels = static_cast<int64_t>(size.width) * size.height;
  const int64_t bySize = pixels / stripePixels;
  if (bySize < minimumStripes)
    return 1;
  return static_cast<int>(
      std::max<int64_t>(std::min<int64_t>({cv::getNumThreads(), bySize, size.height}), 1));
}

void MaskedBackProjection::compute(const cv::Mat& bgr, HsvThresholds thresholds,
                                   cv::Mat& probability) {
  CV_Assert(hasModel());
  CV_Assert(bgr.type() == CV_8UC3);
  probability.create(bgr.size(), CV_8U);
  if (bgr.empty())
    return;
  const std::optional<ValidityBand> band = validityBandOf(thresholds);
  if (!band) {
    probability.setTo(0);
    return;
  }
  const int count = stripesFor(bgr.size());
  if (buffers.size() < static_cast<size_t>(count))
    buffers.resize(static_cast<size_t>(count));
  const auto width = static_cast<size_t>(bgr.cols);
  for (size_t k = 0; k < static_cast<size_t>(count); ++k) {
    RowBuffers& stripe = buffers[k];
    if (stripe.pairs.size() < ringRows * width) {
      stripe.pairs.resize(ringRows * width);
      stripe.values.resize(ringRows * width);
      stripe.codes.resize(width);
    }
  }
  const Stripes stripes(*this, bgr, *band, count, probability);
  // A single stripe runs here: no pool, and no allocation by one.
  if (count == 1) {
    stripes(cv::Range(0, 1));
    return;
  }
  handedOver(&stripes);
  cv::parallel_for_(cv::Range(0, count), stripes, count);
  takenOver(&stripes);
}

PairLookUp MaskedBackProjection::lookUp() const {
  if (binned) {
    PairLookUp model{PairLookUp::Kind::BINNED_CUBE, cube.data()};
    model.binOfByte = binOfByte.data();
    model.secondBins = binnedSecondBins;
    model.thirdBins = binnedThirdBins;
    model.zeroCell = static_cast<int>(cube.size()) - 1;
    return model;
  }
  if (dimensions == 3)
    return {PairLookUp::Kind::CUBE, cube.data(), rowOfPair.data()};
  return {withCodes ? PairLookUp::Kind::PAIR_WITH_CODE : PairLookUp::Kind::PAIR, pairTable.data(),
          nullptr};
}

void MaskedBackProjection::projectRows(const cv::Mat& bgr, ValidityBand band, cv::Range rows,
                                       RowBuffers& buffers, cv::Mat& probability) const {
  const int n = bgr.cols;
  if (dimensions == 1) {
    for (int y = rows.start; y < rows.end; ++y)
      hueProbabilityRow(path, bgr.ptr<uint8_t>(y), n, hueTable.data(), band,
                        probability.ptr<uint8_t>(y));
    return;
  }
  projectPairedRows(bgr, band, rows, buffers, probability);
}

// A row is looked up while a later one converts, so that the look-ups,
// waiting on memory, overlap the conversion's arithmetic: the row before,
// or, with texture codes, the row two before, whose three rows of V are then
// complete. The first and last rows of the frame have code 0; a stripe
// converts the rows above and below its own as well.
void MaskedBackProjection::projectPairedRows(const cv::Mat& bgr, ValidityBand band, cv::Range rows,
                                             RowBuffers& buffers, cv::Mat& probability) const {
  const int n = bgr.cols;
  const auto width = static_cast<size_t>(n);
  const auto slot = [&](int y) { return static_cast<size_t>(y % ringRows) * width; };
  const auto values = [&](int y) { return buffers.values.data() + slot(y); };
  const PairLookUp model = lookUp();
  uint8_t* codes = buffers.codes.data();
  const bool wantValue = withCodes || dimensions == 3;
  const int lag = withCodes ? 2 : 1;
  const int first = withCodes ? std::max(rows.start - 1, 0) : rows.start;
  const int last = withCodes ? std::min(rows.end, bgr.rows - 1) : rows.end - 1;
  for (int y = first; y <= last + lag; ++y) {
    const int r = y - lag;
    LookUpRow row{nullptr, nullptr, nullptr};
    if (r >= rows.start && r < rows.end) {
      row = {buffers.pairs.data() + slot(r), values(r), probability.ptr<uint8_t>(r)};
      if (withCodes) {
        if (r == 0 || r == bgr.rows - 1)
          std::memset(codes, 0, width);
        else
          lbpCodeRow(path, values(r - 1), values(r), values(r + 1), n, codes);
        row.third = codes;
      }
    }
    const bool converting = y <= last;
    convertAndLookUpRow(path, converting ? bgr.ptr<uint8_t>(y) : nullptr, n, band, paired,
                        converting ? buffers.pairs.data() + slot(y) : nullptr,
                        converting && wantValue ? values(y) : nullptr, model, row);
  }
}

BinOffsets binOffsetsOf(const HistogramLayout& layout) {
  BinOffsets offsets;
  offsets.dims = static_cast<int>(layout.histSize.size());
  CV_Assert(offsets.dims >= 1 && offsets.dims <= 3);
  int stride = 1;
  for (int d = offsets.dims - 1; d >= 0; --d) {
    const auto dimension = static_cast<size_t>(d);
    const std::array<int, 256> bins =
        binsOf(layout.histSize[dimension], layout.edges[dimension].data(), layout.uniform);
    for (size_t v = 0; v < 256; ++v)
      offsets.table[dimension][v] = bins[v] < 0 ? outsideRange : bins[v] * stride;
    offsets.channels[dimension] = layout.channels[dimension];
    offsets.strides[dimension] = stride;
    if (layout.textured && layout.channels[dimension] == 2)
      offsets.table[dimension] = binsByRawCode(offsets.table[dimension]);
    stride *= layout.histSize[dimension];
  }
  return offsets;
}

// A sweep of all 256 values projected through a histogram whose bins hold
// their own number plus one.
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

} // namespace objtrack
