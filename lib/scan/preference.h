#pragma once
// The order in which one design's machine formats are preferred: which file of a group is its
// primary, and in what order a record lists its formats.

#include <string_view>

namespace skein {

// 0 (jef) to 10 (pec); every other name, of any length, ranks 11. Capitals rank as lower case.
unsigned format_rank(std::string_view name);

// A strict "comes before" fit for a sort: by rank, then by the names' own bytes.
bool format_preference(std::string_view a, std::string_view b);

// The same comparator, under the name the view uses.
inline bool by_format_rank(std::string_view a, std::string_view b) {
  return format_preference(a, b);
}

}  // namespace skein
