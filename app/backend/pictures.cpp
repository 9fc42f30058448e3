#include "backend/pictures.h"

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "archive/zip.h"
#include "backend/commands.h"
#include "drawing/read_error.h"
#include "listed/project_key.h"
#include "listed/workfile_picture.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/random_access.h"
#include "platform/whole_file.h"
#include "scan/inspect.h"
#include "scan/inspect_zip.h"
#include "scan/picture_cache.h"
#include "scan/record.h"

namespace skein {

namespace {

constexpr const char* kNotListed = "That design isn't in Skeinview's list.";
constexpr const char* kCouldNotDraw = "Couldn't draw it.";

// What the drawing needs of the record, copied so that the lock is not held while it draws.
struct Wanted {
  std::string path;  // the file's own path, which the page may know only by its text
  FoundKind kind;
  std::optional<std::string> name;
  std::optional<std::vector<std::string>> letters;  // the alphabet's member names
  std::filesystem::path data_dir;
  std::chrono::milliseconds picture_time;
};

std::optional<Wanted> find_shown(Shared& shared, const std::string& asked,
                                 const std::optional<std::string>& inner) {
  std::lock_guard hold(shared.state_lock);
  std::string path = record_path_for(*shared.found, asked);
  for (const Found& r : *shared.found) {
    if (!is_shown(r) || r.inner != inner || !same_path(r.path.native(), path)) continue;
    Wanted wanted{path, r.kind, r.name, std::nullopt, shared.data_dir, shared.picture_time};
    if (r.alphabet) wanted.letters = r.alphabet->entries;
    return wanted;
  }
  return std::nullopt;
}

// The last component: after the last "/" of a path, or after the last "/" or "\" of a member
// name, since zips may store either.
std::optional<std::string_view> last_component(std::string_view text, bool member) {
  if (!member) return path_file_name(text);
  std::string_view name = member_file_name(text);
  if (name.empty() || name == "..") return std::nullopt;
  return name;
}

std::string picture_name(std::optional<std::string_view> file) {
  if (!file) return "design";
  return file_stem_text(*file);
}

std::string picture_extension(std::optional<std::string_view> file) {
  if (!file) return {};
  return lowered_file_extension(*file).value_or("");
}

// Read as the scan reads it; a file that can't be read answers the system's own words.
Result<std::vector<std::uint8_t>> read_loose(const std::string& path, FoundKind kind) {
  auto bytes = read_loose_file(path, kind);
  if (!bytes) {
    const ReadError& why = bytes.error();
    return fail(why.kind == ErrorKind::Unreadable ? why.detail : error_words(why.kind));
  }
  return std::move(bytes).value();
}

// The alphabet's first letters, read from one open of the zip.
Result<PngBytes> draw_alphabet(const std::string& path, const std::vector<std::string>& entries,
                               std::uint32_t side) {
  const std::vector<std::string> first(
      entries.begin(),
      entries.begin() + static_cast<std::ptrdiff_t>(std::min(kLettersDrawn, entries.size())));
  auto png = alphabet_png(sample_letter_designs(path, first), side);
  if (!png) return fail(kCouldNotDraw);
  return std::move(*png);
}

// The page says only that it couldn't be drawn; a picture that failed for a reason (the helper
// crashed or overran) has the reason logged with the file's place.
Failure<std::string> could_not_draw(const std::string& reason, const std::string& shown,
                                    ActivityLog& log) {
  if (!reason.empty()) log_no_picture(log, shown, reason);
  return fail(kCouldNotDraw);
}

Result<PngBytes> draw_bytes(const std::vector<std::uint8_t>& bytes, const Wanted& wanted,
                            const std::string& extension, std::uint32_t side,
                            const std::string& shown, ActivityLog& log) {
  if (wanted.kind == FoundKind::Listed) {
    auto png = workfile_picture_png(bytes, extension, side, load_project_key(wanted.data_dir),
                                    wanted.picture_time);
    if (!png) return could_not_draw(png.error(), shown, log);
    return std::move(*png);
  }
  const ReadOutcome read = read_contents(bytes, extension == "svg", extension);
  if (read.refusal) return fail(error_words(read.refusal->kind));
  auto png = render_outcome_png(read, side, wanted.picture_time)();
  if (!png) return could_not_draw(png.error(), shown, log);
  return std::move(png).value();
}

}  // namespace

Result<DrawnPicture> draw_picture(Shared& shared, const std::string& asked,
                                  const std::optional<std::string>& inner, std::uint32_t size) {
  const std::uint32_t side = std::clamp(size, kSmallestPicture, kLargestPicture);
  std::optional<Wanted> wanted = find_shown(shared, asked, inner);
  if (!wanted) return fail(kNotListed);
  const std::string& path = wanted->path;

  if (wanted->letters) {
    std::string name = wanted->name.value_or("alphabet");
    return DrawnPicture{std::move(name), TRY(draw_alphabet(path, *wanted->letters, side))};
  }

  auto file = inner ? last_component(*inner, true) : last_component(path, false);
  std::string name = picture_name(file);
  std::string extension = picture_extension(file);
  std::vector<std::uint8_t> bytes;
  if (inner) {
    auto member = read_zip_entry(path, *inner);
    if (!member) return fail(error_words(member.error().kind));
    bytes = std::move(member).value();
  } else {
    bytes = TRY(read_loose(path, wanted->kind));
  }
  const std::string shown = inner ? fmt::format("{} \u203a {}", path, *inner) : path;
  return DrawnPicture{std::move(name),
                      TRY(draw_bytes(bytes, *wanted, extension, side, shown, *shared.log))};
}

Result<std::vector<std::uint8_t>> picture(const AppHandle& app, const std::string& path,
                                          const std::optional<std::string>& inner,
                                          std::uint32_t size) {
  return TRY(draw_picture(*app.shared, path, inner, size)).png;
}

Result<std::optional<std::string>> save_picture(const AppHandle& app, const std::string& path,
                                                const std::optional<std::string>& inner) {
  DrawnPicture drawn = TRY(draw_picture(*app.shared, path, inner, kSavedPicture));
  SaveDialog dialog{"Save the picture", drawn.name + ".png", "PNG picture", {"*.png"}, true};
  std::optional<std::filesystem::path> chosen = app.desktop->pick_save_path(dialog);
  if (!chosen) return std::optional<std::string>();
  // The chosen file is the user's: its mode, owner, links and other names are kept, and a crash
  // or a second save meanwhile leaves a file with one name holding its old bytes or the picture.
  auto written = write_into_file(*chosen, drawn.png);
  if (!written) return fail(fmt::format("Couldn't save it: {}", written.error().text()));
  std::string shown = path_text(*chosen);
  activity_push(*app.shared->log, ActivityCategory::Files, ActivityLevel::Info,
                fmt::format("picture saved: {}", shown),
                fmt::format("Saved a picture of {}", drawn.name));
  return std::optional<std::string>(shown);
}

}  // namespace skein
