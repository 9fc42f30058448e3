#pragma once
// The compact JSON writer of the data folder's files: no spaces, no line breaks, floats in the
// shortest form that reads back at their own width, and only the characters JSON requires
// escaped, so every other character (non-ASCII too) stays as its UTF-8 bytes.

#include <cstdint>
#include <string>
#include <string_view>

namespace skein {

// A JSON string. Text that is not valid UTF-8 is written with each invalid sequence as U+FFFD,
// since one bad byte would otherwise make the whole file unreadable.
void write_json_string(std::string& out, std::string_view text);

void write_json_u64(std::string& out, std::uint64_t value);

// Shortest decimal that reads back as the same 32-bit float. Infinities are written as
// numbers too large for any float (they read back as infinities); not-a-number as 0.
void write_json_f32(std::string& out, float value);

// The same at 64-bit width.
void write_json_f64(std::string& out, double value);

inline void write_json_bool(std::string& out, bool value) {
  out += value ? "true" : "false";
}

}  // namespace skein
