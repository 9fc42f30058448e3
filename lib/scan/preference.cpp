/*
 * Orders format names by a fixed list, ignoring ASCII case in the match; names outside it share
 * the last rank and fall back to byte order.
 */
#include "scan/preference.h"

#include <array>

#include "common/text.h"

namespace skein {

namespace {

constexpr std::array<std::string_view, 11> kPreferred = {"jef", "pes", "vp3", "exp", "dst", "xxx",
                                                         "hus", "pcs", "sew", "u01", "pec"};
// Must equal the size of kPreferred, so that unlisted names rank after its last entry.
constexpr unsigned kOthers = 11;

}  // namespace

unsigned format_rank(std::string_view name) {
  if (name.size() != 3) return kOthers;
  char folded[3] = {ascii_lower(name[0]), ascii_lower(name[1]), ascii_lower(name[2])};
  std::string_view key(folded, 3);
  for (unsigned rank = 0; rank < kPreferred.size(); ++rank)
    if (kPreferred[rank] == key) return rank;
  return kOthers;
}

bool format_preference(std::string_view a, std::string_view b) {
  // "DST" and "dst" both rank 4, so byte order puts "DST" first.
  unsigned ra = format_rank(a), rb = format_rank(b);
  if (ra != rb) return ra < rb;
  // string_view compares bytes as unsigned, shorter first on a common start.
  return a < b;
}

}  // namespace skein
