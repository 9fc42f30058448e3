#pragma once
// The web app's project container: a small header, an optionally sealed deflate payload, and
// chunks inside it of which the preview picture and the META document are used.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "drawing/design.h"
#include "listed/project_key.h"

namespace skein {

struct ProjectFile {
  std::optional<std::vector<std::uint8_t>> preview;  // the last PREV chunk
  // The summary of the last META chunk; none unless its `size_mm` is an array. The chunk must
  // be JSON nested no deeper than 128 levels.
  std::optional<Summary> summary;
};

// The largest payload a container may unpack to.
inline constexpr std::uint32_t kMaxProjectUnpacked = 268'435'456;

// Reads a whole container. None on every fault; the reason is never reported. Without a key,
// a sealed container gives none.
std::optional<ProjectFile> read_project_file(std::span<const std::uint8_t> bytes,
                                             const std::optional<ProjectKey>& key);

// Opens a sealed payload (ciphertext followed by its 16-byte tag) with AES-256-GCM; none for a
// key id other than 1, a payload under 16 bytes, or a tag that doesn't verify.
std::optional<std::vector<std::uint8_t>> decrypt_project_payload(
    std::uint8_t key_id, std::span<const std::uint8_t> sealed,
    std::span<const std::uint8_t> associated, std::span<const std::uint8_t> nonce,
    const ProjectKey& key);

}  // namespace skein
