#pragma once
// Builds stitch patterns fluently, and lists their commands for exact comparisons.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "pattern/pattern.h"

namespace skein::test {

class PatternBuilder {
 public:
  PatternBuilder& stitch(double dx, double dy);  // relative, like the readers' move_by
  PatternBuilder& jump(double dx, double dy);
  PatternBuilder& stitch_at(double x, double y);
  PatternBuilder& jump_at(double x, double y);
  PatternBuilder& trim();
  PatternBuilder& stop();
  PatternBuilder& end();
  PatternBuilder& color_change();
  PatternBuilder& needle_set(std::uint64_t needle_plus_one);
  PatternBuilder& command(std::uint64_t command);
  PatternBuilder& thread(PatternThread t);
  PatternBuilder& color(std::uint32_t rgb);  // a thread with this colour
  PatternBuilder& placeholder();
  // `count` stitches along a row of `step` units, for designs that need some size.
  PatternBuilder& row(int count, double step);

  StitchPattern build() const { return pattern_; }
  operator StitchPattern() const { return pattern_; }

 private:
  StitchPattern pattern_;
};

// One letter per command (s stitch, j jump, t trim, p stop, e end, c colour change, n needle
// set, a alt mode, J alt jump, w slow, f fast), for compact expectations like "sjjjte".
std::string command_letters(const StitchPattern& p);

std::ostream& operator<<(std::ostream& os, const Stitch& s);

}  // namespace skein::test
