#pragma once
// Writes zip files for tests and benchmarks, true ones and ones broken on purpose.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace skein::test {

inline constexpr std::uint16_t kZipEncrypted = 1u << 0;
inline constexpr std::uint16_t kZipUtf8Name = 1u << 11;

struct ZipMember {
  std::string name;                // the name's bytes as stored
  std::vector<std::uint8_t> data;  // the content
  std::uint16_t method = 0;        // 0 stored, 8 deflated here by zlib; any other is written as
                                   // it is, with `compressed` (or the data) as its bytes
  std::optional<std::vector<std::uint8_t>> compressed;  // the member's stored bytes instead
  std::optional<std::uint32_t> crc;                     // in place of the true CRC-32
  std::optional<std::uint64_t> declared_size;           // in place of the content's size
  std::uint16_t flags = 0;                              // kZipEncrypted, kZipUtf8Name, …
  std::vector<std::uint8_t> extra;  // extra fields of the directory's header and the local one
  bool zip64 = false;               // sizes and offset only in a ZIP64 extra field
  // A directory entry of this name over the local header and data of the member at that index
  // (an earlier one), with no local header of its own: the overlapping members of zip bombs.
  std::optional<std::size_t> same_data_as;
};

struct ZipLayout {
  bool zip64_end = false;            // a ZIP64 end record and locator, the classic record saturated
  std::string comment;               // the archive comment
  std::vector<std::uint8_t> prefix;  // bytes before the first member
};

std::vector<std::uint8_t> zip_file(const std::vector<ZipMember>& members,
                                   const ZipLayout& layout = {});

ZipMember stored_member(std::string name, std::span<const std::uint8_t> data);
ZipMember stored_member(std::string name, std::string_view text);
ZipMember deflated_member(std::string name, std::span<const std::uint8_t> data);
ZipMember folder_member(std::string name);

// One extra field: its id, its size and the data.
std::vector<std::uint8_t> extra_field(std::uint16_t id, std::span<const std::uint8_t> data);
// The Info-ZIP Unicode path field for a name stored as `stored_name`; `crc` in place of the
// CRC-32 of the stored name.
std::vector<std::uint8_t> unicode_path_extra(std::string_view stored_name,
                                             std::string_view utf8_name,
                                             std::optional<std::uint32_t> crc = std::nullopt);
// An AES field (vendor version, vendor, strength, the method inside).
std::vector<std::uint8_t> aes_extra(std::uint16_t version = 2, std::string_view vendor = "AE",
                                    std::uint8_t strength = 3, std::uint16_t method = 8);

std::vector<std::uint8_t> deflate_raw(std::span<const std::uint8_t> data, int level = 6);
std::uint32_t crc32_of(std::span<const std::uint8_t> data);
std::vector<std::uint8_t> bytes_of(std::string_view text);

}  // namespace skein::test
