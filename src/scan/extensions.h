#pragma once
// The machine-embroidery extensions the system reads, and the extension rule of file names.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/paths.h"

namespace skein {

inline constexpr std::array<std::string_view, 41> kDesignExtensions = {
    "pec", "pes", "exp", "dst", "jef", "vp3", "xxx",   "sew", "u01", "shv", "10o",
    "100", "bro", "dat", "dsb", "dsz", "emd", "exy",   "fxy", "gt",  "inb", "tbf",
    "ksm", "tap", "spx", "stx", "phb", "phc", "new",   "max", "mit", "pcd", "pcq",
    "pcm", "pcs", "jpx", "stc", "zhs", "zxy", "gcode", "hus"};

inline constexpr const std::array<std::string_view, 41>& design_extensions() {
  return kDesignExtensions;
}

// Exact comparison with an extension already lower-cased (ASCII letters only).
bool is_design_extension(std::string_view lowered);

}  // namespace skein
