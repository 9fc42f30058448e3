#include "svg/input.h"

#include <new>

#include <fmt/format.h>

#include "codec/inflate.h"

namespace skein::svg {

bool is_gzip(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B;
}

Result<std::string> unpack_svg(std::span<const std::uint8_t> bytes, std::size_t cap) {
  if (!is_gzip(bytes))
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Concatenated gzip members make one text; anything else after the end is ignored.
  auto text = inflate_bounded<std::string>(
      bytes, cap, {InflateFormat::GzipMembers, AtLimit::Fail, ShortInput::Fail});
  if (text.ok()) return std::move(text).value();
  switch (text.error()) {
    case InflateFault::OverLimit:
      // The system's cap, also when a test lowers this one.
      return fail(fmt::format("the SVG unpacks to more than {}", mib_text(kMaxUnpackedBytes)));
    case InflateFault::NoMemory:
      // Not the file's fault: the artwork reader's own catch names it.
      throw std::bad_alloc();
    default:
      return fail("provided data has a malformed GZip content");
  }
}

}  // namespace skein::svg
