// Opens the bytes as a zip and reads every member, as the listing and the unpacking would.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "archive/zip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto archive = skein::ZipArchive::open(skein::memory_zip_source(std::span(data, size)));
  if (!archive.ok()) return 0;
  std::array<std::uint8_t, 8192> buffer;
  const auto& entries = archive->entries();
  for (std::size_t i = 0; i < entries.size() && i < 64; ++i) {
    (void)skein::lower_extension(entries[i].name);
    (void)skein::safe_name(entries[i].name);
    (void)archive->find(entries[i].name);
    (void)archive->has_local_header(i);
    auto reader = archive->open_member(i);
    if (!reader.ok()) continue;
    // Far enough past any cap to show that the read stops where it should.
    std::uint64_t total = 0;
    while (total <= skein::kDesignCap) {
      auto n = reader->read(buffer);
      if (!n.ok() || *n == 0) break;
      total += *n;
    }
  }
  return 0;
}
