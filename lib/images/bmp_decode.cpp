// BMP pictures, our own decoder: the core, info, v2 to v5 and OS/2 headers, 1, 4, 8, 16, 24 and
// 32 bits per pixel, uncompressed or with bit-field masks. Compressed (RLE) files are refused.
#include <algorithm>
#include <bit>
#include <new>
#include <vector>

#include "common/bytes.h"
#include "images/image.h"

namespace skein {
namespace {

// Turns a BMP held in memory into rows of RGB or RGBA bytes, from the top of the picture down. The
// header is parsed first into one common form, whatever its variant, and that form decides the
// channel masks, the output layout, where the palette lies and how long a stored row is. All
// checks against the file's length come before the sink is started, so the pixel loop itself reads
// without further checks. The whole-picture decoder is the row decoder run into a sink that
// collects the rows.
enum class HeaderSize : std::uint32_t {
  Core = 12,
  Info = 40,
  V2 = 52,
  V3 = 56,
  Os2 = 64,
  V4 = 108,
  V5 = 124,
};

enum class Compression : std::uint32_t {
  Rgb = 0,
  BitFields = 3,
  AlphaBitFields = 6,
};

// The info header and its colour masks are found by counting from here: the header's own size
// field is at byte 14 and its width at byte 18.
constexpr std::size_t kFileHeader = 14;

// Neither reader checks bounds, so callers must have compared the length with the furthest byte
// they read.
std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
  return load_u16_le(&b[at]);
}
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
  return load_u32_le(&b[at]);
}

// One colour channel of a 16- or 32-bit pixel. A mask of 0 leaves max at 0, which marks the
// channel as absent.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t max = 0;

  static Channel from(std::uint32_t mask) {
    Channel c;
    c.mask = mask;
    if (mask == 0) return c;
    c.shift = std::countr_zero(mask);
    c.max = mask >> c.shift;
    return c;
  }
  // Scales the channel's value to 0..255, rounding to nearest: with a 5-bit mask max is 31, and 16
  // gives (16 * 255 + 15) / 31 = 132. The product is taken in 64 bits because a mask may span all
  // 32 bits.
  std::uint8_t of(std::uint32_t pixel) const {
    if (max == 0) return 0;
    std::uint64_t v = (pixel & mask) >> shift;
    return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
  }
};

struct Header {
  std::uint32_t size = 0;
  // Both sizes are 64 bits wide so that the most negative 32-bit height can be negated.
  std::int64_t width = 0;
  std::int64_t height = 0;  // negative: rows run from the top
  std::uint16_t bpp = 0;
  std::uint32_t compression = 0;
  // 0 means as many as the depth can index; the core header has no such field and leaves it 0.
  std::uint32_t colors_used = 0;
  std::uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  bool has_masks = false;
  // Byte offset in the file, past the header and any masks that follow it.
  std::size_t palette_at = 0;
  // Bytes per palette entry: 3 after a core header, 4 after the others.
  std::size_t palette_entry = 4;
};

bool known_header(std::uint32_t size) {
  switch (static_cast<HeaderSize>(size)) {
    case HeaderSize::Core:
    case HeaderSize::Info:
    case HeaderSize::V2:
    case HeaderSize::V3:
    case HeaderSize::Os2:
    case HeaderSize::V4:
    case HeaderSize::V5:
      return true;
  }
  return false;
}

// Checks the header and brings its variants to one form; nullopt for anything the pixel loop can't
// read. Width, height and the pixel offset are left for the caller to check.
std::optional<Header> decode_header(std::span<const std::uint8_t> b) {
  if (b.size() < kFileHeader + 4 || b[0] != 'B' || b[1] != 'M') return std::nullopt;
  Header h;
  h.size = u32(b, kFileHeader);
  // Once the whole header is known to be present, the fixed offsets below need no checks: the
  // furthest, colors_used, ends at byte 50, and the shortest header past the core branch ends at
  // 54.
  if (!known_header(h.size) || b.size() < kFileHeader + h.size) return std::nullopt;
  const std::size_t at = kFileHeader + 4;
  if (h.size == static_cast<std::uint32_t>(HeaderSize::Core)) {
    h.width = u16(b, at);
    h.height = u16(b, at + 2);
    if (u16(b, at + 4) != 1) return std::nullopt;
    h.bpp = u16(b, at + 6);
    h.palette_entry = 3;
    h.palette_at = kFileHeader + h.size;
    if (h.bpp != 1 && h.bpp != 4 && h.bpp != 8 && h.bpp != 24) return std::nullopt;
    return h;
  }
  // The cast to a signed 32-bit value keeps the sign that tells top-down rows; the core header's
  // 16-bit sizes have none.
  h.width = static_cast<std::int32_t>(u32(b, at));
  h.height = static_cast<std::int32_t>(u32(b, at + 4));
  if (u16(b, at + 8) != 1) return std::nullopt;
  h.bpp = u16(b, at + 10);
  h.compression = u32(b, at + 12);
  h.colors_used = u32(b, at + 28);
  std::size_t after = kFileHeader + h.size;

  // OS/2's 64-byte header shares the first 40 bytes; its own compressions are refused below.
  const bool os2 = h.size == static_cast<std::uint32_t>(HeaderSize::Os2);
  const auto compression = static_cast<Compression>(h.compression);
  if (compression == Compression::BitFields || compression == Compression::AlphaBitFields) {
    if (os2 || (h.bpp != 16 && h.bpp != 32)) return std::nullopt;
    const std::size_t count = compression == Compression::AlphaBitFields ? 4 : 3;
    // Headers from v2 on hold the masks (v3 on also the alpha mask); masks the header doesn't
    // hold follow it.
    const std::size_t masks_at = kFileHeader + 40;
    // How many masks the header itself holds: 0 for 40 bytes, 3 for 52, 4 from 56 on. The core
    // header has returned by now, so the subtraction can't wrap.
    const std::size_t inside = std::min<std::size_t>(4, (h.size - 40) / 4);
    if (count > inside) {
      if (b.size() < after + 4 * (count - inside)) return std::nullopt;
      // The palette position moves past the extra masks: a 40-byte header with three masks ends at
      // 54 and its masks at 66.
      after += 4 * (count - inside);
    }
    // Reads the alpha mask of a v3 or later header even when the compression names only three.
    // Masks inside and after the header are contiguous, so one loop reads both.
    const std::size_t read = std::max(count, inside);
    for (std::size_t i = 0; i < read; ++i)
      h.masks[i] = u32(b, masks_at + 4 * i);
    h.has_masks = true;
  } else if (compression != Compression::Rgb) {
    return std::nullopt;
  }
  if (h.bpp != 1 && h.bpp != 4 && h.bpp != 8 && h.bpp != 16 && h.bpp != 24 && h.bpp != 32)
    return std::nullopt;
  h.palette_at = after;
  return h;
}

}  // namespace

bool decode_bmp_rows(std::span<const std::uint8_t> bytes, ImageRows& rows) {
  try {
    auto header = decode_header(bytes);
    if (!header) return false;
    const Header& h = *header;
    if (h.width <= 0 || h.height == 0) return false;
    const bool top_down = h.height < 0;
    const std::uint64_t width = static_cast<std::uint64_t>(h.width);
    const std::uint64_t height = static_cast<std::uint64_t>(top_down ? -h.height : h.height);

    // Channels not set below keep max 0. Without masks alpha is therefore absent, and the fourth
    // byte of a 32-bit pixel is ignored.
    Channel red, green, blue, alpha;
    if (h.has_masks) {
      red = Channel::from(h.masks[0]);
      green = Channel::from(h.masks[1]);
      blue = Channel::from(h.masks[2]);
      alpha = Channel::from(h.masks[3]);
    } else if (h.bpp == 16) {
      // Without masks, 16-bit pixels hold five bits per channel, and the top bit is unused.
      red = Channel::from(0x7C00);
      green = Channel::from(0x03E0);
      blue = Channel::from(0x001F);
    } else if (h.bpp == 32) {
      red = Channel::from(0x00FF0000);
      green = Channel::from(0x0000FF00);
      blue = Channel::from(0x000000FF);
    }
    const PixelLayout layout = alpha.max != 0 ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
    if (!image_bytes_for(rows, width, height, layout)) return false;

    // The palette: as many entries as the header says, or all that the depth can index, but
    // never more than fit before the pixels (writers often store only the colours used).
    const std::uint64_t offset = u32(bytes, 10);
    std::vector<std::uint8_t> palette;  // RGB triples
    if (h.bpp <= 8) {
      std::uint64_t count = h.colors_used != 0 ? h.colors_used : (1u << h.bpp);
      if (count > 256) count = 256;
      // The test keeps the subtraction from wrapping. With 4-byte entries from 54 and pixels at
      // 118, at most 64 / 4 = 16 entries are taken.
      if (offset >= h.palette_at)
        count = std::min<std::uint64_t>(count, (offset - h.palette_at) / h.palette_entry);
      const std::uint64_t end = h.palette_at + count * h.palette_entry;
      if (end > bytes.size()) return false;
      palette.reserve(count * 3);
      for (std::uint64_t i = 0; i < count; ++i) {
        const std::size_t at = h.palette_at + i * h.palette_entry;
        // Entries are stored blue first; a fourth byte, where there is one, is skipped.
        palette.insert(palette.end(), {bytes[at + 2], bytes[at + 1], bytes[at]});
      }
    }

    // Stored rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes and
    // occupy 16.
    const std::uint64_t stride = (width * h.bpp + 31) / 32 * 4;
    // Width is below 2^31, height at most 2^31 and a pixel at most 4 bytes, so the product stays
    // under 2^64. Testing offset first keeps the subtraction from wrapping.
    if (offset > bytes.size() || stride * height > bytes.size() - offset) return false;

    if (!rows.start(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), layout))
      return false;
    const std::size_t channels = layout_channels(layout);
    // One buffer serves all rows and is overwritten by the next.
    std::vector<std::uint8_t> line(width * channels);
    // Rows are given from the top, wherever the file stores them.
    for (std::uint64_t y = 0; y < height; ++y) {
      const std::uint64_t stored = top_down ? y : height - 1 - y;
      const std::uint8_t* in = bytes.data() + offset + stored * stride;
      std::uint8_t* out = line.data();
      for (std::uint64_t x = 0; x < width; ++x, out += channels) {
        if (h.bpp <= 8) {
          const std::uint64_t bit = x * h.bpp;
          // The leftmost pixel sits in the highest bits: at 4 bits per pixel, x = 0 shifts by 4
          // and x = 1 by 0.
          const unsigned shift = 8 - h.bpp - static_cast<unsigned>(bit % 8);
          const unsigned index = (in[bit / 8] >> shift) & ((1u << h.bpp) - 1);
          // A short palette may not reach every index the depth allows; pixels beyond it become
          // black.
          if (index * 3 < palette.size()) {
            out[0] = palette[index * 3];
            out[1] = palette[index * 3 + 1];
            out[2] = palette[index * 3 + 2];
          } else {
            out[0] = out[1] = out[2] = 0;
          }
        } else if (h.bpp == 24) {
          const std::uint8_t* p = in + x * 3;
          out[0] = p[2];
          out[1] = p[1];
          out[2] = p[0];
        } else {
          std::uint32_t pixel;
          if (h.bpp == 16) {
            pixel = u16(std::span(in + x * 2, 2), 0);
          } else {
            pixel = u32(std::span(in + x * 4, 4), 0);
          }
          out[0] = red.of(pixel);
          out[1] = green.of(pixel);
          out[2] = blue.of(pixel);
          if (channels == 4) out[3] = alpha.of(pixel);
        }
      }
      rows.row(line);
    }
    return true;
  } catch (const std::bad_alloc&) {
    // Memory can run out after rows have been delivered, so on false the sink may hold part of a
    // picture.
    return false;
  }
}

std::optional<DecodedImage> decode_bmp(std::span<const std::uint8_t> bytes) {
  WholeImage whole;
  if (!decode_bmp_rows(bytes, whole)) return std::nullopt;
  return whole.take();
}

}  // namespace skein
