#pragma once
// The seven reasons a file is not shown as a design, with their user words and index keys.

#include <cstdint>
#include <string>
#include <string_view>

namespace skein {

enum class ErrorKind : std::uint8_t {
  NotADesign = 0,
  Empty = 1,
  TooLarge = 2,
  Unreadable = 3,
  Damaged = 4,
  NoStitches = 5,
  Blank = 6,
};

// The phrase that follows a file's name ("Rose.pes has no stitches").
std::string error_words(ErrorKind kind);
// The short key stored in an index record's error_key.
std::string_view error_key(ErrorKind kind);

struct ReadError {
  ErrorKind kind = ErrorKind::NotADesign;
  std::uint64_t size = 0;  // TooLarge: the size in bytes
  std::string detail;      // Unreadable, Damaged: the system's or the reader's text

  static ReadError of(ErrorKind kind) { return {kind, 0, {}}; }
  static ReadError too_large(std::uint64_t bytes) { return {ErrorKind::TooLarge, bytes, {}}; }
  static ReadError unreadable(std::string text) {
    return {ErrorKind::Unreadable, 0, std::move(text)};
  }
  static ReadError damaged(std::string text) { return {ErrorKind::Damaged, 0, std::move(text)}; }

  // What error_detail stores: "{} bytes" for TooLarge, the detail for Unreadable and Damaged,
  // else the empty text.
  std::string stored_detail() const;
  bool operator==(const ReadError&) const = default;
};

}  // namespace skein
