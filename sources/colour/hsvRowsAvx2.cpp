// AVX2 kernels of hsvRows, 32 pixels at a time. Built with -mavx2 and called
// only when the processor has AVX2; it includes nothing but the intrinsics
// and the plain declarations, so no shared inline code gets AVX2 instructions.
#include "colour/hsvRows.h"

#include <cstddef>
#include <immintrin.h>

namespace objtrack {

namespace {

// The helpers are small and called per block: inlined, whatever the -O level.
#define hot [[gnu::always_inline]] inline

// In 48 bytes of 16 pixels, read as three parts of 16, channel c of pixel i
// is byte 3i + c: part (3i + c) / 16 at position (3i + c) % 16. The parts
// holding channel c at positions p are those with p = c - part (mod 3), so
// two blends by p % 3 gather the channel, and one pshufb orders it.
struct DeinterleaveMasks {
  alignas(32) int8_t residue[3][32]; // -1 where p % 3 is the residue
  alignas(32) int8_t order[3][32];   // (3i + c) % 16
};

constexpr DeinterleaveMasks makeDeinterleaveMasks() {
  DeinterleaveMasks masks{};
  for (int i = 0; i < 32; ++i) {
    const int p = i % 16;
    for (int k = 0; k < 3; ++k) {
      masks.residue[k][i] = static_cast<int8_t>(p % 3 == k ? -1 : 0);
      masks.order[k][i] = static_cast<int8_t>((3 * p + k) % 16);
    }
  }
  return masks;
}

constexpr DeinterleaveMasks deinterleave = makeDeinterleaveMasks();

hot __m256i loadMask(const int8_t* mask) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(mask));
}

hot __m256i loadHalves(const uint8_t* low, const uint8_t* high) {
  const __m128i lowHalf = _mm_loadu_si128(reinterpret_cast<const __m128i*>(low));
  const __m128i highHalf = _mm_loadu_si128(reinterpret_cast<const __m128i*>(high));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(lowHalf), highHalf, 1);
}

struct BgrBlock {
  __m256i b, g, r;
};

// 32 pixels, the first 16 in the low lane and the next 16 in the high one.
hot BgrBlock loadBgr(const uint8_t* bgr) {
  const __m256i parts[3] = {loadHalves(bgr, bgr + 48), loadHalves(bgr + 16, bgr + 64),
                            loadHalves(bgr + 32, bgr + 80)};
  const __m256i residue1 = loadMask(deinterleave.residue[1]);
  const __m256i residue2 = loadMask(deinterleave.residue[2]);
  __m256i channels[3];
#pragma GCC unroll 3
  for (int channel = 0; channel < 3; ++channel) {
    // The part for positions of residue r is (channel - r) mod 3.
    const __m256i gathered =
        _mm256_blendv_epi8(_mm256_blendv_epi8(parts[channel], parts[(channel + 2) % 3], residue1),
                           parts[(channel + 1) % 3], residue2);
    channels[channel] = _mm256_shuffle_epi8(gathered, loadMask(deinterleave.order[channel]));
  }
  return {channels[0], channels[1], channels[2]};
}

// round((255 << 12) / v) and round((180 << 12) / (6 * diff)) as the portable
// tables hold them: a correctly rounded single-precision quotient is never
// near enough to a half to round differently (no quotient is a half), and a
// zero divisor comes with a zero factor.
hot __m256i rounded(__m256 numerator, __m256i divisor) {
  return _mm256_cvtps_epi32(_mm256_div_ps(numerator, _mm256_cvtepi32_ps(divisor)));
}

// (factor * reciprocal + 2048) >> 12 for eight 32-bit lanes.
hot __m256i fixedPoint(__m256i factor, __m256i reciprocal) {
  return _mm256_srai_epi32(
      _mm256_add_epi32(_mm256_mullo_epi32(factor, reciprocal), _mm256_set1_epi32(2048)), 12);
}

// The 16-bit lanes of one unpacked half, in the order the unpack left them:
// the hue's numerator is minuend - subtrahend + sector * diff.
struct HalfBlock {
  __m256i minuend, subtrahend, sector, v, diff;
};

// The sector's terms in 8 bits: red (g - b), green (b - r + 2 diff) or blue
// (r - g + 4 diff), red first where two channels share the maximum.
struct SectorTerms {
  __m256i minuend, subtrahend, sector;
};

hot SectorTerms sectorOf(const BgrBlock& px, __m256i v) {
  const __m256i isR = _mm256_cmpeq_epi8(v, px.r);
  const __m256i isG = _mm256_cmpeq_epi8(v, px.g);
  auto pick = [&](__m256i red, __m256i green, __m256i blue) {
    return _mm256_blendv_epi8(_mm256_blendv_epi8(blue, green, isG), red, isR);
  };
  return {pick(px.g, px.b, px.r), pick(px.b, px.r, px.g),
          pick(_mm256_setzero_si256(), _mm256_set1_epi8(2), _mm256_set1_epi8(4))};
}

hot HalfBlock unpackHalf(const SectorTerms& terms, __m256i v, __m256i diff, bool high) {
  const __m256i zero = _mm256_setzero_si256();
  auto widen = [&](__m256i x) {
    return high ? _mm256_unpackhi_epi8(x, zero) : _mm256_unpacklo_epi8(x, zero);
  };
  return {widen(terms.minuend), widen(terms.subtrahend), widen(terms.sector), widen(v),
          widen(diff)};
}

// Hue of sixteen pixels in 16-bit lanes.
hot __m256i hue16(const HalfBlock& half) {
  const __m256i numerator = _mm256_add_epi16(_mm256_sub_epi16(half.minuend, half.subtrahend),
                                             _mm256_mullo_epi16(half.sector, half.diff));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i sign = _mm256_srai_epi16(numerator, 15);
  const __m256 hueScale = _mm256_set1_ps(180.f * 4096.f / 6.f);
  __m256i quarters[2];
#pragma GCC unroll 2
  for (int q = 0; q < 2; ++q) {
    const __m256i factor =
        q ? _mm256_unpackhi_epi16(numerator, sign) : _mm256_unpacklo_epi16(numerator, sign);
    const __m256i diff =
        q ? _mm256_unpackhi_epi16(half.diff, zero) : _mm256_unpacklo_epi16(half.diff, zero);
    quarters[q] = fixedPoint(factor, rounded(hueScale, diff));
  }
  // Negative hues wrap by 180: as unsigned 16-bit numbers they are the
  // larger of h and h + 180, the others the smaller.
  const __m256i h = _mm256_packs_epi32(quarters[0], quarters[1]);
  return _mm256_min_epu16(h, _mm256_add_epi16(h, _mm256_set1_epi16(180)));
}

// Saturation of sixteen pixels in 16-bit lanes.
hot __m256i saturation16(const HalfBlock& half) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256 saturationScale = _mm256_set1_ps(255 << 12);
  __m256i quarters[2];
#pragma GCC unroll 2
  for (int q = 0; q < 2; ++q) {
    const __m256i diff =
        q ? _mm256_unpackhi_epi16(half.diff, zero) : _mm256_unpacklo_epi16(half.diff, zero);
    const __m256i v = q ? _mm256_unpackhi_epi16(half.v, zero) : _mm256_unpacklo_epi16(half.v, zero);
    quarters[q] = fixedPoint(diff, rounded(saturationScale, v));
  }
  return _mm256_packs_epi32(quarters[0], quarters[1]);
}

struct HsvBlock {
  __m256i h, s, v, inBand;
};

struct BandVectors {
  __m256i sMin, vLow, vHigh;
  bool testsSaturation;
};

BandVectors bandOf(const ValidityBand& band) {
  return {_mm256_set1_epi8(static_cast<char>(band.sMin)),
          _mm256_set1_epi8(static_cast<char>(band.vLow)),
          _mm256_set1_epi8(static_cast<char>(band.vHigh)), band.sMin > 0};
}

hot __m256i atLeast(__m256i x, __m256i low) {
  return _mm256_cmpeq_epi8(_mm256_max_epu8(x, low), x);
}
hot __m256i atMost(__m256i x, __m256i high) {
  return _mm256_cmpeq_epi8(_mm256_min_epu8(x, high), x);
}

hot HsvBlock convert(const uint8_t* bgr, const BandVectors& band, bool wantSaturation) {
  const BgrBlock px = loadBgr(bgr);
  const __m256i v = _mm256_max_epu8(_mm256_max_epu8(px.b, px.g), px.r);
  const __m256i diff = _mm256_sub_epi8(v, _mm256_min_epu8(_mm256_min_epu8(px.b, px.g), px.r));
  const SectorTerms terms = sectorOf(px, v);
  const HalfBlock low = unpackHalf(terms, v, diff, false);
  const HalfBlock high = unpackHalf(terms, v, diff, true);
  HsvBlock out;
  out.h = _mm256_packus_epi16(hue16(low), hue16(high));
  out.v = v;
  out.inBand = _mm256_and_si256(atLeast(v, band.vLow), atMost(v, band.vHigh));
  out.s = _mm256_setzero_si256();
  if (wantSaturation || band.testsSaturation) {
    out.s = _mm256_packus_epi16(saturation16(low), saturation16(high));
    if (band.testsSaturation)
      out.inBand = _mm256_and_si256(out.inBand, atLeast(out.s, band.sMin));
  }
  return out;
}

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

hot void store(void* out, __m256i x) { _mm256_storeu_si256(static_cast<__m256i*>(out), x); }

hot __m256i load(const uint8_t* in) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
}

// Pixels 0..15 and 16..31 of the bytes high << 8 | low as 16-bit lanes.
hot void storeWords(uint16_t* out, __m256i low, __m256i high) {
  const __m256i first = _mm256_unpacklo_epi8(low, high);  // pixels 0..7, 16..23
  const __m256i second = _mm256_unpackhi_epi8(low, high); // pixels 8..15, 24..31
  store(out, _mm256_permute2x128_si256(first, second, 0x20));
  store(out + 16, _mm256_permute2x128_si256(first, second, 0x31));
}

// The look-ups of 32 pixels, whose loads and stores are what the pass waits
// on: the eight probabilities of a word go out in one store, and the table's
// indices with texture codes come ready-made from the vector units.
constexpr int lookUpBlock = 32;

template <typename Probability> hot void lookUpEights(uint8_t* out, Probability probability) {
#pragma GCC unroll 4
  for (int k = 0; k < lookUpBlock; k += 8) {
    uint64_t word = 0;
#pragma GCC unroll 8
    for (int b = 0; b < 8; ++b)
      word |= static_cast<uint64_t>(probability(k + b)) << (8 * b);
    __builtin_memcpy(out + k, &word, sizeof word);
  }
}

// Keeps the compiler from taking the indices out of the vectors one by one,
// which costs two operations each where a load from the stack costs one.
hot void throughMemory(const void* indices) { asm volatile("" : : "r"(indices) : "memory"); }

// The texture codes of 32 pixels as 16-bit lanes in pixel order.
hot void widenCodes(const uint8_t* codes, __m256i& first, __m256i& second) {
  first = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(codes)));
  second = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + 16)));
}

hot __m256i loadWords(const uint16_t* in) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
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
  const BandVectors vectors = bandOf(band);
  const __m256i ones = _mm256_set1_epi8(-1);
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    const HsvBlock px =
        convert(bgr + 3 * static_cast<ptrdiff_t>(i), vectors, paired == PairedFeature::SATURATION);
    const __m256i h = _mm256_or_si256(px.h, _mm256_xor_si256(px.inBand, ones));
    const __m256i low = paired == PairedFeature::SATURATION ? px.s
                        : paired == PairedFeature::VALUE    ? px.v
                                                            : _mm256_setzero_si256();
    storeWords(pairs + i, low, h);
    if (wantValue)
      store(value + i, px.v);
    if (lookingUp)
      lookUpBlockOf<kind>(model, row, i);
  }
  return i;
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
