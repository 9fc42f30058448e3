#include "src/stroke_raster.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace skein {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Sample points per pixel along each axis: 64 samples give coverage within about 1/16 of the
// exact area along a straight edge, and one sample row of a pixel fits one byte.
constexpr int kSamples = 8;
// Pixel rows per band: a band's samples of a 2400 px row take under a megabyte.
constexpr int kBandRows = 32;

// Set bits of each byte: without a population-count instruction in the baseline instruction
// set, a table is quicker than the library's bit counting.
constexpr auto kBitCount = [] {
  std::array<std::uint8_t, 256> counts{};
  for (int i = 0; i < 256; ++i)
    counts[i] = static_cast<std::uint8_t>(std::popcount(static_cast<unsigned>(i)));
  return counts;
}();

// The first and last sample index whose centre (index + 0.5) / 8 lies in [lo, hi] pixels,
// kept within 0 to last; first > last when none does. Baseline x86-64 has no rounding
// instruction, so the floors come from conversions of values kept non-negative.
inline void sample_range(double lo, double hi, int last, int& first, int& final) {
  const double limit = last + 2.0;
  const double l = std::clamp(lo * kSamples - 0.5, -1.0, limit);
  const double h = std::clamp(hi * kSamples - 0.5, -1.0, limit);
  const int fl = static_cast<int>(l + 1.0) - 1;  // floor(l)
  first = std::max(fl + (fl < l), 0);            // ceil(l)
  final = std::min(static_cast<int>(h + 1.0) - 1, last);
}

// a × b / 255, rounded as the compositor of cairo's image surfaces rounds it.
std::uint32_t mul_un8(std::uint32_t a, std::uint32_t b) {
  const std::uint32_t t = a * b + 0x80;
  return (t + (t >> 8)) >> 8;
}

#if defined(__SSE2__)
// Sixteen pixels at a time of the blend below, in SSE2, which every x86-64 processor has:
// coverage counted from the sample bits, then each channel composited in 16-bit lanes with
// the rounding of mul_un8. Returns where the scalar blend takes over.
int blend_16s(const std::uint8_t* sample_rows, std::uint8_t* out, const std::uint32_t color[4],
              int from, int to, std::size_t side) {
  const __m128i m55 = _mm_set1_epi8(0x55), m33 = _mm_set1_epi8(0x33), m0f = _mm_set1_epi8(0x0F);
  const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi16(0x80);
  const __m128i full = _mm_set1_epi16(255), half = _mm_set1_epi16(32);
  const __m128i ink = _mm_setr_epi16(short(color[0]), short(color[1]), short(color[2]), 255,
                                     short(color[0]), short(color[1]), short(color[2]), 255);
  const auto times = [&](__m128i a, __m128i b) {  // mul_un8 on each lane
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(a, b), round);
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
  };
  int x = from;
  for (; x + 16 <= to; x += 16) {
    __m128i count = zero;
    for (int k = 0; k < kSamples; ++k) {
      __m128i v = _mm_loadu_si128(
          reinterpret_cast<const __m128i*>(sample_rows + std::size_t(k) * side + std::size_t(x)));
      v = _mm_sub_epi8(v, _mm_and_si128(_mm_srli_epi16(v, 1), m55));
      v = _mm_add_epi8(_mm_and_si128(v, m33), _mm_and_si128(_mm_srli_epi16(v, 2), m33));
      v = _mm_and_si128(_mm_add_epi8(v, _mm_srli_epi16(v, 4)), m0f);
      count = _mm_add_epi8(count, v);
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(count, zero)) == 0xFFFF) continue;
    for (int half_i = 0; half_i < 2; ++half_i) {
      const __m128i c16 =
          half_i == 0 ? _mm_unpacklo_epi8(count, zero) : _mm_unpackhi_epi8(count, zero);
      // (count × 255 + 32) / 64 for eight pixels
      const __m128i m = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(c16, full), half), 6);
      const __m128i m_lo = _mm_unpacklo_epi16(m, m), m_hi = _mm_unpackhi_epi16(m, m);
      const __m128i ms[4] = {_mm_unpacklo_epi32(m_lo, m_lo), _mm_unpackhi_epi32(m_lo, m_lo),
                             _mm_unpacklo_epi32(m_hi, m_hi), _mm_unpackhi_epi32(m_hi, m_hi)};
      for (int q = 0; q < 2; ++q) {  // four pixels, sixteen bytes
        std::uint8_t* at = out + std::size_t(x + half_i * 8 + q * 4) * 4;
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        __m128i mixed[2];
        for (int j = 0; j < 2; ++j) {
          const __m128i mj = ms[q * 2 + j];
          const __m128i p = j == 0 ? _mm_unpacklo_epi8(px, zero) : _mm_unpackhi_epi8(px, zero);
          mixed[j] = _mm_add_epi16(times(ink, mj), times(p, _mm_sub_epi16(full, mj)));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_packus_epi16(mixed[0], mixed[1]));
      }
    }
  }
  return x;
}
#endif

// Narrows [lo, hi] to the x where lo_v <= c * x <= hi_v, given 1 / c (0 when c is 0); false
// when no x is left.
bool narrow(double inv_c, double lo_v, double hi_v, double& lo, double& hi) {
  if (inv_c == 0) return lo_v <= 0 && 0 <= hi_v;
  double a = lo_v * inv_c, b = hi_v * inv_c;
  if (a > b) std::swap(a, b);
  lo = std::max(lo, a);
  hi = std::min(hi, b);
  return lo <= hi;
}

}  // namespace

bool cut_segment(PixelPoint& a, PixelPoint& b, const CutBox& box) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  double t0 = 0, t1 = 1;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x - box.lo, box.hi - a.x, a.y - box.lo, box.hi - a.y};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0)
      t0 = std::max(t0, t);
    else
      t1 = std::min(t1, t);
    if (t0 > t1) return false;
  }
  const PixelPoint start = a;
  if (t1 < 1) b = {start.x + t1 * dx, start.y + t1 * dy};
  if (t0 > 0) a = {start.x + t0 * dx, start.y + t0 * dy};
  return true;
}

// One segment of a polyline with its round caps: the points within a radius of it.
struct StrokeRaster::Segment {
  double ax, ay, bx, by;
  double ux, uy, length;  // unit direction from a to b, and the distance

  double dx, dy, inv_dy;  // b - a, and 1 / dy (0 for a level segment)
  double inv_ux, inv_uy;  // 1 / ux and 1 / uy, 0 for a direction along an axis

  Segment(PixelPoint a, PixelPoint b) : ax(a.x), ay(a.y), bx(b.x), by(b.y) {
    dx = bx - ax;
    dy = by - ay;
    inv_dy = dy != 0 ? 1 / dy : 0;
    length = std::sqrt(dx * dx + dy * dy);
    ux = length > 0 ? dx / length : 1;
    uy = length > 0 ? dy / length : 0;
    inv_ux = std::fabs(ux) < 1e-12 ? 0 : 1 / ux;
    inv_uy = std::fabs(uy) < 1e-12 ? 0 : 1 / uy;
  }

  // The x on row y within reach of the segment, one interval because the shape is convex:
  // the two end discs and the band between them.
  bool span(double y, double reach, double& lo, double& hi) const {
    lo = kInf, hi = -kInf;
    const auto disc = [&](double cx, double cy) {
      const double dy = y - cy, h2 = reach * reach - dy * dy;
      if (h2 < 0) return;
      const double h = std::sqrt(h2);
      lo = std::min(lo, cx - h);
      hi = std::max(hi, cx + h);
    };
    disc(ax, ay);
    if (length > 0) {
      disc(bx, by);
      const double qy = y - ay;
      double rl = -kInf, rh = kInf;  // relative to ax
      if (narrow(inv_ux, -qy * uy, length - qy * uy, rl, rh) &&
          narrow(-inv_uy, -reach - qy * ux, reach - qy * ux, rl, rh)) {
        lo = std::min(lo, ax + rl);
        hi = std::max(hi, ax + rh);
      }
    }
    return lo <= hi;
  }

  // An interval holding every x the shape reaches between rows y0 and y1 (a little more
  // for a slanted segment): the middle line's part in the rows widened by the reach, widened
  // in turn by the reach. False when the shape reaches none of those rows.
  bool bound(double y0, double y1, double reach, double& lo, double& hi) const {
    double t0 = 0, t1 = 1;
    if (dy != 0) {
      double ta = (y0 - reach - ay) * inv_dy, tb = (y1 + reach - ay) * inv_dy;
      if (ta > tb) std::swap(ta, tb);
      t0 = std::max(t0, ta);
      t1 = std::min(t1, tb);
      if (t0 > t1) return false;
    } else if (ay < y0 - reach || ay > y1 + reach) {
      return false;
    }
    const double xa = ax + t0 * dx, xb = ax + t1 * dx;
    lo = std::min(xa, xb) - reach;
    hi = std::max(xa, xb) + reach;
    return true;
  }
};

struct StrokeRaster::Placed {
  Segment seg;
  int first, end;  // the sample rows it reaches, end excluded
};

StrokeRaster::StrokeRaster(std::uint8_t* pixels, std::uint32_t side, double width)
    : pixels_(pixels),
      side_(static_cast<int>(side)),
      radius_(std::isfinite(width) && width > 0 ? width / 2 : 0),
      samples_(std::size_t{side} * kBandRows * kSamples, 0),
      touched_(kBandRows),
      solid_(kBandRows),
      full_(std::size_t{kBandRows} * kSamples) {
  // Segments are cut a little outside the picture, where the cut ends' caps can't show, so
  // that far points (a stray jump in a broken file) lose no precision in the sums below.
  const double margin = radius_ + 2;
  cut_ = {-margin, side + margin};
}

StrokeRaster::~StrokeRaster() = default;

void StrokeRaster::stroke(std::span<const PixelPoint> points, std::uint32_t rgb) {
  if (points.size() < 2 || radius_ == 0) return;
  segments_.clear();
  segments_.reserve(points.size() - 1);
  int top = side_, bottom = -1;
  const int last = side_ * kSamples - 1;
  const auto inside = [&](const PixelPoint& p) {
    return cut_.lo <= p.x && p.x <= cut_.hi && cut_.lo <= p.y && p.y <= cut_.hi;
  };
  for (std::size_t i = 1; i < points.size(); ++i) {
    PixelPoint a = points[i - 1], b = points[i];
    if (!(inside(a) && inside(b)) && !cut_segment(a, b, cut_)) continue;
    int k0, k1;
    sample_range(std::min(a.y, b.y) - radius_, std::max(a.y, b.y) + radius_, last, k0, k1);
    if (k0 > k1) continue;
    segments_.push_back({Segment(a, b), k0, k1 + 1});
    top = std::min(top, segments_.back().first / kSamples);
    bottom = std::max(bottom, (segments_.back().end - 1) / kSamples);
  }
  if (segments_.empty()) return;

  // Segments in order of the band they start in, so each band visits only the segments that
  // reach it.
  const int bands = (bottom - top) / kBandRows + 1;
  starts_.assign(std::size_t(bands) + 1, 0);
  const auto band_of = [&](const Placed& p) { return (p.first / kSamples - top) / kBandRows; };
  for (const Placed& p : segments_)
    ++starts_[std::size_t(band_of(p)) + 1];
  for (int b = 0; b < bands; ++b)
    starts_[std::size_t(b) + 1] += starts_[std::size_t(b)];
  order_.resize(segments_.size());
  next_.assign(starts_.begin(), starts_.end() - 1);
  for (std::uint32_t i = 0; i < segments_.size(); ++i)
    order_[next_[std::size_t(band_of(segments_[i]))]++] = i;

  active_.clear();
  for (int b = 0; b < bands; ++b) {
    band_ = top + b * kBandRows;
    const int end_row = std::min(bottom + 1, band_ + kBandRows);
    const int first = band_ * kSamples, end = end_row * kSamples;
    std::erase_if(active_, [&](std::uint32_t i) { return segments_[i].end <= first; });
    active_.insert(active_.end(), order_.begin() + starts_[std::size_t(b)],
                   order_.begin() + starts_[std::size_t(b) + 1]);
    band_full_ = {};
    band_changed_ = false;
    std::size_t since = 0;
    for (const std::uint32_t i : active_) {
      const Placed& p = segments_[i];
      // A segment over the part of the band that is covered on every sample row leaves
      // nothing to do. What was found covered stays covered, so a band run found some
      // segments ago still holds.
      if (band_changed_ && ++since >= 64) {
        refresh_band_full(end - first);
        since = 0;
      }
      double x0, x1;
      if (band_full_.lo < band_full_.hi &&
          (!p.seg.bound(first / double(kSamples), end / double(kSamples), radius_, x0, x1) ||
           (band_full_.lo <= x0 && x1 <= band_full_.hi)))
        continue;
      add_segment(p.seg, std::max(p.first, first), std::min(p.end, end));
    }
    paint(rgb, end_row);
  }
}

// The pixels covered on every sample row of the band.
void StrokeRaster::refresh_band_full(int rows) {
  Run r{0, side_};
  for (int k = 0; k < rows; ++k) {
    r.lo = std::max(r.lo, full_[std::size_t(k)].lo);
    r.hi = std::min(r.hi, full_[std::size_t(k)].hi);
  }
  band_full_ = r.lo < r.hi ? r : Run{};
  band_changed_ = false;
}

// Covers the segment's samples on sample rows first to end - 1, all within the band.
void StrokeRaster::add_segment(const Segment& seg, int first, int end) {
  for (int k = first; k < end;) {
    const int row_end = std::min(end, (k / kSamples + 1) * kSamples);
    if (!row_is_full(k, row_end - 1, seg)) add_pixel_row(seg, k, row_end);
    k = row_end;
  }
}

// Covers the segment's samples on sample rows first to end - 1 of one pixel row. Where the
// segment covers the whole pixel row, the pixels it covers whole join the row's solid run
// rather than being written sample by sample: a wide stroke's inside costs nothing per sample.
void StrokeRaster::add_pixel_row(const Segment& seg, int first, int end) {
  const int last = side_ * kSamples - 1;
  int lo[kSamples], hi[kSamples];  // the sample columns covered on each row; lo > hi for none
  int inner_lo = 0, inner_hi = side_;
  for (int j = 0; j < end - first; ++j) {
    double x0, x1;
    if (seg.span((first + j + 0.5) / kSamples, radius_, x0, x1)) {
      sample_range(x0, x1, last, lo[j], hi[j]);
    } else {
      lo[j] = 1, hi[j] = 0;
    }
    // Pixels whose eight sample columns all lie in the row's range.
    inner_lo = std::max(inner_lo, (lo[j] + kSamples - 1) / kSamples);
    inner_hi = std::min(inner_hi, (hi[j] + 1) / kSamples);
  }
  const int local_row = first / kSamples - band_;
  Run& solid = solid_[std::size_t(local_row)];
  // The solid run only grows, so that what it held stays covered without samples; a part
  // apart from it is written as samples instead.
  if (end - first == kSamples && inner_lo < inner_hi &&
      (solid.lo == solid.hi || (inner_lo <= solid.hi && solid.lo <= inner_hi))) {
    solid = solid.lo == solid.hi ? Run{inner_lo, inner_hi}
                                 : Run{std::min(solid.lo, inner_lo), std::max(solid.hi, inner_hi)};
    reach(local_row, solid.lo, solid.hi);
    for (int k = 0; k < kSamples; ++k)
      join_full(local_row * kSamples + k, solid.lo, solid.hi);
  }
  for (int j = 0; j < end - first; ++j) {
    if (lo[j] > hi[j]) continue;
    const int k = first + j;
    if (solid.lo == solid.hi) {
      add_sample_row(k, lo[j], hi[j]);
      continue;
    }
    const int left_end = std::min(hi[j], solid.lo * kSamples - 1);
    const int right_start = std::max(lo[j], solid.hi * kSamples);
    if (lo[j] <= left_end) add_sample_row(k, lo[j], left_end);
    if (right_start <= hi[j]) add_sample_row(k, right_start, hi[j]);
  }
}

// Widens the pixels a band row reached to take in lo to hi - 1.
void StrokeRaster::reach(int local_row, int lo, int hi) {
  Run& reached = touched_[std::size_t(local_row)];
  if (reached.lo == reached.hi) {
    reached = {lo, hi};
  } else {
    reached.lo = std::min(reached.lo, lo);
    reached.hi = std::max(reached.hi, hi);
  }
}

// Remembers that pixels lo to hi - 1 of band sample row local are covered: one run per sample
// row is kept, the new one joining it when they meet, else the longer one.
void StrokeRaster::join_full(int local, int lo, int hi) {
  Run& full = full_[std::size_t(local)];
  const Run was = full;
  if (full.lo == full.hi) {
    full = {lo, hi};
  } else if (lo <= full.hi && full.lo <= hi) {
    full = {std::min(lo, full.lo), std::max(hi, full.hi)};
  } else if (hi - lo > full.hi - full.lo) {
    full = {lo, hi};
  }
  band_changed_ = band_changed_ || full.lo != was.lo || full.hi != was.hi;
}

// Whether every sample the segment reaches on these sample rows of one pixel row is covered
// already: once a dense stroke has filled a row, later segments over it cost one test there.
bool StrokeRaster::row_is_full(int first, int last, const Segment& seg) const {
  int lo = 0, hi = side_;
  for (int k = first; k <= last; ++k) {
    const Run& full = full_[k - band_ * kSamples];
    lo = std::max(lo, full.lo);
    hi = std::min(hi, full.hi);
  }
  if (lo >= hi) return false;
  double x0, x1;
  if (!seg.bound((first + 0.5) / kSamples, (last + 0.5) / kSamples, radius_, x0, x1)) return true;
  return lo <= x0 && x1 <= hi;
}

// Covers the samples first to final (sample columns) of sample row k.
void StrokeRaster::add_sample_row(int k, int first, int final) {
  const int p0 = first / kSamples, p1 = final / kSamples;
  const int local = k - band_ * kSamples;
  const Run& full = full_[std::size_t(local)];
  if (full.lo <= p0 && p1 < full.hi) return;
  reach(local / kSamples, p0, p1 + 1);

  std::uint8_t* line = samples_.data() + std::size_t(local) * side_;
  const auto bits = [](int from, int to) {  // sample columns from to to, inclusive
    return static_cast<std::uint8_t>((0xFFu << from) & (0xFFu >> (kSamples - 1 - to)));
  };
  const int i0 = first % kSamples, i1 = final % kSamples;
  if (p0 == p1) {
    line[p0] |= bits(i0, i1);
    return;
  }
  line[p0] |= bits(i0, kSamples - 1);
  line[p1] |= bits(0, i1);
  // The pixels in between are covered whole on this sample row; of them, only those outside
  // the row's known full run need writing.
  const int lo = i0 == 0 ? p0 : p0 + 1, hi = i1 == kSamples - 1 ? p1 + 1 : p1;
  if (lo >= hi) return;
  const auto fill = [&](int from, int to) {
    // Most runs of a thin stroke are a few pixels, too short for a call to pay.
    if (to - from > 16)
      std::memset(line + from, 0xFF, std::size_t(to - from));
    else
      for (int x = from; x < to; ++x)
        line[x] = 0xFF;
  };
  fill(lo, std::min(hi, full.lo));
  fill(std::max(lo, full.hi), hi);
  join_full(local, lo, hi);
}

// Composites the band's rows up to end_row through the coverage, then clears it.
void StrokeRaster::paint(std::uint32_t rgb, int end_row) {
  const std::uint32_t color[4] = {(rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, 255};
  const std::uint8_t opaque[4] = {std::uint8_t(color[0]), std::uint8_t(color[1]),
                                  std::uint8_t(color[2]), 255};
  for (int i = 0; i < end_row - band_; ++i) {
    Run& reached = touched_[i];
    if (reached.lo == reached.hi) continue;
    std::uint8_t* sample_rows = samples_.data() + std::size_t(i) * kSamples * side_;
    std::uint8_t* out = pixels_ + std::size_t(band_ + i) * side_ * 4;
    // Pixels in every sample row's full run are covered whole: the stroke's colour replaces
    // them without counting, which is most of a filled area.
    Run whole{reached.lo, reached.hi};
    for (int k = 0; k < kSamples; ++k) {
      const Run& full = full_[std::size_t(i) * kSamples + k];
      whole.lo = std::max(whole.lo, full.lo);
      whole.hi = std::min(whole.hi, full.hi);
    }
    if (whole.lo >= whole.hi) whole = {reached.hi, reached.hi};
    const auto blend = [&](int from, int to) {
      int x = from;
#if defined(__SSE2__)
      x = blend_16s(sample_rows, out, color, from, to, std::size_t(side_));
#endif
      for (; x < to; ++x) {
        int count = 0;
        for (int k = 0; k < kSamples; ++k)
          count += kBitCount[sample_rows[std::size_t(k) * side_ + x]];
        if (count == 0) continue;
        std::uint8_t* p = out + std::size_t(x) * 4;
        const std::uint32_t m = (std::uint32_t(count) * 255 + 32) / 64;
        const std::uint32_t keep = 255 - m;
        for (int c = 0; c < 4; ++c)
          p[c] = static_cast<std::uint8_t>(
              std::min<std::uint32_t>(mul_un8(color[c], m) + mul_un8(p[c], keep), 255));
      }
    };
    // The whole run and the solid run are painted opaque, the rest blended.
    Run first = whole, second = solid_[std::size_t(i)];
    if (second.lo == second.hi) second = first;
    if (second.lo < first.lo) std::swap(first, second);
    if (second.lo <= first.hi) {  // they meet: one run
      first.hi = std::max(first.hi, second.hi);
      second = {first.hi, first.hi};
    }
    const auto opaque_run = [&](const Run& r) {
      for (int x = r.lo; x < r.hi; ++x)
        std::memcpy(out + std::size_t(x) * 4, opaque, 4);
    };
    int at = reached.lo;
    for (const Run& r : {first, second}) {
      if (r.lo >= r.hi) continue;
      blend(at, r.lo);
      opaque_run(r);
      at = r.hi;
    }
    blend(at, reached.hi);
    for (int k = 0; k < kSamples; ++k) {
      std::memset(sample_rows + std::size_t(k) * side_ + reached.lo, 0,
                  std::size_t(reached.hi - reached.lo));
      full_[std::size_t(i) * kSamples + k] = {};
    }
    reached = {};
    solid_[std::size_t(i)] = {};
  }
}

}  // namespace skein
