#pragma once
// Opening zips within the system's limits and reading one member, with our own reader of the
// zip container (central directory, ZIP64, names and extra fields).

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/result.h"
#include "common/sizes.h"
#include "drawing/read_error.h"
#include "platform/errors.h"

namespace skein {

inline constexpr std::uint64_t kLargestZip = kGiB;
// The largest designs and artwork read, in a zip (by the member's extension: "svg" for artwork,
// any other a design) and loose alike, and the largest document a zip ships; a file of exactly
// its cap is read.
inline constexpr std::uint64_t kDesignCap = 8 * kMiB;
inline constexpr std::uint64_t kArtworkCap = 16 * kMiB;
inline constexpr std::uint64_t kDocumentMemberCap = 64 * kMiB;

// The bytes a zip is read from: a file, or memory for the fuzzer and tests.
class ZipSource {
 public:
  virtual ~ZipSource() = default;
  virtual std::uint64_t size() const = 0;
  // Fills `out` from `offset`; fewer bytes only where the source ends.
  virtual Result<std::size_t, SystemError> read_at(std::uint64_t offset,
                                                   std::span<std::uint8_t> out) const = 0;
};

// Borrows the bytes; they must outlive every archive opened over them.
std::unique_ptr<ZipSource> memory_zip_source(std::span<const std::uint8_t> bytes);

struct ZipEntry {
  std::string name;  // decoded to UTF-8
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;  // declared uncompressed size
  std::uint64_t local_header_offset = 0;
  std::uint32_t crc32 = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;  // for AES members, the method inside the AES field
  bool aes = false;          // carries AES encryption data

  bool encrypted() const { return (flags & 1u) != 0; }
  bool is_folder() const { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }
};

class ZipMemberReader;

// The directory of a zip and its source, kept open for reading members. One thread at a time.
class ZipArchive {
 public:
  // Fails with the reader's text ("invalid Zip archive: …", "unsupported Zip archive: …",
  // "i/o error"). Every entry of the directory is read and checked; only the first `keep` are
  // kept, for a caller that never looks past them.
  static Result<ZipArchive, std::string> open(
      std::unique_ptr<ZipSource> source,
      std::size_t keep = std::numeric_limits<std::size_t>::max());

  const std::vector<ZipEntry>& entries() const { return entries_; }
  // By the stored name, or by that name with every "\" turned into "/"; the first entry of a
  // name wins. Through a name index built once when the archive is opened, so listing a zip
  // and reading its members costs no look-up per entry.
  std::optional<std::size_t> find(std::string_view name) const;
  // Positions at the member's data through its local header.
  Result<ZipMemberReader, std::string> open_member(std::size_t index) const;
  // Whether the entry's local header is there and begins with its signature.
  bool has_local_header(std::size_t index) const;

 private:
  ZipArchive() = default;
  // Marks every entry whose local header or data shares bytes with an entry earlier in the
  // directory: one member's data read under many names is how a small zip unpacks to
  // gigabytes.
  void mark_overlaps();
  std::unique_ptr<ZipSource> source_;
  std::vector<ZipEntry> entries_;
  // Views into entries_' names, whose buffers stay put when the archive moves.
  std::unordered_map<std::string_view, std::size_t> by_name_;
  // Only the names holding a "\", under their "/" form.
  std::unordered_map<std::string, std::size_t> by_slashed_name_;
  std::uint64_t directory_offset_ = 0;
  std::vector<bool> overlaps_;  // by entry: refused when opened
};

// The decompressed data of one member; checks the CRC-32 once the data ends. The archive must
// outlive it.
class ZipMemberReader {
 public:
  ZipMemberReader(ZipMemberReader&&) noexcept;
  ZipMemberReader& operator=(ZipMemberReader&&) noexcept;
  ~ZipMemberReader();

  // Fills `out` as far as the data goes; 0 at its end. Broken data gives "Invalid checksum",
  // "corrupt deflate stream" or "incomplete deflate stream"; a failing file its system text.
  Result<std::size_t, std::string> read(std::span<std::uint8_t> out);

  struct Impl;

 private:
  friend class ZipArchive;
  explicit ZipMemberReader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// What open_zip returns: the archive over the zip file.
using OpenZip = ZipArchive;

// `keep` as in ZipArchive::open.
Result<OpenZip, ReadError> open_zip(const std::filesystem::path& zip_path,
                                    std::size_t keep = std::numeric_limits<std::size_t>::max());
Result<std::vector<std::uint8_t>, ReadError> read_zip_entry(const std::filesystem::path& zip_path,
                                                            std::string_view member_name);
// read_zip_entry over an archive already open, for a caller that reads several members of one
// zip: the same look-up, caps and refusals, without reading the directory again.
Result<std::vector<std::uint8_t>, ReadError> read_zip_member(const ZipArchive& zip,
                                                             std::string_view member_name);
// A member name's last piece: the text after its last "/" or "\" (zips store either), or the
// whole name; empty when the name ends in a separator. The listing, the picture of a member and
// the document opened from a zip take it; lower_extension instead passes over empty and "."
// components at the end, as Windows path rules do.
std::string_view member_file_name(std::string_view name);

// The bytes one caller may read from one zip's members in all, whatever each member's cap.
struct ZipReadBudget {
  std::uint64_t limit = 0;  // a total of exactly this is allowed
  std::uint64_t used = 0;
};
// read_zip_member that also counts what it reads against `budget`: a member that would take the
// total past the limit is Damaged, "zip: the members read unpack to more than {} MiB: stopped".
Result<std::vector<std::uint8_t>, ReadError> read_zip_member(const ZipArchive& zip,
                                                             std::string_view member_name,
                                                             ZipReadBudget& budget);
// The lower-cased extension of a member name: its last component under Windows path rules
// ("/" and "\" separate, a drive names no file), then file_extension (platform/paths.h); empty
// when none. A file's own name takes lowered_file_extension instead, where "\" is a character.
std::string lower_extension(std::string_view name);
// Whether a member's lower-cased extension names a document a zip ships beside its designs.
bool is_document_extension(std::string_view lowered);
// The cap under which read_zip_entry reads a member of this name.
std::uint64_t member_cap(std::string_view name);
// The entry's name as a relative path when it can't reach outside the folder it is unpacked
// into; nothing when it holds a NUL, a drive, share or root, or a ".." that climbs above the top.
std::optional<std::string> safe_name(std::string_view name);
// Calls `each` with every piece of a member name between its separators ("/" and "\" both),
// passing over empty pieces and "."; ".." is passed on for the caller to judge.
template <class Each>
void for_each_member_piece(std::string_view name, Each&& each) {
  std::size_t begin = 0;
  while (begin <= name.size()) {
    std::size_t sep = name.find_first_of("/\\", begin);
    if (sep == std::string_view::npos) sep = name.size();
    std::string_view piece = name.substr(begin, sep - begin);
    if (!piece.empty() && piece != ".") each(piece);
    begin = sep + 1;
  }
}

}  // namespace skein
