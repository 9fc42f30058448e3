#pragma once
// Writes VP3 files for tests and benchmarks: colour blocks with their entries, texts and
// stitch bytes behind a header with the design's centre.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace skein::test {

class Vp3Stitches {
 public:
  Vp3Stitches& stitch(int dx, int dy);       // one signed byte each, y as stored
  Vp3Stitches& long_stitch(int dx, int dy);  // the 0x80 0x01 escape with 16-bit moves
  Vp3Stitches& trim();
  Vp3Stitches& raw(std::initializer_list<std::uint8_t> bytes);
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

struct Vp3Block {
  std::int32_t start_x = 0, start_y = 0;  // hundredths of a unit, y upwards
  std::vector<std::uint32_t> colors{0xFF0000};
  std::string catalog, description, brand;
  Vp3Stitches stitches;
};

// The bytes of one block, its length field counting to the end of its stitch bytes.
std::vector<std::uint8_t> vp3_block(const Vp3Block& block);

// A header with the centre (hundredths) and the block count, then the blocks.
std::vector<std::uint8_t> vp3_file(std::int32_t centre_x, std::int32_t centre_y,
                                   const std::vector<Vp3Block>& blocks);

}  // namespace skein::test
