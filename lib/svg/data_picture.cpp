#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/sizes.h"
#include "common/text.h"
#include "svg/walker_internal.h"

namespace skein::svg {

namespace {

// A JPEG's size stands in its first frame header, after whatever segments come first; a few
// metadata segments of at most 64 KiB each come before it in working pictures. Past this much
// a picture's size is left unread.
constexpr std::size_t kMaxJpegHeaderBytes = kMiB;

// The bytes of base64 text, decoded only as far as they are asked for. White space is skipped;
// any other character that isn't a digit, or padding, ends the bytes.
class Base64Prefix {
 public:
  explicit Base64Prefix(std::string_view text) : text_(text) {}

  // Whether the first `n` bytes are there, decoding as far as needed.
  bool has(std::size_t n) {
    while (bytes_.size() < n && !ended_)
      decode_group();
    return bytes_.size() >= n;
  }
  std::uint8_t at(std::size_t i) const { return bytes_[i]; }
  std::uint32_t be16(std::size_t i) const { return (std::uint32_t{at(i)} << 8) | at(i + 1); }
  std::uint32_t le16(std::size_t i) const { return at(i) | (std::uint32_t{at(i + 1)} << 8); }
  std::uint32_t le24(std::size_t i) const { return le16(i) | (std::uint32_t{at(i + 2)} << 16); }
  std::uint32_t be32(std::size_t i) const { return (be16(i) << 16) | be16(i + 2); }
  bool text_at(std::size_t i, std::string_view s) {
    if (!has(i + s.size())) return false;
    for (std::size_t k = 0; k < s.size(); ++k)
      if (at(i + k) != static_cast<std::uint8_t>(s[k])) return false;
    return true;
  }

 private:
  static int digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  }
  // Four digits make three bytes; fewer at the end make fewer.
  void decode_group() {
    std::uint32_t n = 0;
    int digits = 0;
    while (digits < 4 && at_ < text_.size()) {
      const char c = text_[at_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
        ++at_;
        continue;
      }
      const int d = digit(c);
      if (d < 0) break;
      n = (n << 6) | static_cast<std::uint32_t>(d);
      ++digits;
      ++at_;
    }
    if (digits < 4) ended_ = true;
    n <<= 6 * (4 - digits);
    for (int k = 0; k < digits - 1; ++k)
      bytes_.push_back(static_cast<std::uint8_t>(n >> (16 - 8 * k)));
  }

  std::string_view text_;
  std::size_t at_ = 0;
  bool ended_ = false;
  std::vector<std::uint8_t> bytes_;
};

std::optional<PictureSize> jpeg_size(Base64Prefix& b) {
  std::size_t at = 2;
  while (at < kMaxJpegHeaderBytes && b.has(at + 2)) {
    if (b.at(at) != 0xFF) return std::nullopt;
    const std::uint8_t marker = b.at(at + 1);
    if (marker == 0xFF) {  // fill before a marker
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no segment follows
      at += 2;
      continue;
    }
    // The image data begins, or the picture ends, before any frame header.
    if (marker == 0xDA || marker == 0xD9) return std::nullopt;
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (!b.has(at + 9)) return std::nullopt;
      return PictureSize{b.be16(at + 7), b.be16(at + 5)};
    }
    if (!b.has(at + 4)) return std::nullopt;
    const std::uint32_t length = b.be16(at + 2);
    if (length < 2) return std::nullopt;
    at += 2 + length;
  }
  return std::nullopt;
}

std::optional<PictureSize> webp_size(Base64Prefix& b) {
  if (!b.has(30)) return std::nullopt;
  if (b.text_at(12, "VP8 ")) {
    if (b.at(23) != 0x9D || b.at(24) != 0x01 || b.at(25) != 0x2A) return std::nullopt;
    return PictureSize{b.le16(26) & 0x3FFF, b.le16(28) & 0x3FFF};
  }
  if (b.text_at(12, "VP8L")) {
    if (b.at(20) != 0x2F) return std::nullopt;
    const std::uint32_t bits = b.le24(21) | (std::uint32_t{b.at(24)} << 24);
    return PictureSize{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
  }
  if (b.text_at(12, "VP8X")) return PictureSize{b.le24(24) + 1, b.le24(27) + 1};
  return std::nullopt;
}

}  // namespace

std::optional<PictureSize> data_picture_size(std::string_view href) {
  href = trim_css(href);
  if (href.size() < 5 || !equals_ascii_ignoring_case(href.substr(0, 5), "data:"))
    return std::nullopt;
  const std::size_t comma = href.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const std::string_view type = href.substr(5, comma - 5);
  constexpr std::string_view kBase64 = ";base64";
  if (type.size() < kBase64.size() ||
      !equals_ascii_ignoring_case(type.substr(type.size() - kBase64.size()), kBase64))
    return std::nullopt;

  Base64Prefix b(href.substr(comma + 1));
  if (b.text_at(0, "\x89PNG\r\n\x1A\n") && b.text_at(12, "IHDR") && b.has(24))
    return PictureSize{b.be32(16), b.be32(20)};
  if ((b.text_at(0, "GIF87a") || b.text_at(0, "GIF89a")) && b.has(10))
    return PictureSize{b.le16(6), b.le16(8)};
  if (b.has(3) && b.at(0) == 0xFF && b.at(1) == 0xD8 && b.at(2) == 0xFF) return jpeg_size(b);
  if (b.text_at(0, "RIFF") && b.text_at(8, "WEBP")) return webp_size(b);
  return std::nullopt;
}

}  // namespace skein::svg
