// Arbitrary bytes through the PNG decoder, and a decoded picture through fitting and encoding.
#include <cstddef>
#include <cstdint>

#include "image_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return skein::fuzz_image_decoder(skein::decode_png, data, size);
}
