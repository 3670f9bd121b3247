// The masked back projection of a histogram model onto a BGR frame in one
// pass: what converting to HSV, taking the validity mask, back-projecting the
// model and clearing the pixels outside the mask give, computed from lookup
// tables read out of the model, with buffers kept from frame to frame.
#pragma once

#include "colour/hsvRows.h"

#include <opencv2/core.hpp>

#include <array>
#include <cstdint>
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

// The validity mask's thresholds as the trackbars hold them: a pixel counts
// when S >= sMin and V lies between vMin and vMax (either order, inclusive).
struct HsvThresholds {
  int sMin;
  int vMin;
  int vMax;
};

class MaskedBackProjection {
public:
  explicit MaskedBackProjection(SimdPath path = fastestPath());

  // Reads hist, laid out as layout says (the hue first, then saturation and
  // the third channel in that order), into the tables; call it whenever
  // either changes. A hist that does not fit the layout raises OpenCV's error.
  void setModel(const cv::Mat& hist, const HistogramLayout& layout);
  bool hasModel() const { return dimensions > 0; }

  // The back projection of the model onto the 8-bit BGR frame, 0 outside the
  // validity mask, into probability (reallocated only when the size changes).
  void compute(const cv::Mat& bgr, HsvThresholds thresholds, cv::Mat& probability);

private:
  void computeHue(const cv::Mat& bgr, ValidityBand band, cv::Mat& probability) const;
  void computeFromPlanes(const cv::Mat& bgr, ValidityBand band, cv::Mat& probability);

  SimdPath path;
  int dimensions = 0;
  bool textured = false;
  // Which plane the second and third dimensions read.
  std::vector<int> channels;
  // One dimension: the probability of each hue.
  std::array<uint8_t, 256> hueTable{};
  // Two dimensions: the probability of (hue << 8 | second feature).
  std::vector<uint8_t> pairTable;
  // Three dimensions: (hue << 8 | saturation) selects a row of the cube, the
  // code a column; the last row and column hold 0 for values out of range.
  std::vector<int32_t> rowOfPair;
  std::array<int32_t, 256> columnOfCode{};
  std::vector<uint8_t> cube;
  // Planes of the frame, kept between frames.
  cv::Mat hue;
  cv::Mat saturation;
  cv::Mat value;
  cv::Mat codes;
};

} // namespace objtrack
