/*
 * Decides which chosen files may be handed to the web app, and keeps the batches that wait for it.
 * Asked paths are filtered against the found records, and a batch then waits in HandoffState under
 * a random code until its files are taken one by one or its life runs out. Taking a file only
 * empties its bytes; prune_handoffs is what removes a batch, so it has to run for spent or old
 * ones to go. The functions given a HandoffState take no lock themselves and rely on the caller
 * holding it.
 */
#include <algorithm>

#include <fmt/format.h>

#include "build_settings.h"
#include "common/text.h"
#include "handoff/handoff.h"
#include "listed/listed.h"
#include "platform/paths.h"
#include "platform/random.h"
#include "scan/inspect.h"
#include "scan/json_write.h"

namespace skein {

namespace {

// The web app may take designs, artwork and its own project files; a zip's records carry the
// zip's path, so a zip is never handed over whole.
std::optional<std::uint64_t> handoff_cap(const Found& record) {
  // None means the record may not be handed over; otherwise the value is the largest size the file
  // may have.
  if (!is_shown(record) || record.inner || record.alphabet) return std::nullopt;
  if (record.kind == FoundKind::Listed) {
    const ListedKind* row = find_listed(record.format);
    if (!row || !row->opens) return std::nullopt;
  }
  return loose_file_cap(record.kind);
}

}  // namespace

// Fields not set here, such as the deadlines and the connection limit, keep the defaults of
// HandoffSettings.
HandoffSettings build_handoff_settings() {
  HandoffSettings s;
  s.web_app_origin = build_web_app_origin;
  s.hosting_origins = {std::string(build_hosting_origins[0]),
                       std::string(build_hosting_origins[1])};
  s.developer = build_developer;
  s.random = fill_random;
  return s;
}

std::vector<KeptPath> filter_handoff_paths(std::span<const Found> records,
                                           std::span<const std::string> paths) {
  std::vector<KeptPath> kept;
  for (const std::string& asked : paths) {
    std::string path = record_path_for(records, asked);
    for (const Found& record : records) {
      // A record with the right path that handoff_cap refuses doesn't end the search, since a
      // later record may share the path and pass. The first that passes does end it, so one
      // request gives at most one entry; a path asked for twice is kept twice.
      if (!same_path(record.path.native(), path)) continue;
      if (auto cap = handoff_cap(record)) {
        kept.push_back({std::filesystem::path(path), *cap, record.bytes});
        break;
      }
    }
  }
  return kept;
}

std::string batch_file_name(const std::filesystem::path& path) {
  return file_name_text(path).value_or("design");
}

std::string batch_file_type(std::string_view name) {
  // "Logo.SVG" is an SVG image; "logo.svg.png" is not, as only the part after the last dot counts.
  return equals_ascii_ignoring_case(after_last_dot(name), "svg") ? "image/svg+xml"
                                                                 : "application/octet-stream";
}

Result<std::string> make_handoff_code(
    const std::function<Result<void, int>(std::span<std::uint8_t>)>& random) {
  std::array<std::uint8_t, 16> bytes{};
  auto filled = random ? random(bytes) : fill_random(bytes);
  if (!filled) return fail(fmt::format("no random numbers: OS Error: {}", filled.error()));
  std::string code;
  code.reserve(32);
  // Two digits for each byte keep the length at 32: 0x0a gives "0a", not "a".
  for (std::uint8_t b : bytes)
    fmt::format_to(std::back_inserter(code), "{:02x}", b);
  return code;
}

void prune_handoffs(HandoffState& state, HandoffClock::time_point now) {
  // A batch of 300 seconds' life stays at an age of 299 and goes at exactly 300. One with no files
  // has nothing waiting and goes at the first prune.
  std::erase_if(state.batches, [&](const auto& entry) {
    const Batch& batch = entry.second;
    // A clock that reads earlier than the batch's birth can't age it.
    bool young = now < batch.created || now - batch.created < kBatchLife;
    bool waiting = std::any_of(batch.files.begin(), batch.files.end(),
                               [](const BatchFile& f) { return f.bytes.has_value(); });
    return !(young && waiting);
  });
}

std::uint64_t held_bytes(const HandoffState& state) {
  std::uint64_t total = 0;
  // Batches past their life count until they are pruned, so prune first for a total of live ones.
  for (const auto& [code, batch] : state.batches)
    for (const BatchFile& f : batch.files)
      if (f.bytes) total += f.bytes->size();
  return total;
}

std::optional<TakenFile> take_handoff_file(HandoffState& state, std::string_view code,
                                           std::uint64_t n) {
  auto it = state.batches.find(std::string(code));
  if (it == state.batches.end() || n >= it->second.files.size()) return std::nullopt;
  BatchFile& file = it->second.files[n];
  if (!file.bytes) return std::nullopt;
  TakenFile taken{file.name, file.type, std::move(*file.bytes)};
  // A moved-from vector would leave the optional engaged, and the file would look unfetched. The
  // reset makes a second take give none and lets prune_handoffs see the file as gone.
  file.bytes.reset();
  return taken;
}

std::vector<std::string> handoff_names(const Batch& batch) {
  std::vector<std::string> names;
  for (const BatchFile& f : batch.files)
    names.push_back(f.name);
  return names;
}

std::string handoff_manifest_json(const Batch& batch) {
  std::string out = "{\"files\":[";
  // Fetched files stay in the list, so a file's position here remains the number that
  // take_handoff_file expects.
  for (std::size_t i = 0; i < batch.files.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"name\":";
    write_json_string(out, batch.files[i].name);
    out += ",\"type\":";
    write_json_string(out, batch.files[i].type);
    out += '}';
  }
  out += "]}";
  return out;
}

std::vector<std::string> allowed_origins(const HandoffSettings& settings) {
  std::vector<std::string> origins;
  // Only a developer's own computer serves the web app at this port; elsewhere any local
  // account could listen on it and be handed the one-time code.
  if (settings.developer) {
    origins.push_back(fmt::format("http://localhost:{}", settings.developer_port));
    origins.push_back(fmt::format("http://127.0.0.1:{}", settings.developer_port));
  }
  origins.push_back(settings.web_app_origin);
  origins.push_back(settings.hosting_origins[0]);
  origins.push_back(settings.hosting_origins[1]);
  return origins;
}

}  // namespace skein
