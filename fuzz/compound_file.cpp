// Arbitrary bytes through the picture path of compound working files: the header checks, the
// library's tables and directory, the icon streams, inflating, decoding and fitting.
#include <cstddef>
#include <cstdint>
#include <span>

#include "listed/workfile_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto png = skein::workfile_picture_png_in_process(std::span(data, size), "emb", 64, std::nullopt);
  (void)png;
  return 0;
}
