// The first byte picks one of the 41 extensions; the rest is the file.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "src/design.h"

namespace {
constexpr std::array<std::string_view, 41> kExtensions = {
    "pec", "pes", "exp", "dst", "jef", "vp3", "xxx",   "sew", "u01", "shv", "10o",
    "100", "bro", "dat", "dsb", "dsz", "emd", "exy",   "fxy", "gt",  "inb", "tbf",
    "ksm", "tap", "spx", "stx", "phb", "phc", "new",   "max", "mit", "pcd", "pcq",
    "pcm", "pcs", "jpx", "stc", "zhs", "zxy", "gcode", "hus"};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view ext = kExtensions[data[0] % kExtensions.size()];
  auto design = skein::build_design(std::span(data + 1, size - 1), ext);
  (void)design;
  return 0;
}
