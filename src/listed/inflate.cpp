/*
 * Unpacks deflate data held in memory into a vector that grows as output arrives. A small owner
 * object pairs zlib's setup with its teardown, so each return path, and a failed allocation,
 * releases the zlib state. The loop keeps its own input and output positions and points zlib at
 * both buffers again on each pass. Empty input, or a limit of 0, gives an empty vector rather than
 * none.
 */
#include "src/listed/inflate.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>

namespace skein {
namespace {

// Deflate can't expand more than about 1032 to 1, so the first buffer is sized from the input,
// never from a size the file claims; it grows as output arrives.
constexpr std::size_t kMaxDeflateRatio = 1032;
constexpr std::size_t kFirstBufferMax = std::size_t{4} << 20;

class Inflater {
 public:
  explicit Inflater(DeflateWrapper wrapper) {
    // Negative window bits tell zlib to expect bare deflate blocks with no header or checksum.
    ok_ = inflateInit2(&stream_, wrapper == DeflateWrapper::Raw ? -MAX_WBITS : MAX_WBITS) == Z_OK;
  }
  ~Inflater() {
    if (ok_) inflateEnd(&stream_);
  }
  // A copy would call inflateEnd twice on the same zlib state.
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  bool ok() const { return ok_; }
  z_stream& stream() { return stream_; }

 private:
  // Zeroed before the constructor body runs, because inflateInit2 reads the allocator fields and
  // takes null as zlib's own allocator.
  z_stream stream_{};
  bool ok_ = false;
};

}  // namespace

std::optional<std::vector<std::uint8_t>> inflate_limited(std::span<const std::uint8_t> input,
                                                         std::size_t limit,
                                                         DeflateWrapper wrapper) {
  try {
    Inflater inflater(wrapper);
    if (!inflater.ok()) return std::nullopt;
    z_stream& zs = inflater.stream();

    std::vector<std::uint8_t> out;
    // Dividing in the test keeps the multiplication from overflowing. An input of 10,000 bytes
    // starts with 40,000 bytes of output, one of 100 bytes with 4,096.
    std::size_t guess = input.size() > kFirstBufferMax / 4 ? kFirstBufferMax : input.size() * 4;
    out.resize(std::min({limit, std::max<std::size_t>(guess, 4096), kFirstBufferMax}));
    std::size_t produced = 0;
    std::size_t consumed = 0;
    const std::size_t most_possible =
        input.size() > limit / kMaxDeflateRatio ? limit : input.size() * kMaxDeflateRatio + 64;
    constexpr std::size_t kStep = std::numeric_limits<uInt>::max();

    while (produced < limit) {
      if (produced == out.size())
        out.resize(std::min({limit, most_possible, std::max(out.size() * 2, out.size() + 1)}));
      if (produced == out.size()) break;
      // Set on each pass, since a resize may have moved the output buffer.
      zs.next_in = const_cast<Bytef*>(input.data() + consumed);
      zs.avail_in = static_cast<uInt>(std::min(input.size() - consumed, kStep));
      zs.next_out = out.data() + produced;
      zs.avail_out = static_cast<uInt>(std::min(out.size() - produced, kStep));
      const uInt in_before = zs.avail_in;
      const uInt out_before = zs.avail_out;
      int rc = inflate(&zs, Z_NO_FLUSH);
      consumed += in_before - zs.avail_in;
      produced += out_before - zs.avail_out;
      if (rc == Z_STREAM_END) break;
      if (rc == Z_BUF_ERROR) {
        // No progress possible: the input ran out before the stream's end.
        if (zs.avail_in == 0 && consumed == input.size()) break;
        if (zs.avail_out != 0) return std::nullopt;
        continue;
      }
      if (rc != Z_OK) return std::nullopt;
      // A full output buffer could mean zlib still holds output, so only spare room proves that
      // nothing is left to drain.
      if (consumed == input.size() && zs.avail_out != 0) break;  // input ran out mid-stream
    }
    out.resize(produced);
    out.shrink_to_fit();
    return out;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace skein
