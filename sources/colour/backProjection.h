// The masked back projection of a histogram model onto a BGR frame in one
// pass: what converting to HSV, taking the validity mask, back-projecting the
// model and clearing the pixels outside the mask give, computed from lookup
// tables read out of the model, with buffers kept from frame to frame.
#pragma once

#include "colour/hsvRows.h"

#include <opencv2/core.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace objtrack {

// How a model histograms the HSV features; the model and its back
// projection both read it, so each pixel is looked up in the bin it would be
// counted in.
struct HistogramLayout {
  std::vector<int> channels; // 0: H; 1: S; 2: V, or its LBP code when textured
  std::vector<int> histSize;
  // Per dimension: {low, high} for uniform bins, else every bin edge.
  std::vector<std::vector<float>> edges;
  bool uniform = true;
  // Channel 2 holds the rotation-invariant LBP code of V instead of V.
  bool textured = false;

  std::vector<const float*> ranges() const;
};

// bins + 1 edges i * (high / bins), the step and the products in single
// precision; the last edge comes out as high itself.
std::vector<float> evenEdges(int bins, double high);

// The validity mask's thresholds as the trackbars hold them: a pixel counts
// when S >= sMin and V lies between vMin and vMax (either order, inclusive).
struct HsvThresholds {
  int sMin;
  int vMin;
  int vMax;
};
// Each threshold takes 0 to thresholdTop: on the trackbars, the command line,
// configuration files and the library alike. vMax starts there, above every
// brightness, so the top must be reachable.
constexpr int thresholdTop = 256;

// The band of cv::inRange with the bounds (0, sMin, min(vMin, vMax)) and
// (180, 256, max(vMin, vMax)) on 8-bit HSV: H and the top of S always pass.
// None when no pixel can pass.
std::optional<ValidityBand> validityBandOf(const HsvThresholds& thresholds);

// The bin of every byte value in one dimension of a layout, -1 outside its
// range, as cv::calcHist and cv::calcBackProject find it.
std::array<int, 256> binsOf(int bins, const float* range, bool uniform);

// Where each byte value of a layout's features falls: per dimension the
// offset of its bin in the histogram (the bin times the dimension's stride),
// negative outside the range (enough that a pixel's cell, the sum of its
// features' offsets, is negative then), and the feature plane it reads. The
// texture code's dimension is read by the code before its rotation
// (lbpCodeRow's), the rotation folded into the table.
struct BinOffsets {
  int dims = 0;
  std::array<std::array<int, 256>, 3> table{};
  std::array<int, 3> channels{};
  std::array<int, 3> strides{};
};

// The offsets of layout's bins, binned as binsOf bins them: the one way from
// a pixel's features to its cell, for the model's counts (the classic and the
// robust tracker's) and its back projection alike.
BinOffsets binOffsetsOf(const HistogramLayout& layout);

class MaskedBackProjection {
public:
  // A frame of at least minimumStripes * stripePixels pixels is split by
  // rows into at most cv::getNumThreads() stripes of at least stripePixels
  // pixels each, run on OpenCV's pool; a smaller one is computed whole on the
  // calling thread, as waking the pool costs about as much as its few
  // stripes save (320 x 240 splits in four, 256 x 192 stays whole).
  static constexpr int defaultStripePixels = 1 << 14;
  static constexpr int minimumStripes = 4;

  explicit MaskedBackProjection(SimdPath path = fastestPath(),
                                int stripePixels = defaultStripePixels);

  // Reads hist, laid out as layout says (the hue first, then saturation and
  // the third channel in that order), into the tables; call it whenever
  // either changes. A hist that does not fit the layout raises OpenCV's error.
  void setModel(const cv::Mat& hist, const HistogramLayout& layout);
  bool hasModel() const { return dimensions > 0; }

  // The back projection of the model onto the 8-bit BGR frame, 0 outside the
  // validity mask, into probability (reallocated only when the size changes).
  // The result is the same for every number of threads.
  void compute(const cv::Mat& bgr, HsvThresholds thresholds, cv::Mat& probability);

  // The number of stripes compute splits a frame of this size into with
  // OpenCV's present number of threads.
  int stripesFor(cv::Size size) const;

private:
  class Stripes;

  // A stripe's rows in flight: the feature pairs and V of the last
  // ringRows converted rows, and the texture codes of the row being looked up.
  static constexpr int ringRows = 4;
  struct RowBuffers {
    std::vector<uint16_t> pairs;
    std::vector<uint8_t> values;
    std::vector<uint8_t> codes;
  };

  void projectRows(const cv::Mat& bgr, ValidityBand band, cv::Range rows, RowBuffers& buffers,
                   cv::Mat& probability) const;
  void projectPairedRows(const cv::Mat& bgr, ValidityBand band, cv::Range rows, RowBuffers& buffers,
                         cv::Mat& probability) const;
  PairLookUp lookUp() const;
  void setCube(const float* model, const HistogramLayout& layout, const BinOffsets& offsets);
  void setBinnedCube(const float* model, const HistogramLayout& layout, const BinOffsets& offsets);

  SimdPath path;
  int stripePixels;
  int dimensions = 0;
  // What the pair beside the hue holds, and whether the third channel is the
  // texture code of V (then the tables take the code before its rotation).
  PairedFeature paired = PairedFeature::NONE;
  bool withCodes = false;
  // One dimension: the probability of each hue.
  std::array<uint8_t, 256> hueTable{};
  // Two dimensions: the probability of (hue << 8 | second feature).
  std::vector<uint8_t> pairTable;
  // Three dimensions: (hue << 8 | saturation) selects a row of the cube (its
  // offset, a multiple of 256), the third feature's value a column; the last
  // row holds 0 for values out of range, as do the columns of those codes.
  std::vector<int32_t> rowOfPair;
  std::vector<uint8_t> cube;
  // Or, on the AVX512 path when the bins fit its 16-bit arithmetic, the
  // binned cube: cube holds the model's own cells and a zero cell after
  // them, binOfByte the bins of each feature's byte values.
  bool binned = false;
  std::vector<uint8_t> binOfByte;
  int binnedSecondBins = 0;
  int binnedThirdBins = 0;
  // One set per stripe, kept between frames.
  std::vector<RowBuffers> buffers;
};

} // namespace objtrack
