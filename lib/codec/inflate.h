#pragma once
// Deflate streams inflated through zlib: a reader that pulls its input in pieces and fills the
// caller's buffer, and on top of it a whole input inflated under an output limit, so that a
// small file can't unpack into all of memory. The readers of SVG, other programs' files and
// zips each name what they do at the limit and when the input runs out.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "common/sizes.h"

namespace skein {

// zlib counts its buffers in 32 bits, so a longer span goes to it in steps of this many bytes.
inline constexpr std::size_t kZlibStep = kGiB;

// Where an inflater pulls its compressed bytes from, one piece at a time.
class InflateInput {
 public:
  virtual ~InflateInput() = default;
  // The next piece of compressed data; an empty piece means there is no more.
  virtual Result<std::span<const std::uint8_t>, std::string> next() = 0;
};

// Bytes in memory, given as one piece.
class BytesInput final : public InflateInput {
 public:
  explicit BytesInput(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  Result<std::span<const std::uint8_t>, std::string> next() override;

 private:
  std::span<const std::uint8_t> bytes_;
};

enum class InflateFormat : std::uint8_t {
  Raw,   // bare deflate blocks
  Zlib,  // a two-byte header and an Adler-32 trailer around them
  // gzip; members that follow one another make one output, and bytes after a member that don't
  // begin another are left alone
  GzipMembers,
};

// What inflate_bounded does once the output would pass its limit.
enum class AtLimit : std::uint8_t {
  Fail,  // output past the limit is an error; exactly the limit is allowed
  Cut,   // the output stops at the limit and the rest of the stream is not read
};

// What inflate_bounded does with input that ends before the stream does.
enum class ShortInput : std::uint8_t {
  Fail,  // an error
  Keep,  // the output so far, as if the stream had ended there
};

struct InflateOptions {
  InflateFormat format = InflateFormat::Raw;
  AtLimit at_limit = AtLimit::Fail;
  ShortInput short_input = ShortInput::Fail;
};

enum class InflateFault : std::uint8_t {
  Corrupt,     // the data breaks the format, or zlib itself failed
  Incomplete,  // the input ended before the stream did
  OverLimit,   // the output passed the limit, under AtLimit::Fail
  NoMemory,    // the output buffer couldn't grow
  Input,       // the input failed to give its next piece
};

struct InflateError {
  InflateFault fault = InflateFault::Corrupt;
  std::string detail;     // the input's own text, for InflateFault::Input
  std::size_t written{};  // bytes the failing call put in the buffer before it met the fault
};

class Inflater {
 public:
  // `input` must outlive the inflater.
  Inflater(InflateInput& input, InflateFormat format);
  Inflater(Inflater&&) noexcept;
  Inflater& operator=(Inflater&&) noexcept;
  ~Inflater();

  // Some output into `out`, as soon as there is any; 0 once the stream has ended. A failure
  // stays: every later call gives it again.
  Result<std::size_t, InflateError> read(std::span<std::uint8_t> out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// All of `input` inflated into at most `limit` bytes; `options` say what happens past the limit
// and when the input ends early. The buffer grows as output arrives, never from a size the file
// claims.
template <class Bytes = std::vector<std::uint8_t>>
Result<Bytes, InflateFault> inflate_bounded(std::span<const std::uint8_t> input, std::size_t limit,
                                            InflateOptions options);

extern template Result<std::vector<std::uint8_t>, InflateFault> inflate_bounded(
    std::span<const std::uint8_t>, std::size_t, InflateOptions);
extern template Result<std::string, InflateFault> inflate_bounded(std::span<const std::uint8_t>,
                                                                  std::size_t, InflateOptions);

}  // namespace skein
