#pragma once
// The window icon, drawn as SVG in the source and turned into PNGs when the program is built.

#include <cstdint>
#include <span>

namespace skein {

struct WindowIcon {
  int size;  // pixels square
  std::span<const std::uint8_t> png;
};

std::span<const WindowIcon> window_icons();

}  // namespace skein
