#pragma once
// Streams of a compound file (the structured-storage format), read from memory.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace skein {

// The header checks made before the file reaches the library: at least 512 bytes, the
// signature, little-endian byte order, version 3 with 512-byte or version 4 with 4096-byte
// sectors, and 64-byte mini sectors.
bool compound_header_ok(std::span<const std::uint8_t> bytes);

class CompoundFile {
 public:
  // None when the header checks fail or the library can't read the allocation tables or the
  // directory.
  static std::optional<CompoundFile> open(std::span<const std::uint8_t> bytes);

  CompoundFile(CompoundFile&& other) noexcept;
  CompoundFile& operator=(CompoundFile&& other) noexcept;
  ~CompoundFile();

  // The whole stream of this name at the root; none when there is none, it is a storage, or it
  // can't be read.
  std::optional<std::vector<std::uint8_t>> read_root_stream(std::string_view name) const;

 private:
  struct State;
  explicit CompoundFile(State* state) : state_(state) {}
  State* state_ = nullptr;
};

}  // namespace skein
