/*
 * Parses a zip's directory from a file or from memory and streams members out of it, decompressed
 * and checksummed. Opening goes backwards: the end record, or its ZIP64 form, places the central
 * directory, whose headers become entries, after which name lookups are built and entries whose
 * data overlaps an earlier one are marked. A member is then found by name, opened by index and
 * read until it returns zero bytes, which is when its checksum is compared. Sizes and offsets come
 * from the archive itself, so they are held against the file's length or a cap before they steer a
 * read or an allocation. The whole-member readers at the end add size caps and a budget that can
 * be shared between calls.
 */
#include "archive/zip.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <map>

#include <fmt/format.h>

#include "archive/deflate64.h"
#include "codec/inflate.h"
#include "common/bytes.h"
#include "common/sizes.h"
#include "common/text.h"
#include "platform/paths.h"
#include "platform/random_access.h"

namespace skein {

namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kEnd64Signature = 0x06064b50;
constexpr std::uint32_t kEnd64LocatorSignature = 0x07064b50;

// Each size covers only the fixed part of its record. Names, extra fields and comments follow it,
// with lengths given by fields inside the fixed part.
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kEnd64LocatorSize = 20;
constexpr std::size_t kEnd64Size = 56;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kLargestComment = 0xFFFF;

// Ids are cast from whatever the file holds, so a value outside this list is possible and simply
// matches no case in read_extras.
enum class ExtraId : std::uint16_t {
  Zip64 = 0x0001,
  Ntfs = 0x000a,
  ExtendedTimestamp = 0x5455,
  UnicodePath = 0x7075,
  Aes = 0x9901,
};

// Aes stands in the header only as a marker: the compression really used is in the AES extra
// field, and read_central_header puts it in place of 99.
enum class Method : std::uint16_t { Stored = 0, Deflated = 8, Deflate64 = 9, Aes = 99 };

constexpr std::size_t kInputChunk = 64 * kKiB;

const std::string kIoError = "i/o error";

std::string invalid(std::string_view reason) {
  return "invalid Zip archive: " + std::string(reason);
}
std::string unsupported(std::string_view reason) {
  return "unsupported Zip archive: " + std::string(reason);
}

// Passing the previous result as `crc` continues a running checksum, which is how a member read in
// pieces gets one value. Zero is zlib's starting value, and empty input returns `crc` unchanged.
std::uint32_t crc32_of(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0) {
  while (!bytes.empty()) {
    // zlib takes the length as a uInt, which can be narrower than size_t, so a large span goes
    // through in steps.
    auto n = static_cast<uInt>(std::min(bytes.size(), kZlibStep));
    crc = static_cast<std::uint32_t>(::crc32(crc, bytes.data(), n));
    bytes = bytes.subspan(n);
  }
  return crc;
}

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Structures of the directory that the file cuts short are input failures.
Result<void, std::string> read_exact(const ZipSource& source, std::uint64_t offset,
                                     std::span<std::uint8_t> out) {
  // A short count is treated just like a failed read, and the system's own error text is dropped.
  // Callers can therefore use the whole of `out` after success.
  auto n = source.read_at(offset, out);
  if (!n.ok() || *n != out.size()) return fail(kIoError);
  return {};
}

// Code page 437 above ASCII, the encoding of names not flagged as UTF-8.
constexpr std::array<char16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Cannot fail, since each byte has a character: below 0x80 it is kept as it is, and above that the
// table is indexed from 0x80, so byte 0x81 takes entry 1, U+00FC.
std::string decode_cp437(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (char c : raw) {
    auto b = static_cast<std::uint8_t>(c);
    if (b < 0x80)
      out.push_back(c);
    else
      append_utf8(out, kCp437High[b - 0x80]);
  }
  return out;
}

// Borrows the bytes without copying them, so they must outlive this source and any archive or
// reader built on it.
class MemorySource final : public ZipSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  Result<std::size_t, SystemError> read_at(std::uint64_t offset,
                                           std::span<std::uint8_t> out) const override {
    // Returning zero at or past the end also keeps the subtraction below from wrapping. A read
    // that straddles the end gives the bytes that are there, as a file would.
    if (offset >= bytes_.size()) return std::size_t{0};
    std::size_t n = std::min<std::uint64_t>(out.size(), bytes_.size() - offset);
    std::memcpy(out.data(), bytes_.data() + offset, n);
    return n;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

class FileSource final : public ZipSource {
 public:
  // `size` is the length measured when the file was opened and stays fixed. Reads go to the file
  // itself, so one that has shrunk since shows up as a short read, not as a changed size.
  FileSource(RandomAccessFile file, std::uint64_t size) : file_(std::move(file)), size_(size) {}
  std::uint64_t size() const override { return size_; }
  Result<std::size_t, SystemError> read_at(std::uint64_t offset,
                                           std::span<std::uint8_t> out) const override {
    return file_.read_at(offset, out);
  }

 private:
  RandomAccessFile file_;
  std::uint64_t size_;
};

// Reads the central directory piece by piece, so that its declared size never decides an
// allocation.
class DirectoryReader {
 public:
  DirectoryReader(const ZipSource& source, std::uint64_t offset, std::uint64_t end)
      : source_(source), pos_(offset), end_(end) {}

  // Cannot wrap as long as callers skip no more than they have checked against it.
  std::uint64_t remaining() const { return end_ - pos_; }

  // The next `n` bytes, which the caller has checked lie within the directory.
  Result<const std::uint8_t*, std::string> peek(std::size_t n) {
    // Refills from `pos_`, not from the buffer's end, so a header that straddles two chunks is
    // read again whole. With 10 bytes left and 46 wanted, those 10 are dropped and come back at
    // the start of the new chunk. The refill may move the buffer, so pointers from an earlier peek
    // are dead after this.
    if (buffer_pos_ + n > buffer_.size()) {
      // Takes a full chunk for the sake of the headers that follow, more when one header is larger
      // than a chunk, and never past the directory's end.
      std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(std::max(n, kInputChunk), end_ - pos_));
      buffer_.resize(want);
      TRY(read_exact(source_, pos_, buffer_));
      buffer_pos_ = 0;
    }
    return buffer_.data() + buffer_pos_;
  }
  void skip(std::size_t n) {
    // Both positions move together: `pos_` is the place in the file of the byte at `buffer_pos_`,
    // and peek relies on that when it refills.
    pos_ += n;
    buffer_pos_ += n;
  }

 private:
  const ZipSource& source_;
  std::uint64_t pos_;
  std::uint64_t end_;
  std::vector<std::uint8_t> buffer_;
  std::size_t buffer_pos_ = 0;
};

// Holds the archive's own claims, not yet compared with one another. ZipArchive::open checks that
// offset and size fit before `end`.
struct DirectoryPlace {
  std::uint64_t entries = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
  std::uint64_t end = 0;  // where the end records begin; the directory must lie before it
};

// The nearest record to the file's end whose comment reaches exactly to the end wins, so a
// signature inside a comment can't mislead.
Result<std::uint64_t, std::string> find_end_record(const ZipSource& source) {
  std::uint64_t size = source.size();
  if (size < kEndSize) return fail(invalid("Could not find EOCD"));
  // The record is 22 bytes plus a comment of at most 65535, so it must begin within the last 65557
  // bytes and nothing earlier needs reading.
  std::uint64_t window = std::min<std::uint64_t>(size, kEndSize + kLargestComment);
  std::vector<std::uint8_t> tail(window);
  TRY(read_exact(source, size - window, tail));
  std::string_view first_problem;
  // Runs from the last place a whole record fits down to 0. The decrement sits in the condition
  // because `i` is unsigned: with a window of 22 it starts at 1 and the body sees only 0.
  for (std::size_t i = window - kEndSize + 1; i-- > 0;) {
    if (load_u32_le(&tail[i]) != kEndSignature) continue;
    std::uint64_t at = size - window + i;
    std::uint64_t comment_end = at + kEndSize + load_u16_le(&tail[i + 20]);
    if (comment_end == size) return at;
    // Keeps the complaint about the candidate nearest the end, which is reported only if no
    // earlier candidate fits.
    if (first_problem.empty())
      first_problem =
          comment_end > size ? "EOCD comment exceeds file boundary" : "Invalid EOCD comment length";
  }
  return fail(invalid(first_problem.empty() ? "Could not find EOCD" : first_problem));
}

// Follows the locator to the ZIP64 end record and takes the 64-bit count, size and offset from it.
// The record must fill the space up to the locator exactly, so a wrong pointer is refused and not
// guessed around.
Result<DirectoryPlace, std::string> read_end64(const ZipSource& source, std::uint64_t locator_at) {
  std::array<std::uint8_t, kEnd64LocatorSize> loc;
  TRY(read_exact(source, locator_at, loc));
  std::uint32_t end64_disk = load_u32_le(&loc[4]);
  std::uint64_t end64_at = load_u64_le(&loc[8]);
  std::uint32_t disks = load_u32_le(&loc[16]);
  if (disks > 1) return fail(unsupported("Support for multi-disk files is not implemented"));
  if (locator_at < kEnd64Size) return fail(invalid("Could not find EOCD64"));
  // Has to come before the subtraction below, which would wrap for a record placed after its
  // locator.
  if (end64_at > locator_at) return fail(invalid("Invalid EOCD64 Locator CD offset"));
  if (locator_at - end64_at < kEnd64Size)
    return fail(invalid("EOCD64 extends beyond EOCD64 locator"));
  std::array<std::uint8_t, kEnd64Size> rec;
  TRY(read_exact(source, end64_at, rec));
  if (load_u32_le(&rec[0]) != kEnd64Signature)
    return fail(invalid("Invalid digital signature header"));
  std::uint64_t record_size = load_u64_le(&rec[4]);
  // The size field leaves out the 4-byte signature and its own 8 bytes. A record of 56 bytes at
  // 1000 with its locator at 1056 must therefore say 44; a longer one must say correspondingly
  // more.
  if (record_size < kEnd64Size - 12) return fail(invalid("Low EOCD64 record size"));
  if (record_size != locator_at - end64_at - 12)
    return fail(invalid("Invalid EOCD64: inconsistent length"));
  std::uint32_t disk = load_u32_le(&rec[16]);
  std::uint32_t directory_disk = load_u32_le(&rec[20]);
  if (disk != end64_disk) return fail(invalid("Invalid EOCD64: inconsistency with Locator data"));
  if (disk != 0 || directory_disk != 0)
    return fail(unsupported("Support for multi-disk files is not implemented"));
  std::uint64_t on_disk = load_u64_le(&rec[24]);
  DirectoryPlace place;
  place.entries = load_u64_le(&rec[32]);
  if (on_disk != place.entries)
    return fail(invalid("Invalid EOCD64: inconsistent number of files"));
  place.size = load_u64_le(&rec[40]);
  place.offset = load_u64_le(&rec[48]);
  // The directory must end before the ZIP64 record, which lies ahead of the ordinary end record.
  place.end = end64_at;
  return place;
}

Result<DirectoryPlace, std::string> find_directory(const ZipSource& source) {
  std::uint64_t end_at = TRY(find_end_record(source));
  std::array<std::uint8_t, kEndSize> rec;
  TRY(read_exact(source, end_at, rec));
  std::uint16_t disk = load_u16_le(&rec[4]);
  std::uint16_t directory_disk = load_u16_le(&rec[6]);
  std::uint16_t on_disk = load_u16_le(&rec[8]);
  DirectoryPlace place;
  place.entries = load_u16_le(&rec[10]);
  place.size = load_u32_le(&rec[12]);
  place.offset = load_u32_le(&rec[16]);
  place.end = end_at;

  bool has_locator = false;
  // The locator, when there is one, sits directly before the end record. A file with fewer than 20
  // bytes there can't have one, and the check keeps the offset from wrapping.
  if (end_at >= kEnd64LocatorSize) {
    std::array<std::uint8_t, 4> sig;
    TRY(read_exact(source, end_at - kEnd64LocatorSize, sig));
    has_locator = load_u32_le(sig.data()) == kEnd64LocatorSignature;
  }
  // Once a locator is found, the ZIP64 record replaces all the values read above, even those that
  // were not saturated.
  if (has_locator) return read_end64(source, end_at - kEnd64LocatorSize);
  // Saturated fields promise the ZIP64 records.
  if (place.entries == 0xFFFF || on_disk == 0xFFFF || place.size == 0xFFFFFFFF ||
      place.offset == 0xFFFFFFFF)
    return fail(invalid("Invalid zip64 locator digital signature header"));
  if (disk != 0 || directory_disk != 0 || on_disk != place.entries)
    return fail(invalid("Multi-disk ZIP files are not supported"));
  return place;
}

// What the extra fields say that ZipEntry can't take directly. ZIP64 sizes are written into the
// entry at once; these wait until read_central_header has chosen the name and the method.
struct ExtraFacts {
  std::optional<std::string> unicode_name;
  bool aes = false;
  std::uint16_t aes_method = 0;
};

// The field holds only the values whose 32-bit form was saturated, in a fixed order and with no
// tags, so the flags decide where each one lies. With a wide size and a wide offset but a normal
// compressed size, 16 bytes are needed: size at 0, offset at 8. Bytes beyond those needed are
// ignored.
Result<void, std::string> read_zip64_extra(std::span<const std::uint8_t> data, ZipEntry& e,
                                           bool wide_size, bool wide_compressed, bool wide_offset) {
  std::size_t need = 8 * (wide_size + wide_compressed + wide_offset);
  if (data.size() < need) return fail(invalid("ZIP64 extra-data field is the wrong length"));
  std::size_t at = 0;
  if (wide_size) e.size = load_u64_le(&data[at]), at += 8;
  if (wide_compressed) e.compressed_size = load_u64_le(&data[at]), at += 8;
  if (wide_offset) e.local_header_offset = load_u64_le(&data[at]);
  return {};
}

// Checks the layout only and keeps none of the times. The usual field is 32 bytes: 4 reserved,
// then a 4-byte attribute header and its 24 bytes. The 4 reserved bytes alone pass as well.
Result<void, std::string> check_ntfs(std::span<const std::uint8_t> data) {
  if (data.size() < 4) return fail(unsupported("NTFS extra field has an unsupported length"));
  std::size_t at = 4;  // reserved
  while (at < data.size()) {
    if (data.size() - at < 4)
      return fail(unsupported("NTFS extra field has an unsupported length"));
    std::uint16_t tag = load_u16_le(&data[at]);
    std::uint16_t size = load_u16_le(&data[at + 2]);
    if (tag != 1) return fail(unsupported("NTFS extra field has an unsupported attribute tag"));
    if (size != 24) return fail(unsupported("NTFS extra field has an unsupported attribute size"));
    if (data.size() - at - 4 < size)
      return fail(unsupported("NTFS extra field has an unsupported length"));
    at += 4 + size;
  }
  return {};
}

// The directory's copy usually keeps only the modification time though its flags name more, so
// a field may be shorter than its flags; it may not be longer, or hold part of a time.
Result<void, std::string> check_timestamp(std::span<const std::uint8_t> data) {
  if (data.empty())
    return fail(unsupported("flags and len don't match in extended timestamp field"));
  std::uint8_t flags = data[0];
  if ((flags & 0xF8) != 0)
    return fail(unsupported("found unsupported timestamps in the extended timestamp header"));
  // With flags 7, a field of 5 bytes holds one time out of three and passes, while 17 bytes would
  // hold four and is refused.
  std::size_t times = data.size() - 1;
  if (times % 4 != 0 || times / 4 > static_cast<std::size_t>(std::popcount(flags)))
    return fail(unsupported("flags and len don't match in extended timestamp field"));
  return {};
}

// The wide flags must be taken from the header before this call, because a ZIP64 field overwrites
// the very values they were worked out from. Fields with unknown ids are skipped; if a kind
// appears twice, the later one wins.
Result<ExtraFacts, std::string> read_extras(std::span<const std::uint8_t> extra,
                                            std::string_view raw_name, ZipEntry& e, bool wide_size,
                                            bool wide_compressed, bool wide_offset) {
  ExtraFacts facts;
  std::size_t at = 0;
  // A field cut short by the end of the extra data ends the walk: writers pad extras.
  while (extra.size() - at >= 4) {
    auto id = static_cast<ExtraId>(load_u16_le(&extra[at]));
    std::uint16_t size = load_u16_le(&extra[at + 2]);
    if (extra.size() - at - 4 < size) break;
    auto data = extra.subspan(at + 4, size);
    at += 4 + size;
    switch (id) {
      case ExtraId::Zip64:
        TRY(read_zip64_extra(data, e, wide_size, wide_compressed, wide_offset));
        break;
      case ExtraId::Ntfs:
        TRY(check_ntfs(data));
        break;
      case ExtraId::ExtendedTimestamp:
        TRY(check_timestamp(data));
        break;
      case ExtraId::UnicodePath: {
        // Version 1 is the only one there is; others are left alone.
        if (data.size() < 5 || data[0] != 1) break;
        // The field carries the checksum of the plain name it was made for. A mismatch means the
        // name was changed without it, and the archive is refused, with no fallback to the plain
        // name.
        if (load_u32_le(&data[1]) != crc32_of(bytes_of(raw_name)))
          return fail(invalid("CRC32 checksum failed on Unicode extra field"));
        std::string_view text(reinterpret_cast<const char*>(data.data() + 5), data.size() - 5);
        if (!is_valid_utf8(text)) return fail(invalid("Invalid UTF-8"));
        facts.unicode_name = std::string(text);
        break;
      }
      case ExtraId::Aes: {
        // An exact length of 7 is what makes the fixed indexes up to `data[5]` and its second byte
        // valid.
        if (size != 7) return fail(unsupported("AES extra data field has an unsupported length"));
        std::uint16_t version = load_u16_le(&data[0]);
        if (data[2] != 'A' || data[3] != 'E') return fail(invalid("Invalid AES vendor"));
        if (version != 1 && version != 2) return fail(invalid("Invalid AES vendor version"));
        if (data[4] < 1 || data[4] > 3) return fail(invalid("Invalid AES encryption strength"));
        facts.aes = true;
        facts.aes_method = load_u16_le(&data[5]);
        break;
      }
    }
  }
  return facts;
}

// Reads one header and moves `in` past it, but only on success. The index serves just to tell a
// missing directory from one that goes wrong part way.
Result<ZipEntry, std::string> read_central_header(DirectoryReader& in, std::size_t index,
                                                  const DirectoryPlace& place) {
  if (in.remaining() < kCentralHeaderSize)
    return fail(invalid(index == 0 ? "No CDFH found" : "Invalid Central Directory header"));
  const std::uint8_t* h = TRY(in.peek(kCentralHeaderSize));
  if (load_u32_le(h) != kCentralHeaderSignature)
    return fail(invalid(index == 0 ? "No CDFH found" : "Invalid Central Directory header"));
  ZipEntry e;
  e.flags = load_u16_le(h + 8);
  e.method = load_u16_le(h + 10);
  e.crc32 = load_u32_le(h + 16);
  e.compressed_size = load_u32_le(h + 20);
  e.size = load_u32_le(h + 24);
  std::size_t name_len = load_u16_le(h + 28);
  std::size_t extra_len = load_u16_le(h + 30);
  std::size_t comment_len = load_u16_le(h + 32);
  e.local_header_offset = load_u32_le(h + 42);
  std::size_t total = kCentralHeaderSize + name_len + extra_len + comment_len;
  if (total > in.remaining()) return fail(invalid("Archive header is too large"));
  // The first peek showed only the fixed part, enough to learn the lengths. This one may refill
  // the buffer, so `h` is taken anew; the name and extra views point into the buffer and hold
  // until the next peek.
  h = TRY(in.peek(total));
  std::string_view raw_name(reinterpret_cast<const char*>(h + kCentralHeaderSize), name_len);
  std::span<const std::uint8_t> extra(h + kCentralHeaderSize + name_len, extra_len);

  bool wide_size = e.size == 0xFFFFFFFF;
  bool wide_compressed = e.compressed_size == 0xFFFFFFFF;
  bool wide_offset = e.local_header_offset == 0xFFFFFFFF;
  ExtraFacts facts = TRY(read_extras(extra, raw_name, e, wide_size, wide_compressed, wide_offset));
  if (e.method == static_cast<std::uint16_t>(Method::Aes)) {
    if (!facts.aes) return fail(invalid("AES encryption without AES extra data field"));
    e.method = facts.aes_method;
  }
  e.aes = facts.aes;
  // A Unicode extra field outranks the plain name. Next comes flag bit 11, which promises UTF-8
  // and is held to it, and last code page 437, which accepts any bytes.
  if (facts.unicode_name) {
    e.name = std::move(*facts.unicode_name);
  } else if ((e.flags & (1u << 11)) != 0) {
    if (!is_valid_utf8(raw_name)) return fail(invalid("Invalid UTF-8"));
    e.name = std::string(raw_name);
  } else {
    e.name = decode_cp437(raw_name);
  }
  // Compared after the extras are read, so that a 64-bit offset from a ZIP64 field is judged and
  // not its 32-bit placeholder.
  if (e.local_header_offset >= place.offset)
    return fail(invalid("A local file entry can't start after the central directory"));
  in.skip(total);
  return e;
}

// Compressed bytes of a member, pulled in pieces from its source.
class MemberInput final : public InflateInput {
 public:
  MemberInput(const ZipSource& source, std::uint64_t pos, std::uint64_t end)
      : source_(&source), pos_(pos), end_(end) {}

  Result<std::span<const std::uint8_t>, std::string> next() override {
    if (pos_ >= end_) return std::span<const std::uint8_t>{};
    // Allocated on the first call, so stored members, which go through read_into, never pay for
    // it. The span returned points into this buffer and is overwritten by the next call.
    if (buffer_.empty()) buffer_.resize(kInputChunk);
    std::size_t want = std::min<std::uint64_t>(buffer_.size(), end_ - pos_);
    auto n = source_->read_at(pos_, std::span(buffer_.data(), want));
    if (!n.ok()) return fail(n.error().text());
    // A file shorter than the member promises ends the data where the file ends.
    if (*n == 0) {
      end_ = pos_;
      return std::span<const std::uint8_t>{};
    }
    pos_ += *n;
    return std::span<const std::uint8_t>(buffer_.data(), *n);
  }

  // Straight into the caller's buffer, for stored members.
  Result<std::size_t, std::string> read_into(std::span<std::uint8_t> out) {
    if (pos_ >= end_) return std::size_t{0};
    std::size_t want = std::min<std::uint64_t>(out.size(), end_ - pos_);
    auto n = source_->read_at(pos_, out.first(want));
    if (!n.ok()) return fail(n.error().text());
    // Moving the end here makes later calls report the end without another read. Stored data cut
    // short this way is not an error yet; the checksum at the end of reading has to catch it.
    if (*n == 0) end_ = pos_;
    pos_ += *n;
    return *n;
  }

 private:
  const ZipSource* source_;
  std::uint64_t pos_;
  std::uint64_t end_;
  std::vector<std::uint8_t> buffer_;
};

const std::string kCorrupt = "corrupt deflate stream";
const std::string kIncomplete = "incomplete deflate stream";

}  // namespace

std::unique_ptr<ZipSource> memory_zip_source(std::span<const std::uint8_t> bytes) {
  return std::make_unique<MemorySource>(bytes);
}

// Lives on the heap behind the reader, so moving a reader leaves `input`, which the inflaters are
// given, at the same address.
struct ZipMemberReader::Impl {
  Impl(const ZipSource& source, std::uint64_t pos, std::uint64_t end, std::uint16_t method,
       std::uint32_t crc)
      : input(source, pos, end), method(method), expected_crc(crc) {}

  MemberInput input;
  std::uint16_t method;
  std::uint32_t expected_crc;
  std::uint32_t crc = 0;
  bool ended = false;
  std::string error;

  std::optional<Inflater> deflated;
  std::optional<Deflate64Inflater> deflate64;

  Result<std::size_t, std::string> inflate_into(std::span<std::uint8_t> out) {
    // Made on the first read, so opening a member decompresses nothing. Raw, because a zip
    // member's deflate data has no zlib or gzip wrapper.
    if (!deflated) deflated.emplace(input, InflateFormat::Raw);
    auto n = deflated->read(out);
    if (n.ok()) return *n;
    switch (n.error().fault) {
      case InflateFault::Incomplete:
        return fail(kIncomplete);
      // The fault lies in fetching the bytes, not in the data, so the message from MemberInput is
      // passed on in place of a claim that the stream is corrupt.
      case InflateFault::Input:
        return fail(std::move(n).error().detail);
      default:
        return fail(kCorrupt);
    }
  }

  Result<std::size_t, std::string> next(std::span<std::uint8_t> out) {
    switch (static_cast<Method>(method)) {
      case Method::Stored:
        return input.read_into(out);
      case Method::Deflated:
        return inflate_into(out);
      // Only Deflate64 gets here, since open_member refuses every method but the three.
      default:
        if (!deflate64) deflate64.emplace(input);
        return deflate64->read(out);
    }
  }

  // Bytes are handed out before the checksum is known, so a caller may rely on them only after a
  // call with a non-empty buffer has returned zero. An error sticks: later calls repeat it and
  // never touch the stream again.
  Result<std::size_t, std::string> read(std::span<std::uint8_t> out) {
    if (!error.empty()) return fail(error);
    // An empty buffer returns zero without setting `ended`; otherwise a zero-length request would
    // be taken for the end and compare an unfinished checksum.
    if (ended || out.empty()) return std::size_t{0};
    auto n = next(out);
    if (!n.ok()) {
      error = n.error();
      return fail(error);
    }
    if (*n > 0) {
      crc = crc32_of(out.first(*n), crc);
      return *n;
    }
    ended = true;
    if (crc != expected_crc) {
      error = "Invalid checksum";
      return fail(error);
    }
    return std::size_t{0};
  }
};

ZipMemberReader::ZipMemberReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZipMemberReader::ZipMemberReader(ZipMemberReader&&) noexcept = default;
ZipMemberReader& ZipMemberReader::operator=(ZipMemberReader&&) noexcept = default;
ZipMemberReader::~ZipMemberReader() = default;

Result<std::size_t, std::string> ZipMemberReader::read(std::span<std::uint8_t> out) {
  return impl_->read(out);
}

// Takes over the source and reads every header, even those beyond `keep`, so damage late in the
// directory still fails the open. `keep` limits only how many entries are stored and can be found.
Result<ZipArchive, std::string> ZipArchive::open(std::unique_ptr<ZipSource> source,
                                                 std::size_t keep) {
  DirectoryPlace place = TRY(find_directory(*source));
  // These checks are ordered so that no subtraction wraps: the offset is known to lie at or before
  // `end` before the space between them is measured.
  if (place.offset > place.end) return fail(invalid("Invalid CDFH offset in EOCD"));
  if (place.size > place.end - place.offset)
    return fail(invalid("Invalid central directory size or offset"));
  // A header takes at least 46 bytes, so a directory of 460 bytes can hold at most 10 entries. A
  // larger count is refused before it can size the reservation or drive the loop.
  if (place.entries > place.size / kCentralHeaderSize)
    return fail(unsupported("Oversized central directory"));

  ZipArchive archive;
  archive.directory_offset_ = place.offset;
  // Bounded by the directory's bytes, which lie inside the file.
  archive.entries_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(place.entries, keep)));
  DirectoryReader in(*source, place.offset, place.offset + place.size);
  for (std::uint64_t i = 0; i < place.entries; ++i) {
    ZipEntry entry = TRY(read_central_header(in, i, place));
    if (archive.entries_.size() < keep) archive.entries_.push_back(std::move(entry));
  }
  archive.by_name_.reserve(archive.entries_.size());
  for (std::size_t i = 0; i < archive.entries_.size(); ++i) {
    const std::string& name = archive.entries_[i].name;
    // try_emplace leaves an existing key alone, so among entries with the same name the first in
    // the directory is the one found.
    archive.by_name_.try_emplace(name, i);
    if (name.find('\\') == std::string::npos) continue;
    std::string slashed = name;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    // Only names with a backslash get a second form, so for most archives this map stays empty and
    // find can stop after its first lookup.
    archive.by_slashed_name_.try_emplace(std::move(slashed), i);
  }
  // mark_overlaps reads local headers through `source_`, so the source has to be in place first.
  archive.source_ = std::move(source);
  archive.mark_overlaps();
  return archive;
}

// Walks the entries in directory order and marks each whose bytes run into those of an entry kept
// before it. Two directory entries that point at the same local header count too, so the same
// compressed bytes can't be unpacked under several names.
void ZipArchive::mark_overlaps() {
  overlaps_.assign(entries_.size(), false);
  const std::uint64_t size = source_->size();
  // The spans [local header, end of data) of the entries kept so far, by where they begin;
  // they never overlap one another.
  std::map<std::uint64_t, std::uint64_t> taken;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const ZipEntry& e = entries_[i];
    std::array<std::uint8_t, kLocalHeaderSize> h;
    // An entry without a local header is refused on its own when opened.
    if (!read_exact(*source_, e.local_header_offset, h).ok() ||
        load_u32_le(h.data()) != kLocalHeaderSignature)
      continue;
    const std::uint64_t begin = e.local_header_offset;
    // The name and extra lengths come from the local header, as in open_member, since they may
    // differ from the directory's copy. Both ends are cut to the file's size, which keeps huge
    // declared sizes from wrapping.
    const std::uint64_t data_at =
        std::min(size, begin + kLocalHeaderSize + load_u16_le(&h[26]) + load_u16_le(&h[28]));
    const std::uint64_t end = data_at + std::min(e.compressed_size, size - data_at);
    // As the kept spans are disjoint, only two neighbours can touch the new one: the first that
    // begins at or after it, and the one before that. With [0,100) kept, an entry at 50 is caught
    // by the second test and one at 100 passes.
    auto next = taken.lower_bound(begin);
    const bool into_next = next != taken.end() && next->first < end;
    const bool from_previous = next != taken.begin() && std::prev(next)->second > begin;
    if (into_next || from_previous)
      overlaps_[i] = true;
    else
      taken.emplace(begin, end);
  }
}

// An exact match comes first, so a member really named with slashes wins over one whose
// backslashes were turned into them.
std::optional<std::size_t> ZipArchive::find(std::string_view name) const {
  if (auto exact = by_name_.find(name); exact != by_name_.end()) return exact->second;
  if (by_slashed_name_.empty()) return std::nullopt;
  if (auto slashed = by_slashed_name_.find(std::string(name)); slashed != by_slashed_name_.end())
    return slashed->second;
  return std::nullopt;
}

bool ZipArchive::has_local_header(std::size_t index) const {
  std::array<std::uint8_t, 4> sig;
  return index < entries_.size() &&
         read_exact(*source_, entries_[index].local_header_offset, sig).ok() &&
         load_u32_le(sig.data()) == kLocalHeaderSignature;
}

// Refuses what can't be read before any data is touched; a member with several problems reports
// the first in this order. The reader keeps a pointer to the archive's source, so it must not be
// used after the archive is gone.
Result<ZipMemberReader, std::string> ZipArchive::open_member(std::size_t index) const {
  if (index >= entries_.size()) return fail(std::string("specified file not found in archive"));
  const ZipEntry& e = entries_[index];
  std::array<std::uint8_t, kLocalHeaderSize> h;
  TRY(read_exact(*source_, e.local_header_offset, h));
  if (load_u32_le(h.data()) != kLocalHeaderSignature)
    return fail(invalid("Invalid local file header"));
  if (overlaps_[index]) return fail(invalid("Member overlaps an earlier member"));
  if (e.encrypted()) return fail(unsupported("Password required to decrypt file"));
  if (e.aes) return fail(std::string("provided password is incorrect"));
  auto method = static_cast<Method>(e.method);
  if (method != Method::Stored && method != Method::Deflated && method != Method::Deflate64)
    return fail(unsupported("Compression method not supported"));
  std::uint64_t data_at =
      e.local_header_offset + kLocalHeaderSize + load_u16_le(&h[26]) + load_u16_le(&h[28]);
  std::uint64_t size = source_->size();
  // Cut to the file's size first, so the subtraction on the next line can't wrap. A member that
  // claims more than the file holds is opened all the same and fails while being read.
  std::uint64_t start = std::min(data_at, size);
  std::uint64_t end = start + std::min(e.compressed_size, size - start);
  return ZipMemberReader(
      std::make_unique<ZipMemberReader::Impl>(*source_, start, end, e.method, e.crc32));
}

Result<OpenZip, ReadError> open_zip(const std::filesystem::path& zip_path, std::size_t keep) {
  // Measured once opened, so the size checked is the size of the file read.
  auto file = RandomAccessFile::open(zip_path);
  // Something that isn't a regular file is reported the same way as a file of zero bytes.
  if (!file.ok() && file.error().code == kNotARegularFile)
    return fail(ReadError::of(ErrorKind::Empty));
  if (!file.ok()) return fail(ReadError::unreadable(file.error().text()));
  std::uint64_t size = file->size();
  if (size == 0) return fail(ReadError::of(ErrorKind::Empty));
  if (size > kLargestZip) return fail(ReadError::too_large(size));
  auto archive = ZipArchive::open(std::make_unique<FileSource>(std::move(*file), size), keep);
  if (!archive.ok()) return fail(ReadError::damaged("zip: " + archive.error()));
  return std::move(*archive);
}

Result<std::vector<std::uint8_t>, ReadError> read_zip_entry(const std::filesystem::path& zip_path,
                                                            std::string_view member_name) {
  OpenZip zip = TRY(open_zip(zip_path));
  return read_zip_member(zip, member_name);
}

Result<std::vector<std::uint8_t>, ReadError> read_zip_member(const ZipArchive& zip,
                                                             std::string_view member_name) {
  ZipReadBudget unlimited{std::numeric_limits<std::uint64_t>::max()};
  return read_zip_member(zip, member_name, unlimited);
}

// Reads a member whole, within its own cap and what is left of the budget. The declared size is
// checked first, to refuse early without reading, but it is only a claim, so the bytes that really
// arrive are counted as well.
Result<std::vector<std::uint8_t>, ReadError> read_zip_member(const ZipArchive& zip,
                                                             std::string_view member_name,
                                                             ZipReadBudget& budget) {
  auto index = zip.find(member_name);
  if (!index) return fail(ReadError::damaged("zip: specified file not found in archive"));
  auto reader = zip.open_member(*index);
  if (!reader.ok()) return fail(ReadError::damaged("zip: " + reader.error()));
  std::uint64_t cap = member_cap(member_name);
  std::uint64_t declared = zip.entries()[*index].size;
  if (declared > cap) return fail(ReadError::too_large(declared));
  const std::uint64_t allowance = budget.limit - budget.used;
  auto spent = [&budget] {
    return ReadError::damaged(fmt::format("zip: the members read unpack to more than {}: stopped",
                                          mib_text(budget.limit)));
  };
  if (declared > allowance) return fail(spent());

  // Room for one byte past the declared size, so that a member true to its size ends without a
  // second allocation.
  std::vector<std::uint8_t> data(static_cast<std::size_t>(declared + 1));
  std::size_t filled = 0;
  // Whatever the member yields counts, a member that then fails included.
  struct Count {
    ZipReadBudget& budget;
    const std::size_t& filled;
    ~Count() { budget.used += filled; }
  } count{budget, filled};
  // One byte more than allowed, so that going over can be told from ending exactly at the bound:
  // with a cap of 100, reading may reach 101 and then fails. Success therefore means the reader
  // came to its end and the checksum was compared.
  const std::size_t limit = static_cast<std::size_t>(std::min(cap, allowance) + 1);
  while (filled < limit) {
    // Reached only when the member yields more than it declared. Doubling keeps the copying low,
    // and the chunk size as a minimum gets a member declared as empty off its single byte.
    if (filled == data.size())
      data.resize(std::min(limit, std::max<std::size_t>(filled * 2, kInputChunk)));
    auto n = reader->read(std::span(data).subspan(filled));
    if (!n.ok()) return fail(ReadError::damaged("zip: " + n.error()));
    if (*n == 0) break;
    filled += *n;
  }
  if (filled > cap) return fail(ReadError::too_large(filled));
  if (filled > allowance) return fail(spent());
  data.resize(filled);
  return data;
}

// Splits at either kind of slash, since members may be named with both. A name that ends in a
// separator, as folders do, gives an empty result.
std::string_view member_file_name(std::string_view name) {
  std::size_t sep = name.find_last_of("/\\");
  return sep == std::string_view::npos ? name : name.substr(sep + 1);
}

std::string lower_extension(std::string_view name) {
  // The last component that is neither empty nor ".".
  std::string_view last;
  std::size_t end = name.size();
  // Walks back over trailing separators and "." parts, so "a/rose.dst/./" still settles on
  // "rose.dst". A name made only of such parts leaves `last` empty and has no extension.
  while (end > 0) {
    std::size_t sep = name.find_last_of("/\\", end - 1);
    std::size_t begin = sep == std::string_view::npos ? 0 : sep + 1;
    std::string_view part = name.substr(begin, end - begin);
    if (!part.empty() && part != ".") {
      last = part;
      break;
    }
    if (sep == std::string_view::npos) break;
    end = sep;
  }
  // A drive alone, as in "C:", names no file.
  if (last.data() == name.data() && last.size() == 2 && last[1] == ':' &&
      ((last[0] >= 'A' && last[0] <= 'Z') || (last[0] >= 'a' && last[0] <= 'z')))
    return {};
  // The extension itself follows the rule of every file name.
  auto ext = last.empty() ? std::nullopt : file_extension(last);
  return ext ? ascii_lowered(*ext) : std::string();
}

bool is_document_extension(std::string_view lowered) {
  for (std::string_view doc : {"pdf", "txt", "rtf", "doc", "docx", "md"})
    if (lowered == doc) return true;
  return false;
}

// The cap follows from the name alone, before a byte is read, and a name with an unknown extension
// or none gets the design cap.
std::uint64_t member_cap(std::string_view name) {
  std::string ext = lower_extension(name);
  if (ext == "svg") return kArtworkCap;
  if (is_document_extension(ext)) return kDocumentMemberCap;
  return kDesignCap;
}

// Passes a relative name back unchanged and refuses one that holds a NUL, starts at a root or a
// drive, or climbs above its starting folder. "C:x" is refused as well, since a drive letter
// counts even with no slash after it.
std::optional<std::string> safe_name(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return std::nullopt;
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return std::nullopt;
  // Counts how deep the path stands after each piece. "a/../b" goes 1, 0, 1 and passes;
  // "a/../../b" meets its second ".." at depth 0 and is refused. `climbs` stays set, so going back
  // down later doesn't make up for it.
  int depth = 0;
  bool climbs = false;
  for_each_member_piece(name, [&](std::string_view piece) {
    if (piece != "..")
      ++depth;
    else if (depth-- == 0)
      climbs = true;
  });
  if (climbs) return std::nullopt;
  return std::string(name);
}

}  // namespace skein
