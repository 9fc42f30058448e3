// The first byte picks one of the 41 extensions; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/src/machfile/dispatch.h"
#include "src/design.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto& extensions = skein::machine_extensions();
  std::string_view ext = extensions[data[0] % extensions.size()];
  auto design = skein::build_design(std::span(data + 1, size - 1), ext);
  (void)design;
  return 0;
}
