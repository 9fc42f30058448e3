/*
 * Appends JSON values to a string the caller owns, so a document grows in one buffer; the commas,
 * colons and braces between values are left to the caller. Strings pass a UTF-8 check and then an
 * escape table built at compile time, and numbers go through std::to_chars, whose output doesn't
 * depend on the locale.
 */
#include "scan/json_write.h"

#include <array>
#include <charconv>
#include <cmath>

#include "common/text.h"

namespace skein {

namespace {

// 0 for a byte written as it is; otherwise the letter of its short escape, or 'u'.
constexpr std::array<char, 256> make_escapes() {
  std::array<char, 256> table{};
  for (int c = 0; c < 0x20; ++c)
    table[c] = 'u';
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  table['"'] = '"';
  table['\\'] = '\\';
  return table;
}
constexpr std::array<char, 256> kEscapes = make_escapes();

void write_escaped(std::string& out, std::string_view text) {
  out += '"';
  std::size_t run = 0;
  // Bytes that need no escape are appended in one piece, from run up to i. For a"b the quote at 1
  // flushes a, adds \" and sets run to 2, which leaves b for the append after the loop.
  for (std::size_t i = 0; i < text.size(); ++i) {
    char e = kEscapes[static_cast<unsigned char>(text[i])];
    if (e == 0) continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    out += '\\';
    out += e;
    if (e == 'u') {
      static constexpr char kHex[] = "0123456789abcdef";
      auto c = static_cast<unsigned char>(text[i]);
      out += "00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

template <class F>
void write_float(std::string& out, F value) {
  if (std::isnan(value)) {
    out += '0';
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-1e999" : "1e999";
    return;
  }
  // The longest shortest-form double, such as -2.2250738585072014e-308, takes 24 characters, so
  // to_chars can't run out of room here.
  char buffer[32];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

}  // namespace

void write_json_string(std::string& out, std::string_view text) {
  if (is_valid_utf8(text))
    write_escaped(out, text);
  else
    write_escaped(out, decode_lossy(text));
}

void write_json_u64(std::string& out, std::uint64_t value) {
  char buffer[24];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

void write_json_f32(std::string& out, float value) {
  write_float(out, value);
}
void write_json_f64(std::string& out, double value) {
  write_float(out, value);
}

}  // namespace skein
