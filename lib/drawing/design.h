#pragma once
// The drawable design: a stitch pattern cut into coloured polylines in millimetres, with its
// bounds and counts, or the reason it is not a design.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "drawing/read_error.h"
#include "pattern/pattern.h"

namespace skein {

// One colour block; the same record is a summary's thread in the index.
struct Thread {
  std::uint32_t color = 0;  // 0xRRGGBB
  std::string name;
  std::uint64_t stitches = 0;
  bool stand_in = false;  // the colour is a substitute, not the file's

  bool operator==(const Thread&) const = default;
};

struct Point {
  float x = 0;
  float y = 0;
  bool operator==(const Point&) const = default;
};

struct Polyline {
  std::vector<Point> points;  // at least two
  std::uint64_t block = 0;
};

struct Design {
  std::string format;
  std::vector<Thread> blocks;
  std::vector<Polyline> polylines;
  float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  std::uint64_t stitches = 0;
  std::uint64_t trims = 0;
  std::uint64_t jumps = 0;

  float width() const { return max_x - min_x; }
  float height() const { return max_y - min_y; }
};

// A design's facts as an index record keeps them.
struct Summary {
  float width_mm = 0;
  float height_mm = 0;
  std::uint64_t stitches = 0;
  std::vector<Thread> threads;  // in sewing order
  std::uint64_t color_stops = 0;
  std::uint64_t trims = 0;
  std::uint64_t jumps = 0;

  bool operator==(const Summary&) const = default;
};

// The design's facts; its colour stops are the block changes.
Summary design_summary(const Design& design);

// Substitute colours for blocks whose thread gives none, by index modulo 8.
std::span<const std::uint32_t, 8> stand_in_colors();

// The colour and name of block i from the pattern's threads; its stitches are 0.
Thread block_color(std::span<const PatternThread> threads, std::size_t i);

// Reads a machine file and makes its design. Pure and thread-safe; a reader's internal fault
// is contained here and never leaves.
Result<Design, ReadError> build_design(std::span<const std::uint8_t> bytes,
                                       std::string_view format);

// build_design without the polylines: the counts, blocks and bounds, and the same refusals, for
// a design whose picture is already drawn.
Result<Design, ReadError> build_design_facts(std::span<const std::uint8_t> bytes,
                                             std::string_view format);

// build_design with the reader given: the seam through which a reader's fault is tested.
using PatternReader =
    std::function<Result<StitchPattern>(std::span<const std::uint8_t>, std::string_view)>;
Result<Design, ReadError> build_design_with(std::span<const std::uint8_t> bytes,
                                            std::string_view format, const PatternReader& read);

// The walk over a pattern that build_design runs once the reader has succeeded.
Result<Design, ReadError> design_from_pattern(const StitchPattern& pattern,
                                              std::string_view format);

// design_from_pattern without the polylines: the walk that build_design_facts runs, which also
// takes a pattern whose runs of stitches were folded (StitchRun).
Result<Design, ReadError> design_facts_from_pattern(const StitchPattern& pattern,
                                                    std::string_view format);

}  // namespace skein
