/*
 * Assembles PEC, PES, PHB and PHC files in memory from colour bytes and PEC stitch records.
 * PecStitches collects the encoded records; pec_block puts them behind a colour head, and pec_file
 * and pes_file put their own openings before such a block. The PHB and PHC writers take the same
 * records without that head and place them at the end of a chain of lengths. Offsets count from
 * the start of a builder, so pec_block fills one of its own before its bytes are appended
 * elsewhere. No writer adds an end record, so a caller that wants one calls end() last.
 */
#include "kit/brother.h"

#include <stdexcept>

#include "kit/bytes.h"

namespace skein::test {

namespace {

// No text is a single zero byte, which an empty string would also give, so that is refused. "Part"
// becomes 4 and its four letters; the one length byte sets the limit of 255.
void length_text(ByteBuilder& b, const std::optional<std::string>& text) {
  if (!text) {
    b.u8(0);
    return;
  }
  if (text->empty() || text->size() > 255) throw std::length_error("a PES text has 1 to 255 bytes");
  b.u8(static_cast<std::uint8_t>(text->size())).text(*text);
}

// A magic not listed, such as "#PES0001", gives 0, and pes_file then writes no header.
int pes_version(std::string_view magic) {
  if (magic == "#PES0100") return 10;
  if (magic == "#PES0090") return 9;
  if (magic == "#PES0080") return 8;
  if (magic == "#PES0070") return 7;
  if (magic == "#PES0060") return 6;
  if (magic == "#PES0050" || magic == "#PES0055" || magic == "#PES0056") return 5;
  if (magic == "#PES0040") return 4;
  return 0;
}

void versioned_header(ByteBuilder& b, int version, const PesHeader& h) {
  b.fill(4);
  for (const char* t : {"Design", "Cat", "Author", "Keys", "Notes"})
    length_text(b, std::string(t));
  std::optional<std::string> text = std::string("Part");
  switch (version) {
    case 5:
      b.fill(24);
      length_text(b, text);
      b.fill(24);
      break;
    case 6:
    case 7:
      b.fill(36);
      length_text(b, text);
      b.fill(24);
      break;
    case 8:
      b.fill(38);
      length_text(b, text);
      b.fill(26);
      break;
    // Versions 9 and 10 come here, since pes_file calls this from 5 up. They hold two texts
    // instead of one and differ only in the gap between them, 30 or 38 bytes.
    default:
      b.fill(14);
      length_text(b, text);
      b.fill(version == 9 ? 30 : 38);
      length_text(b, text);
      b.fill(34);
      break;
  }
  for (std::uint16_t c : h.counts)
    b.u16le(c);
  // Threads given along with a nonzero count are left out without an error.
  if (h.counts != std::array<std::uint16_t, 3>{}) return;
  b.u16le(static_cast<std::uint16_t>(h.threads.size()));
  for (const PesThread& t : h.threads) {
    length_text(b, t.catalog);
    b.u24be(t.rgb).fill(5);
    length_text(b, t.description);
    length_text(b, t.brand);
    length_text(b, t.chart);
  }
}

}  // namespace

// The short form keeps the low seven bits, so -3 is 0x7D, and its clear top bit tells it from the
// long form. The long form spreads 12 bits of two's complement over two bytes: -100 is 0xF9C,
// which with the jump mark 0x10 gives 0x9F 0x9C. Marks must stay clear of the low four bits, which
// hold the value, and are dropped in the short form; that is why jumps ask for the long one even
// for small moves.
void PecStitches::axis(int v, bool long_form, std::uint8_t marks) {
  if (!long_form && v >= -64 && v <= 63) {
    bytes_.push_back(static_cast<std::uint8_t>(v & 0x7F));
    return;
  }
  if (v < -2048 || v > 2047) throw std::out_of_range("a PEC move holds -2048 to 2047");
  int bits = v & 0xFFF;
  bytes_.push_back(static_cast<std::uint8_t>(0x80 | marks | (bits >> 8)));
  bytes_.push_back(static_cast<std::uint8_t>(bits & 0xFF));
}

// Each axis picks its form alone: stitch(10, 100) gives 0x0A, then 0x80 0x64.
PecStitches& PecStitches::stitch(int dx, int dy) {
  axis(dx, false, 0);
  axis(dy, false, 0);
  return *this;
}
PecStitches& PecStitches::long_stitch(int dx, int dy) {
  axis(dx, true, 0);
  axis(dy, true, 0);
  return *this;
}
PecStitches& PecStitches::jump(int dx, int dy) {
  axis(dx, true, 0x10);
  axis(dy, true, 0x10);
  return *this;
}
PecStitches& PecStitches::trim_jump(int dx, int dy) {
  axis(dx, true, 0x20);
  axis(dy, true, 0x20);
  return *this;
}
PecStitches& PecStitches::color_change() {
  return raw({0xFE, 0xB0, 0x02});
}
PecStitches& PecStitches::end() {
  return raw({0xFF, 0x00});
}
PecStitches& PecStitches::row(int count, int dx, int dy) {
  for (int i = 0; i < count; ++i)
    stitch(dx, dy);
  return *this;
}
PecStitches& PecStitches::raw(std::initializer_list<std::uint8_t> b) {
  bytes_.insert(bytes_.end(), b);
  return *this;
}

std::vector<std::uint8_t> pec_block(const std::vector<std::uint8_t>& color_bytes,
                                    const PecStitches& stitches) {
  // The count is stored less one in a single byte, so 256 colours fit and an empty list has no
  // form.
  if (color_bytes.empty() || color_bytes.size() > 256)
    throw std::length_error("a PEC block names 1 to 256 colours");
  ByteBuilder b;
  b.text("LA:Test design     ").pad_to(34).u8(0x20).u8(0xFF).pad_to(48);
  b.u8(static_cast<std::uint8_t>(color_bytes.size() - 1)).bytes(color_bytes);
  // Spaces fill the unused colour places. The length at 514 is the stitch bytes plus 20, so 100
  // bytes are stored as 120.
  b.pad_to(514, 0x20).u24le(static_cast<std::uint32_t>(stitches.bytes().size() + 20));
  b.pad_to(528).bytes(stitches.bytes());
  return b.take();
}

std::vector<std::uint8_t> pec_file(const std::vector<std::uint8_t>& color_bytes,
                                   const PecStitches& stitches) {
  ByteBuilder b;
  b.text("#PEC0001").bytes(pec_block(color_bytes, stitches));
  return b.take();
}

std::vector<std::uint8_t> pes_file(const PesHeader& header, const std::vector<std::uint8_t>& pec) {
  ByteBuilder b;
  // The zero holds the place of the PEC offset until the header's length is known. The magic must
  // be eight bytes long, because the offset is later written at 8.
  b.text(header.magic).u32le(0);
  int version = pes_version(header.magic);
  if (version == 4) {
    b.fill(4);
    for (int i = 0; i < 5; ++i)
      length_text(b, std::string("Text"));
  } else if (version >= 5) {
    versioned_header(b, version, header);
  }
  b.put_u32le(8, static_cast<std::uint32_t>(b.size()));
  b.bytes(pec);
  return b.take();
}

std::vector<std::uint8_t> pes_segments_file(const std::vector<PesSegment>& segments,
                                            std::uint32_t pec_at) {
  ByteBuilder b;
  b.text("#PES0001").u32le(pec_at).u16le(1).u16le(1).u16le(1);
  // Each block: 0xFFFF, 0, the u16 length of its name and the name.
  b.u16le(0xFFFF).u16le(0).u16le(7).text("CEmbOne").fill(60);
  b.u16le(0xFFFF).u16le(0).u16le(7).text("CSewSeg");
  for (std::size_t i = 0; i < segments.size(); ++i) {
    // The joiner stands only between segments; with no segments the file ends right after the
    // block's name.
    if (i > 0) b.u16le(0x8003);
    const PesSegment& s = segments[i];
    b.u16le(s.kind).u16le(s.color).u16le(static_cast<std::uint16_t>(s.positions.size()));
    for (auto [x, y] : s.positions)
      b.i16le(x).i16le(y);
  }
  return b.take();
}

std::vector<std::uint8_t> phb_file(const std::vector<std::uint8_t>& color_bytes,
                                   const PecStitches& stitches) {
  // Chain: at 84 a; at a + 82 b; at a + b + 84 c; at a + b + 84 + c + 14 k; then k + 21 bytes.
  const std::uint32_t a = static_cast<std::uint32_t>(color_bytes.size()) + 60, b = 10, c = 7;
  const std::uint8_t k = 3;
  // a grows with the colour list, so the first link stays 27 bytes past the colours and pad_to has
  // room. With two colours a is 62, b lies at 144, c at 156 and k at 177, and the stitches start
  // at 202.
  ByteBuilder out;
  out.pad_to(84).u32le(a).pad_to(113).u16le(static_cast<std::uint16_t>(color_bytes.size()));
  out.bytes(color_bytes);
  out.pad_to(a + 82).u32le(b);
  out.pad_to(a + b + 84).u32le(c);
  out.pad_to(a + b + 84 + c + 14).u8(k).fill(k + 21);
  out.bytes(stitches.bytes());
  return out.take();
}

std::vector<std::uint8_t> phc_file(const std::vector<std::uint8_t>& color_bytes,
                                   const PecStitches& stitches) {
  // At 43 p and at 48 q; at p + q: u16 s, s bytes, u32 t, t + 10 bytes, k, k + 29 bytes.
  const std::uint8_t p = 20;
  const std::size_t base = 79 + color_bytes.size() + 5;
  const std::uint16_t s = 3;
  const std::uint32_t t = 6;
  const std::uint8_t k = 2;
  ByteBuilder out;
  // The colours start at 79, and base leaves five zero bytes after them. With two colours base is
  // 86, so q is 66 and p + q leads back to 86; t then lies at 91, k at 111 and the stitches at
  // 143.
  out.pad_to(43).u8(p).pad_to(48).u16le(static_cast<std::uint16_t>(base - p));
  out.pad_to(77).u16le(static_cast<std::uint16_t>(color_bytes.size())).bytes(color_bytes);
  out.pad_to(base).u16le(s).fill(s).u32le(t).fill(t + 10).u8(k).fill(k + 29);
  out.bytes(stitches.bytes());
  return out.take();
}

}  // namespace skein::test
