/*
 * Writes ZIP archives from a list of members, letting a test override checksums, sizes and
 * payloads so that they disagree with the data. zip_file first writes the local headers with their
 * data, then the central directory, then the end records. A Written entry per member carries what
 * the first pass settled into the second, so both headers agree. The remaining functions prepare
 * members and the extra fields to attach to them.
 */
#include "kit/zip.h"

#include <zlib.h>

#include <stdexcept>

#include "kit/bytes.h"

namespace skein::test {

namespace {

// Put in a 32-bit field, this sends the reader to the ZIP64 value.
constexpr std::uint32_t kSaturated32 = 0xFFFFFFFF;

// Points into the caller's member list, so it mustn't outlive that. The checksum and size are the
// declared ones, which may differ from the data's.
struct Written {
  const ZipMember* member;
  std::vector<std::uint8_t> payload;
  std::uint32_t crc;
  std::uint64_t size;
  std::uint64_t offset;
};

// The offset must be set before this is called, as it is written along with both sizes.
std::vector<std::uint8_t> zip64_extra(const Written& w) {
  ByteBuilder b;
  b.u64le(w.size).u64le(w.payload.size()).u64le(w.offset);
  return extra_field(0x0001, b.data());
}

// The run of fields that local and central headers share, from the version needed to the extra
// length. The caller writes the signature first.
void header_fields(ByteBuilder& b, const Written& w, std::span<const std::uint8_t> extra) {
  const ZipMember& m = *w.member;
  b.u16le(m.zip64 ? 45 : 20).u16le(m.flags).u16le(m.method);
  // A DOS date is (year - 1980) << 9 | month << 5 | day, so 1 << 5 | 1 = 0x21.
  b.u16le(0).u16le(0x21);  // 00:00, 1980-01-01
  b.u32le(w.crc);
  b.u32le(m.zip64 ? kSaturated32 : static_cast<std::uint32_t>(w.payload.size()));
  b.u32le(m.zip64 ? kSaturated32 : static_cast<std::uint32_t>(w.size));
  b.u16le(static_cast<std::uint16_t>(m.name.size()))
      .u16le(static_cast<std::uint16_t>(extra.size()));
}

}  // namespace

std::vector<std::uint8_t> zip_file(const std::vector<ZipMember>& members, const ZipLayout& layout) {
  ByteBuilder out;
  // Offsets count from the start of the output, so a prefix is included in them.
  out.bytes(layout.prefix);
  std::vector<Written> written;
  for (const ZipMember& m : members) {
    if (m.same_data_as) {
      // The index must name an earlier member: at() throws for this one or a later one. No local
      // header or data is written; the copy keeps the earlier offset, so two directory entries
      // share one set of bytes, while name, flags and extras come from the new member.
      Written w = written.at(*m.same_data_as);
      w.member = &m;
      written.push_back(std::move(w));
      continue;
    }
    Written w{&m, {}, 0, 0, 0};
    // A ready-made payload wins over the method and goes in untouched. Without one, method 8
    // deflates the data and every other method stores it unchanged, whatever the header then
    // claims.
    if (m.compressed)
      w.payload = *m.compressed;
    else if (m.method == 8)
      w.payload = deflate_raw(m.data);
    else
      w.payload = m.data;
    // The checksum covers the uncompressed data, even when the payload was supplied separately.
    w.crc = m.crc.value_or(crc32_of(m.data));
    w.size = m.declared_size.value_or(m.data.size());
    // Taken before the signature is written, so it points at the local header itself.
    w.offset = out.size();
    std::vector<std::uint8_t> extra = m.extra;
    if (m.zip64) {
      auto z = zip64_extra(w);
      extra.insert(extra.begin(), z.begin(), z.end());
    }
    out.u32le(0x04034b50);
    header_fields(out, w, extra);
    out.text(m.name).bytes(extra).bytes(w.payload);
    written.push_back(std::move(w));
  }
  std::uint64_t directory_at = out.size();
  for (const Written& w : written) {
    const ZipMember& m = *w.member;
    // Starts again from the member's own extras, since the local pass worked on a copy.
    std::vector<std::uint8_t> extra = m.extra;
    if (m.zip64) {
      auto z = zip64_extra(w);
      extra.insert(extra.begin(), z.begin(), z.end());
    }
    out.u32le(0x02014b50).u16le(m.zip64 ? 45 : 20);
    header_fields(out, w, extra);
    out.u16le(0).u16le(0).u16le(0).u32le(0);  // comment, disk, attributes
    out.u32le(m.zip64 ? kSaturated32 : static_cast<std::uint32_t>(w.offset));
    out.text(m.name).bytes(extra);
  }
  // Measured before any end record is added, as those don't belong to the directory.
  std::uint64_t directory_size = out.size() - directory_at;
  if (layout.zip64_end) {
    std::uint64_t end64_at = out.size();
    // 44 counts the record's bytes after its size field: 2 + 2 + 4 + 4 + 4 * 8. The locator that
    // follows gives the record's offset and a disk total of 1.
    out.u32le(0x06064b50).u64le(44).u16le(45).u16le(45).u32le(0).u32le(0);
    out.u64le(members.size()).u64le(members.size()).u64le(directory_size).u64le(directory_at);
    out.u32le(0x07064b50).u32le(0).u64le(end64_at).u32le(1);
  }
  out.u32le(0x06054b50).u16le(0).u16le(0);
  if (layout.zip64_end) {
    // Saturated counts, size and offset leave the ZIP64 record as the only source of the real
    // values.
    out.u16le(0xFFFF).u16le(0xFFFF).u32le(kSaturated32).u32le(kSaturated32);
  } else {
    out.u16le(static_cast<std::uint16_t>(members.size()))
        .u16le(static_cast<std::uint16_t>(members.size()));
    out.u32le(static_cast<std::uint32_t>(directory_size))
        .u32le(static_cast<std::uint32_t>(directory_at));
  }
  out.u16le(static_cast<std::uint16_t>(layout.comment.size())).text(layout.comment);
  return out.take();
}

ZipMember stored_member(std::string name, std::span<const std::uint8_t> data) {
  ZipMember m;
  m.name = std::move(name);
  m.data.assign(data.begin(), data.end());
  return m;
}

ZipMember stored_member(std::string name, std::string_view text) {
  return stored_member(std::move(name), bytes_of(text));
}

ZipMember deflated_member(std::string name, std::span<const std::uint8_t> data) {
  ZipMember m = stored_member(std::move(name), data);
  // Only marks the method; the compression happens in zip_file.
  m.method = 8;
  return m;
}

// ZIP tells folders by a trailing slash, which the caller has to include in the name.
ZipMember folder_member(std::string name) {
  return stored_member(std::move(name), std::span<const std::uint8_t>{});
}

std::vector<std::uint8_t> extra_field(std::uint16_t id, std::span<const std::uint8_t> data) {
  ByteBuilder b;
  b.u16le(id).u16le(static_cast<std::uint16_t>(data.size())).bytes(data);
  return b.take();
}

std::vector<std::uint8_t> unicode_path_extra(std::string_view stored_name,
                                             std::string_view utf8_name,
                                             std::optional<std::uint32_t> crc) {
  ByteBuilder b;
  // The checksum ties the UTF-8 name to the stored one, and readers ignore the field when it
  // doesn't match. Passing another crc produces that case.
  b.u8(1).u32le(crc.value_or(crc32_of(bytes_of(stored_name)))).text(utf8_name);
  return extra_field(0x7075, b.data());
}

std::vector<std::uint8_t> aes_extra(std::uint16_t version, std::string_view vendor,
                                    std::uint8_t strength, std::uint16_t method) {
  ByteBuilder b;
  b.u16le(version).text(vendor).u8(strength).u16le(method);
  return extra_field(0x9901, b.data());
}

std::vector<std::uint8_t> deflate_raw(std::span<const std::uint8_t> data, int level) {
  z_stream z{};
  // Negative window bits give bare deflate data, as ZIP members need, without the zlib header and
  // checksum.
  if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  std::vector<std::uint8_t> out(deflateBound(&z, data.size()));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
  out.resize(z.total_out);
  return out;
}

std::uint32_t crc32_of(std::span<const std::uint8_t> data) {
  // Empty data gives 0.
  return static_cast<std::uint32_t>(::crc32(0, data.data(), static_cast<uInt>(data.size())));
}

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

}  // namespace skein::test
