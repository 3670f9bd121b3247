// AVX-512 look-ups of the binned cube beside the AVX2 conversion. Built with
// AVX-512 F, BW, VL and VBMI and called only when the processor has them.
// The bins of a pixel's three features come from byte permutes, 32 pixels at
// a time, and the vector units make its cell's index, so that each pixel
// costs one index load and one load from the model's cells, which fit in the
// first-level cache, where the cube of the AVX2 path costs a load of the
// row's offset from a table of 256 KiB, a load of the code and a load from a
// cube of 128 KiB.
#include "colour/hsvBlocksAvx2.h"

namespace objtrack {

namespace {

// A 256-entry byte table in four registers: vpermi2b reads one half by the
// low seven bits of each index, and bit 7 picks the half.
struct ByteTable {
  __m512i quarters[4];
};

ByteTable loadByteTable(const uint8_t* table) {
  ByteTable loaded;
  for (int k = 0; k < 4; ++k)
    loaded.quarters[k] = _mm512_loadu_si512(table + 64 * static_cast<ptrdiff_t>(k));
  return loaded;
}

hot __m512i lookUp(const ByteTable& table, __m512i index) {
  const __m512i low = _mm512_permutex2var_epi8(table.quarters[0], index, table.quarters[1]);
  const __m512i high = _mm512_permutex2var_epi8(table.quarters[2], index, table.quarters[3]);
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), low, high);
}

struct BinnedCube {
  ByteTable hue, second, third;
  __m512i rowWeights; // per 16-bit lane: 1 for the second bin, secondBins for the hue bin
  __m512i thirdBins;
  __m512i zeroCell;
};

BinnedCube loadBinnedCube(const PairLookUp& model) {
  const auto weights = static_cast<int16_t>(model.secondBins << 8 | 1);
  return {loadByteTable(model.binOfByte),
          loadByteTable(model.binOfByte + 256),
          loadByteTable(model.binOfByte + 512),
          _mm512_set1_epi16(weights),
          _mm512_set1_epi16(static_cast<int16_t>(model.thirdBins)),
          _mm512_set1_epi16(static_cast<int16_t>(model.zeroCell))};
}

// The cells of 32 pixels of row from i on. The pair's bins sit in one byte
// each (the second's low, the hue's high), so one multiply-add gives the row
// of the cube; a pixel with a bin outside gets the zero cell.
hot void cellsOf(const BinnedCube& cube, const LookUpRow& row, int i, uint16_t* cells) {
  const __m512i pairs = _mm512_loadu_si512(row.pairs + i);
  const __m512i third =
      _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row.third + i)));
  const __m512i pairBins = _mm512_mask_blend_epi8(0xAAAAAAAAAAAAAAAAull, lookUp(cube.second, pairs),
                                                  lookUp(cube.hue, pairs));
  const __m512i thirdBin = _mm512_and_si512(lookUp(cube.third, third), _mm512_set1_epi16(0xFF));
  const __m512i rowOfPair = _mm512_maddubs_epi16(pairBins, cube.rowWeights);
  const __m512i cell = _mm512_add_epi16(_mm512_mullo_epi16(rowOfPair, cube.thirdBins), thirdBin);
  const __m512i outside = _mm512_set1_epi8(static_cast<char>(outsideBin));
  const __m512i outsideBytes = _mm512_movm_epi8(_mm512_cmpeq_epi8_mask(pairBins, outside) |
                                                _mm512_cmpeq_epi8_mask(thirdBin, outside));
  const __m512i indices = _mm512_mask_mov_epi16(
      cell, _mm512_test_epi16_mask(outsideBytes, outsideBytes), cube.zeroCell);
  _mm512_store_si512(cells, indices);
}

// The cells of a run of blocks are made before the blocks' look-ups: made
// block by block, the chain from the pairs through the permutes to the loads
// would be longer than the processor can look ahead.
constexpr int cellBlocks = 8;

template <PairedFeature paired, bool wantValue>
int convertBlocks(const uint8_t* bgr, int n, ValidityBand band, uint16_t* pairs, uint8_t* value,
                  const PairLookUp& model, const LookUpRow& row) {
  const BinnedCube cube = loadBinnedCube(model);
  const uint8_t* table = model.table;
  alignas(64) uint16_t cells[cellBlocks * lookUpBlock];
  return convertBlocksWith<paired, wantValue>(bgr, n, band, pairs, value, [&](int i) {
    const int k = i / lookUpBlock % cellBlocks;
    if (k == 0)
      for (int j = i; j < i + cellBlocks * lookUpBlock && j + lookUpBlock <= n; j += lookUpBlock)
        cellsOf(cube, row, j, cells + (j - i));
    const uint16_t* blockCells = cells + static_cast<ptrdiff_t>(k) * lookUpBlock;
    throughMemory(blockCells);
    lookUpEights(row.probability + i, [&](int x) { return table[blockCells[x]]; });
  });
}

template <PairedFeature paired>
int convertBlocks(const uint8_t* bgr, int n, ValidityBand band, uint16_t* pairs, uint8_t* value,
                  const PairLookUp& model, const LookUpRow& row) {
  return value ? convertBlocks<paired, true>(bgr, n, band, pairs, value, model, row)
               : convertBlocks<paired, false>(bgr, n, band, pairs, value, model, row);
}

} // namespace

namespace hsvRowsDetail {

int convertAndLookUpRowAvx512(const uint8_t* bgr, int n, ValidityBand band, PairedFeature paired,
                              uint16_t* pairs, uint8_t* value, const PairLookUp& model,
                              const LookUpRow& row) {
  if (!row.probability)
    return convertAndLookUpRowAvx2(bgr, n, band, paired, pairs, value, model, row);
  switch (paired) {
  case PairedFeature::SATURATION:
    return convertBlocks<PairedFeature::SATURATION>(bgr, n, band, pairs, value, model, row);
  case PairedFeature::VALUE:
    return convertBlocks<PairedFeature::VALUE>(bgr, n, band, pairs, value, model, row);
  case PairedFeature::NONE:
    break;
  }
  return convertBlocks<PairedFeature::NONE>(bgr, n, band, pairs, value, model, row);
}

} // namespace hsvRowsDetail

} // namespace objtrack
