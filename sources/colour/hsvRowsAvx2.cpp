// AVX2 kernels of hsvRows, 32 pixels at a time. Built with -mavx2 and called
// only when the processor has AVX2; it includes nothing but the intrinsics
// and the plain declarations, so no shared inline code gets AVX2 instructions.
#include "colour/hsvBlocksAvx2.h"

namespace objtrack {

namespace {

// A 192-entry byte table (hues 0..179) as twelve broadcast pshufb tables,
// each the XOR of two neighbouring 16-entry segments (see lookUp).
struct HueTable {
  __m256i segments[12];
};

hot __m256i segmentOf(const uint8_t* table, int k) {
  return _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16 * static_cast<ptrdiff_t>(k))));
}

HueTable loadHueTable(const uint8_t* table) {
  HueTable loaded;
  for (int k = 0; k < 12; ++k) {
    const int neighbour = k < 7 ? k + 1 : k > 8 ? k - 1 : -1;
    loaded.segments[k] = neighbour < 0
                             ? segmentOf(table, k)
                             : _mm256_xor_si256(segmentOf(table, k), segmentOf(table, neighbour));
  }
  return loaded;
}

// What each segment's index adds to h: 112 - 16k below 128, and for the
// upper four the signed subtrahend 16k - 128 of h - 128.
struct SegmentOffsets {
  alignas(32) int8_t bytes[12][32];
};

constexpr SegmentOffsets makeSegmentOffsets() {
  SegmentOffsets offsets{};
  for (int k = 0; k < 12; ++k)
    for (int i = 0; i < 32; ++i)
      offsets.bytes[k][i] = static_cast<int8_t>(k < 8 ? 112 - 16 * k : 16 * k - 128);
  return offsets;
}

constexpr SegmentOffsets offsetOfSegment = makeSegmentOffsets();

hot __m256i offsetOf(int k) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(offsetOfSegment.bytes[k]));
}

// table[h] for every byte h < 192, from one pshufb per segment, which gives
// 0 where bit 7 of its index is set. Segment k < 8 answers every h below
// 16 (k + 1) (h + 112 - 16k stays below 128 and keeps the low four bits);
// segment k >= 8 every h from 16k (h - 16k, saturated in signed bytes). So h
// of segment j < 8 is answered by segments j..7 and h of segment j >= 8 by
// 8..j, and the neighbour XORs of loadHueTable cancel all but table[h].
// The offsets come from memory: built in registers they would cost a
// broadcast each per block.
hot __m256i lookUp(const HueTable& table, __m256i h) {
  const __m256i signedHigh = _mm256_xor_si256(h, _mm256_set1_epi8(-128));
  __m256i result = _mm256_setzero_si256();
#pragma GCC unroll 12
  for (int k = 0; k < 12; ++k) {
    const __m256i index =
        k < 8 ? _mm256_adds_epu8(h, offsetOf(k)) : _mm256_subs_epi8(signedHigh, offsetOf(k));
    result = _mm256_xor_si256(result, _mm256_shuffle_epi8(table.segments[k], index));
  }
  return result;
}

// The texture codes of 32 pixels as 16-bit lanes in pixel order.
hot void widenCodes(const uint8_t* codes, __m256i& first, __m256i& second) {
  first = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(codes)));
  second = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + 16)));
}

// pairs | code for the table of pairs with their code in the low byte.
hot void withCodeIndices(const LookUpRow& row, int i, uint16_t* indices) {
  __m256i first;
  __m256i second;
  widenCodes(row.third + i, first, second);
  store(indices, _mm256_or_si256(loadWords(row.pairs + i), first));
  store(indices + 16, _mm256_or_si256(loadWords(row.pairs + i + 16), second));
}

template <PairLookUp::Kind kind>
hot void lookUpBlockOf(const PairLookUp& model, const LookUpRow& row, int i) {
  const uint8_t* table = model.table;
  uint8_t* out = row.probability + i;
  if (kind == PairLookUp::Kind::PAIR) {
    const uint16_t* pairs = row.pairs + i;
    lookUpEights(out, [&](int x) { return table[pairs[x]]; });
  } else if (kind == PairLookUp::Kind::PAIR_WITH_CODE) {
    alignas(32) uint16_t indices[lookUpBlock];
    withCodeIndices(row, i, indices);
    throughMemory(indices);
    lookUpEights(out, [&](int x) { return table[indices[x]]; });
  } else {
    const uint16_t* pairs = row.pairs + i;
    const uint8_t* codes = row.third + i;
    const auto* rows = reinterpret_cast<const uint32_t*>(model.rowOfPair);
    lookUpEights(out, [&](int x) { return table[rows[pairs[x]] | codes[x]]; });
  }
}

template <PairedFeature paired, bool wantValue, bool lookingUp, PairLookUp::Kind kind>
int convertBlocks(const uint8_t* bgr, int n, ValidityBand band, uint16_t* pairs, uint8_t* value,
                  const PairLookUp& model, const LookUpRow& row) {
  return convertBlocksWith<paired, wantValue>(bgr, n, band, pairs, value, [&](int i) {
    if (lookingUp)
      lookUpBlockOf<kind>(model, row, i);
  });
}

template <PairedFeature paired, bool wantValue, bool lookingUp>
int convertBlocks(const uint8_t* bgr, int n, ValidityBand band, uint16_t* pairs, uint8_t* value,
                  const PairLookUp& model, const LookUpRow& row) {
  switch (model.kind) {
  case PairLookUp::Kind::PAIR_WITH_CODE:
    return convertBlocks<paired, wantValue, lookingUp, PairLookUp::Kind::PAIR_WITH_CODE>(
        bgr, n, band, pairs, value, model, row);
  case PairLookUp::Kind::CUBE:
    return convertBlocks<paired, wantValue, lookingUp, PairLookUp::Kind::CUBE>(bgr, n, band, pairs,
                                                                               value, model, row);
  case PairLookUp::Kind::PAIR:
  case PairLookUp::Kind::BINNED_CUBE: // given to the AVX-512 kernels instead
    break;
  }
  return convertBlocks<paired, wantValue, lookingUp, PairLookUp::Kind::PAIR>(bgr, n, band, pairs,
                                                                             value, model, row);
}

template <PairedFeature paired>
int convertBlocks(const uint8_t* bgr, int n, ValidityBand band, uint16_t* pairs, uint8_t* value,
                  const PairLookUp& model, const LookUpRow& row) {
  if (row.probability)
    return value ? convertBlocks<paired, true, true>(bgr, n, band, pairs, value, model, row)
                 : convertBlocks<paired, false, true>(bgr, n, band, pairs, value, model, row);
  return value ? convertBlocks<paired, true, false, PairLookUp::Kind::PAIR>(bgr, n, band, pairs,
                                                                            value, model, row)
               : convertBlocks<paired, false, false, PairLookUp::Kind::PAIR>(bgr, n, band, pairs,
                                                                             value, model, row);
}

// a > b for unsigned bytes, both given with their top bit flipped.
hot __m256i greater(__m256i a, __m256i b) { return _mm256_cmpgt_epi8(a, b); }

} // namespace

namespace hsvRowsDetail {

int hueProbabilityRowAvx2(const uint8_t* bgr, int n, const uint8_t* table, ValidityBand band,
                          uint8_t* probability) {
  const BandVectors vectors = bandOf(band);
  const HueTable hues = loadHueTable(table);
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    const HsvBlock px = convert(bgr + 3 * static_cast<ptrdiff_t>(i), vectors, false);
    store(probability + i, _mm256_and_si256(lookUp(hues, px.h), px.inBand));
  }
  return i;
}

int maskedHsvRowAvx2(const uint8_t* bgr, int n, ValidityBand band, uint8_t* hue,
                     uint8_t* saturation, uint8_t* value) {
  const BandVectors vectors = bandOf(band);
  const __m256i ones = _mm256_set1_epi8(-1);
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    const HsvBlock px =
        convert(bgr + 3 * static_cast<ptrdiff_t>(i), vectors, saturation != nullptr);
    store(hue + i, _mm256_or_si256(px.h, _mm256_xor_si256(px.inBand, ones)));
    if (saturation)
      store(saturation + i, px.s);
    if (value)
      store(value + i, px.v);
  }
  return i;
}

int convertAndLookUpRowAvx2(const uint8_t* bgr, int n, ValidityBand band, PairedFeature paired,
                            uint16_t* pairs, uint8_t* value, const PairLookUp& model,
                            const LookUpRow& row) {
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

int lbpCodeRowAvx2(const uint8_t* above, const uint8_t* centre, const uint8_t* below, int n,
                   uint8_t* codes) {
  // Signed comparisons of the values with their top bit flipped order them
  // as unsigned ones.
  const __m256i flip = _mm256_set1_epi8(-128);
  const auto at = [&](const uint8_t* row, int j) { return _mm256_xor_si256(load(row + j), flip); };
  const auto codesFrom = [&](int j) {
    const __m256i middle = at(centre, j);
    const __m256i neighbours[8] = {at(centre, j + 1), at(above, j + 1),  at(above, j),
                                   at(above, j - 1),  at(centre, j - 1), at(below, j - 1),
                                   at(below, j),      at(below, j + 1)};
    __m256i code = _mm256_setzero_si256();
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k)
      code = _mm256_or_si256(code, _mm256_and_si256(greater(neighbours[k], middle),
                                                    _mm256_set1_epi8(static_cast<char>(1 << k))));
    store(codes + j, code);
  };
  int j = 1;
  for (; j + 32 < n; j += 32)
    codesFrom(j);
  // The last columns in a block that overlaps the one before: the same
  // codes again, rather than a few dozen one at a time.
  if (j > 1 && j < n - 1) {
    codesFrom(n - 33);
    j = n - 1;
  }
  return j;
}

} // namespace hsvRowsDetail

} // namespace objtrack
