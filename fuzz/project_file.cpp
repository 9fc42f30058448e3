// Arbitrary bytes as a project container, with a key so that sealed payloads reach the cipher.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "listed/project.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto key = [] {
    std::array<std::uint8_t, 32> bytes;
    for (std::size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<std::uint8_t>(i * 29 + 7);
    return std::optional<skein::ProjectKey>(skein::ProjectKey::from_bytes(bytes));
  }();
  // The summary is made while the container is read.
  auto project = skein::read_project_file(std::span(data, size), key);
  (void)project;
  return 0;
}
