#pragma once
// Builds the web app's project containers for tests: chunks, the plain and the sealed layout.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "drawing/design.h"

namespace skein::test {

using Bytes = std::vector<std::uint8_t>;

// One chunk: the four-letter tag, the length and the data.
Bytes project_chunk(std::string_view tag, std::span<const std::uint8_t> data);
Bytes project_chunk(std::string_view tag, std::string_view data);

// Raw deflate (no wrapper) of the bytes.
Bytes raw_deflate(std::span<const std::uint8_t> bytes);

struct ProjectHeader {
  std::uint16_t version = 2;
  std::uint8_t flags = 0;
  std::uint8_t reserved = 0;
  std::uint32_t unpacked = 0;  // 0: the payload's own inflated length
};

// A plain container around the raw-deflated chunks.
Bytes plain_project(std::span<const std::uint8_t> chunks, ProjectHeader header = {});
// A plain container whose payload is given as it stands (already compressed or broken).
Bytes plain_project_payload(std::span<const std::uint8_t> payload, std::uint32_t unpacked,
                            ProjectHeader header = {});

// A key made for tests only; no real installation uses it.
std::array<std::uint8_t, 32> test_project_key();

// A sealed container: the chunks deflated, then AES-256-GCM with the 33 header bytes as
// associated data.
Bytes sealed_project(std::span<const std::uint8_t> chunks, std::span<const std::uint8_t, 32> key,
                     std::uint8_t key_id = 1, ProjectHeader header = {});

// What the container reader makes of a plain project whose one chunk is META with this text:
// the summary a project's record shows.
std::optional<Summary> summary_of_meta(std::string_view meta);

}  // namespace skein::test
