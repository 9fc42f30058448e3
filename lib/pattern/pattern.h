#pragma once
// The stitch pattern every reader fills: needle positions and commands in the file's own units
// (0.1 mm, y growing downwards), and the file's threads.

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/result.h"

namespace skein {

enum class StitchCommand : std::uint8_t {
  Stitch = 0,
  Jump = 1,
  Trim = 2,
  Stop = 3,
  End = 4,
  ColorChange = 5,
  AltMode = 6,
  AltJump = 7,
  NeedleSet = 9,
  Slow = 11,
  Fast = 12,
};

// Only the low byte is the code; a needle set carries the needle number + 1 in bits 16 to 23.
constexpr std::uint64_t command_code(StitchCommand c) {
  return static_cast<std::uint64_t>(c);
}
constexpr StitchCommand command_of(std::uint64_t command) {
  return static_cast<StitchCommand>(command & 0xFF);
}
// The needle field is 8 bits wide; a larger number is kept within it so that it can never
// spill into the code byte or beyond.
constexpr std::uint64_t needle_set_command(std::uint64_t needle_plus_one) {
  return command_code(StitchCommand::NeedleSet) | ((needle_plus_one & 0xFF) << 16);
}

struct Stitch {
  double x = 0;
  double y = 0;
  std::uint64_t command = 0;

  StitchCommand code() const { return command_of(command); }
  bool operator==(const Stitch&) const = default;
};

enum class ThreadTag : std::uint64_t { NoColor = 0, Color = 1, Placeholder = 2 };

struct PatternThread {
  ThreadTag tag = ThreadTag::NoColor;
  std::uint32_t color = 0;  // 0xRRGGBB in the low 24 bits, meaningful with ThreadTag::Color
  std::optional<std::string> description;
  std::optional<std::string> catalog;
  std::optional<std::string> brand;
  std::optional<std::string> chart;

  static PatternThread placeholder() { return {ThreadTag::Placeholder}; }
  static PatternThread colored(std::uint32_t rgb) { return {ThreadTag::Color, rgb}; }
  // Absent and empty texts differ: two threads are equal only when every field is.
  bool operator==(const PatternThread&) const = default;
};

struct PaletteEntry {
  const char* name;  // nullptr for a nameless row
  std::uint32_t color;
  const char* catalog;  // nullptr for a row without one
};

// A run of plain stitches that a folding writer kept as one entry, for a caller that wants a
// design's facts and not its stitches. The entry is a plain stitch where the run's last one is,
// its command carrying the run's number above the code byte (folded_run). Nothing after the
// reader's loop moves or adds plain stitches, so the runs stay what the file sews.
struct StitchRun {
  std::uint64_t stitches = 0;
  // As `v < low ? v : low` finds them: a NaN moves no extreme.
  double low_x = kNoLow, low_y = kNoLow, high_x = -kNoLow, high_y = -kNoLow;

  void add(double x, double y) {
    stitches += 1;
    low_x = x < low_x ? x : low_x;
    low_y = y < low_y ? y : low_y;
    high_x = x > high_x ? x : high_x;
    high_y = y > high_y ? y : high_y;
  }
  void add(const StitchRun& run) {
    stitches += run.stitches;
    low_x = run.low_x < low_x ? run.low_x : low_x;
    low_y = run.low_y < low_y ? run.low_y : low_y;
    high_x = run.high_x > high_x ? run.high_x : high_x;
    high_y = run.high_y > high_y ? run.high_y : high_y;
  }

  static constexpr double kNoLow = std::numeric_limits<double>::infinity();
};

constexpr std::uint64_t folded_run_command(std::uint64_t number) {
  return command_code(StitchCommand::Stitch) | number << 32;
}
// The run a plain stitch entry stands for, by its number from 1; 0 for a stitch of its own.
constexpr std::uint64_t folded_run(const Stitch& s) {
  return s.command >> 32;
}

struct StitchPattern {
  std::vector<Stitch> stitches;
  std::vector<PatternThread> threads;
  double x = 0;
  double y = 0;
  // Set before reading: the writer folds the runs of plain stitches into `runs` (StitchWriter).
  bool fold_runs = false;
  std::vector<StitchRun> runs;
};

// Whether a reader's coordinates can be nearly but not exactly zero: only free numbers can
// (G-code's). The facts take a zero bound's sign from the first stitch of a run that gives one,
// which a run's extremes can't tell when such a coordinate is in it, so a folding writer keeps a
// stitch there as an entry of its own; the check costs every stitch, so only a reader of free
// numbers asks for it.
enum class NearZero { Never, KeptApart };

// Every stitch and command a reader appends goes through a writer, which write_stitches below
// hands to the reader's loop over its records. The writer keeps the position in locals for the
// loop: kept in the pattern, whose fields each stitch's store may overwrite, every stitch would
// wait on loading it back. A folding writer keeps no entry for each plain stitch of a run, only
// the run's StitchRun.
template <bool Fold, NearZero Near = NearZero::Never>
class StitchWriter {
 public:
  // Every member is always inlined: a call would keep the writer in memory, which it is here to
  // avoid, and the compiler stops inlining them once a loop calls them from several places.

  // Relative moves: the position moves by (dx, dy), then the command is appended there.
  [[gnu::always_inline]] void move_by(double dx, double dy, std::uint64_t command) {
    move_to(x_ + dx, y_ + dy, command);
  }
  [[gnu::always_inline]] void stitch_by(double dx, double dy) { move_by(dx, dy, kPlain); }
  [[gnu::always_inline]] void jump_by(double dx, double dy) {
    move_by(dx, dy, command_code(StitchCommand::Jump));
  }
  // Absolute moves: (x, y) becomes the position, then the command is appended there.
  [[gnu::always_inline]] void move_to(double x, double y, std::uint64_t command) {
    if constexpr (Fold) {
      if (command == kPlain && !near_zero(x) && !near_zero(y)) return fold_at(x, y);
      close_run();
    }
    x_ = x;
    y_ = y;
    list_.push_back({x, y, command});
  }
  [[gnu::always_inline]] void stitch_at(double x, double y) { move_to(x, y, kPlain); }
  [[gnu::always_inline]] void jump_to(double x, double y) {
    move_to(x, y, command_code(StitchCommand::Jump));
  }
  [[gnu::always_inline]] void command_here(std::uint64_t command) { move_to(x_, y_, command); }
  [[gnu::always_inline]] void command_here(StitchCommand command) {
    command_here(command_code(command));
  }

 private:
  static constexpr std::uint64_t kPlain = command_code(StitchCommand::Stitch);

  explicit StitchWriter(StitchPattern& p) : list_(p.stitches), runs_(p.runs), x_(p.x), y_(p.y) {}
  template <bool, NearZero, class Loop>
  friend void write_stitches_with(StitchPattern& p, Loop& loop);

  // Nearly but not exactly zero: a coordinate that a float in millimetres rounds to a zero.
  [[gnu::always_inline]] static bool near_zero(double v) {
    if constexpr (Near == NearZero::Never) return false;
    return v != 0 && (v < 0 ? -v : v) < std::numeric_limits<float>::min();
  }
  [[gnu::always_inline]] void fold_at(double x, double y) {
    x_ = x;
    y_ = y;
    count_ += 1;
    low_x_ = x < low_x_ ? x : low_x_;
    low_y_ = y < low_y_ ? y : low_y_;
    high_x_ = x > high_x_ ? x : high_x_;
    high_y_ = y > high_y_ ? y : high_y_;
  }
  // The run's entry stands where its last stitch is, which is where the writer still stands.
  [[gnu::always_inline]] void close_run() {
    if (count_ == 0) return;
    runs_.push_back({count_, low_x_, low_y_, high_x_, high_y_});
    list_.push_back({x_, y_, folded_run_command(runs_.size())});
    count_ = 0;
    low_x_ = low_y_ = StitchRun::kNoLow;
    high_x_ = high_y_ = -StitchRun::kNoLow;
  }
  // The position as the writer left it, the last run closed.
  void finish(StitchPattern& p) {
    if constexpr (Fold) close_run();
    p.x = x_;
    p.y = y_;
  }

  std::vector<Stitch>& list_;
  std::vector<StitchRun>& runs_;
  double x_, y_;
  // The open run, in scalars: in a StitchRun the compiler packs and unpacks them in vector
  // registers every stitch.
  std::uint64_t count_ = 0;
  double low_x_ = StitchRun::kNoLow, low_y_ = StitchRun::kNoLow;
  double high_x_ = -StitchRun::kNoLow, high_y_ = -StitchRun::kNoLow;
};

// Runs loop(writer), which appends the stitches through the writer it is given and uses nothing
// else of the pattern's stitches or position meanwhile; then the pattern stands where the writer
// ended. The pattern's fold_runs picks the writer. The writer is only as fast as its members
// are kept in registers, and the compiler keeps them in memory when the loop returns a value or
// an object with a destructor lives across it in the function that calls this: the loop returns
// nothing, and a reader that fails in it keeps the failure in a plain local (a string_view of
// its designed text, a bool). A throw leaves the position behind, but a reader that throws has
// its pattern dropped.
template <bool Fold, NearZero Near, class Loop>
void write_stitches_with(StitchPattern& p, Loop& loop) {
  StitchWriter<Fold, Near> to(p);
  loop(to);
  to.finish(p);
}
template <NearZero Near = NearZero::Never, class Loop>
void write_stitches(StitchPattern& p, Loop loop) {
  static_assert(std::is_void_v<decltype(loop(std::declval<StitchWriter<false, Near>&>()))>);
  if (p.fold_runs)
    write_stitches_with<true, Near>(p, loop);
  else
    write_stitches_with<false, Near>(p, loop);
}

// A command on its own, outside a loop over records (the end after it, a colour change between
// blocks): a writer of its own, which folds nothing since it appends no plain stitch.
inline void command_here(StitchPattern& p, std::uint64_t command) {
  write_stitches(p, [command](auto& to) { to.command_here(command); });
}
inline void command_here(StitchPattern& p, StitchCommand command) {
  command_here(p, command_code(command));
}
inline void end_here(StitchPattern& p) {
  command_here(p, StitchCommand::End);
}

void add_thread(StitchPattern& p, PatternThread thread);
// Drops the threads whose mark is set, keeping the order of the rest, in one pass however many
// go; an empty mask drops none. A reader that removes threads while it walks marks them first,
// since later stitches still count threads by their place in the whole list.
void remove_marked_threads(StitchPattern& p, const std::vector<bool>& removed);

PatternThread thread_from_palette(const PaletteEntry& row, std::string_view brand);

// Puts a trim in front of runs of jumps not already preceded by a cut, and drops runs that
// return to where they started. Linear: the output is written once, never shifted whole.
// Count: the third jump of a run; Distance: a run that moves more than 30 units on an axis.
enum class TrimBy { Count, Distance, CountOrDistance };
void insert_trims(StitchPattern& p, TrimBy by);

// "#f a 0"-style colour texts: none for an unusable length, a failure for non-hex characters.
Result<std::optional<std::uint64_t>> parse_color_text(std::string_view text);
Result<std::uint64_t> parse_hex_color(std::string_view text);

}  // namespace skein
