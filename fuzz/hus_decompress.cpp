// The first four bytes are the expected count (little-endian; all ones for none), the rest the
// compressed stream.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "common/bytes.h"
#include "readers/hus_decompress.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::uint32_t count = skein::load_u32_le(data);
  std::optional<std::uint32_t> expected;
  if (count != 0xFFFFFFFFu) expected = count;
  auto out = skein::hus_decompress(std::span(data + 4, size - 4), expected);
  (void)out;
  return 0;
}
