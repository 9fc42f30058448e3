/*
 * Tests the UTF-8 helpers that validate, repair, count and trim byte strings, and the way TRY
 * passes a Result's failure to the caller. Malformed text is written as hex escapes, mostly with
 * one broken rule of the encoding per case.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include "common/result.h"

namespace skein {
namespace {

TEST(Utf8, ValidationFollowsTheStandardRanges) {
  struct Case {
    std::string_view bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"caf\xC3\xA9", true},
      {"\xF0\x9F\xA7\xB5", true},   // U+1F9F5
      {"\xC0\xAF", false},          // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xE2\x82", false},          // cut short
      {"\x80", false},              // stray continuation
      {"Rose\xE9.pes", false},      // Latin-1 name
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(Utf8, LossyDecodingReplacesEachMaximalInvalidSubpart) {
  EXPECT_EQ(decode_lossy("Rose\xE9.pes"), "Rose\xEF\xBF\xBD.pes");
  // A truncated three-byte sequence is one subpart; the following byte starts anew.
  EXPECT_EQ(decode_lossy("\xE2\x82"
                         "A"),
            "\xEF\xBF\xBD"
            "A");
  // After 0xF0 the second byte must be at least 0x90, so the lead stands alone as invalid and each
  // 0x80 is a stray: three replacements.
  EXPECT_EQ(decode_lossy("\xF0\x80\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(decode_lossy("ok"), "ok");
}

TEST(Utf8, CountsScalarValues) {
  EXPECT_EQ(count_scalars(""), 0u);
  EXPECT_EQ(count_scalars("abc"), 3u);
  EXPECT_EQ(count_scalars("\xC3\xA9\xF0\x9F\xA7\xB5"), 2u);
}

TEST(Utf8, TrimsUnicodeWhiteSpaceOnly) {
  // U+00A0 and U+3000 take two and three bytes, so trimming has to work on whole characters.
  EXPECT_EQ(trim_unicode_space(" \t\xC2\xA0Red\xE3\x80\x80\n"), "Red");
  EXPECT_EQ(trim_unicode_space("  "), "");
  EXPECT_EQ(trim_unicode_space("a b"), "a b");
  EXPECT_EQ(trim_unicode_space("\xC3\xA9"), "\xC3\xA9");  // not space, must not be cut
}

Result<int> half(int v) {
  if (v % 2) return fail("odd");
  return v / 2;
}
// 8 passes through 4 to 2; 6 gives 3, which fails in the outer call; 5 fails in the inner one, and
// TRY returns before the outer call runs.
Result<int> quarter(int v) {
  return half(TRY(half(v)));
}

TEST(ResultType, TryPassesTheFirstFailureOn) {
  EXPECT_EQ(quarter(8).value(), 2);
  EXPECT_EQ(quarter(6).error(), "odd");
  EXPECT_EQ(quarter(5).error(), "odd");
}

TEST(Utf8, ValidityAcrossWholeWords) {
  // Thirteen bytes long, so a four-byte sequence after it covers offsets 13 to 16 and crosses from
  // the second word into the third.
  const std::string pad = "0123456789abc";  // puts the sequence past a whole 8-byte word
  for (std::string ok : {std::string(), pad, pad + "caf\xC3\xA9", pad + "\xF0\x9F\x98\x80 x",
                         "\xF4\x8F\xBF\xBF" + pad, std::string("\xEF\xBB\xBF<svg/>")})
    EXPECT_TRUE(is_valid_utf8(ok)) << ok;
  for (std::string bad :
       {pad + "\x80", pad + "\xC3", pad + "\xF5\x80\x80\x80", pad + "\xE0\x80\x80",
        pad + "\xED\xB0\x80", pad + "\xF4\x90\x80\x80", "\xC3(" + pad, pad + "\xE2\x82"})
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
}

}  // namespace
}  // namespace skein
