/*
 * Builds a StitchPattern through chained calls and turns patterns into short text. The movement
 * methods go through write_stitches, the command methods all end in command(), and the colour
 * methods all end in thread(), so each kind of change has one way into the pattern. Calls take
 * effect in the order they are made.
 */
#include "kit/pattern_builder.h"

namespace skein::test {

// An offset, where stitch_at takes a position; the callback is generic, so it does not depend on
// the writer's type.
PatternBuilder& PatternBuilder::stitch(double dx, double dy) {
  write_stitches(pattern_, [&](auto& to) { to.stitch_by(dx, dy); });
  return *this;
}
PatternBuilder& PatternBuilder::jump(double dx, double dy) {
  write_stitches(pattern_, [&](auto& to) { to.jump_by(dx, dy); });
  return *this;
}
PatternBuilder& PatternBuilder::stitch_at(double x, double y) {
  write_stitches(pattern_, [&](auto& to) { to.stitch_at(x, y); });
  return *this;
}
PatternBuilder& PatternBuilder::jump_at(double x, double y) {
  write_stitches(pattern_, [&](auto& to) { to.jump_to(x, y); });
  return *this;
}
PatternBuilder& PatternBuilder::trim() {
  return command(command_code(StitchCommand::Trim));
}
PatternBuilder& PatternBuilder::stop() {
  return command(command_code(StitchCommand::Stop));
}
PatternBuilder& PatternBuilder::end() {
  return command(command_code(StitchCommand::End));
}
PatternBuilder& PatternBuilder::color_change() {
  return command(command_code(StitchCommand::ColorChange));
}
// The argument is the needle number plus one, handed on without adjustment.
PatternBuilder& PatternBuilder::needle_set(std::uint64_t needle_plus_one) {
  return command(needle_set_command(needle_plus_one));
}
// Takes a whole command value, so a test can also add one that has no named method here.
PatternBuilder& PatternBuilder::command(std::uint64_t c) {
  command_here(pattern_, c);
  return *this;
}
PatternBuilder& PatternBuilder::thread(PatternThread t) {
  add_thread(pattern_, std::move(t));
  return *this;
}
PatternBuilder& PatternBuilder::color(std::uint32_t rgb) {
  return thread(PatternThread::colored(rgb));
}
PatternBuilder& PatternBuilder::placeholder() {
  return thread(PatternThread::placeholder());
}
// A count of zero or less adds nothing.
PatternBuilder& PatternBuilder::row(int count, double step) {
  for (int i = 0; i < count; ++i)
    stitch(step, 0);
  return *this;
}

// Switches on code() rather than the raw command field, and gives one letter per stitch, so the
// string's length equals the number of stitches.
std::string command_letters(const StitchPattern& p) {
  std::string out;
  for (const Stitch& s : p.stitches) {
    switch (s.code()) {
      case StitchCommand::Stitch:
        out += 's';
        break;
      case StitchCommand::Jump:
        out += 'j';
        break;
      case StitchCommand::Trim:
        out += 't';
        break;
      case StitchCommand::Stop:
        out += 'p';
        break;
      case StitchCommand::End:
        out += 'e';
        break;
      case StitchCommand::ColorChange:
        out += 'c';
        break;
      case StitchCommand::AltMode:
        out += 'a';
        break;
      case StitchCommand::AltJump:
        out += 'J';
        break;
      case StitchCommand::NeedleSet:
        out += 'n';
        break;
      case StitchCommand::Slow:
        out += 'w';
        break;
      case StitchCommand::Fast:
        out += 'f';
        break;
      // A code without a letter still shows up, as '?', instead of shifting the rest.
      default:
        out += '?';
        break;
    }
  }
  return out;
}

// Prints the raw command number, which can tell apart values that share a letter.
std::ostream& operator<<(std::ostream& os, const Stitch& s) {
  return os << "(" << s.x << ", " << s.y << ", " << s.command << ")";
}

}  // namespace skein::test
