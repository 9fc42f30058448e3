// SVG text from outside goes to the renderer again when artwork is drawn; the first two bytes
// choose the artwork's size in CSS pixels, the rest is the document.
#include <cstddef>
#include <cstdint>
#include <string>

#include "drawing/draw.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  skein::ArtFacts art;
  art.width_px = 1 + data[0];
  art.height_px = 1 + data[1];
  art.svg.assign(reinterpret_cast<const char*>(data + 2), size - 2);
  auto picture = skein::draw_art(art, 48);
  (void)picture;
  return 0;
}
