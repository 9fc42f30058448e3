#pragma once
// The stitch pattern every reader fills: needle positions and commands in the file's own units
// (0.1 mm, y growing downwards), and the file's threads.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/src/common/result.h"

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

struct StitchPattern {
  std::vector<Stitch> stitches;
  std::vector<PatternThread> threads;
  double x = 0;
  double y = 0;
};

// Relative moves: the position moves by (dx, dy), then the command is appended there. Inline,
// since readers call these once per stitch.
inline void move_by(StitchPattern& p, double dx, double dy, std::uint64_t command) {
  p.x += dx;
  p.y += dy;
  p.stitches.push_back({p.x, p.y, command});
}
inline void stitch_by(StitchPattern& p, double dx, double dy) {
  move_by(p, dx, dy, command_code(StitchCommand::Stitch));
}
inline void jump_by(StitchPattern& p, double dx, double dy) {
  move_by(p, dx, dy, command_code(StitchCommand::Jump));
}
inline void color_change_by(StitchPattern& p, double dx, double dy) {
  move_by(p, dx, dy, command_code(StitchCommand::ColorChange));
}

// Absolute moves: (x, y) becomes the current position, then the command is appended there.
inline void move_to(StitchPattern& p, double x, double y, std::uint64_t command) {
  p.x = x;
  p.y = y;
  p.stitches.push_back({x, y, command});
}
inline void stitch_at(StitchPattern& p, double x, double y) {
  move_to(p, x, y, command_code(StitchCommand::Stitch));
}

inline void command_here(StitchPattern& p, std::uint64_t command) {
  p.stitches.push_back({p.x, p.y, command});
}
inline void command_here(StitchPattern& p, StitchCommand command) {
  command_here(p, command_code(command));
}
inline void stop_here(StitchPattern& p) {
  command_here(p, StitchCommand::Stop);
}
inline void end_here(StitchPattern& p) {
  command_here(p, StitchCommand::End);
}
inline void trim_here(StitchPattern& p) {
  command_here(p, StitchCommand::Trim);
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
