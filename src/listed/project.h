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

#include <nlohmann/json.hpp>

#include "src/design.h"
#include "src/listed/project_key.h"

namespace skein {

struct ProjectFile {
  std::optional<std::vector<std::uint8_t>> preview;  // the last PREV chunk
  // The last META chunk, parsed. It holds only the members the summary reads (size_mm,
  // thread_list, stitches, colors, trims); the rest is checked but not kept. A document
  // nested deeper than 128 levels doesn't parse.
  nlohmann::json meta;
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

// The thread of one `thread_list` entry, or none when the entry gives none.
std::optional<Thread> thread_from_entry(const nlohmann::json& entry);

// Steps over the entries of a `thread_list` array, yielding one Thread per usable entry.
class ThreadListCursor {
 public:
  explicit ThreadListCursor(const nlohmann::json& entries);
  std::optional<Thread> next();

 private:
  const nlohmann::json* entries_;
  std::size_t at_ = 0;
};

// Every usable entry's Thread, in order; nothing when `entries` isn't an array.
std::vector<Thread> read_thread_list(const nlohmann::json& entries);

// A project's summary from its META document: none unless `size_mm` is an array; a value of
// the wrong type under any other key counts as 0 (or no threads). The preview is not used.
std::optional<Summary> project_summary(const nlohmann::json& meta);

}  // namespace skein
