#pragma once
// CSS colour values as SVG artwork writes them.

#include <cstdint>
#include <optional>
#include <string_view>

namespace skein::svg {

// 0xRRGGBB of a colour written as a CSS name, #rgb, #rgba, #rrggbb, #rrggbbaa, rgb(), rgba(),
// hsl() or hsla(); the alpha is read past and dropped. "currentColor" is not a colour here.
std::optional<std::uint32_t> parse_color(std::string_view text);

}  // namespace skein::svg
