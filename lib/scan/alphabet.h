#pragma once
// Whether a zip's designs are the letters of a font, told from their names alone: the groups'
// names, their folders and the zip's own name. No member is read.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scan/found.h"

namespace skein {

// One design or artwork of a zip, with all of its formats, before it becomes a record.
struct ZipGroup {
  std::string name;    // stem of the member that made the group (Rose for Flowers/Rose.pes)
  std::string folder;  // its folder inside the zip, format folders left out; "" at the top
  std::vector<std::string> entries;  // member names, the preferred one first; never empty
  std::vector<std::string> formats;  // the lower-case extension of each entry
  bool artwork = false;              // SVG artwork, which takes no part in the detection

  bool operator==(const ZipGroup&) const = default;
};

// The alphabet the design groups spell, or none. `zip_name` is the zip's file name.
std::optional<Alphabet> detect_alphabets(const std::vector<ZipGroup>& groups,
                                         std::string_view zip_name);

// The leading characters that every name shares with the first one under ASCII folding, as
// written in the first name.
std::string common_prefix_ignoring_case(const std::vector<std::string>& names);
// The characters of the text in reverse order.
std::string reversed_by_characters(std::string_view text);
// The name without the prefix when its lower-cased form begins with the lower-cased prefix.
std::string strip_prefix_ignoring_case(std::string_view prefix, std::string_view name);
// What follows a name's first character, trimmed of " -_." and lower-cased: the style that
// letters glued to it share ("bold" for Abold).
std::string style_part(std::string_view text);
// The words of a text, split at white space, "-", "." and "_".
std::vector<std::string> letter_words(std::string_view text);
// Capitals, then small letters, then digits, then everything else; bytewise within a class.
bool letter_class_order(std::string_view a, std::string_view b);

}  // namespace skein
