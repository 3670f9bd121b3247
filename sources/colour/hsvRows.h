// Row kernels of the fused colour pass: 8-bit BGR pixels to exactly the hue,
// saturation and value of OpenCV's 8-bit BGR to HSV conversion, with the
// validity mask applied on the way. Plain pointers only, so that the vector
// translation units include nothing with inline code of its own.
#pragma once

#include <cstdint>

namespace objtrack {

// AVX512 adds AVX-512 look-ups of the binned cube to the AVX2 kernels.
enum class SimdPath { PORTABLE, AVX2, AVX512 };

// Whether the processor has the instructions of path.
bool pathAvailable(SimdPath path);

// The first of AVX512, AVX2 and PORTABLE the processor has.
SimdPath fastestPath();

// The validity band: a pixel counts when S >= sMin and vLow <= V <= vHigh
// (all 0..255; sMin may be 256, which no pixel reaches).
struct ValidityBand {
  int sMin;
  int vLow;
  int vHigh;
};

// Hue code of a pixel outside the band: no hue has it (hues are 0..179).
constexpr uint8_t maskedHue = 255;

// probability[i] = table[H] for pixels in the band, else 0; table has 256
// entries, of which the hues 0..179 are read.
void hueProbabilityRow(SimdPath path, const uint8_t* bgr, int n, const uint8_t* table,
                       ValidityBand band, uint8_t* probability);

// What the low byte of a pixel's feature pair holds beside its hue.
enum class PairedFeature { NONE, SATURATION, VALUE };

// How a pixel's probability is read out of a two- or three-dimensional
// model from its feature pair (see convertAndLookUpRow) and its third
// feature: table[pair], table[pair | third] (the third being the texture
// code in the pair's empty low byte), table[rowOfPair[pair] | third] (rows
// of 256 cells), or, for BINNED_CUBE (AVX512 only), the model's own cells,
// table[(binH * secondBins + binSecond) * thirdBins + binThird], the bins
// read from binOfByte, and table[zeroCell] = 0 when any of them is outside.
struct PairLookUp {
  enum class Kind { PAIR, PAIR_WITH_CODE, CUBE, BINNED_CUBE };
  Kind kind;
  const uint8_t* table; // the cube's cells for CUBE and BINNED_CUBE
  const int32_t* rowOfPair = nullptr;
  // BINNED_CUBE: the bins of H, the second and the third feature's byte
  // values, 256 each, outsideBin where a value has none.
  const uint8_t* binOfByte = nullptr;
  int secondBins = 0;
  int thirdBins = 0;
  int zeroCell = 0;
};

constexpr uint8_t outsideBin = 255;

// A row whose probabilities are looked up.
struct LookUpRow {
  const uint16_t* pairs;
  const uint8_t* third;
  uint8_t* probability;
};

// probability[i] for i in from .. to - 1 of row.
void lookUpRange(const PairLookUp& model, const LookUpRow& row, int from, int to);

// Converts the n pixels of bgr: pairs[i] = H << 8 | the paired feature (0
// for NONE), H being maskedHue outside the band, and value[i] = V unless
// value is null. Meanwhile it looks up the n pixels of row (already
// converted, or this row itself, whose pixel i is then looked up after its
// conversion), unless row.probability is null; the vector units convert
// while the look-ups wait for memory. bgr null converts nothing.
void convertAndLookUpRow(SimdPath path, const uint8_t* bgr, int n, ValidityBand band,
                         PairedFeature paired, uint16_t* pairs, uint8_t* value,
                         const PairLookUp& model, const LookUpRow& row);

// The LBP codes (not yet rotation-invariant) of the n values of centre:
// bit k set when neighbour k, counter-clockwise from the right, is brighter;
// 0 in the first and last column, which have no left or right neighbour.
void lbpCodeRow(SimdPath path, const uint8_t* above, const uint8_t* centre, const uint8_t* below,
                int n, uint8_t* codes);

// hue[i] = H, or maskedHue outside the band; saturation[i] = S; value[i] = V.
// saturation or value may be null when not wanted.
void maskedHsvRow(SimdPath path, const uint8_t* bgr, int n, ValidityBand band, uint8_t* hue,
                  uint8_t* saturation, uint8_t* value);

namespace hsvRowsDetail {
void hueProbabilityRowPortable(const uint8_t* bgr, int n, const uint8_t* table, ValidityBand band,
                               uint8_t* probability);
void maskedHsvRowPortable(const uint8_t* bgr, int n, ValidityBand band, uint8_t* hue,
                          uint8_t* saturation, uint8_t* value);
void featurePairRowPortable(const uint8_t* bgr, int n, ValidityBand band, PairedFeature paired,
                            uint16_t* pairs, uint8_t* value);
// Whole blocks of 32 pixels; return how many pixels they covered.
int hueProbabilityRowAvx2(const uint8_t* bgr, int n, const uint8_t* table, ValidityBand band,
                          uint8_t* probability);
int maskedHsvRowAvx2(const uint8_t* bgr, int n, ValidityBand band, uint8_t* hue,
                     uint8_t* saturation, uint8_t* value);
// Converts whole blocks and looks up the same columns of row as it goes;
// the AVX-512 one takes BINNED_CUBE, the AVX2 one every other kind.
int convertAndLookUpRowAvx2(const uint8_t* bgr, int n, ValidityBand band, PairedFeature paired,
                            uint16_t* pairs, uint8_t* value, const PairLookUp& model,
                            const LookUpRow& row);
int convertAndLookUpRowAvx512(const uint8_t* bgr, int n, ValidityBand band, PairedFeature paired,
                              uint16_t* pairs, uint8_t* value, const PairLookUp& model,
                              const LookUpRow& row);
// The codes of columns 1 .. k - 1 in blocks of 32, the last of which may
// overlap the one before; returns k (1 if none).
int lbpCodeRowAvx2(const uint8_t* above, const uint8_t* centre, const uint8_t* below, int n,
                   uint8_t* codes);
} // namespace hsvRowsDetail

} // namespace objtrack
