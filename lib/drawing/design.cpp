#include "drawing/design.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <limits>

#include "common/text.h"
#include "machfile/dispatch.h"

namespace skein {

namespace {

constexpr std::array<std::uint32_t, 8> kStandIns = {0x1D2B36, 0xC92A2A, 0x2B8A3E, 0x1971C2,
                                                    0xE67700, 0x862E9C, 0x0C8599, 0xA61E4D};

constexpr std::uint64_t kFewestStitches = 10;
constexpr float kSmallestSideMm = 1.0f;
constexpr float kLargestSideMm = 2000.0f;

// Out-of-range doubles become infinities explicitly rather than through an undefined cast.
float to_f32(double v) {
  if (v > FLT_MAX) return std::numeric_limits<float>::infinity();
  if (v < -FLT_MAX) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

// Control characters go; white space is trimmed at both ends only.
std::string clean_label(const std::optional<std::string>& text) {
  if (!text) return {};
  std::string kept;
  kept.reserve(text->size());
  std::size_t pos = 0;
  while (pos < text->size()) {
    std::size_t begin = pos;
    char32_t c = next_scalar(*text, pos);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) continue;
    if (c == 0xFFFD)
      append_utf8(kept, c);  // also stands for bytes that were not UTF-8
    else
      kept.append(*text, begin, pos - begin);
  }
  return std::string(trim_unicode_space(kept));
}

// The larger side, where a NaN on one axis gives the other.
float larger_side(float w, float h) {
  if (std::isnan(w)) return h;
  if (std::isnan(h)) return w;
  return w > h ? w : h;
}

// Lines false: only the facts, no polylines.
template <bool Lines>
class DesignWalk {
 public:
  DesignWalk(const StitchPattern& pattern, std::string_view format)
      : threads_(pattern.threads), runs_(pattern.runs) {
    design_.format = std::string(format);
    design_.blocks.push_back(block_color(threads_, 0));
  }

  void walk(std::span<const Stitch> stitches) {
    if constexpr (Lines) reserve_polylines(stitches);
    for (std::size_t i = 0; i < stitches.size(); ++i) {
      const Stitch& s = stitches[i];
      switch (s.code()) {
        case StitchCommand::Stitch:
          open_block();
          i = plain_stitches(stitches, i) - 1;
          break;
        case StitchCommand::Jump:
          close_run();
          if constexpr (Lines) run_.push_back({to_f32(s.x / 10.0), to_f32(s.y / 10.0)});
          design_.jumps += 1;
          break;
        case StitchCommand::Trim:
          close_run();
          design_.trims += 1;
          break;
        case StitchCommand::ColorChange:
        case StitchCommand::NeedleSet:
          change_block(true);
          break;
        case StitchCommand::Stop:
          change_block(false);
          break;
        case StitchCommand::End:
          close_run();
          return;
        default:
          break;
      }
    }
    close_run();
  }

  Result<Design, ReadError> finish() && {
    if (design_.stitches == 0) {
      design_.min_x = design_.min_y = design_.max_x = design_.max_y = 0;
      return fail(ReadError::of(ErrorKind::NoStitches));
    }
    if (design_.stitches < kFewestStitches) return fail(ReadError::of(ErrorKind::NotADesign));
    float m = larger_side(design_.width(), design_.height());
    if (!(m >= kSmallestSideMm && m <= kLargestSideMm))
      return fail(ReadError::of(ErrorKind::NotADesign));
    return std::move(design_);
  }

 private:
  void open_block() {
    if (!new_block_) return;
    // A stop starts a block in the current thread's colour; only a thread change moves on.
    if (advance_thread_) thread_index_ += 1;
    design_.blocks.push_back(block_color(threads_, thread_index_));
    new_block_ = advance_thread_ = false;
  }

  // The stitches from one up to the next command are in its block and are the bulk of every
  // design: they are counted and bounded in locals. The facts walk needs only the run's extremes
  // to move the bounds, so it finds those without a branch per stitch. Gives the index of that
  // command.
  std::size_t plain_stitches(std::span<const Stitch> stitches, std::size_t i) {
    const std::size_t first = i;
    if constexpr (Lines) {
      float min_x = design_.min_x, max_x = design_.max_x;
      float min_y = design_.min_y, max_y = design_.max_y;
      for (; i < stitches.size() && stitches[i].code() == StitchCommand::Stitch; ++i) {
        const Point p{to_f32(stitches[i].x / 10.0), to_f32(stitches[i].y / 10.0)};
        run_.push_back(p);
        // A NaN moves no bound.
        min_x = p.x < min_x ? p.x : min_x;
        max_x = p.x > max_x ? p.x : max_x;
        min_y = p.y < min_y ? p.y : min_y;
        max_y = p.y > max_y ? p.y : max_y;
      }
      design_.min_x = min_x, design_.max_x = max_x;
      design_.min_y = min_y, design_.max_y = max_y;
      design_.blocks.back().stitches += i - first;
      design_.stitches += i - first;
    } else {
      // As bound_low and bound_high compare: a NaN moves neither extreme.
      StitchRun extremes;
      if (runs_.empty()) {
        for (; i < stitches.size() && stitches[i].code() == StitchCommand::Stitch; ++i)
          extremes.add(stitches[i].x, stitches[i].y);
      } else {
        for (; i < stitches.size() && stitches[i].code() == StitchCommand::Stitch; ++i) {
          // A folded entry brings its run's count and extremes; any other is one stitch.
          const StitchRun* run = folded(stitches[i]);
          run ? extremes.add(*run) : extremes.add(stitches[i].x, stitches[i].y);
        }
      }
      const std::span<const Stitch> run = stitches.subspan(first, i - first);
      bound_low(run, &Stitch::x, &StitchRun::low_x, extremes.low_x, from_min_x_, design_.min_x);
      bound_high(run, &Stitch::x, &StitchRun::high_x, extremes.high_x, from_max_x_, design_.max_x);
      bound_low(run, &Stitch::y, &StitchRun::low_y, extremes.low_y, from_min_y_, design_.min_y);
      bound_high(run, &Stitch::y, &StitchRun::high_y, extremes.high_y, from_max_y_, design_.max_y);
      design_.blocks.back().stitches += extremes.stitches;
      design_.stitches += extremes.stitches;
    }
    return i;
  }

  const StitchRun* folded(const Stitch& s) const {
    const std::uint64_t number = folded_run(s);
    return number > 0 && number <= runs_.size() ? &runs_[number - 1] : nullptr;
  }

  // The bounds without converting every coordinate: the conversion to millimetres never
  // reverses an order, so only a run's extreme beyond the coordinate that last gave or matched a
  // bound can move it, and it is converted and compared as the lines walk compares it. That walk
  // keeps the first of two equal values, and +0 and -0 are equal: a bound that becomes zero
  // takes the sign of the run's first coordinate that converts to zero. So both walks give the
  // same bounds, bit for bit.
  using Axis = double Stitch::*;
  using Extreme = double StitchRun::*;
  void bound_low(std::span<const Stitch> run, Axis axis, Extreme extreme, double low,
                 double& from_min, float& min) const {
    if (!(low < from_min)) return;
    float mm = to_f32(low / 10.0);
    if (mm == 0.0f && min > 0.0f) mm = first_zero(run, axis, extreme);
    if (mm < min) min = mm;
    from_min = low;
  }
  void bound_high(std::span<const Stitch> run, Axis axis, Extreme extreme, double high,
                  double& from_max, float& max) const {
    if (!(high > from_max)) return;
    float mm = to_f32(high / 10.0);
    if (mm == 0.0f && max < 0.0f) mm = first_zero(run, axis, extreme);
    if (mm > max) max = mm;
    from_max = high;
  }
  // The run holds one, its extreme. A folded run that holds one has it as that extreme, which
  // is its first stitch there, since the stitches a writer folds convert to zero only when they
  // are zeros (a writer keeps one that is nearly zero apart, NearZero).
  float first_zero(std::span<const Stitch> run, Axis axis, Extreme extreme) const {
    for (const Stitch& s : run) {
      const StitchRun* folded_run = folded(s);
      const double v = folded_run ? folded_run->*extreme : s.*axis;
      if (const float mm = to_f32(v / 10.0); mm == 0.0f) return mm;
    }
    return 0.0f;
  }

  void change_block(bool thread_change) {
    close_run();
    if (design_.blocks.back().stitches == 0) return;
    new_block_ = true;
    if (thread_change) advance_thread_ = true;
  }

  // A polyline ends at a break and needs two points, so both bound how many there will be.
  void reserve_polylines(std::span<const Stitch> stitches) {
    std::size_t breaks = 0;
    for (const Stitch& s : stitches)
      breaks += s.code() != StitchCommand::Stitch;
    design_.polylines.reserve(std::min(breaks + 1, stitches.size() / 2 + 1));
  }

  void close_run() {
    // The run keeps its capacity; each polyline gets an exact copy.
    if (run_.size() >= 2) design_.polylines.push_back({run_, design_.blocks.size() - 1});
    run_.clear();
  }

  std::span<const PatternThread> threads_;
  std::span<const StitchRun> runs_;
  Design design_{.min_x = FLT_MAX, .min_y = FLT_MAX, .max_x = -FLT_MAX, .max_y = -FLT_MAX};
  std::vector<Point> run_;
  static constexpr double kInf = std::numeric_limits<double>::infinity();
  double from_min_x_ = kInf, from_min_y_ = kInf, from_max_x_ = -kInf, from_max_y_ = -kInf;
  std::size_t thread_index_ = 0;
  bool new_block_ = false;
  bool advance_thread_ = false;
};

// A picture of a JPX file is drawn in substitute colours, since its own are never real.
constexpr ReadOptions kDesignReadOptions{.jpx_colors = JpxColors::StandIn};
constexpr ReadOptions kFactsReadOptions{.jpx_colors = JpxColors::StandIn, .fold_runs = true};

Result<StitchPattern> read_pattern(std::span<const std::uint8_t> bytes, std::string_view format) {
  return read_machine_file(bytes, format, kDesignReadOptions);
}
Result<StitchPattern> read_folded_pattern(std::span<const std::uint8_t> bytes,
                                          std::string_view format) {
  return read_machine_file(bytes, format, kFactsReadOptions);
}

}  // namespace

std::span<const std::uint32_t, 8> stand_in_colors() {
  return kStandIns;
}

Thread block_color(std::span<const PatternThread> threads, std::size_t i) {
  Thread t;
  t.color = kStandIns[i % kStandIns.size()];
  t.stand_in = true;
  if (i >= threads.size() || threads[i].tag == ThreadTag::Placeholder) return t;
  const PatternThread& thread = threads[i];
  if (static_cast<std::uint64_t>(thread.tag) & 1) {
    t.color = thread.color & 0xFFFFFF;
    t.stand_in = false;
  }
  t.name = clean_label(thread.description);
  if (t.name.empty()) t.name = clean_label(thread.catalog);
  return t;
}

Summary design_summary(const Design& design) {
  Summary summary;
  summary.threads = design.blocks;
  summary.stitches = design.stitches;
  summary.color_stops = design.blocks.empty() ? 0 : design.blocks.size() - 1;
  summary.trims = design.trims;
  summary.jumps = design.jumps;
  summary.width_mm = design.width();
  summary.height_mm = design.height();
  return summary;
}

namespace {

template <bool Lines>
Result<Design, ReadError> walk_pattern(const StitchPattern& pattern, std::string_view format) {
  DesignWalk<Lines> walk(pattern, format);
  walk.walk(pattern.stitches);
  return std::move(walk).finish();
}

template <bool Lines>
Result<Design, ReadError> read_design(std::span<const std::uint8_t> bytes, std::string_view format,
                                      const PatternReader& read) {
  if (bytes.empty()) return fail(ReadError::of(ErrorKind::Empty));
  try {
    Result<StitchPattern> pattern = read(bytes, format);
    if (!pattern) return fail(ReadError::damaged(std::move(pattern).error()));
    return walk_pattern<Lines>(pattern.value(), format);
  } catch (...) {
    // An index out of range or an impossible state in a reader costs this file only.
    return fail(ReadError::damaged("the reader stopped on this file"));
  }
}

}  // namespace

Result<Design, ReadError> design_from_pattern(const StitchPattern& pattern,
                                              std::string_view format) {
  return walk_pattern<true>(pattern, format);
}

Result<Design, ReadError> design_facts_from_pattern(const StitchPattern& pattern,
                                                    std::string_view format) {
  return walk_pattern<false>(pattern, format);
}

Result<Design, ReadError> build_design_with(std::span<const std::uint8_t> bytes,
                                            std::string_view format, const PatternReader& read) {
  return read_design<true>(bytes, format, read);
}

Result<Design, ReadError> build_design(std::span<const std::uint8_t> bytes,
                                       std::string_view format) {
  return read_design<true>(bytes, format, read_pattern);
}

Result<Design, ReadError> build_design_facts(std::span<const std::uint8_t> bytes,
                                             std::string_view format) {
  return read_design<false>(bytes, format, read_folded_pattern);
}

}  // namespace skein
