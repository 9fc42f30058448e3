// Arbitrary bytes inflated under each set of options. The first byte picks the format and what a
// short input does, the next two the limit. A result never passes its limit, cutting at the limit
// gives what failing past it would have, and the reader fed one byte at a time comes to the same
// end as the whole input.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "codec/inflate.h"

namespace {

using skein::InflateFault;

class BytewiseInput final : public skein::InflateInput {
 public:
  explicit BytewiseInput(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  skein::Result<std::span<const std::uint8_t>, std::string> next() override {
    if (at_ == bytes_.size()) return std::span<const std::uint8_t>{};
    return bytes_.subspan(at_++, 1);
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

// inflate_bounded's rules under AtLimit::Fail, over the reader fed one byte at a time.
skein::Result<std::vector<std::uint8_t>, InflateFault> bytewise(std::span<const std::uint8_t> input,
                                                                std::size_t limit,
                                                                skein::ShortInput short_input,
                                                                skein::InflateFormat format) {
  BytewiseInput pieces(input);
  skein::Inflater inflater(pieces, format);
  std::vector<std::uint8_t> out;
  std::array<std::uint8_t, 1000> buffer;
  while (out.size() <= limit) {
    auto room = std::span(buffer).first(std::min(buffer.size(), limit + 1 - out.size()));
    auto n = inflater.read(room);
    if (!n.ok()) {
      if (out.size() + n.error().written > limit) return skein::fail(InflateFault::OverLimit);
      if (n.error().fault == InflateFault::Incomplete && short_input == skein::ShortInput::Keep)
        break;
      return skein::fail(n.error().fault);
    }
    if (*n == 0) break;
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n));
  }
  if (out.size() > limit) return skein::fail(InflateFault::OverLimit);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const skein::InflateFormat format = data[0] % 3 == 0   ? skein::InflateFormat::Raw
                                      : data[0] % 3 == 1 ? skein::InflateFormat::Zlib
                                                         : skein::InflateFormat::GzipMembers;
  const skein::ShortInput short_input =
      (data[0] & 4) != 0 ? skein::ShortInput::Keep : skein::ShortInput::Fail;
  const std::size_t limit = std::size_t{data[1]} << (data[2] % 16);
  const auto input = std::span(data + 3, size - 3);

  auto failing = skein::inflate_bounded(input, limit, {format, skein::AtLimit::Fail, short_input});
  auto cut = skein::inflate_bounded(input, limit, {format, skein::AtLimit::Cut, short_input});
  if (failing.ok() && failing->size() > limit) __builtin_trap();
  if (cut.ok() && cut->size() > limit) __builtin_trap();
  if (failing.ok() && !(cut.ok() && *cut == *failing)) __builtin_trap();
  if (!failing.ok() && failing.error() == InflateFault::OverLimit &&
      !(cut.ok() && cut->size() == limit))
    __builtin_trap();

  auto pieces = bytewise(input, limit, short_input, format);
  if (pieces.ok() != failing.ok()) __builtin_trap();
  if (failing.ok() ? *pieces != *failing : pieces.error() != failing.error()) __builtin_trap();
  return 0;
}
