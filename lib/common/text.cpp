/*
 * Decodes, checks and repairs UTF-8, and classifies or folds characters. sequence_at is the
 * decoder beneath next_scalar, is_valid_utf8 and decode_lossy, so they agree on which bytes are
 * valid and how far an invalid run reaches. count_scalars and trim_unicode_space step through
 * next_scalar in turn. The ASCII helpers work on one char at a time and ignore the locale.
 */
#include "common/text.h"

#include <cstring>

namespace skein {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Length of the valid sequence at pos, or 0 with `bad` set to the length of the maximal
// invalid subpart (at least 1), following the Unicode practice for U+FFFD substitution.
std::size_t sequence_at(std::string_view s, std::size_t pos, char32_t& out, std::size_t& bad) {
  // Plain char may be signed, which would break the range comparisons below.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  std::size_t need;
  // These bounds hold for the second byte only, where overlong forms, surrogates and values above
  // U+10FFFF show themselves; later bytes take the full 80 to BF.
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t value;
  // C0 and C1 are left out because they could only begin overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    value = b0 & 0x0F;
    // E0 80 to E0 9F would encode values below U+0800, and ED A0 onward the surrogates from
    // U+D800.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    value = b0 & 0x07;
    // F0 needs 90 or more to reach U+10000; F4 may go no higher than 8F, which ends at U+10FFFF.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    bad = 1;
    return 0;
  }
  std::size_t i = 1;
  for (; i <= need; ++i) {
    if (pos + i >= s.size()) break;
    unsigned char b = byte(pos + i);
    if (b < lo || b > hi) break;
    // Each byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    value = (value << 6) | (b & 0x3F);
    lo = 0x80;
    hi = 0xBF;
  }
  if (i <= need) {
    // i counts the lead and the continuation bytes accepted so far. E2 82 41 gives 2, so 41 is
    // then decoded afresh.
    bad = i;
    return 0;
  }
  out = value;
  return need + 1;
}

}  // namespace

// pos must lie inside the text, since the lead byte is read without a check. Each call moves pos
// by at least one byte, so loops over it end.
char32_t next_scalar(std::string_view text, std::size_t& pos) {
  char32_t c = 0;
  std::size_t bad = 0;
  std::size_t n = sequence_at(text, pos, c, bad);
  if (n == 0) {
    pos += bad;
    return kReplacement;
  }
  pos += n;
  return c;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    // ASCII runs are the common case in names, paths and artwork: eight bytes at a time while
    // no high bit is set.
    while (bytes.size() - pos >= 8) {
      std::uint64_t word;
      // memcpy allows any alignment, and the mask is the same in each byte, so byte order does not
      // matter.
      std::memcpy(&word, bytes.data() + pos, 8);
      if (word & 0x8080808080808080ull) break;
      pos += 8;
    }
    while (pos < bytes.size() && static_cast<unsigned char>(bytes[pos]) < 0x80)
      ++pos;
    if (pos == bytes.size()) break;
    char32_t c;
    std::size_t bad;
    std::size_t n = sequence_at(bytes, pos, c, bad);
    if (n == 0) return false;
    pos += n;
  }
  return true;
}

std::size_t count_scalars(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count)
    next_scalar(text, pos);
  return count;
}

// The lead byte's prefix gives the length, and each further byte holds six bits: U+00E9 becomes C3
// A9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string decode_lossy(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  // U+FFFD takes three bytes, so text with many invalid bytes may outgrow this and reallocate.
  out.reserve(bytes.size() + 8);
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    char32_t c;
    std::size_t bad = 0;
    std::size_t n = sequence_at(bytes, pos, c, bad);
    if (n == 0) {
      append_utf8(out, kReplacement);
      pos += bad;
    } else {
      out.append(bytes.substr(pos, n));
      pos += n;
    }
  }
  return out;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t pos = begin;
    if (!is_unicode_space(next_scalar(text, pos))) break;
    begin = pos;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last scalar value.
    std::size_t start = end - 1;
    // At most three continuation bytes are stepped over, as the longest sequence has four bytes.
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 &&
           end - start < 4)
      --start;
    std::size_t pos = start;
    char32_t c = next_scalar(text, pos);
    // A decode that stops short of end means stray bytes follow it: for a space and then 0x80, the
    // space stays because it is not last.
    if (pos != end || !is_unicode_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

bool is_ascii_hex_digit(char c) {
  return hex_value(c) >= 0;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

std::string ascii_lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = ascii_lower(c);
  return out;
}

bool equals_ascii_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

}  // namespace skein
