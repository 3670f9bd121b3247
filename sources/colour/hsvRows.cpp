/*
 * Turns rows of 8-bit BGR pixels into hue, saturation and value under a validity band, looks
 * probabilities up from them, and computes texture codes. Each row function lets a vector kernel
 * take what it can and return the column it reached; scalar code then finishes from there, or does
 * the whole row when no kernel ran. Both must give identical results, or a seam would show within
 * a row. The scalar conversion relies on two reciprocal tables, built at first use and only read
 * afterwards.
 */
#include "colour/hsvRows.h"

#include "texture/LBP.h"

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace objtrack {

namespace {

// The conversion works in 12-bit fixed point: S = diff * (255 / V) and
// H = sector numerator * (30 / diff), each reciprocal rounded to the nearest
// integer in its table and the product rounded half up.
constexpr int shift = 12;
constexpr int half = 1 << (shift - 1);

// Entry 0 of both tables stays 0. It is read for black (V = 0) and grey (diff = 0) pixels, whose
// factor is 0 as well, so S and H come out as 0 without a division by zero.
struct Reciprocals {
  std::array<int, 256> saturation{}; // (255 << shift) / V
  std::array<int, 256> hue{};        // (180 << shift) / (6 * diff)
};

const Reciprocals& reciprocalTables() {
  static const Reciprocals tables = [] {
    Reciprocals built;
    for (int i = 1; i < 256; ++i) {
      built.saturation[static_cast<size_t>(i)] =
          static_cast<int>(std::lround((255 << shift) / static_cast<double>(i)));
      built.hue[static_cast<size_t>(i)] = static_cast<int>(std::lround((180 << shift) / (6.0 * i)));
    }
    return built;
  }();
  return tables;
}

struct HsvPixel {
  int h, s, v;
};

// S is computed only when asked for: the band test skips it when sMin is 0.
HsvPixel convert(const uint8_t* pixel, const Reciprocals& tables, bool wantSaturation) {
  const int b = pixel[0];
  const int g = pixel[1];
  const int r = pixel[2];
  const int v = std::max({b, g, r});
  const int diff = v - std::min({b, g, r});
  // The numerator runs from -diff to 5 * diff. The order of the tests settles ties: red wins over
  // green and green over blue, and a grey pixel takes the red branch with g - b = 0.
  int numerator = 0;
  if (v == r)
    numerator = g - b;
  else if (v == g)
    numerator = b - r + 2 * diff;
  else
    numerator = r - g + 4 * diff;
  // For B, G, R = 50, 100, 200, diff is 150, the numerator 50 and the table entry 819, so h =
  // (40950 + 2048) >> 12 = 10. With B and G swapped the numerator is -50, the shift rounds down to
  // -10 and the wrap gives 170.
  int h = (numerator * tables.hue[static_cast<size_t>(diff)] + half) >> shift;
  // Only the red sector can go negative, down to -30, so a single wrap keeps hues within 0..179.
  if (h < 0)
    h += 180;
  const int s =
      wantSaturation ? (diff * tables.saturation[static_cast<size_t>(v)] + half) >> shift : 0;
  return {h, s, v};
}

// An S that was not computed is 0 and would fail any positive sMin, so callers must ask convert
// for S whenever sMin > 0.
bool inBand(const HsvPixel& pixel, const ValidityBand& band) {
  return pixel.s >= band.sMin && pixel.v >= band.vLow && pixel.v <= band.vHigh;
}

// The AVX-512 path runs the AVX2 kernels for all but the binned cube.
bool usesAvx2(SimdPath path) { return path != SimdPath::PORTABLE; }

// The three 256-entry bin tables lie one after another in binOfByte, for the hue, the low byte of
// the pair and the third feature. With secondBins = 8 and thirdBins = 4, bins 2, 3 and 1 give cell
// (2 * 8 + 3) * 4 + 1 = 77.
int binnedCell(const PairLookUp& model, int pair, int third) {
  const uint8_t* bins = model.binOfByte;
  const int h = bins[pair >> 8];
  const int second = bins[256 + (pair & 255)];
  const int code = bins[512 + third];
  if (h == outsideBin || second == outsideBin || code == outsideBin)
    return model.zeroCell;
  return (h * model.secondBins + second) * model.thirdBins + code;
}

} // namespace

bool pathAvailable(SimdPath path) {
  switch (path) {
  case SimdPath::AVX512:
    // AVX2 is required too, since this path still runs the AVX2 kernels for most of the work.
    return cv::checkHardwareSupport(CV_CPU_AVX_512F) &&
           cv::checkHardwareSupport(CV_CPU_AVX_512BW) &&
           cv::checkHardwareSupport(CV_CPU_AVX_512VL) &&
           cv::checkHardwareSupport(CV_CPU_AVX_512VBMI) && pathAvailable(SimdPath::AVX2);
  case SimdPath::AVX2:
    return cv::checkHardwareSupport(CV_CPU_AVX2);
  case SimdPath::PORTABLE:
    break;
  }
  return true;
}

SimdPath fastestPath() {
  static const SimdPath best = pathAvailable(SimdPath::AVX512) ? SimdPath::AVX512
                               : pathAvailable(SimdPath::AVX2) ? SimdPath::AVX2
                                                               : SimdPath::PORTABLE;
  return best;
}

void hueProbabilityRow(SimdPath path, const uint8_t* bgr, int n, const uint8_t* table,
                       ValidityBand band, uint8_t* probability) {
  const int done =
      usesAvx2(path) ? hsvRowsDetail::hueProbabilityRowAvx2(bgr, n, table, band, probability) : 0;
  // With n = 70 the kernel covers 64 pixels, and the last 6 start at byte 192 of bgr.
  hsvRowsDetail::hueProbabilityRowPortable(bgr + 3 * static_cast<ptrdiff_t>(done), n - done, table,
                                           band, probability + done);
}

void maskedHsvRow(SimdPath path, const uint8_t* bgr, int n, ValidityBand band, uint8_t* hue,
                  uint8_t* saturation, uint8_t* value) {
  const int done =
      usesAvx2(path) ? hsvRowsDetail::maskedHsvRowAvx2(bgr, n, band, hue, saturation, value) : 0;
  // A null output must stay null rather than be offset by done, because the callee tests for null
  // to skip it.
  hsvRowsDetail::maskedHsvRowPortable(bgr + 3 * static_cast<ptrdiff_t>(done), n - done, band,
                                      hue + done, saturation ? saturation + done : nullptr,
                                      value ? value + done : nullptr);
}

void lookUpRange(const PairLookUp& model, const LookUpRow& row, int from, int to) {
  const uint16_t* pairs = row.pairs;
  const uint8_t* third = row.third;
  uint8_t* out = row.probability;
  const uint8_t* table = model.table;
  switch (model.kind) {
  case PairLookUp::Kind::PAIR:
    for (int x = from; x < to; ++x)
      out[x] = table[pairs[x]];
    return;
  // OR acts as addition only while the low byte of the pair is 0, so the pairs must have been made
  // with PairedFeature::NONE.
  case PairLookUp::Kind::PAIR_WITH_CODE:
    for (int x = from; x < to; ++x)
      out[x] = table[pairs[x] | third[x]];
    return;
  case PairLookUp::Kind::BINNED_CUBE:
    for (int x = from; x < to; ++x)
      out[x] = table[binnedCell(model, pairs[x], third[x])];
    return;
  case PairLookUp::Kind::CUBE:
    break;
  }
  // The row offsets must be multiples of 256 for the OR to add the third feature: 512 | 7 is cell
  // 519.
  const int32_t* rows = model.rowOfPair;
  for (int x = from; x < to; ++x)
    out[x] = table[rows[pairs[x]] | third[x]];
}

void convertAndLookUpRow(SimdPath path, const uint8_t* bgr, int n, ValidityBand band,
                         PairedFeature paired, uint16_t* pairs, uint8_t* value,
                         const PairLookUp& model, const LookUpRow& row) {
  int done = 0;
  if (bgr) {
    // Only the AVX-512 path is given the binned cube (MaskedBackProjection).
    if (model.kind == PairLookUp::Kind::BINNED_CUBE)
      done =
          hsvRowsDetail::convertAndLookUpRowAvx512(bgr, n, band, paired, pairs, value, model, row);
    else if (usesAvx2(path))
      done = hsvRowsDetail::convertAndLookUpRowAvx2(bgr, n, band, paired, pairs, value, model, row);
    // The leftover pixels are converted before lookUpRange runs, as row may be this very row and
    // its pairs must be written before they are read.
    hsvRowsDetail::featurePairRowPortable(bgr + 3 * static_cast<ptrdiff_t>(done), n - done, band,
                                          paired, pairs + done, value ? value + done : nullptr);
  }
  // When bgr is null, done is still 0 and the whole row is looked up here.
  if (row.probability)
    lookUpRange(model, row, done, n);
}

void lbpCodeRow(SimdPath path, const uint8_t* above, const uint8_t* centre, const uint8_t* below,
                int n, uint8_t* codes) {
  // An empty row has no last column, and codes[n - 1] would fall before the buffer.
  if (n <= 0)
    return;
  const int from =
      usesAvx2(path) ? hsvRowsDetail::lbpCodeRowAvx2(above, centre, below, n, codes) : 1;
  lbpCodesOfRow(above, centre, below, from, n, codes);
  // The end columns are cleared last, so they hold 0 whatever was written there before; for n = 1
  // both lines set the same column.
  codes[0] = 0;
  codes[n - 1] = 0;
}

namespace hsvRowsDetail {

void hueProbabilityRowPortable(const uint8_t* bgr, int n, const uint8_t* table, ValidityBand band,
                               uint8_t* probability) {
  const Reciprocals& tables = reciprocalTables();
  const bool wantSaturation = band.sMin > 0;
  for (int i = 0; i < n; ++i) {
    const HsvPixel pixel = convert(bgr + 3 * static_cast<ptrdiff_t>(i), tables, wantSaturation);
    probability[i] = inBand(pixel, band) ? table[pixel.h] : 0;
  }
}

void maskedHsvRowPortable(const uint8_t* bgr, int n, ValidityBand band, uint8_t* hue,
                          uint8_t* saturation, uint8_t* value) {
  const Reciprocals& tables = reciprocalTables();
  const bool wantSaturation = band.sMin > 0 || saturation != nullptr;
  for (int i = 0; i < n; ++i) {
    const HsvPixel pixel = convert(bgr + 3 * static_cast<ptrdiff_t>(i), tables, wantSaturation);
    // The band marks only the hue; saturation and value are stored unmasked.
    hue[i] = inBand(pixel, band) ? static_cast<uint8_t>(pixel.h) : maskedHue;
    if (saturation)
      saturation[i] = static_cast<uint8_t>(pixel.s);
    if (value)
      value[i] = static_cast<uint8_t>(pixel.v);
  }
}

void featurePairRowPortable(const uint8_t* bgr, int n, ValidityBand band, PairedFeature paired,
                            uint16_t* pairs, uint8_t* value) {
  const Reciprocals& tables = reciprocalTables();
  const bool wantSaturation = band.sMin > 0 || paired == PairedFeature::SATURATION;
  for (int i = 0; i < n; ++i) {
    const HsvPixel pixel = convert(bgr + 3 * static_cast<ptrdiff_t>(i), tables, wantSaturation);
    const int h = inBand(pixel, band) ? pixel.h : maskedHue;
    const int low = paired == PairedFeature::SATURATION ? pixel.s
                    : paired == PairedFeature::VALUE    ? pixel.v
                                                        : 0;
    // H = 10 and S = 191 pack to 2751. A pixel outside the band keeps its low byte under a high
    // byte of 255.
    pairs[i] = static_cast<uint16_t>(h << 8 | low);
    if (value)
      value[i] = static_cast<uint8_t>(pixel.v);
  }
}

} // namespace hsvRowsDetail

} // namespace objtrack
