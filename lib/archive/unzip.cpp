#include "archive/unzip.h"

#include <array>
#include <cerrno>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "platform/new_files.h"
#include "platform/paths.h"

namespace skein {

namespace {

// macOS puts its resource forks in a side folder of this name; they are nobody's designs.
constexpr std::string_view kMacSideFolder = "__MACOSX";
constexpr std::string_view kNoFileName = "unzipped";
constexpr std::uint64_t kFirstNumber = 2;

// A safe name's components under the target, "\" separating as "/" does. The name never climbs
// above the top, so ".." only undoes what came before it.
std::vector<std::string> components_of(std::string_view safe) {
  std::vector<std::string> parts;
  for_each_member_piece(safe, [&](std::string_view piece) {
    if (piece != "..")
      parts.emplace_back(piece);
    else if (!parts.empty())
      parts.pop_back();
  });
  return parts;
}

std::string joined_path_text(std::string_view folder, const std::vector<std::string>& parts) {
  std::string out(folder);
  for (const std::string& part : parts) {
    if (out.empty() || out.back() != '/') out.push_back('/');
    out += part;
  }
  return out;
}

std::string limit_message() {
  // The system's limit, also when a test lowers the one in force.
  return fmt::format("the zip unpacks to more than {} GB: stopped", kUnzipLimit / kGiB);
}

}  // namespace

namespace {

// What an unpacking made below its folder, oldest first, so that a failed one takes it away
// again: a file of a zip cut short is a broken design to the next look.
struct Made {
  std::vector<std::string> components;
  bool folder = false;
};

void note_folders(std::vector<Made>& made, const std::vector<std::string>& parts,
                  const std::vector<std::size_t>& depths) {
  for (std::size_t depth : depths)
    made.push_back({std::vector<std::string>(parts.begin(), parts.begin() + depth), true});
}

Result<void, std::string> unpack_into(const ZipArchive& zip, const OwnFolder& top,
                                      const std::string& folder_text, std::uint64_t limit,
                                      std::vector<Made>& made) {
  std::array<std::uint8_t, kUnzipBuffer> buffer;
  std::uint64_t total = 0;
  const auto& entries = zip.entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ZipEntry& entry = entries[i];
    // Opened before its name is looked at: an entry that can't be read stops the unpacking
    // even when it would have been skipped.
    auto reader = zip.open_member(i);
    if (!reader.ok()) return fail("zip: " + reader.error());
    auto safe = safe_name(entry.name);
    if (!safe || safe->find(kMacSideFolder) != std::string::npos) continue;
    std::vector<std::string> parts = components_of(*safe);

    std::vector<std::size_t> depths;
    if (entry.is_folder()) {
      auto folder = top.make_folders(parts, &depths);
      note_folders(made, parts, depths);
      if (!folder.ok()) return fail(folder.error().text());
      continue;
    }
    // A name such as "a/.." is the target itself, which is there.
    if (parts.empty()) continue;
    const std::string out_text = joined_path_text(folder_text, parts);
    const std::string leaf = parts.back();
    std::span<const std::string> above = std::span(parts).first(parts.size() - 1);
    auto parent = top.make_folders(above, &depths);
    note_folders(made, parts, depths);
    if (!parent.ok()) return fail(parent.error().text());

    auto file = parent->create_file(leaf);
    if (!file.ok()) {
      // Whatever is there already, a link included, is left alone.
      if (file.error().code == EEXIST) continue;
      return fail(out_text + ": " + file.error().text());
    }
    made.push_back({parts, false});
    // One byte past what the limit leaves is enough to know the zip is over it, whatever the
    // entry declares.
    const std::uint64_t allowance = limit - total + 1;
    std::uint64_t copied = 0;
    while (copied < allowance) {
      std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), allowance - copied));
      auto n = reader->read(std::span(buffer).first(want));
      if (!n.ok()) return fail(out_text + ": " + n.error());
      if (*n == 0) break;
      auto written = file->write(std::span(buffer).first(*n));
      if (!written.ok()) return fail(out_text + ": " + written.error().text());
      copied += *n;
    }
    auto closed = file->close();
    if (!closed.ok()) return fail(out_text + ": " + closed.error().text());
    total += copied;
    if (total > limit) return fail(limit_message());
  }
  return {};
}

// Takes away what the unpacking made, newest first, so each folder is empty when its turn
// comes; a folder that something else wrote into meanwhile stays, with what isn't ours. The
// first reason something stayed, or none.
std::optional<SystemError> remove_made(const OwnFolder& top, const std::vector<Made>& made) {
  std::optional<SystemError> first;
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    auto removed = top.remove_below(it->components, it->folder);
    if (!removed.ok() && !first) first = removed.error();
  }
  return first;
}

std::string with_what_stayed(std::string why, const std::string& folder_text,
                             const SystemError& stayed) {
  return fmt::format("{}; what was unpacked so far couldn't all be removed from {}: {}", why,
                     folder_text, stayed.text());
}

// The unpacking, and on a failure whether everything it made below the folder is gone again.
struct Unpacked {
  Result<void, std::string> result;
  std::optional<SystemError> stayed;
};

Unpacked unpack_or_undo(const ZipArchive& zip, const std::filesystem::path& folder,
                        std::uint64_t limit) {
  auto top = OwnFolder::open(folder);
  if (!top.ok()) return {fail("couldn't make the folder: " + top.error().text()), std::nullopt};
  std::vector<Made> made;
  auto result = unpack_into(zip, *top, path_text(folder), limit, made);
  if (result.ok()) return {std::move(result), std::nullopt};
  return {std::move(result), remove_made(*top, made)};
}

}  // namespace

Result<void, std::string> unpack_entries(const ZipArchive& zip, const std::filesystem::path& folder,
                                         std::uint64_t limit) {
  Unpacked unpacked = unpack_or_undo(zip, folder, limit);
  if (unpacked.result.ok() || !unpacked.stayed) return std::move(unpacked.result);
  return fail(
      with_what_stayed(std::move(unpacked.result).error(), path_text(folder), *unpacked.stayed));
}

Result<std::filesystem::path, std::string> unzip_here(const std::filesystem::path& zip_path,
                                                      std::uint64_t limit) {
  auto zip = open_zip(zip_path);
  if (!zip.ok()) return fail(error_words(zip.error().kind) + " " + zip.error().stored_detail());
  auto parent = path_parent(zip_path.native());
  if (!parent) return fail("the zip has no folder");

  const std::string stem = path_stem_text(zip_path.native()).value_or(std::string(kNoFileName));
  const std::filesystem::path base(*parent);
  std::filesystem::path target = base / stem;
  for (std::uint64_t n = kFirstNumber; anything_at(target); ++n)
    target = base / fmt::format("{} ({})", stem, n);
  auto made = make_new_folder(target);
  if (!made.ok()) return fail("couldn't make the folder: " + made.error().text());

  Unpacked unpacked = unpack_or_undo(*zip, target, limit);
  if (unpacked.result.ok()) return target;
  std::string why = std::move(unpacked.result).error();
  // The folder goes too, once it is empty again; it was made here.
  std::error_code removed;
  if (!unpacked.stayed && !std::filesystem::remove(target, removed))
    unpacked.stayed = SystemError{removed ? removed.value() : ENOENT};
  if (unpacked.stayed)
    return fail(with_what_stayed(std::move(why), path_text(target), *unpacked.stayed));
  return fail(std::move(why));
}

}  // namespace skein
