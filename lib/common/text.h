#pragma once
// UTF-8 and white-space helpers shared by every module that handles outside text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace skein {

bool is_valid_utf8(std::string_view bytes);

// Unicode scalar values in a text; an invalid sequence counts one per replacement it would get.
std::size_t count_scalars(std::string_view text);

// Valid UTF-8 stays as it is; each maximal invalid subpart becomes U+FFFD. Deterministic,
// because the result of a path feeds cache keys.
std::string decode_lossy(std::string_view bytes);

// Decodes the scalar value at `pos` and moves `pos` past it. Invalid input gives U+FFFD and
// moves past its maximal invalid subpart.
char32_t next_scalar(std::string_view text, std::size_t& pos);

void append_utf8(std::string& out, char32_t scalar);

bool is_unicode_space(char32_t c);

// Drops characters with the Unicode White_Space property from both ends.
std::string_view trim_unicode_space(std::string_view text);

bool is_ascii_hex_digit(char c);
// 0 to 15 for a hexadecimal digit of either case, -1 for any other character.
int hex_value(char c);
// Space, tab, line feed, carriage return, form feed or vertical tab.
bool is_ascii_space(char c);
char ascii_lower(char c);
std::string ascii_lowered(std::string_view text);
bool equals_ascii_ignoring_case(std::string_view a, std::string_view b);

}  // namespace skein
