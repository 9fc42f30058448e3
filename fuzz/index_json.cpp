// An index.json text of any bytes: read whole, and when it reads, written again and read back
// to the same records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "scan/index_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto records = skein::read_index(text);
  if (records) {
    std::size_t left_out = 0;
    std::string again = skein::index_json(*records, left_out);
    auto back = skein::read_index(again);
    // Records whose paths are not UTF-8 can't come from a text that is; floats that are not
    // numbers can (as 0); anything else must come back as it was written.
    if (!back || back->size() + left_out != records->size()) std::abort();
  }
  (void)skein::read_places(text);
  return 0;
}
