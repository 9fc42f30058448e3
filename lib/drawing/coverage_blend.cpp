/*
 * Blends an opaque ink over premultiplied pixels, weighted by how many of 64 samples are covered.
 * A count n gives the weight m = (n × 255 + 32) / 64, and each channel becomes ink × m / 255 plus
 * old × (255 − m) / 255. blend_bits counts samples from bitmaps, blend_counts is handed the
 * counts, and blend_evenly applies one count to a whole run. Their SSE2 loops take blocks and
 * their scalar loops the rest, with the same rounding, so a pixel's result does not depend on
 * which loop reaches it.
 */
#include "drawing/coverage_blend.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace skein {
namespace {

// Set bits of each byte: without a population-count instruction in the baseline instruction
// set, a table is quicker than the library's bit counting.
constexpr auto kBitCount = [] {
  std::array<std::uint8_t, 256> counts{};
  for (int i = 0; i < 256; ++i)
    counts[i] = static_cast<std::uint8_t>(std::popcount(static_cast<unsigned>(i)));
  return counts;
}();

// a × b / 255, rounded as the compositor of cairo's image surfaces rounds it.
std::uint32_t mul_un8(std::uint32_t a, std::uint32_t b) {
  // Adding t >> 8 turns the division by 256 into one by 255: for 3 × 128, t is 512 and (512 + 2)
  // >> 8 is 2, against an exact 1.51.
  const std::uint32_t t = a * b + 0x80;
  return (t + (t >> 8)) >> 8;
}

#if defined(__SSE2__)
// Composites sixteen pixels through their coverage, counts of 64 in eight-bit lanes, in SSE2,
// which every x86-64 processor has: each channel in 16-bit lanes with the rounding of mul_un8.
inline void mix_16(std::uint8_t* out, __m128i count, const __m128i& ink) {
  const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi16(0x80);
  // Sixteen pixels covered whole take the ink as it is, as a stroke's inside does.
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(count, _mm_set1_epi8(kSamples * kSamples))) == 0xFFFF) {
    // ink holds two pixels in 16-bit lanes, so packing it with itself gives four pixels of bytes.
    // The general path would give the same result, as a count of 64 makes m 255 and keeps nothing
    // of the old pixel.
    const __m128i opaque = _mm_packus_epi16(ink, ink);
    for (int q = 0; q < 4; ++q)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + q * 16), opaque);
    return;
  }
  const __m128i full = _mm_set1_epi16(255), half = _mm_set1_epi16(32);
  const auto times = [&](__m128i a, __m128i b) {  // mul_un8 on each lane
    // The product plus rounding is at most 65153, and 65407 after the second addition, so unsigned
    // 16-bit lanes hold it. The shifts must be logical, because these values can set the top bit.
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(a, b), round);
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
  };
  for (int half_i = 0; half_i < 2; ++half_i) {
    const __m128i c16 =
        half_i == 0 ? _mm_unpacklo_epi8(count, zero) : _mm_unpackhi_epi8(count, zero);
    // (count × 255 + 32) / 64 for eight pixels
    const __m128i m = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(c16, full), half), 6);
    // Doubling twice spreads each pixel's weight over its four channel lanes; ms[i] then serves
    // pixels 2i and 2i + 1 of the eight.
    const __m128i m_lo = _mm_unpacklo_epi16(m, m), m_hi = _mm_unpackhi_epi16(m, m);
    const __m128i ms[4] = {_mm_unpacklo_epi32(m_lo, m_lo), _mm_unpackhi_epi32(m_lo, m_lo),
                           _mm_unpacklo_epi32(m_hi, m_hi), _mm_unpackhi_epi32(m_hi, m_hi)};
    for (int q = 0; q < 2; ++q) {  // four pixels, sixteen bytes
      std::uint8_t* at = out + std::size_t(half_i * 8 + q * 4) * 4;
      const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      __m128i mixed[2];
      for (int j = 0; j < 2; ++j) {
        const __m128i mj = ms[q * 2 + j];
        const __m128i p = j == 0 ? _mm_unpacklo_epi8(px, zero) : _mm_unpackhi_epi8(px, zero);
        mixed[j] = _mm_add_epi16(times(ink, mj), times(p, _mm_sub_epi16(full, mj)));
      }
      // Packing saturates at 255, matching the std::min in blend_pixel.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_packus_epi16(mixed[0], mixed[1]));
    }
  }
}

inline __m128i ink_lanes(const std::uint32_t color[4]) {
  return _mm_setr_epi16(short(color[0]), short(color[1]), short(color[2]), 255, short(color[0]),
                        short(color[1]), short(color[2]), 255);
}
#endif

}  // namespace

// With 32 samples covered, m is 128 and keep is 127, so black over opaque white gives 127 in each
// colour and 128 + 127 = 255 in alpha. The count must not exceed 64, because a larger m would wrap
// the unsigned keep.
void blend_pixel(std::uint8_t* p, int count, const std::uint32_t color[4]) {
  if (count <= 0) return;
  const std::uint32_t m = (std::uint32_t(count) * 255 + 32) / 64, keep = 255 - m;
  for (int c = 0; c < 4; ++c)
    p[c] = static_cast<std::uint8_t>(
        std::min<std::uint32_t>(mul_un8(color[c], m) + mul_un8(p[c], keep), 255));
}

void blend_bits(const std::uint8_t* sample_rows, std::uint8_t* out, const std::uint32_t color[4],
                int from, int to, int side) {
  int x = from;
#if defined(__SSE2__)
  const __m128i m55 = _mm_set1_epi8(0x55), m33 = _mm_set1_epi8(0x33), m0f = _mm_set1_epi8(0x0F);
  const __m128i zero = _mm_setzero_si128(), ink = ink_lanes(color);
  // A block may run past to but not past side, which keeps its loads and stores inside the row.
  // Pixels too near the row's end for a block go to the scalar loop.
  for (; x < to && x + 16 <= side; x += 16) {
    __m128i count = zero;
    for (int k = 0; k < kSamples; ++k) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(
          sample_rows + std::size_t(k) * std::size_t(side) + std::size_t(x)));
      // Counts bits within each byte, in pairs, then nibbles, then whole: FF becomes AA, 44, then
      // 8. The shifts work on 16-bit lanes, so the masks also clear bits that cross over from the
      // neighbouring byte.
      v = _mm_sub_epi8(v, _mm_and_si128(_mm_srli_epi16(v, 1), m55));
      v = _mm_add_epi8(_mm_and_si128(v, m33), _mm_and_si128(_mm_srli_epi16(v, 2), m33));
      v = _mm_and_si128(_mm_add_epi8(v, _mm_srli_epi16(v, 4)), m0f);
      // Eight rows add up to at most 64, which fits an 8-bit lane.
      count = _mm_add_epi8(count, v);
    }
    // Skipping an uncovered block changes nothing, since a count of 0 gives m = 0, and it saves
    // touching the picture.
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(count, zero)) == 0xFFFF) continue;
    mix_16(out + std::size_t(x) * 4, count, ink);
  }
#endif
  for (; x < to; ++x) {
    int count = 0;
    for (int k = 0; k < kSamples; ++k)
      count += kBitCount[sample_rows[std::size_t(k) * std::size_t(side) + std::size_t(x)]];
    blend_pixel(out + std::size_t(x) * 4, count, color);
  }
}

// Unlike the sample rows in blend_bits, counts is indexed from pixel from, while out still begins
// at the row's start. The last block can start at to - 1 and read 15 counts beyond the range; the
// zeros there leave those pixels as they were.
void blend_counts(const std::uint8_t* counts, std::uint8_t* out, const std::uint32_t color[4],
                  int from, int to, int side) {
  int x = from;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), ink = ink_lanes(color);
  for (; x < to && x + 16 <= side; x += 16) {
    const __m128i count =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(counts + std::size_t(x - from)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(count, zero)) == 0xFFFF) continue;
    mix_16(out + std::size_t(x) * 4, count, ink);
  }
#endif
  for (; x < to; ++x)
    blend_pixel(out + std::size_t(x) * 4, counts[x - from], color);
}

void blend_evenly(std::uint8_t* out, int from, int to, int count, const std::uint32_t color[4]) {
  if (count <= 0 || from >= to) return;
  if (count >= kSamples * kSamples) {
    const std::uint8_t opaque[4] = {std::uint8_t(color[0]), std::uint8_t(color[1]),
                                    std::uint8_t(color[2]), 255};
    for (int x = from; x < to; ++x)
      std::memcpy(out + std::size_t(x) * 4, opaque, 4);
    return;
  }
  // One count serves the whole run, so the weighted ink is worked out once and only the old
  // pixel's share is left for the loops.
  const std::uint32_t m = (std::uint32_t(count) * 255 + 32) / 64, keep = 255 - m;
  const std::uint32_t ink[4] = {mul_un8(color[0], m), mul_un8(color[1], m), mul_un8(color[2], m),
                                mul_un8(255, m)};
  int x = from;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi16(0x80);
  const __m128i inks = _mm_setr_epi16(short(ink[0]), short(ink[1]), short(ink[2]), short(ink[3]),
                                      short(ink[0]), short(ink[1]), short(ink[2]), short(ink[3]));
  const __m128i keeps = _mm_set1_epi16(short(keep));
  const auto mix = [&](__m128i p) {  // ink + mul_un8(p, keep) on each lane
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(p, keeps), round);
    return _mm_add_epi16(inks, _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8));
  };
  // This loop must stop at to: each pixel of a block gets the same nonzero coverage, so running
  // over would paint outside the range.
  for (; x + 4 <= to; x += 4) {
    std::uint8_t* at = out + std::size_t(x) * 4;
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i mixed =
        _mm_packus_epi16(mix(_mm_unpacklo_epi8(px, zero)), mix(_mm_unpackhi_epi8(px, zero)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), mixed);
  }
#endif
  // Finishes the last one to three pixels after the SSE2 loop, or the whole run without SSE2.
  for (; x < to; ++x) {
    std::uint8_t* p = out + std::size_t(x) * 4;
    for (int c = 0; c < 4; ++c)
      p[c] = static_cast<std::uint8_t>(std::min<std::uint32_t>(ink[c] + mul_un8(p[c], keep), 255));
  }
}

}  // namespace skein
