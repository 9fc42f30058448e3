#include "archive/unzip.h"

#include <array>
#include <cerrno>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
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

// A member is written under a name of this form until it is whole and on the disk, so that a
// program ended part way leaves no cut file under a member's name. The look leaves it out on
// two counts: its name starts with "._", as the side files macOS leaves beside every file do,
// which the walk skips whatever their extension, and it is hidden. It is made with O_EXCL, so a
// member of that name in the zip is never touched.
constexpr std::string_view kUnpackingPrefix = "._unpacking.";

// What an unpacking made below its folder, oldest first, so that a failed one takes it away
// again: a file of a zip cut short is a broken design to the next look. Each is known by what
// it is, not only by its name, so that nothing another program put under that name since goes.
struct Made {
  std::vector<std::string> components;
  FileIdentity identity;
  bool folder = false;
};

void note_folders(std::vector<Made>& made, const std::vector<std::string>& parts,
                  const std::vector<MadeFolder>& folders) {
  for (const MadeFolder& folder : folders)
    made.push_back({std::vector<std::string>(parts.begin(), parts.begin() + folder.depth),
                    folder.identity, true});
}

// A member's bytes under a temporary name in its folder, which goes again unless the member
// takes its own name.
class Unpacking {
 public:
  Unpacking(const OwnFolder& folder, NewFile file) : folder_(folder), file_(std::move(file)) {}
  ~Unpacking() {
    if (placed_) return;
    (void)file_.close();
    (void)folder_.remove_if_same(std::span(&file_.name(), 1), file_.identity(), false);
  }
  Unpacking(const Unpacking&) = delete;
  Unpacking& operator=(const Unpacking&) = delete;

  NewFile& file() { return file_; }
  // Whole and on the disk: it takes its name, or "File exists" leaves it to go.
  Result<void, SystemError> place(const std::string& name) {
    TRY(file_.flush());
    TRY(file_.close());
    TRY(folder_.move_into_place(file_.name(), name));
    placed_ = true;
    return {};
  }

 private:
  const OwnFolder& folder_;
  NewFile file_;
  bool placed_ = false;
};

using BeforeEntry = std::function<void(std::size_t entry)>;

Result<void, std::string> unpack_into(const ZipArchive& zip, const OwnFolder& top,
                                      const std::string& folder_text, std::uint64_t limit,
                                      const BeforeEntry& before_entry, std::vector<Made>& made) {
  std::array<std::uint8_t, kUnzipBuffer> buffer;
  std::uint64_t total = 0;
  const auto& entries = zip.entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (before_entry) before_entry(i);
    const ZipEntry& entry = entries[i];
    // Opened before its name is looked at: an entry that can't be read stops the unpacking
    // even when it would have been skipped.
    auto reader = zip.open_member(i);
    if (!reader.ok()) return fail("zip: " + reader.error());
    auto safe = safe_name(entry.name);
    if (!safe || safe->find(kMacSideFolder) != std::string::npos) continue;
    std::vector<std::string> parts = components_of(*safe);

    std::vector<MadeFolder> folders;
    if (entry.is_folder()) {
      auto folder = top.make_folders(parts, &folders);
      note_folders(made, parts, folders);
      if (!folder.ok()) return fail(folder.error().text());
      continue;
    }
    // A name such as "a/.." is the target itself, which is there.
    if (parts.empty()) continue;
    const std::string out_text = joined_path_text(folder_text, parts);
    const std::string leaf = parts.back();
    std::span<const std::string> above = std::span(parts).first(parts.size() - 1);
    auto parent = top.make_folders(above, &folders);
    note_folders(made, parts, folders);
    if (!parent.ok()) return fail(parent.error().text());

    // Whatever is there already, a link included, is left alone, and its bytes aren't read.
    if (parent->holds(leaf)) continue;
    auto file = parent->create_temporary(kUnpackingPrefix);
    if (!file.ok()) return fail(out_text + ": " + file.error().text());
    Unpacking unpacking(*parent, std::move(*file));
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
      auto written = unpacking.file().write(std::span(buffer).first(*n));
      if (!written.ok()) return fail(out_text + ": " + written.error().text());
      copied += *n;
    }
    total += copied;
    // Past the limit the member never takes its name.
    if (total > limit) return fail(limit_message());
    const FileIdentity identity = unpacking.file().identity();
    auto placed = unpacking.place(leaf);
    // Another program took the name meanwhile: its file stays, as one there before would.
    if (!placed.ok() && placed.error().code == EEXIST) continue;
    if (!placed.ok()) return fail(out_text + ": " + placed.error().text());
    made.push_back({parts, identity, false});
  }
  return {};
}

// Takes away what the unpacking made, newest first, so each folder is empty when its turn
// comes; a name that leads to something else now is left, and so is a folder that something
// else was put into meanwhile, with what isn't ours. The first reason something stayed, or none.
std::optional<SystemError> remove_made(const OwnFolder& top, const std::vector<Made>& made) {
  std::optional<SystemError> first;
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    auto removed = top.remove_if_same(it->components, it->identity, it->folder);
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
  std::optional<OwnFolder> top;
};

Unpacked unpack_or_undo(const ZipArchive& zip, const std::filesystem::path& folder,
                        std::uint64_t limit, const BeforeEntry& before_entry = {}) {
  auto top = OwnFolder::open(folder);
  if (!top.ok())
    return {fail("couldn't make the folder: " + top.error().text()), std::nullopt, std::nullopt};
  std::vector<Made> made;
  auto result = unpack_into(zip, *top, path_text(folder), limit, before_entry, made);
  if (result.ok()) return {std::move(result), std::nullopt, std::move(*top)};
  std::optional<SystemError> stayed = remove_made(*top, made);
  return {std::move(result), stayed, std::move(*top)};
}

// Removes the folder the unpacking was made in, once it is empty again, when the folder's name
// still leads to it.
std::optional<SystemError> remove_top(const OwnFolder& top, const std::filesystem::path& target) {
  auto parent = top.parent();
  if (!parent.ok()) return parent.error();
  const std::string name[] = {target.filename().native()};
  // Moved away or replaced meanwhile, it is no longer the unpacking's to take, as a file saved
  // over one it made is not.
  auto removed = parent->remove_if_same(name, top.identity(), true);
  if (!removed.ok()) return removed.error();
  return std::nullopt;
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
  return unzip_here(zip_path, limit, {});
}

Result<std::filesystem::path, std::string> unzip_here(const std::filesystem::path& zip_path,
                                                      std::uint64_t limit,
                                                      const BeforeEntry& before_entry) {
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

  Unpacked unpacked = unpack_or_undo(*zip, target, limit, before_entry);
  if (unpacked.result.ok()) return target;
  std::string why = std::move(unpacked.result).error();
  // The folder goes too, once it is empty again; it was made here.
  if (!unpacked.stayed && unpacked.top) unpacked.stayed = remove_top(*unpacked.top, target);
  if (unpacked.stayed)
    return fail(with_what_stayed(std::move(why), path_text(target), *unpacked.stayed));
  return fail(std::move(why));
}

}  // namespace skein
