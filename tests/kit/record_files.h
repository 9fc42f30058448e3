#pragma once
// Writes files of the record-based formats without a thread list (u01, dat, 10o, 100, bro,
// emd, inb, ksm, spx, max) and TBF files, for tests and benchmarks.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "kit/bytes.h"

namespace skein::test {

// Zero bytes up to `start`, then `records` as they are.
std::vector<std::uint8_t> records_at(std::size_t start,
                                     std::initializer_list<std::uint8_t> records);
std::vector<std::uint8_t> records_at(std::size_t start, const std::vector<std::uint8_t>& records);

// One 9-byte SPX record: 2 unused bytes, d and a big-endian, g, 2 unused bytes.
void spx_record(ByteBuilder& b, std::int16_t d, std::int16_t a, std::int8_t g);

// The stitch count, then one 8-byte record per point (signed 24-bit little-endian x and y).
std::vector<std::uint8_t> max_file(const std::vector<std::pair<std::int32_t, std::int32_t>>& points,
                                   std::uint32_t count);
std::vector<std::uint8_t> max_file(
    const std::vector<std::pair<std::int32_t, std::int32_t>>& points);

struct TbfFile {
  std::vector<std::uint8_t> name = {'r', 'o', 's', 'e'};  // up to 16 bytes at 131
  std::vector<std::uint8_t> needle_order;  // from 266; the rest of the 256 entries are 0
  std::vector<std::uint32_t> colors;       // 0xRRGGBB, one 'E' record each from 526
  std::vector<std::uint8_t> stitches;      // 3-byte records from 1536

  TbfFile& stitch(int dx, int dy);  // y as the pattern sees it; the file stores it negated
  TbfFile& record(std::uint8_t a, std::uint8_t b, std::uint8_t control);
  std::vector<std::uint8_t> build() const;
};

}  // namespace skein::test
