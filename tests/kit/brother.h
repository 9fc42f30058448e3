#pragma once
// Writes PEC blocks and the PES, PHB and PHC files around them, for tests and benchmarks.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace skein::test {

// PEC stitch records; y grows downwards, as the file stores it.
class PecStitches {
 public:
  PecStitches& stitch(int dx, int dy);       // one byte per axis where it fits (-64 to 63)
  PecStitches& long_stitch(int dx, int dy);  // two bytes per axis, no marks
  PecStitches& jump(int dx, int dy);         // two bytes per axis with the jump mark
  PecStitches& trim_jump(int dx, int dy);    // two bytes per axis with the trim mark
  PecStitches& color_change();
  PecStitches& end();
  // `count` stitches of (dx, dy) each, for designs that need some size.
  PecStitches& row(int count, int dx, int dy);
  PecStitches& raw(std::initializer_list<std::uint8_t> bytes);
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  void axis(int v, bool long_form, std::uint8_t marks);
  std::vector<std::uint8_t> bytes_;
};

// A PEC block: the 528-byte head naming `color_bytes` (1 to 256 of them), then the stitches.
std::vector<std::uint8_t> pec_block(const std::vector<std::uint8_t>& color_bytes,
                                    const PecStitches& stitches);

// A .pec file: the 8-byte magic, then the block.
std::vector<std::uint8_t> pec_file(const std::vector<std::uint8_t>& color_bytes,
                                   const PecStitches& stitches);

struct PesThread {
  std::optional<std::string> catalog;
  std::uint32_t rgb = 0;
  std::optional<std::string> description;
  std::optional<std::string> brand;
  std::optional<std::string> chart;
};

struct PesHeader {
  std::string magic = "#PES0060";
  // Written for versions 5 to 10 (by the magic); the thread list follows only when all are 0.
  std::array<std::uint16_t, 3> counts{};
  std::vector<PesThread> threads;
};

// The magic and the PEC offset, the header the magic's version has (nothing for a version
// without one), then the block.
std::vector<std::uint8_t> pes_file(const PesHeader& header, const std::vector<std::uint8_t>& pec);

// A stitch segment of a PES's own: its kind (1 jumps, 0 stitches), its colour (a Brother palette
// row) and its absolute positions, in 0.1 mm.
struct PesSegment {
  std::uint16_t kind = 0;
  std::uint16_t color = 20;
  std::vector<std::pair<std::int16_t, std::int16_t>> positions;
};

// A PES without a PEC block: the magic "#PES0001", a PEC offset of `pec_at`, the "CEmbOne"
// block, then the "CSewSeg" block of the segments, joined by 0x8003; the file ends there.
std::vector<std::uint8_t> pes_segments_file(const std::vector<PesSegment>& segments,
                                            std::uint32_t pec_at = 0);

// PHB and PHC: their colour lists, their chains of offsets, then the stitches.
std::vector<std::uint8_t> phb_file(const std::vector<std::uint8_t>& color_bytes,
                                   const PecStitches& stitches);
std::vector<std::uint8_t> phc_file(const std::vector<std::uint8_t>& color_bytes,
                                   const PecStitches& stitches);

}  // namespace skein::test
