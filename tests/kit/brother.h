#pragma once
// Writes PEC blocks and the PES, PHB and PHC files around them, for tests and benchmarks.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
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

// PHB and PHC: their colour lists, their chains of offsets, then the stitches.
std::vector<std::uint8_t> phb_file(const std::vector<std::uint8_t>& color_bytes,
                                   const PecStitches& stitches);
std::vector<std::uint8_t> phc_file(const std::vector<std::uint8_t>& color_bytes,
                                   const PecStitches& stitches);

}  // namespace skein::test
