/*
 * Answers which file extensions are listed without being drawn, from one constant table.
 * listed_extension takes the extension from a path and asks find_listed whether it has a row;
 * find_listed lowers its argument and scans the rows in order. The table lives as long as the
 * program, so the pointers and spans handed out stay valid.
 */
#include "listed/listed.h"

#include <array>

#include "common/text.h"
#include "platform/paths.h"

namespace skein {

namespace {

// Extensions here must be lower case, since lookups compare them with lowered text. The array size
// has to follow the number of rows: a size too large would add empty rows, which listed_kinds
// would hand out too.
constexpr std::array<ListedKind, 28> kListed = {{
    {"cvp", "Corvane project", false, true},
    {"corvane", "Corvane project", false, true},
    {"emb", "Wilcom / Hatch working file", false, false},
    {"jdx", "Pulse working file", false, false},
    {"pxf", "Pulse working file", false, false},
    {"be", "Embrilliance working file", false, false},
    {"eof", "Embird Studio project", false, false},
    {"ecf", "Embird cross stitch project", false, false},
    {"ofm", "Melco DesignShop working file", false, false},
    {"art", "Bernina working file", false, false},
    {"jan", "Janome Digitizer working file", false, false},
    {"9mm", "Pfaff machine file", true, false},
    {"vip", "Pfaff machine file", true, false},
    {"vp4", "Pfaff / Husqvarna Viking machine file", true, false},
    {"csd", "Singer / POEM machine file", true, false},
    {"ptn", "Janome machine file", true, false},
    {"jef+", "Janome machine file", true, false},
    {"psf", "Barudan machine file", true, false},
    {"uxy", "Barudan machine file", true, false},
    {"sst", "Sunstar machine file", true, false},
    {"pum", "Proel machine file", true, false},
    {"ssp", "Garudan machine file", true, false},
    {"sss", "Sew Style machine file", true, false},
    {"t01", "Wilcom machine file (Tajima)", true, false},
    {"t03", "Wilcom machine file (Barudan)", true, false},
    {"t04", "Wilcom machine file (Zangs)", true, false},
    {"t05", "Wilcom machine file (ZSK)", true, false},
    {"t09", "Wilcom machine file (Pfaff)", true, false},
}};

}  // namespace

std::span<const ListedKind> listed_kinds() {
  return kListed;
}

// The whole extension must match: "JEF+" finds the "jef+" row, while "jef" finds none.
const ListedKind* find_listed(std::string_view ext) {
  if (ext.empty()) return nullptr;
  std::string lowered = ascii_lowered(ext);
  for (const ListedKind& row : kListed)
    if (row.ext == lowered) return &row;
  return nullptr;
}

std::optional<std::string> listed_extension(std::string_view path) {
  auto ext = lowered_file_extension(path);
  if (!ext || !find_listed(*ext)) return std::nullopt;
  return ext;
}

}  // namespace skein
