/*
 * Carries out three requests about found files: open a document held in a zip, unpack a zip, or
 * show a path in its folder. Each turns the asked text into a path with record_path_for under the
 * state lock, and lets the lock go before it touches the disk or the desktop. Opening and
 * unpacking refuse what the current records don't list and return their failures as text; showing
 * takes whatever path is named and reports nothing back.
 */
#include <algorithm>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "archive/unzip.h"
#include "archive/zip.h"
#include "backend/commands.h"
#include "common/text.h"
#include "drawing/read_error.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/whole_file.h"
#include "scan/picture_cache.h"
#include "scan/scan.h"

namespace skein {

namespace {

namespace fs = std::filesystem;

constexpr const char* kDocNotListed = "That file isn't in the zip's list.";
constexpr const char* kZipNotListed = "That zip isn't in Skeinview's list.";

// A file: address for the opener, every byte outside the unreserved set and "/" escaped.
std::string file_uri(const fs::path& path) {
  // With an error_code, a failure to find the current folder doesn't throw; the path is then
  // escaped as it was given.
  std::error_code error;
  fs::path full = path.is_absolute() ? path : fs::absolute(path, error);
  const std::string& absolute = error ? path.native() : full.native();
  std::string uri = "file://";
  for (char c : absolute) {
    // A plain char may be signed, and a negative value would format with a minus sign. As unsigned
    // bytes, "é" in UTF-8 gives %C3%A9 and a space gives %20.
    auto u = static_cast<unsigned char>(c);
    bool plain = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain)
      uri += c;
    else
      uri += fmt::format("%{:02X}", u);
  }
  return uri;
}

// The name a document is written under: its member name's last piece, whichever separator the
// zip used. None when that can't name a file inside its folder.
std::optional<std::string> document_file_name(const std::string& entry) {
  std::string name(member_file_name(entry));
  // "." and ".." name folders, so joined to the target folder they would not give a file in it,
  // and a NUL would end the path early in a system call.
  if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos)
    return std::nullopt;
  return name;
}

}  // namespace

Result<void> open_doc(const AppHandle& app, const std::string& asked, const std::string& entry) {
  Shared& shared = *app.shared;
  fs::path zip;
  fs::path data_dir;
  {
    std::lock_guard hold(shared.state_lock);
    zip = record_path_for(*shared.found, asked);
    // Several records can carry the same zip's path, so the entry may be in the docs of any one of
    // them.
    bool listed = std::any_of(shared.found->begin(), shared.found->end(), [&](const Found& r) {
      return same_path(r.path.native(), zip.native()) &&
             std::find(r.docs.begin(), r.docs.end(), entry) != r.docs.end();
    });
    if (!listed) return fail(kDocNotListed);
    data_dir = shared.data_dir;
  }
  auto bytes = read_zip_entry(zip, entry);
  if (!bytes) return fail(error_words(bytes.error().kind));
  std::optional<std::string> name = document_file_name(entry);
  if (!name) return fail(kDocNotListed);
  // The key takes the whole entry, not just its last piece: a/readme.txt and b/readme.txt would
  // otherwise be written to the same file. The digits are padded to 16, so a key of 0x1f gives
  // 000000000000001f.
  fs::path folder = data_dir / "readme" / fmt::format("{:016x}", thumb_key(zip, 0, 0, entry));
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return fail(system_error_text(error.value()));
  fs::path file = folder / *name;
  const auto& data = bytes.value();
  auto written = write_file_whole(
      file, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()),
      Flush::BeforeRename);
  if (!written) return fail(written.error().text());
  // Only the log texts use the decoded name; the file on disk keeps the name's own bytes, which
  // need not be valid UTF-8.
  std::string shown_name = decode_lossy(*name);
  activity_push(*shared.log, ActivityCategory::Files, ActivityLevel::Info,
                fmt::format("opened {} from {}", shown_name, asked),
                fmt::format("Opened {}", shown_name));
  auto opened = app.desktop->open_uri(file_uri(file));
  if (!opened) return fail(fmt::format("Couldn't open it: {}", opened.error()));
  return {};
}

Result<std::string> unzip_here(const AppHandle& app, const std::string& asked) {
  Shared& shared = *app.shared;
  std::string path;
  {
    std::lock_guard hold(shared.state_lock);
    path = record_path_for(*shared.found, asked);
    // Being listed isn't enough: a listed path that is_zip_job turns down gets the same refusal as
    // an unknown one.
    bool listed = is_zip_job(fs::path(path)) &&
                  std::any_of(shared.found->begin(), shared.found->end(),
                              [&](const Found& r) { return same_path(r.path.native(), path); });
    if (!listed) return fail(kZipNotListed);
  }
  // This is the overload that takes only a path, not a call back into this command. It runs
  // without the state lock, so other commands aren't held up while it unpacks.
  auto unpacked = unzip_here(fs::path(path));
  if (!unpacked) return fail(std::move(unpacked).error());
  const fs::path& folder = unpacked.value();
  std::string folder_text = path_text(folder);
  activity_push(*shared.log, ActivityCategory::Files, ActivityLevel::Info,
                fmt::format("unzipped {} into {}", asked, folder_text),
                fmt::format("Unzipped into the folder {}", file_name_text(folder).value_or("")));
  // The records still date from before the unpacking, so a new scan is started to pick up the new
  // files.
  start_scan(app);
  return folder_text;
}

void show_in_folder(const AppHandle& app, const std::string& asked) {
  activity_push(*app.shared->log, ActivityCategory::Files, ActivityLevel::Info,
                fmt::format("show in folder: {}", asked));
  // Any path is shown, listed or not; the index only tells which file a path text stands for.
  std::string path;
  {
    std::lock_guard hold(app.shared->state_lock);
    path = record_path_for(*app.shared->found, asked);
  }
  if (app.desktop->show_item(fs::path(path))) return;
  // Only ever a folder: the page may name any path, and opening a file with the system could
  // run it.
  std::string_view parent = path_parent(path).value_or("");
  if (parent.empty()) return;
  // With an error_code, a missing or unreadable parent counts as no folder instead of throwing.
  std::error_code error;
  if (!fs::is_directory(fs::path(parent), error)) return;
  (void)app.desktop->open_uri(file_uri(fs::path(parent)));
}

}  // namespace skein
