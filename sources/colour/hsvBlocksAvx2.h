// The AVX2 conversion of 32 pixels and its row loop, shared by the AVX2 and
// AVX-512 kernels of hsvRows. Everything here has internal linkage, so that
// each of the two translation units, built with its own instruction set,
// keeps its own copy and none leaks into the other.
#pragma once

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

hot __m256i loadWords(const uint16_t* in) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
}

// Converts the whole blocks of 32 pixels of bgr into pairs (and value unless
// wantValue is false) and calls lookUpAt(i) after block i, so that a row's
// look-ups run beside a later row's arithmetic; returns the pixels covered.
template <PairedFeature paired, bool wantValue, typename LookUpAt>
int convertBlocksWith(const uint8_t* bgr, int n, ValidityBand band, uint16_t* pairs, uint8_t* value,
                      LookUpAt lookUpAt) {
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
    lookUpAt(i);
  }
  return i;
}

} // namespace

} // namespace objtrack
