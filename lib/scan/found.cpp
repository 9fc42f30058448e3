#include "scan/found.h"

#include <utility>

#include "platform/paths.h"

namespace skein {

Art art_from_facts(const ArtFacts& facts) {
  return {facts.width_mm, facts.height_mm, facts.shapes, facts.colors, facts.gradients, facts.text};
}

Found new_found(const std::filesystem::path& path, std::string_view kind, std::string format,
                std::uint64_t bytes, double modified) {
  Found found;
  found.path = path;
  found.kind = kind;
  found.format = std::move(format);
  found.bytes = bytes;
  found.modified = modified;
  return found;
}

bool is_shown(const Found& found) {
  return found.summary || found.art || found.alphabet || found.kind == "listed";
}

std::string record_path_for(std::span<const Found> records, std::string_view asked) {
  PathByText match(asked);
  for (const Found& f : records) {
    if (match.settled()) break;
    match.offer(f.path.native());
  }
  return match.path();
}

}  // namespace skein
