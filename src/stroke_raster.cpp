#include "src/stroke_raster.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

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

// a × b / 255, rounded as the compositor of cairo's image surfaces rounds it.
std::uint32_t mul_un8(std::uint32_t a, std::uint32_t b) {
  const std::uint32_t t = a * b + 0x80;
  return (t + (t >> 8)) >> 8;
}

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
  int top = side_, bottom = -1;
  // Sample row k has its samples at y = (k + 0.5) / 8.
  const double last = double(side_) * kSamples - 1;
  for (std::size_t i = 1; i < points.size(); ++i) {
    PixelPoint a = points[i - 1], b = points[i];
    if (!cut_segment(a, b, cut_)) continue;
    const double k0 = std::max(std::ceil((std::min(a.y, b.y) - radius_) * kSamples - 0.5), 0.0);
    const double k1 = std::min(std::floor((std::max(a.y, b.y) + radius_) * kSamples - 0.5), last);
    if (!(k0 <= k1)) continue;
    segments_.push_back({Segment(a, b), static_cast<int>(k0), static_cast<int>(k1) + 1});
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
    if (!row_is_full(k, row_end - 1, seg)) {
      for (; k < row_end; ++k) {
        double x0, x1;
        if (seg.span((k + 0.5) / kSamples, radius_, x0, x1)) add_sample_row(k, x0, x1);
      }
    }
    k = row_end;
  }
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

// Covers the samples of sample row k whose x lies in [x0, x1].
void StrokeRaster::add_sample_row(int k, double x0, double x1) {
  const double last = double(side_) * kSamples - 1;
  const double c0 = std::max(std::ceil(x0 * kSamples - 0.5), 0.0);
  const double c1 = std::min(std::floor(x1 * kSamples - 0.5), last);
  if (!(c0 <= c1)) return;
  const int first = static_cast<int>(c0), final = static_cast<int>(c1);
  const int p0 = first / kSamples, p1 = final / kSamples;
  const int local = k - band_ * kSamples;
  Run& full = full_[local];
  if (full.lo <= p0 && p1 < full.hi) return;

  Run& reached = touched_[local / kSamples];
  if (reached.lo == reached.hi) {
    reached = {p0, p1 + 1};
  } else {
    reached.lo = std::min(reached.lo, p0);
    reached.hi = std::max(reached.hi, p1 + 1);
  }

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
    if (from < to) std::memset(line + from, 0xFF, std::size_t(to - from));
  };
  fill(lo, std::min(hi, full.lo));
  fill(std::max(lo, full.hi), hi);
  // One run per sample row is remembered: the new one joins it when they meet, else the
  // longer one stays.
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

// Composites the band's rows up to end_row through the coverage, then clears it.
void StrokeRaster::paint(std::uint32_t rgb, int end_row) {
  const std::uint32_t color[4] = {(rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, 255};
  for (int i = 0; i < end_row - band_; ++i) {
    Run& reached = touched_[i];
    std::uint8_t* sample_rows = samples_.data() + std::size_t(i) * kSamples * side_;
    std::uint8_t* out = pixels_ + std::size_t(band_ + i) * side_ * 4;
    for (int x = reached.lo; x < reached.hi; ++x) {
      int count = 0;
      for (int k = 0; k < kSamples; ++k) {
        std::uint8_t& s = sample_rows[std::size_t(k) * side_ + x];
        count += kBitCount[s];
        s = 0;
      }
      if (count == 0) continue;
      const std::uint32_t m = (std::uint32_t(count) * 255 + 32) / 64;
      std::uint8_t* p = out + std::size_t(x) * 4;
      const std::uint32_t keep = 255 - m;
      for (int c = 0; c < 4; ++c)
        p[c] = static_cast<std::uint8_t>(
            std::min<std::uint32_t>(mul_un8(color[c], m) + mul_un8(p[c], keep), 255));
    }
    reached = {};
    for (int k = 0; k < kSamples; ++k)
      full_[std::size_t(i) * kSamples + k] = {};
  }
}

}  // namespace skein
