#include "scan/unicode_case.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/stringpiece.h>

#include "common/text.h"

namespace skein {

namespace {

bool all_ascii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The root locale: the same mapping on every machine, whatever the user's language.
constexpr const char* kRootLocale = "";

template <class Convert>
std::string convert(std::string_view text, Convert convert_utf8) {
  std::string out;
  out.reserve(text.size());
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  convert_utf8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())), sink, status);
  // Only an allocation failure or a text past 2 GiB can fail; the text is kept as it was.
  if (U_FAILURE(status)) return std::string(text);
  return out;
}

}  // namespace

std::string unicode_lowered(std::string_view text) {
  // Plain ASCII, most names, maps the same without the library's set-up.
  if (all_ascii(text)) return ascii_lowered(text);
  return convert(text, [](icu::StringPiece s, icu::ByteSink& sink, UErrorCode& status) {
    icu::CaseMap::utf8ToLower(kRootLocale, 0, s, sink, nullptr, status);
  });
}

std::string unicode_uppered(std::string_view text) {
  if (all_ascii(text)) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
  }
  return convert(text, [](icu::StringPiece s, icu::ByteSink& sink, UErrorCode& status) {
    icu::CaseMap::utf8ToUpper(kRootLocale, 0, s, sink, nullptr, status);
  });
}

}  // namespace skein
