// Feeds arbitrary bytes to the SVG artwork reader: it must give facts or a refusal, never crash.
#include <cstddef>
#include <cstdint>
#include <span>

#include "drawing/art.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto facts = skein::read_svg_art(std::span<const std::uint8_t>(data, size));
  if (facts.ok() && facts->shapes == 0) __builtin_trap();
  return 0;
}
