/*
 * Turns the bytes of an SVG file into text: gzip input is recognised by its two leading bytes and
 * inflated, anything else is copied as it stands. Inflating runs one zlib stream in a loop,
 * feeding input and growing the output until the stream ends, fails or passes the cap, which
 * counts the output of all members together.
 */
#include "src/svg/input.h"

#include <zlib.h>

namespace skein::svg {

namespace {

bool is_gzip(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B;
}

struct Inflater {
  z_stream z{};
  // Set only once inflateInit2 has succeeded, so the destructor frees an initialised stream on
  // every return and leaves any other alone.
  bool open = false;
  ~Inflater() {
    if (open) inflateEnd(&z);
  }
};

Result<std::string> inflate_gzip(std::span<const std::uint8_t> bytes, std::size_t cap) {
  const std::string malformed = "provided data has a malformed GZip content";
  Inflater in;
  if (inflateInit2(&in.z, 16 + MAX_WBITS) != Z_OK) return fail(malformed);
  in.open = true;
  std::string out;
  // Compressed text usually inflates several times over; the cap bounds the guess.
  out.resize(std::min(cap + 1, std::max<std::size_t>(bytes.size() * 4, 4096)));
  std::size_t produced = 0;
  std::size_t consumed = 0;
  for (;;) {
    in.z.next_in = const_cast<Bytef*>(bytes.data() + consumed);
    std::size_t avail_in = std::min<std::size_t>(bytes.size() - consumed, 1u << 30);
    in.z.avail_in = static_cast<uInt>(avail_in);
    // The buffer may reach cap + 1 bytes, so that text of exactly cap bytes still ends normally
    // while one byte more shows as an overrun.
    if (produced == out.size()) {
      if (out.size() > cap) return fail("the SVG unpacks to more than 64 MiB");
      out.resize(std::min(cap + 1, out.size() * 2));
    }
    std::size_t room = std::min<std::size_t>(out.size() - produced, 1u << 30);
    in.z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    in.z.avail_out = static_cast<uInt>(room);
    int rc = inflate(&in.z, Z_NO_FLUSH);
    consumed += avail_in - in.z.avail_in;
    produced += room - in.z.avail_out;
    if (produced > cap) return fail("the SVG unpacks to more than 64 MiB");
    if (rc == Z_STREAM_END) {
      // Concatenated gzip members make one text; anything else after the end is ignored.
      if (is_gzip(bytes.subspan(consumed)) && inflateReset(&in.z) == Z_OK) continue;
      break;
    }
    if (rc == Z_BUF_ERROR && in.z.avail_out != 0) return fail(malformed);  // input ran out
    // Z_BUF_ERROR with the output full only means more room is needed, which the next round makes.
    if (rc != Z_OK && rc != Z_BUF_ERROR) return fail(malformed);
  }
  out.resize(produced);
  return out;
}

}  // namespace

Result<std::string> unpack_svg(std::span<const std::uint8_t> bytes, std::size_t cap) {
  if (is_gzip(bytes)) return inflate_gzip(bytes, cap);
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace skein::svg
