// Lists the bytes as a zip and asks whether its designs are an alphabet; or, when the first
// byte is odd, reads the rest as lines of "folder/name" design groups for the alphabet test
// alone, so that the names' text rules meet arbitrary UTF-8 and broken sequences.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "archive/zip.h"
#include "scan/alphabet.h"
#include "scan/inspect_zip.h"

namespace {

void groups_from_lines(std::string_view text) {
  std::vector<skein::ZipGroup> groups;
  std::size_t begin = 0;
  while (begin < text.size() && groups.size() < 4096) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(begin, end - begin);
    skein::ZipGroup g;
    std::size_t slash = line.rfind('/');
    g.folder = slash == std::string_view::npos ? "" : std::string(line.substr(0, slash));
    g.name = std::string(slash == std::string_view::npos ? line : line.substr(slash + 1));
    g.entries = {std::string(line) + ".pes"};
    g.formats = {"pes"};
    g.artwork = !line.empty() && line.front() == '*';
    groups.push_back(std::move(g));
    begin = end + 1;
  }
  auto alphabet = skein::detect_alphabets(groups, "font.zip");
  if (alphabet && alphabet->chars.size() != alphabet->entries.size()) __builtin_trap();
  for (const auto& g : groups) {
    (void)skein::style_part(g.name);
    (void)skein::letter_words(g.name);
    (void)skein::folder_parts(g.folder);
    (void)skein::reversed_by_characters(g.name);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1) {
    groups_from_lines(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    return 0;
  }
  auto archive = skein::ZipArchive::open(skein::memory_zip_source(std::span(data + 1, size - 1)));
  if (!archive.ok()) return 0;
  auto listing = skein::list_zip(*archive);
  for (const auto& g : listing.groups)
    if (g.entries.empty() || g.entries.size() != g.formats.size()) __builtin_trap();
  auto alphabet = skein::detect_alphabets(listing.groups, "Alphabet.zip");
  if (alphabet && alphabet->chars.size() != alphabet->entries.size()) __builtin_trap();
  return 0;
}
