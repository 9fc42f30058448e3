/*
 * Turns an error kind into its user phrase and its index key through one table, and picks the
 * detail text to store with it.
 */
#include "drawing/read_error.h"

#include <array>

#include <fmt/format.h>

namespace skein {

namespace {

struct Words {
  std::string_view user;
  std::string_view key;
};

// Indexed by ErrorKind's numeric value, so the rows must keep the enum's order: NoStitches = 5
// picks the sixth.
constexpr std::array<Words, 7> kWords = {{
    {"not an embroidery design", "not a design"},
    {"the file is empty", "empty"},
    {"too large to be a design", "too large"},
    {"couldn't be opened", "unreadable"},
    {"looks damaged, or is a kind Corvane can't read yet", "damaged / unknown variant"},
    {"has no stitches", "no stitches"},
    {"has nothing drawn in it", "blank"},
}};

// A value past the table's end gets row 0, NotADesign's words.
const Words& words_of(ErrorKind kind) {
  auto code = static_cast<std::size_t>(kind);
  return kWords[code < kWords.size() ? code : 0];
}

}  // namespace

std::string error_words(ErrorKind kind) {
  return std::string(words_of(kind).user);
}

// The view points at a string literal, so it never dangles.
std::string_view error_key(ErrorKind kind) {
  return words_of(kind).key;
}

std::string ReadError::stored_detail() const {
  switch (kind) {
    case ErrorKind::TooLarge:
      return fmt::format("{} bytes", size);
    case ErrorKind::Unreadable:
    case ErrorKind::Damaged:
      return detail;
    default:
      return {};
  }
}

}  // namespace skein
