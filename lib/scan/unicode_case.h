#pragma once
// Full Unicode case conversion of UTF-8 text: the default mappings with the unconditional
// special ones (so one character may become several), no language tailoring, and a capital
// sigma lowered to a final sigma where it ends a word.

#include <string>
#include <string_view>

namespace skein {

std::string unicode_lowered(std::string_view text);
std::string unicode_uppered(std::string_view text);

}  // namespace skein
