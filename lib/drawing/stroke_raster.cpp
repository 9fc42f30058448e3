#include "drawing/stroke_raster.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "common/sizes.h"
#include "drawing/coverage_blend.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace skein {
namespace {

constexpr int kSampleBits = 3;
static_assert(kSamples == 1 << kSampleBits);

// The pixel of a sample column or row, and the column's place in its pixel; never negative.
constexpr int pixel_of(int sample) {
  return sample >> kSampleBits;
}
constexpr int place_in_pixel(int sample) {
  return sample & (kSamples - 1);
}
// The bytes of coverage a band of rows may take, so that it stays in the cache; a band holds 8 to
// 64 pixel rows.
constexpr int kBandBytes = static_cast<int>(4 * kMiB);
// A raster's buffers up to this size are kept for the thread's next one.
constexpr std::size_t kKeptBytes = 4 * kMiB;
// Pictures up to this side are one band: their coverage fits the cache.
constexpr std::uint32_t kOneBandSide = 512;
// What is covered in a band is looked for again at most once per this many pieces.
constexpr int kRefreshEvery = 64;
// A pixel row whose runs' ends leave this many pixels or fewer partly covered is painted from
// the runs, without their bits.
constexpr int kCountedEnds = 8;
// Pieces over fewer sample rows of a band than this are drawn without testing the band's run.
constexpr int kTestedRows = 16;
// Beyond any column: the bound of a side of a piece that doesn't limit it.
constexpr double kFar = 1e30;
// A direction closer to an axis than this is taken as along it; over the longest segment a
// picture can hold, the difference stays below 1/100 of a sample.
constexpr double kAlongAxis = 1e-9;
// Steps whose directions differ by less than this (in radians) are taken as in line.
constexpr double kInLine = 1e-6;

// The sample columns from to to of one byte, both included.
inline std::uint8_t column_bits(int from, int to) {
  return static_cast<std::uint8_t>((0xFFu << from) & (0xFFu >> (kSamples - 1 - to)));
}

// Sets the bits of sample columns c0 to c1 in one sample row's bytes.
inline void fill_span(std::uint8_t* line, int c0, int c1) {
  const int p0 = pixel_of(c0), p1 = pixel_of(c1);
  const int i0 = place_in_pixel(c0), i1 = place_in_pixel(c1);
  if (p0 == p1) {
    line[p0] |= column_bits(i0, i1);
    return;
  }
  line[p0] |= column_bits(i0, kSamples - 1);
  line[p1] |= column_bits(0, i1);
  // Most runs of a thin stroke are a few pixels, too short for a call to pay.
  if (p1 - p0 > 17)
    std::memset(line + p0 + 1, 0xFF, std::size_t(p1 - p0 - 1));
  else
    for (int x = p0 + 1; x < p1; ++x)
      line[x] = 0xFF;
}

// Clears bytes from to to - 1 of one sample row.
inline void clear_bytes(std::uint8_t* line, int from, int to) {
  if (to - from > 32)
    std::memset(line + from, 0, std::size_t(to - from));
  else
    for (int x = from; x < to; ++x)
      line[x] = 0;
}

// The pixels a run covers whole.
inline int first_whole(int lo) {
  return pixel_of(lo + kSamples - 1);
}
inline int last_whole(int hi) {
  return pixel_of(hi + 1) - 1;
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

// A polyline's stroke is the union of one rectangle per run of segments in line (its length by
// the stroke's width) and one disc per point where it bends or ends: the round caps and joins.
// A piece is a rectangle with the disc at its end, or a disc alone: either way one span of
// columns on each sample row, the rectangle's and the disc's overlapping where both reach it.
// In sample units, with sample (i, k) at the point (i, k).
struct StrokeRaster::Piece {
  // The rectangle: on the piece's first sample row it covers max(lo1, lo2) to
  // min(lo1 + w1, lo2 + w2), between its two long sides and between its two ends, and each
  // bound moves on by q1 or q2 a row; no row's span when there is no rectangle.
  double lo1, w1, q1, lo2, w2, q2;
  double x, y;      // the disc's centre, beyond every row when there is no disc
  int first, last;  // the sample rows it reaches
  int left, right;  // the sample columns it may reach on any of them
  // The rectangle's own rows: along an axis, one pair of its sides bounds rows, not columns.
  int rectangle_first, rectangle_last;
};

struct StrokeRaster::Buffers {
  std::vector<std::uint8_t> samples;
  std::vector<Runs> runs;
  std::vector<Run> touched;
  std::vector<std::int32_t> steps;
  std::vector<std::uint8_t> counts;
  std::vector<Piece> pieces;
};

StrokeRaster::Buffers& StrokeRaster::spare() {
  thread_local Buffers buffers;
  return buffers;
}

StrokeRaster::StrokeRaster(std::uint8_t* pixels, std::uint32_t side, double width)
    : pixels_(pixels),
      side_(static_cast<int>(side)),
      radius_(std::isfinite(width) && width > 0 ? width / 2 * kSamples : 0),
      one_band_(side <= kOneBandSide),
      band_rows_(one_band_ ? static_cast<int>(side)
                           : std::clamp(kBandBytes / (std::max(1, side_) * kSamples), 8, 64)) {
  // Segments are cut a little outside the picture, where the cut ends' caps can't show, so
  // that far points (a stray jump in a broken file) lose no precision in the sums below.
  const double margin = radius_ / kSamples + 2;
  cut_ = {-margin, side + margin};
  // The last raster's buffers on this thread are at rest, and only grow.
  Buffers& kept = spare();
  samples_ = std::move(kept.samples);
  runs_ = std::move(kept.runs);
  touched_ = std::move(kept.touched);
  steps_ = std::move(kept.steps);
  counts_ = std::move(kept.counts);
  pieces_ = std::move(kept.pieces);
  const auto at_least = [](auto& buffer, std::size_t size, auto rest) {
    if (buffer.size() < size) buffer.resize(size, rest);
  };
  at_least(samples_, std::size_t{side} * std::size_t(band_rows_) * kSamples, std::uint8_t{0});
  at_least(runs_, std::size_t(band_rows_) * kSamples, Runs{{}, 0});
  at_least(touched_, std::size_t(band_rows_), kNotReached);
  at_least(steps_, std::size_t{side} + 2, std::int32_t{0});
  at_least(counts_, std::size_t{side} + 16, std::uint8_t{0});
}

StrokeRaster::~StrokeRaster() {
  // Buffers a stroke left part way hold part of its coverage, and are freed.
  if (!at_rest_) return;
  Buffers& kept = spare();
  if (samples_.size() <= kKeptBytes) {
    kept.samples = std::move(samples_);
    kept.runs = std::move(runs_);
    kept.touched = std::move(touched_);
    kept.steps = std::move(steps_);
    kept.counts = std::move(counts_);
  }
  pieces_.clear();
  if (pieces_.capacity() * sizeof(Piece) <= kKeptBytes) kept.pieces = std::move(pieces_);
}

namespace {

// The sample columns from ceil(lo) to floor(hi), within 0 to last; c0 > c1 when none is.
// Baseline x86-64 has no rounding instruction, so the floors come from conversions of values
// kept non-negative.
inline void columns(double lo, double hi, int last, int& c0, int& c1) {
  const double top = last + 1.0;
  c0 = last + 1 - static_cast<int>(top - std::min(std::max(lo, 0.0), top));
  c1 = static_cast<int>(std::min(std::max(hi, -1.0), top - 1.0) + 1.0) - 1;
}

inline PixelPoint in_samples(const PixelPoint& p) {
  return {p.x * kSamples - 0.5, p.y * kSamples - 0.5};
}

// Whether the step d2 goes on in the direction of d1: the same direction to within the
// rounding of points mapped from whole file units, which keeps a long run of such steps within
// a small part of a sample of the line through its ends.
inline bool in_line(double x1, double y1, double x2, double y2) {
  const double cross = x1 * y2 - y1 * x2, dot = x1 * x2 + y1 * y2;
  return dot > 0 && cross * cross <= kInLine * kInLine * (x1 * x1 + y1 * y1) * (x2 * x2 + y2 * y2);
}

}  // namespace

// The piece of the rectangle from a to b, when a is given and they are apart, and of the disc
// around b when `cap` is set (in samples).
void StrokeRaster::add_piece(const PixelPoint* a, const PixelPoint& b, bool cap) {
  const int last = side_ * kSamples - 1;
  const double r = radius_;
  const double dx = a ? b.x - a->x : 0, dy = a ? b.y - a->y : 0;
  const double length = std::sqrt(dx * dx + dy * dy);
  // The rows and columns the piece may reach, in samples.
  double top = kFar, bottom = -kFar, west = kFar, east = -kFar;
  if (length > 0) {
    const double inverse = 1 / length;
    const double reach = r * std::fabs(dx) * inverse, spread = r * std::fabs(dy) * inverse;
    top = std::min(a->y, b.y) - reach;
    bottom = std::max(a->y, b.y) + reach;
    west = std::min(a->x, b.x) - spread;
    east = std::max(a->x, b.x) + spread;
  }
  const double rect_top = top, rect_bottom = bottom;
  if (cap) {
    top = std::min(top, b.y - r);
    bottom = std::max(bottom, b.y + r);
    west = std::min(west, b.x - r);
    east = std::max(east, b.x + r);
  }
  Piece p;
  columns(top, bottom, last, p.first, p.last);
  if (p.first > p.last) return;
  columns(west, east, last, p.left, p.right);
  p.x = b.x;
  p.y = cap ? b.y : kFar;
  p.rectangle_first = last + 1;
  p.rectangle_last = -1;
  p.lo1 = p.lo2 = kFar;
  p.w1 = p.w2 = -2 * kFar;
  p.q1 = p.q2 = 0;
  if (length > 0) {  // the rectangle's bounds on the piece's first row
    if (cap)
      columns(rect_top, rect_bottom, last, p.rectangle_first, p.rectangle_last);
    else
      p.rectangle_first = p.first, p.rectangle_last = p.last;
    const double t = p.first - a->y;
    p.lo1 = p.lo2 = -kFar;
    p.w1 = p.w2 = 2 * kFar;
    if (std::fabs(dy) > kAlongAxis * length) {  // between the long sides
      p.q1 = dx / dy;
      const double half = r * length / std::fabs(dy);
      p.lo1 = a->x - half + p.q1 * t;
      p.w1 = 2 * half;
    }
    if (std::fabs(dx) > kAlongAxis * length) {  // between the ends
      p.q2 = -dy / dx;
      const double across = length * length / dx;
      p.lo2 = a->x + std::min(0.0, across) + p.q2 * t;
      p.w2 = std::fabs(across);
    }
  }
  take(p);
}

void StrokeRaster::take(const Piece& p) {
  first_row_ = std::min(first_row_, p.first);
  last_row_ = std::max(last_row_, p.last);
  if (!one_band_) {
    pieces_.push_back(p);
    return;
  }
  if (!passed_over(p, p.first, p.last)) cover(p, p.first, p.last);
}

// Whether the piece's samples on sample rows first to last (within the band) are known covered
// already: once a dense stroke has filled a part of the band, later pieces over it cost one
// test. What was found covered stays covered, so runs found some pieces ago still hold; they
// are looked for again after a number of pieces that keeps the looking a small part of the
// work. A piece of a few rows costs little more than the test.
bool StrokeRaster::passed_over(const Piece& p, int first, int last) {
  if (!worth_testing(first, last)) return false;
  if (band_run_.lo <= p.left && p.right <= band_run_.hi) return true;
  const int base = band_ * kSamples;
  return covered_already(p, first - base, last - base);
}

// Whether a piece over these sample rows is worth testing, and what is covered is known: it is
// looked for again first if need be.
inline bool StrokeRaster::worth_testing(int first, int last) {
  if (last - first < kTestedRows) return false;
  if (band_changed_ && ++since_ >= refresh_every_) {
    find_covered(band_end_ - band_);
    since_ = 0;
  }
  return found_;
}

void StrokeRaster::stroke(std::span<const PixelPoint> points, std::uint32_t rgb) {
  if (points.size() < 2 || radius_ == 0) return;
  at_rest_ = false;
  pieces_.clear();
  first_row_ = side_ * kSamples;
  last_row_ = -1;
  band_ = 0;
  if (one_band_)
    start_band(side_);
  else
    pieces_.reserve(points.size() * 2);  // at most a rectangle and a disc a point
  const auto inside = [&](const PixelPoint& p) {
    return cut_.lo <= p.x && p.x <= cut_.hi && cut_.lo <= p.y && p.y <= cut_.hi;
  };
  // Stitches that follow on in line, as a fill row's do, make one rectangle from the first's
  // start to the last's end, their joins inside it. A cut end lies outside the picture by more
  // than the radius, so it takes no disc.
  bool open = false, ends_at_point = false, moved = false, any_disc = false;
  PixelPoint from{}, to{}, last_disc{};
  const auto disc = [&](const PixelPoint& c) {
    if (any_disc && c == last_disc) return;
    add_piece(nullptr, c, true);
    last_disc = c;
    any_disc = true;
  };
  const auto close = [&] {
    if (!open) return;
    const bool cap = ends_at_point && !(any_disc && to == last_disc);
    add_piece(&from, to, cap);
    if (cap) {
      last_disc = to;
      any_disc = true;
    }
    open = false;
  };
  PixelPoint before = points[0], before_samples = in_samples(before);
  bool before_inside = inside(before);
  for (std::size_t i = 1; i < points.size(); ++i) {
    const PixelPoint& point = points[i];
    if (point == before) continue;
    moved = true;
    const bool a_inside = before_inside, b_inside = inside(point);
    PixelPoint sa = before_samples, sb;
    if (a_inside && b_inside) {
      sb = in_samples(point);
    } else {
      PixelPoint a = before, b = point;
      const bool kept = cut_segment(a, b, cut_);
      before = point;
      before_inside = b_inside;
      before_samples = in_samples(point);
      if (!kept) {
        close();
        continue;
      }
      sa = in_samples(a);
      sb = in_samples(b);
    }
    before = point;
    before_inside = b_inside;
    if (b_inside) before_samples = sb;
    if (open && a_inside && sa == to &&
        in_line(to.x - from.x, to.y - from.y, sb.x - sa.x, sb.y - sa.y)) {
      to = sb;
    } else {
      close();
      if (a_inside) disc(sa);
      open = true;
      from = sa;
      to = sb;
    }
    ends_at_point = b_inside;
    if (!b_inside) close();
  }
  close();
  // A polyline of one point repeated is a dot of the stroke's width.
  if (!moved && inside(points[0])) disc(in_samples(points[0]));
  if (last_row_ >= first_row_) {
    if (one_band_)
      paint(rgb, pixel_of(first_row_), pixel_of(last_row_) + 1);
    else
      draw_bands(rgb);
  }
  at_rest_ = true;
}

// Makes the band of pixel rows from band_ to end_row - 1 the one drawn, with nothing known
// covered in it.
void StrokeRaster::start_band(int end_row) {
  band_end_ = end_row;
  found_ = false;
  band_changed_ = false;
  since_ = 0;
  const int rows = end_row - band_;
  const int levels = std::bit_width(static_cast<unsigned>(std::max(rows, 1)));
  refresh_every_ = std::max(kRefreshEvery, rows * (levels + kSamples) / 16);
}
void StrokeRaster::draw_bands(std::uint32_t rgb) {
  const int top = pixel_of(first_row_), bottom = pixel_of(last_row_);
  // Pieces in order of the band they start in, so each band visits only the pieces that reach
  // it. What a band's first look at a piece needs is kept beside its number: a dense design's
  // pieces fill far more memory than the cache, and most of them are passed over.
  const int bands = (bottom - top) / band_rows_ + 1;
  starts_.assign(std::size_t(bands) + 1, 0);
  const auto band_of = [&](const Piece& p) { return (pixel_of(p.first) - top) / band_rows_; };
  for (const Piece& p : pieces_)
    ++starts_[std::size_t(band_of(p)) + 1];
  for (int b = 0; b < bands; ++b)
    starts_[std::size_t(b) + 1] += starts_[std::size_t(b)];
  order_.resize(pieces_.size());
  next_.assign(starts_.begin(), starts_.end() - 1);
  for (std::uint32_t i = 0; i < pieces_.size(); ++i) {
    const Piece& p = pieces_[i];
    order_[next_[std::size_t(band_of(p))]++] = {i, p.first, p.last, p.left, p.right};
  }

  active_.clear();
  for (int b = 0; b < bands; ++b) {
    band_ = top + b * band_rows_;
    const int end_row = std::min(bottom + 1, band_ + band_rows_);
    const int first = band_ * kSamples, last = end_row * kSamples - 1;
    // The pieces that start in the band go first: a dense stroke's caps along the band's edge
    // then cover what the pieces from the bands above would otherwise be drawn for.
    next_active_.assign(order_.begin() + starts_[std::size_t(b)],
                        order_.begin() + starts_[std::size_t(b) + 1]);
    for (const Active& a : active_)
      if (a.last >= first) next_active_.push_back(a);
    std::swap(active_, next_active_);
    start_band(end_row);
    for (const Active& a : active_) {
      const int from = std::max(a.first, first), to = std::min(a.last, last);
      if (worth_testing(from, to) && band_run_.lo <= a.left && a.right <= band_run_.hi) continue;
      const Piece& p = pieces_[a.piece];
      if (!passed_over(p, from, to)) cover(p, from, to);
    }
    paint(rgb, 0, end_row - band_);
  }
  band_ = 0;
}

StrokeRaster::Run StrokeRaster::longest(const Runs& rs) {
  Run best = kNoRun;
  for (int j = 0; j < rs.count; ++j)
    if (rs.run[j].hi - rs.run[j].lo > best.hi - best.lo) best = rs.run[j];
  return best;
}

// Notes, for each pixel row of the band and for each run of pixel rows whose length is a power of
// two, the columns that all their sample rows' longest runs cover, so that the columns covered on
// any rows can be had in a few steps.
void StrokeRaster::find_covered(int rows) {
  const int levels = std::bit_width(static_cast<unsigned>(rows));
  covered_.resize(std::size_t(levels) * std::size_t(band_rows_));
  // A row's runs keep some stretches of what is covered; others are bits. Where they meet, as a
  // dense stroke's coverage closes up, the runs take them in.
  const int first_k = std::max(first_row_ - band_ * kSamples, 0);
  const int last_k = std::min(last_row_ - band_ * kSamples, rows * kSamples - 1);
  for (int k = first_k; k <= last_k; ++k)
    take_in_bits(k);
  for (int r = 0; r < rows; ++r) {
    Run all{0, side_ * kSamples - 1};
    for (int k = 0; k < kSamples; ++k) {
      const Run run = longest(runs_[std::size_t(r * kSamples + k)]);
      all.lo = std::max(all.lo, run.lo);
      all.hi = std::min(all.hi, run.hi);
    }
    covered_[std::size_t(r)] = all;
  }
  // And the columns that every sample row the polyline reaches in the band covers, for a first
  // test.
  band_run_ = {0, side_ * kSamples - 1};
  for (int k = first_k; k <= last_k; ++k) {
    const Run run = longest(runs_[std::size_t(k)]);
    band_run_.lo = std::max(band_run_.lo, run.lo);
    band_run_.hi = std::min(band_run_.hi, run.hi);
  }
  for (int l = 1; l < levels; ++l) {
    const Run* below = covered_.data() + std::size_t(l - 1) * std::size_t(band_rows_);
    Run* level = covered_.data() + std::size_t(l) * std::size_t(band_rows_);
    const int half = 1 << (l - 1);
    for (int r = 0; r + 2 * half <= rows; ++r)
      level[r] = {std::max(below[r].lo, below[r + half].lo),
                  std::min(below[r].hi, below[r + half].hi)};
  }
  found_ = true;
  band_changed_ = false;
}

// Widens band sample row k's runs over the covered samples on either side of them, and joins
// runs that then meet.
void StrokeRaster::take_in_bits(int k) {
  Runs& rs = runs_[std::size_t(k)];
  if (rs.count == 0) return;
  const std::uint8_t* line = samples_.data() + std::size_t(k) * std::size_t(side_);
  const auto set = [&](int c) { return (line[pixel_of(c)] >> place_in_pixel(c)) & 1; };
  const int end = side_ * kSamples - 1;
  for (int j = 0; j < rs.count; ++j) {
    Run& run = rs.run[j];
    while (run.lo > 0) {
      if (place_in_pixel(run.lo) == 0 && line[pixel_of(run.lo) - 1] == 0xFF)
        run.lo -= kSamples;
      else if (set(run.lo - 1))
        run.lo -= 1;
      else
        break;
    }
    while (run.hi < end) {
      if (place_in_pixel(run.hi) == kSamples - 1 && line[pixel_of(run.hi) + 1] == 0xFF)
        run.hi += kSamples;
      else if (set(run.hi + 1))
        run.hi += 1;
      else
        break;
    }
  }
  for (int i = 0; i < rs.count; ++i)
    for (int j = i + 1; j < rs.count;) {
      Run& a = rs.run[i];
      const Run b = rs.run[j];
      if (b.lo <= a.hi + 1 && a.lo <= b.hi + 1) {
        a = {std::min(a.lo, b.lo), std::max(a.hi, b.hi)};
        rs.run[j] = rs.run[--rs.count];
        j = i + 1;
      } else {
        ++j;
      }
    }
}

// The sample columns the piece's rectangle may reach on sample rows first to last (of the
// picture). A rectangle's row starts at the larger of two linear bounds and ends at the smaller
// of two: over the rows, the least start is at an end row or where the two bounds cross, and so
// is the greatest end.
void StrokeRaster::rectangle_columns(const Piece& p, int first, int last, int& c0, int& c1) const {
  const double t0 = first - p.first, t1 = last - p.first;
  const auto low = [&](double t) { return std::max(p.lo1 + p.q1 * t, p.lo2 + p.q2 * t); };
  const auto high = [&](double t) {
    return std::min(p.lo1 + p.w1 + p.q1 * t, p.lo2 + p.w2 + p.q2 * t);
  };
  double lo = std::min(low(t0), low(t1)), hi = std::max(high(t0), high(t1));
  if (p.q1 != p.q2) {
    const double turn = 1 / (p.q1 - p.q2);
    lo = std::min(lo, low(std::clamp((p.lo2 - p.lo1) * turn, t0, t1)));
    hi = std::max(hi, high(std::clamp((p.lo2 + p.w2 - p.lo1 - p.w1) * turn, t0, t1)));
  }
  columns(lo, hi, side_ * kSamples - 1, c0, c1);
  c0 = std::max(c0, p.left);
  c1 = std::min(c1, p.right);
}

// The sample columns the piece's disc may reach on sample rows first to last (of the picture),
// all of which it reaches.
void StrokeRaster::disc_columns(const Piece& p, int first, int last, int& c0, int& c1) const {
  double h = radius_;
  if (first > p.y || p.y > last) {
    const double dy = std::min(std::fabs(first - p.y), std::fabs(last - p.y));
    h = std::sqrt(std::max(0.0, radius_ * radius_ - dy * dy));
  }
  columns(p.x - h, p.x + h, side_ * kSamples - 1, c0, c1);
}

// Whether the piece's samples on band sample rows first to last are all covered already: its
// bounds over those rows lie within the columns their runs cover.
bool StrokeRaster::covered_already(const Piece& p, int first, int last) const {
  // The rectangle and the disc are tested apart, each over its own rows: a box around both
  // would reach past what the rows next to the disc cover.
  const int base = band_ * kSamples, end = side_ * kSamples - 1;
  const int rect_first = std::max(first, p.rectangle_first - base);
  const int rect_last = std::min(last, p.rectangle_last - base);
  if (rect_first <= rect_last) {
    int c0, c1;
    rectangle_columns(p, rect_first + base, rect_last + base, c0, c1);
    if (!columns_covered(c0, c1, rect_first, rect_last)) return false;
  }
  const double y = p.y - base;
  int disc_first, disc_last;
  columns(y - radius_, y + radius_, end, disc_first, disc_last);
  disc_first = std::max(disc_first, first);
  disc_last = std::min(disc_last, last);
  if (p.y != kFar && disc_first <= disc_last) {
    int c0, c1;
    disc_columns(p, disc_first + base, disc_last + base, c0, c1);
    if (!columns_covered(c0, c1, disc_first, disc_last)) return false;
  }
  return true;
}

// Whether sample columns c0 to c1 are covered on every band sample row from first to last: by
// what was found for whole pixel rows, and by the runs as they stand for the rows of pixel rows
// reached in part.
bool StrokeRaster::columns_covered(int c0, int c1, int first, int last) const {
  if (c0 > c1) return true;
  const auto holds = [&](const Run& r) { return r.lo <= c0 && c1 <= r.hi; };
  const auto row_holds = [&](const Runs& rs) {
    for (int j = 0; j < rs.count; ++j)
      if (holds(rs.run[j])) return true;
    return false;
  };
  const int r0 = first_whole(first), r1 = last_whole(last);
  int k = first;
  if (r0 <= r1) {
    const int l = std::bit_width(static_cast<unsigned>(r1 - r0 + 1)) - 1;
    const Run* level = covered_.data() + std::size_t(l) * std::size_t(band_rows_);
    if (!holds(level[r0]) || !holds(level[r1 - (1 << l) + 1])) return false;
    for (; k < r0 * kSamples; ++k)
      if (!row_holds(runs_[std::size_t(k)])) return false;
    k = (r1 + 1) * kSamples;
  }
  for (; k <= last; ++k)
    if (!row_holds(runs_[std::size_t(k)])) return false;
  return true;
}

// Covers the piece's samples on sample rows first to last, all within the band. A row whose
// run holds every column the piece may reach is passed over without working out the piece's
// span on it: where strokes lie over each other, as in a satin column, most rows are.
void StrokeRaster::cover(const Piece& p, int first, int last) {
  const int end = side_ * kSamples - 1, base = band_ * kSamples;
  const int left = p.left, right = p.right;
  Runs* runs = runs_.data() - base;
  const double q1 = p.q1, q2 = p.q2, w1 = p.w1, w2 = p.w2;
  const double r2 = radius_ * radius_, x = p.x, y = p.y;
  const double top = end + 1.0;
  const auto span = [&](int k, double lo, double hi) {
    const int c0 = end + 1 - static_cast<int>(top - std::min(std::max(lo, 0.0), top));
    const int c1 = static_cast<int>(std::min(std::max(hi, -1.0), top - 1) + 1) - 1;
    if (c0 <= c1) add_span(runs[k], k - base, c0, c1);
  };
  // A row's span within its first run is passed over before its columns are worked out (columns
  // ceil(lo) to floor(hi) lie in a run from a to b when lo > a - 1 and hi < b + 1); a disc's is
  // tested on squares, before its root.
  const auto disc_only = [&](int from, int to) {
    for (int k = from; k <= to; ++k) {
      const double dy = k - y, h2 = r2 - dy * dy;
      if (h2 < 0) continue;
      const Runs& rs = runs[k];
      if (rs.count > 0) {
        const double room = std::min(x - (rs.run[0].lo - 1), (rs.run[0].hi + 1) - x);
        if (room > 0 && h2 < room * room) continue;
      }
      const double h = std::sqrt(h2);
      span(k, x - h, x + h);
    }
  };
  const int rect_from = std::max(first, p.rectangle_first);
  const int rect_to = std::min(last, p.rectangle_last);
  if (rect_from > rect_to) {
    disc_only(first, last);
    return;
  }
  disc_only(first, rect_from - 1);
  // Whole pixel rows found covered across the piece's columns are passed over at once: a long
  // stroke over a filled part of the band costs a test per pixel row.
  const Run* found_rows = found_ ? covered_.data() : nullptr;
  double lo1 = p.lo1 + q1 * (rect_from - p.first), lo2 = p.lo2 + q2 * (rect_from - p.first);
  for (int k = rect_from; k <= rect_to; ++k, lo1 += q1, lo2 += q2) {
    if (found_rows && place_in_pixel(k - base) == 0 && k + kSamples - 1 <= rect_to) {
      const Run& row = found_rows[pixel_of(k - base)];
      if (row.lo <= left && right <= row.hi) {
        k += kSamples - 1;
        lo1 = p.lo1 + q1 * (k + 1 - p.first) - q1;
        lo2 = p.lo2 + q2 * (k + 1 - p.first) - q2;
        continue;
      }
    }
    double lo = std::max(lo1, lo2), hi = std::min(lo1 + w1, lo2 + w2);
    if (lo > hi) lo = kFar, hi = -kFar;
    const double dy = k - y, h2 = r2 - dy * dy;
    if (h2 >= 0) {
      const double h = std::sqrt(h2);
      lo = std::min(lo, x - h);
      hi = std::max(hi, x + h);
    }
    const Runs& rs = runs[k];
    if (rs.count > 0 && rs.run[0].lo - 1 < lo && hi < rs.run[0].hi + 1) continue;
    span(k, lo, hi);
  }
  disc_only(rect_to + 1, last);
}

// Covers sample columns c0 to c1 of band sample row local, whose runs are `rs`: most often
// within the latest run or meeting it.
inline void StrokeRaster::add_span(Runs& rs, int local, int c0, int c1) {
  const int n = rs.count;
  if (n > 0 && rs.run[0].lo <= c0 && c1 <= rs.run[0].hi) return;
  if (n > 1 && rs.run[1].lo <= c0 && c1 <= rs.run[1].hi) return;
  band_changed_ = true;
  const auto meets = [&](const Run& r) { return c0 <= r.hi + 1 && r.lo <= c1 + 1; };
  const auto grow = [&](Run& r) { r = {std::min(r.lo, c0), std::max(r.hi, c1)}; };
  if (n == 0) {
    rs.run[0] = {c0, c1};
    rs.count = 1;
    return;
  }
  if (n == 1 && meets(rs.run[0])) return grow(rs.run[0]);
  if (n == 2) {  // a satin column's two slopes on one row
    const bool first = meets(rs.run[0]), second = meets(rs.run[1]);
    if (first && !second) return grow(rs.run[0]);
    if (second && !first) {
      grow(rs.run[1]);
      if (rs.run[1].hi - rs.run[1].lo > rs.run[0].hi - rs.run[0].lo)
        std::swap(rs.run[0], rs.run[1]);
      return;
    }
  }
  add_apart(rs, local, c0, c1);
}

// The rest of add_span: the span joins every run it meets and becomes the latest. When the row
// holds as many runs as it can, the shortest of them and the span is written as bits.
void StrokeRaster::add_apart(Runs& rs, int local, int c0, int c1) {
  Run joined{c0, c1}, others[kRunsPerRow];
  int kept = 0;
  for (int j = 0; j < rs.count; ++j) {
    const Run r = rs.run[j];
    if (r.lo <= joined.lo && joined.hi <= r.hi) return;
    if (r.lo <= joined.hi + 1 && joined.lo <= r.hi + 1)
      joined = {std::min(r.lo, joined.lo), std::max(r.hi, joined.hi)};
    else
      others[kept++] = r;
  }
  if (kept == kRunsPerRow) {
    int shortest = 0;
    for (int j = 1; j < kept; ++j)
      if (others[j].hi - others[j].lo < others[shortest].hi - others[shortest].lo) shortest = j;
    if (joined.hi - joined.lo <= others[shortest].hi - others[shortest].lo) {
      write_span(local, joined.lo, joined.hi);
      return;
    }
    write_span(local, others[shortest].lo, others[shortest].hi);
    others[shortest] = others[--kept];
  }
  rs.run[0] = joined;
  for (int j = 0; j < kept; ++j)
    rs.run[j + 1] = others[j];
  rs.count = kept + 1;
  // The longest goes first, for the quick tests of what a row covers.
  for (int j = 1; j < rs.count; ++j)
    if (rs.run[j].hi - rs.run[j].lo > rs.run[0].hi - rs.run[0].lo) std::swap(rs.run[0], rs.run[j]);
}

// Sets the bits of sample columns c0 to c1 of band sample row local.
void StrokeRaster::write_span(int local, int c0, int c1) {
  Run& reached = touched_[std::size_t(pixel_of(local))];
  reached.lo = std::min(reached.lo, pixel_of(c0));
  reached.hi = std::max(reached.hi, pixel_of(c1));
  fill_span(samples_.data() + std::size_t(local) * std::size_t(side_), c0, c1);
}

// Composites band rows from_row to end_row - 1 through the coverage, then clears it. A pixel
// row whose coverage is all in runs is counted from them; one with bits has its runs written
// into the bits, which are counted.
void StrokeRaster::paint(std::uint32_t rgb, int from_row, int end_row) {
  const std::uint32_t color[4] = {(rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, 255};
  std::uint8_t* out_rows = pixels_ + std::size_t(band_) * std::size_t(side_) * 4;
  for (int i = from_row; i < end_row; ++i) {
    const Run bits = touched_[std::size_t(i)];
    Runs* rows = runs_.data() + std::size_t(i) * kSamples;
    // Pixels inside a run of every sample row are covered whole: the stroke's colour replaces
    // them without counting, which is most of a filled area. Where each sample row that is
    // covered at all holds one run, the pixels inside all of them are covered alike, as a fill
    // row that covers a few sample rows covers them.
    Run reached = bits, whole{0, side_ - 1}, core{0, side_ - 1};
    int covered_rows = 0;
    bool one_each = true;
    for (int k = 0; k < kSamples; ++k) {
      const Runs& rs = rows[k];
      const Run run = rs.count == 1 ? rs.run[0] : longest(rs);
      whole.lo = std::max(whole.lo, first_whole(run.lo));
      whole.hi = std::min(whole.hi, last_whole(run.hi));
      if (rs.count == 0) continue;
      covered_rows += 1;
      one_each = one_each && rs.count == 1;
      for (int j = 0; j < rs.count; ++j) {
        reached.lo = std::min(reached.lo, pixel_of(rs.run[j].lo));
        reached.hi = std::max(reached.hi, pixel_of(rs.run[j].hi));
      }
      core.lo = std::max(core.lo, first_whole(run.lo));
      core.hi = std::min(core.hi, last_whole(run.hi));
    }
    if (reached.lo > reached.hi) continue;
    std::uint8_t* out = out_rows + std::size_t(i) * std::size_t(side_) * 4;
    if (bits.lo > bits.hi) {
      if (one_each && core.lo <= core.hi &&
          (core.lo - reached.lo) + (reached.hi - core.hi) <= kCountedEnds) {
        // A few pixels at the runs' ends are counted from them; the rest are alike.
        const auto count = [&](int x) {
          int c = 0;
          for (int k = 0; k < kSamples; ++k)
            if (rows[k].count)
              c += std::max(0, std::min(rows[k].run[0].hi, x * kSamples + kSamples - 1) -
                                   std::max(rows[k].run[0].lo, x * kSamples) + 1);
          return c;
        };
        for (int x = reached.lo; x < core.lo; ++x)
          blend_pixel(out + std::size_t(x) * 4, count(x), color);
        for (int x = core.hi + 1; x <= reached.hi; ++x)
          blend_pixel(out + std::size_t(x) * 4, count(x), color);
        blend_evenly(out, core.lo, core.hi + 1, covered_rows * kSamples, color);
      } else {
        // Each run adds its columns to the pixels it covers, through the changes from pixel to
        // pixel; the runs of a row are apart, so nothing is counted twice.
        std::int32_t* step = steps_.data();
        for (int k = 0; k < kSamples; ++k)
          for (int j = 0; j < rows[k].count; ++j) {
            const Run r = rows[k].run[j];
            const int p0 = pixel_of(r.lo), p1 = pixel_of(r.hi);
            if (p0 == p1) {
              step[p0] += r.hi - r.lo + 1;
              step[p0 + 1] -= r.hi - r.lo + 1;
              continue;
            }
            const int head = kSamples - place_in_pixel(r.lo), tail = place_in_pixel(r.hi) + 1;
            step[p0] += head;
            step[p0 + 1] += kSamples - head;
            step[p1] += tail - kSamples;
            step[p1 + 1] -= tail;
          }
        std::uint8_t* counts = counts_.data();
        int count = 0;
        int x = reached.lo;
#if defined(__SSE2__)
        // Four pixels at a time: each count is at most 64, so packing keeps it as it is.
        const __m128i none = _mm_setzero_si128();
        __m128i carry = none;
        for (; x + 4 <= reached.hi + 2; x += 4) {
          auto* at = reinterpret_cast<__m128i*>(step + x);
          __m128i sums = _mm_loadu_si128(at);
          sums = _mm_add_epi32(sums, _mm_slli_si128(sums, 4));
          sums = _mm_add_epi32(sums, _mm_slli_si128(sums, 8));
          sums = _mm_add_epi32(sums, carry);
          _mm_storeu_si128(at, none);
          const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(sums, none), none);
          const int four = _mm_cvtsi128_si32(bytes);
          std::memcpy(counts + (x - reached.lo), &four, 4);
          carry = _mm_shuffle_epi32(sums, 0xFF);
        }
        count = _mm_cvtsi128_si32(carry);
#endif
        for (; x <= reached.hi + 1; ++x) {
          count += step[x];
          step[x] = 0;
          counts[x - reached.lo] = static_cast<std::uint8_t>(count);
        }
        counts[reached.hi + 1 - reached.lo] = 0;
        blend_counts(counts, out, color, reached.lo, reached.hi + 1, side_);
        std::memset(counts, 0, std::size_t(reached.hi - reached.lo + 2));
      }
      for (int k = 0; k < kSamples; ++k)
        rows[k].count = 0;
      continue;
    }
    if (whole.lo > whole.hi) whole = {reached.hi + 1, reached.hi};
    // The runs outside the whole part go into the bits, to be counted with them.
    std::uint8_t* sample_rows = samples_.data() + std::size_t(i) * kSamples * std::size_t(side_);
    for (int k = 0; k < kSamples; ++k) {
      std::uint8_t* line = sample_rows + std::size_t(k) * std::size_t(side_);
      for (int j = 0; j < rows[k].count; ++j) {
        const Run run = rows[k].run[j];
        const int left_end = std::min(run.hi, whole.lo * kSamples - 1);
        const int right_start = std::max(run.lo, (whole.hi + 1) * kSamples);
        if (run.lo <= left_end) fill_span(line, run.lo, left_end);
        if (right_start <= run.hi) fill_span(line, right_start, run.hi);
      }
      rows[k].count = 0;
    }
    // Blending goes on in blocks of pixels, past its end into the opaque part, which is painted
    // after, or where nothing is covered; a short opaque part is blended over first.
    if (whole.hi - whole.lo + 1 >= 16) {
      blend_bits(sample_rows, out, color, reached.lo, whole.lo, side_);
      blend_bits(sample_rows, out, color, whole.hi + 1, reached.hi + 1, side_);
    } else {
      blend_bits(sample_rows, out, color, reached.lo, reached.hi + 1, side_);
    }
    blend_evenly(out, whole.lo, whole.hi + 1, kSamples * kSamples, color);
    for (int k = 0; k < kSamples; ++k)
      clear_bytes(sample_rows + std::size_t(k) * std::size_t(side_), reached.lo, reached.hi + 1);
    touched_[std::size_t(i)] = kNotReached;
  }
}

}  // namespace skein
