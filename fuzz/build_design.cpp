// The first byte picks one of the 41 extensions; the rest is the file. The facts of a design
// whose picture is cached come from another walk, over runs of stitches that may be folded:
// they must be the whole read's, bit for bit.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "drawing/design.h"
#include "machfile/dispatch.h"

namespace {

bool same_bits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto& extensions = skein::machine_extensions();
  std::string_view ext = extensions[data[0] % extensions.size()];
  const std::span bytes(data + 1, size - 1);
  auto design = skein::build_design(bytes, ext);
  auto facts = skein::build_design_facts(bytes, ext);
  if (design.ok() != facts.ok()) __builtin_trap();
  if (!design.ok()) {
    if (!(design.error() == facts.error())) __builtin_trap();
    return 0;
  }
  skein::Summary whole = skein::design_summary(design.value());
  skein::Summary folded = skein::design_summary(facts.value());
  if (!same_bits(whole.width_mm, folded.width_mm) || !same_bits(whole.height_mm, folded.height_mm))
    __builtin_trap();
  whole.width_mm = folded.width_mm = whole.height_mm = folded.height_mm = 0;
  if (!(whole == folded)) __builtin_trap();
  return 0;
}
