#include "codec/inflate.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>
#include <optional>
#include <utility>

#include "common/owned.h"

namespace skein {

namespace {

// Deflate can't expand more than about 1032 to 1, so the buffer never grows past what the input
// could give; the first one is sized from the input and grows as output arrives.
constexpr std::size_t kMaxDeflateRatio = 1032;
constexpr std::size_t kFirstBufferMax = 4 * kMiB;
constexpr std::size_t kFirstBufferMin = 4 * kKiB;

// A following gzip member that fails within this many bytes fails on the magic number: the
// bytes after the last member begin none.
constexpr uLong kGzipMagicSize = 2;

int window_bits(InflateFormat format) {
  switch (format) {
    case InflateFormat::Raw:
      return -MAX_WBITS;
    case InflateFormat::Zlib:
      return MAX_WBITS;
    case InflateFormat::GzipMembers:
      return 16 + MAX_WBITS;
  }
  return -MAX_WBITS;
}

}  // namespace

Result<std::span<const std::uint8_t>, std::string> BytesInput::next() {
  return std::exchange(bytes_, std::span<const std::uint8_t>{});
}

struct Inflater::State {
  State(InflateInput& in, InflateFormat f) : input(&in), format(f) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  InflateInput* input;
  InflateFormat format;
  z_stream zs{};
  // Set once zlib has taken `zs` up.
  Owned<z_stream, inflateEnd> begun;
  bool ended = false;
  bool following_member = false;
  std::optional<InflateError> failure;
  std::span<const std::uint8_t> rest;  // of the current piece, past what zlib holds

  Result<std::size_t, InflateError> stop(InflateError error) {
    failure = InflateError{error.fault, error.detail, 0};  // later calls write nothing
    return fail(std::move(error));
  }

  // False once the input has no more.
  Result<bool, InflateError> feed() {
    if (rest.empty()) {
      auto piece = input->next();
      if (!piece.ok()) return fail(InflateError{InflateFault::Input, std::move(piece).error()});
      rest = *piece;
      if (rest.empty()) return false;
    }
    const std::size_t n = std::min(rest.size(), kZlibStep);
    zs.next_in = const_cast<Bytef*>(rest.data());
    zs.avail_in = static_cast<uInt>(n);
    rest = rest.subspan(n);
    return true;
  }

  Result<std::size_t, InflateError> read(std::span<std::uint8_t> out) {
    if (failure) return fail(*failure);
    if (ended || out.empty()) return std::size_t{0};
    if (!begun) {
      if (inflateInit2(&zs, window_bits(format)) != Z_OK) return stop({InflateFault::Corrupt, {}});
      begun.reset(&zs);
    }
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(std::min(out.size(), kZlibStep));
    const uInt room = zs.avail_out;
    // zlib is asked before more input is pulled: it may hold output, or the codes for it, from
    // input it has already taken in.
    for (;;) {
      const int rc = ::inflate(&zs, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        if (format != InflateFormat::GzipMembers) {
          ended = true;
          break;
        }
        if (inflateReset(&zs) != Z_OK) return stop({InflateFault::Corrupt, {}});
        following_member = true;
      } else if (rc == Z_DATA_ERROR && following_member && zs.total_in <= kGzipMagicSize) {
        ended = true;
        break;
      } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
        // zlib reads on past a full buffer to the next code, so a fault can follow the output.
        return stop({InflateFault::Corrupt, {}, room - zs.avail_out});
      }
      if (zs.avail_out != room) break;
      if (zs.avail_in != 0) continue;
      auto more = feed();
      if (!more.ok()) return stop(std::move(more).error());
      if (!*more) {
        // Fewer bytes than a magic number after a member begin no other member.
        if (following_member && zs.total_in < kGzipMagicSize) {
          ended = true;
          break;
        }
        return stop({InflateFault::Incomplete, {}});
      }
    }
    return static_cast<std::size_t>(room - zs.avail_out);
  }
};

Inflater::Inflater(InflateInput& input, InflateFormat format)
    : state_(std::make_unique<State>(input, format)) {}
Inflater::Inflater(Inflater&&) noexcept = default;
Inflater& Inflater::operator=(Inflater&&) noexcept = default;
Inflater::~Inflater() = default;

Result<std::size_t, InflateError> Inflater::read(std::span<std::uint8_t> out) {
  return state_->read(out);
}

template <class Bytes>
Result<Bytes, InflateFault> inflate_bounded(std::span<const std::uint8_t> input, std::size_t limit,
                                            InflateOptions options) {
  try {
    BytesInput whole(input);
    Inflater inflater(whole, options.format);
    // Under Fail, one byte of room past the limit is enough to see the output pass it.
    const std::size_t bound =
        options.at_limit == AtLimit::Cut || limit == std::numeric_limits<std::size_t>::max()
            ? limit
            : limit + 1;
    const std::size_t most_possible =
        input.size() > bound / kMaxDeflateRatio ? bound : input.size() * kMaxDeflateRatio + 64;
    const std::size_t guess = std::min(input.size(), kFirstBufferMax / 4) * 4;

    Bytes out;
    out.resize(std::min({bound, most_possible, std::max(guess, kFirstBufferMin)}));
    std::size_t produced = 0;
    while (produced < bound) {
      if (produced == out.size()) {
        std::size_t grown = std::max(out.size() * 2, out.size() + 1);
        if (most_possible > out.size()) grown = std::min(grown, most_possible);
        out.resize(std::min(bound, grown));
      }
      auto room = std::span(reinterpret_cast<std::uint8_t*>(out.data()), out.size());
      auto n = inflater.read(room.subspan(produced));
      if (!n.ok()) {
        // The output passed the limit before the stream broke.
        if (options.at_limit == AtLimit::Fail && produced + n.error().written > limit)
          return fail(InflateFault::OverLimit);
        const InflateFault fault = n.error().fault;
        if (fault == InflateFault::Incomplete && options.short_input == ShortInput::Keep) break;
        return fail(fault);
      }
      if (*n == 0) break;
      produced += *n;
    }
    if (produced > limit) return fail(InflateFault::OverLimit);
    out.resize(produced);
    out.shrink_to_fit();
    return out;
  } catch (const std::bad_alloc&) {
    return fail(InflateFault::NoMemory);
  }
}

template Result<std::vector<std::uint8_t>, InflateFault> inflate_bounded(
    std::span<const std::uint8_t>, std::size_t, InflateOptions);
template Result<std::string, InflateFault> inflate_bounded(std::span<const std::uint8_t>,
                                                           std::size_t, InflateOptions);

}  // namespace skein
