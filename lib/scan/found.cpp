/*
 * Turns record kinds into stored names and back, fills the first fields of a new record, and
 * answers questions about finished ones.
 */
#include "scan/found.h"

#include <array>
#include <utility>

#include "platform/paths.h"

namespace skein {

namespace {

// Indexed by the FoundKind code, so the order must follow the enum; code 0 and codes past the end
// give the empty name.
constexpr std::array<std::string_view, 5> kKindNames = {"", "design", "artwork", "listed",
                                                        "alphabet"};

}  // namespace

std::string_view found_kind_name(FoundKind kind) {
  auto code = static_cast<std::size_t>(kind);
  return kKindNames[code < kKindNames.size() ? code : 0];
}

FoundKind found_kind_named(std::string_view name) {
  // Starts at 1 because the empty name at 0 stands for no known kind; a name without a match ends
  // as Unknown.
  for (std::size_t code = 1; code < kKindNames.size(); ++code)
    if (kKindNames[code] == name) return static_cast<FoundKind>(code);
  return FoundKind::Unknown;
}

Art art_from_facts(const ArtFacts& facts) {
  return {facts.width_mm, facts.height_mm, facts.shapes, facts.colors, facts.gradients, facts.text};
}

Found new_found(const std::filesystem::path& path, FoundKind kind, std::string format,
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
  return found.summary || found.art || found.alphabet || found.kind == FoundKind::Listed;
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
