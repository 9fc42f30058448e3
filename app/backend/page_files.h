#pragma once
// The page's files, built into the program Brotli-compressed, and the digests of its scripts.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace skein {

struct PageFileEntry {
  std::string_view key;  // "/" and the path inside ui/
  std::span<const std::uint8_t> brotli;
  std::size_t size;  // unpacked
};

struct PageFiles {
  std::span<const PageFileEntry> entries;
  // Page-wide, one per script module: the page script's, then the notes script's, then the
  // other modules' by name; each as "'sha256-…'".
  std::span<const std::string_view> script_digests;
};

// The table made when the program is built from the files in ui/.
const PageFiles& embedded_page_files();

// The file under exactly that key, decompressed anew; none for a key not in the table or a
// stream that doesn't unpack to its recorded size.
std::optional<std::vector<std::uint8_t>> page_file(const PageFiles& files, std::string_view key);

// The media type the page's files are served with, by the key's extension.
std::string_view page_media_type(std::string_view key);

}  // namespace skein
