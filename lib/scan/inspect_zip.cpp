/*
 * Turns a zip into index records: one for an alphabet if its designs form one, and one for each
 * remaining group of members that are the same design or artwork in several formats. The directory
 * is first filtered and grouped by kind, folder and name, then groups differing in letter case are
 * merged and their members put in order of preference. For a group, members are read in that order
 * until one can be shown. One read budget and one allowance of picture time are passed by
 * reference through the whole zip, so what an earlier member uses is gone for the later ones.
 */
#include "scan/inspect_zip.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <numeric>
#include <tuple>
#include <unordered_map>

#include <fmt/format.h>

#include "common/text.h"
#include "drawing/art.h"
#include "drawing/draw.h"
#include "machfile/dispatch.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "scan/picture_cache.h"
#include "scan/preference.h"
#include "scan/record.h"
#include "scan/times.h"
#include "scan/unicode_case.h"

namespace skein {

namespace {

// Words that may follow a format's name in a folder name, lower-cased because folder_words lowers
// what it is compared with.
constexpr std::array<std::string_view, 5> kFormatFolderWords = {"file", "files", "format",
                                                                "formats", "designs"};

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& words, std::string_view w) {
  return std::find(words.begin(), words.end(), w) != words.end();
}

bool is_folder_separator(char32_t c) {
  return c == '-' || c == '_' || is_unicode_space(c);
}

// With one kind of separator, the later searches for the last slash and for the __MACOSX folder
// work on names written with backslashes too.
std::string normalised_name(std::string_view name) {
  std::string out(name);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// Format folders and empty pieces drop out, so with pes and dst as machine extensions, "Roses/PES"
// and "Roses/DST" both become "Roses" and their members can share a group.
std::string joined_folder(std::string_view folder) {
  std::string out;
  for (const auto& part : folder_parts(folder)) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

// Groups are ordered by the text "{kind}|{folder}|{name}"; the pieces come after it so that a
// folder or name holding "|" can't make two designs one.
using GroupKey = std::tuple<std::string, std::string, std::string>;

// Joins groups that the case-sensitive name in the key kept apart. "Rose" holding pes and "rose"
// holding dst become one group, named "Rose" since capitals sort first; if both hold pes they
// overlap and stay two. The groups are moved out of `keyed`, which is of no use afterwards.
void merge_groups(std::map<GroupKey, ZipGroup>& keyed, std::vector<ZipGroup>& out) {
  // Groups that may merge share the artwork flag, the ASCII-folded folder and the lower-cased
  // name; within that, the first whose formats don't overlap takes the newcomer.
  std::unordered_map<std::string, std::vector<std::size_t>> candidates;
  out.reserve(keyed.size());
  for (auto& [key, group] : keyed) {
    std::string likeness;
    likeness += group.artwork ? 'a' : 'd';
    likeness += '\0';
    likeness += ascii_lowered(group.folder);
    likeness += '\0';
    likeness += unicode_lowered(group.name);
    // Holds indexes into `out`, in the order the groups were added, so the earliest fitting group
    // wins.
    auto& same = candidates[likeness];
    bool merged = false;
    for (std::size_t index : same) {
      ZipGroup& into = out[index];
      bool overlap = std::any_of(group.formats.begin(), group.formats.end(), [&](const auto& f) {
        return std::find(into.formats.begin(), into.formats.end(), f) != into.formats.end();
      });
      if (overlap) continue;
      // Entries and formats are parallel lists, so both are appended in the same order; index k
      // must name one member in each.
      into.entries.insert(into.entries.end(), std::make_move_iterator(group.entries.begin()),
                          std::make_move_iterator(group.entries.end()));
      into.formats.insert(into.formats.end(), std::make_move_iterator(group.formats.begin()),
                          std::make_move_iterator(group.formats.end()));
      merged = true;
      break;
    }
    if (merged) continue;
    same.push_back(out.size());
    out.push_back(std::move(group));
  }
}

// Sorts indexes rather than the lists themselves, so that entries and formats move together.
// Members that compare as equal keep their earlier order. With formats {x, y} and y preferred, the
// order is {1, 0} and y's member is the first one group_record tries.
void order_members(ZipGroup& group) {
  std::vector<std::size_t> order(group.entries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return format_preference(group.formats[a], group.formats[b]);
  });
  std::vector<std::string> entries;
  std::vector<std::string> formats;
  entries.reserve(order.size());
  formats.reserve(order.size());
  for (std::size_t i : order) {
    entries.push_back(std::move(group.entries[i]));
    formats.push_back(std::move(group.formats[i]));
  }
  group.entries = std::move(entries);
  group.formats = std::move(formats);
}

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The first three letters an embroiderer would look for, capitals first.
constexpr std::array<std::string_view, 9> kSampleLetters = {"A", "B", "C", "a", "b",
                                                            "c", "1", "2", "3"};
// Stands where a member's name would in the picture's path. It has no extension, while grouped
// members have one, so it can't equal a member's name.
constexpr std::string_view kAlphabetInner = "|alphabet";

struct ZipFacts {
  fs::path path;
  std::uint64_t bytes = 0;
  double modified = 0;
  std::string shown;         // the path as the user sees it
  std::string display_name;  // its file name
};

// If the status can't be had, size and time stay 0 and the zip is still described by its path and
// name.
ZipFacts zip_facts(const fs::path& path) {
  ZipFacts facts{path, 0, 0, path_text(path), display_name(path)};
  if (auto status = file_status(path)) {
    facts.bytes = status.value().size;
    facts.modified =
        modified_time(status.value().modified_seconds, status.value().modified_nanoseconds);
  }
  return facts;
}

// Members that can't be read or parsed are skipped, so the result may be shorter than `members`
// and its positions need not match. The reads draw on the caller's budget.
std::vector<Design> sample_designs(const ZipArchive& zip, const std::vector<std::string>& members,
                                   ZipReadBudget& budget) {
  std::vector<Design> designs;
  for (const auto& member : members) {
    auto bytes = read_zip_member(zip, member, budget);
    if (!bytes.ok()) continue;
    auto design = build_design(*bytes, lower_extension(member));
    if (design.ok()) designs.push_back(std::move(*design));
  }
  return designs;
}

// A path that yields no stem falls back to the whole file name.
std::string zip_stem(const ZipFacts& zip) {
  return path_stem_text(zip.path.native()).value_or(zip.display_name);
}

Found alphabet_record(const ZipFacts& zip, const ZipArchive& archive, Alphabet alphabet,
                      const std::vector<std::string>& documents, const ScanOptions& options,
                      ZipReadBudget& budget, ActivityLog& log) {
  Found record = new_found(zip.path, FoundKind::Alphabet, "zip", zip.bytes, zip.modified);
  record.name = zip_stem(zip);
  record.formats = alphabet.formats;
  record.docs = documents;
  auto cache = cached_picture(
      options, thumb_path(options.thumbs, zip.path, zip.bytes, zip.modified, kAlphabetInner));

  auto start = Clock::now();
  std::vector<std::string> samples;
  // Follows the order of kSampleLetters, not that of the alphabet: were three letters drawn, chars
  // {"1", "2", "B", "a"} would give the members of B, a and 1. `chars` and `entries` are parallel,
  // so a letter's position finds its member.
  for (std::string_view letter : kSampleLetters) {
    if (samples.size() == kLettersDrawn) break;
    auto at = std::find(alphabet.chars.begin(), alphabet.chars.end(), letter);
    if (at != alphabet.chars.end())
      samples.push_back(alphabet.entries[static_cast<std::size_t>(at - alphabet.chars.begin())]);
  }
  // Too few of the wanted letters: the partial choice is replaced by the alphabet's first entries,
  // as many as are drawn or as there are.
  if (samples.size() < kLettersDrawn)
    samples.assign(alphabet.entries.begin(),
                   alphabet.entries.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                  kLettersDrawn, alphabet.entries.size())));
  std::vector<Design> designs = sample_designs(archive, samples, budget);
  record.read_ms = ms_since(start);

  // A picture that can't be drawn or encoded leaves the record without one.
  render_and_cache(options, cache, log, record,
                   [&] { return alphabet_png(designs, options.side); });

  // The letters go into the detailed text; the user's text gives just their number.
  std::string letters;
  for (const auto& c : alphabet.chars)
    letters += c;
  activity_push(
      log, ActivityCategory::Files, ActivityLevel::Debug,
      fmt::format("{}: an alphabet of {} ({})", zip.shown, alphabet.chars.size(), letters),
      fmt::format("{}: an alphabet of {} letters", zip.display_name, alphabet.chars.size()));
  // Moved last, because the samples, the formats and the log line above still read from it.
  record.alphabet = std::move(alphabet);
  return record;
}

// One attempt at a group's member: read, fingerprint, parse, picture and log line, all into
// the log given.
Found member_record(const ZipFacts& zip, const ZipArchive& archive, const ZipGroup& group,
                    std::size_t k, const std::vector<std::string>& documents,
                    const ScanOptions& options, ZipReadBudget& budget,
                    std::chrono::milliseconds& pictures_left, ActivityLog& log) {
  // `k` indexes both parallel lists, so it must be below the number of entries.
  const std::string& member = group.entries[k];
  const std::string& format = group.formats[k];
  Found record = new_found(zip.path, group.artwork ? FoundKind::Artwork : FoundKind::Design, format,
                           zip.bytes, zip.modified);
  record.inner = member;
  record.name = group.name + "." + format;
  record.zip_folder = group.folder;
  // The formats of the whole group, not just this member's, so the record lists them whichever
  // attempt is kept.
  record.formats = group.formats;
  record.docs = documents;
  auto cache = cached_picture(
      options, thumb_path(options.thumbs, zip.path, zip.bytes, zip.modified, member));
  std::string label = fmt::format("{} \u203a {}", zip.shown, member);

  auto start = Clock::now();
  ReadOutcome outcome;
  // Just artwork is held to the time allowance. The test comes before the read, so a refused
  // member takes nothing from the read budget, and designs later in the zip are still read.
  if (group.artwork && pictures_left.count() <= 0) {
    outcome.refusal = ReadError::damaged(
        fmt::format("zip: the artwork before it took more than {:g} seconds to read and draw: "
                    "stopped",
                    static_cast<double>(options.zip_pictures_time.count()) / 1000.0));
  } else if (auto bytes = read_zip_member(archive, member, budget); !bytes.ok()) {
    outcome.refusal = std::move(bytes).error();
  } else {
    record.fingerprint = content_fingerprint(*bytes);
    outcome = read_contents(*bytes, group.artwork, format, cache.reused);
  }
  record.read_ms = ms_since(start);
  // Fractions of a millisecond are cut off: 3.9 counts as 3.
  auto spent = [](double ms) { return std::chrono::milliseconds(static_cast<std::int64_t>(ms)); };
  if (group.artwork) pictures_left -= spent(record.read_ms);

  // The allowance may have gone below zero by now. With a picture_time of 5000 ms, 9000 left gives
  // 5000, 1200 gives 1200 and -40 gives 0. std::clamp needs picture_time not to be negative.
  const auto picture_time =
      std::clamp(pictures_left, std::chrono::milliseconds(0), options.picture_time);
  finish_record(record, outcome, options, cache, label, *record.name, log, picture_time);
  // Has to follow finish_record, since this takes off the picture's time, on top of the reading
  // time taken off above.
  if (outcome.art) pictures_left -= spent(record.thumb_ms);
  return record;
}

// Passes on the time of the original event, converted from seconds as a double, so an event keeps
// the moment it happened and not that of the copying.
void move_events(ActivityLog& from, ActivityLog& to) {
  for (auto& event : activity_events(from)) {
    auto time = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(event.time)));
    activity_push_at(to, time, event.category, event.level, std::move(event.detail),
                     std::move(event.user));
  }
}

// The group's members in turn until one is shown; the last attempt's record stands otherwise.
// Each attempt logs into a scratch log, and only the kept attempt's events reach the scan's.
Found group_record(const ZipFacts& zip, const ZipArchive& archive, const ZipGroup& group,
                   const std::vector<std::string>& documents, const ScanOptions& options,
                   ZipReadBudget& budget, std::chrono::milliseconds& pictures_left,
                   ActivityLog& log) {
  Found record;
  for (std::size_t k = 0; k < group.entries.size(); ++k) {
    ActivityLog scratch;
    record =
        member_record(zip, archive, group, k, documents, options, budget, pictures_left, scratch);
    // Of three members where the first is refused and the second shown, the second's record and
    // events are kept and the third is not read. Failed attempts have still used up budget and
    // picture time.
    if (is_shown(record) || k + 1 == group.entries.size()) {
      move_events(scratch, log);
      break;
    }
  }
  return record;
}
}  // namespace

// Splits at hyphens, underscores and Unicode spaces. next_scalar moves `pos` past a whole
// character, so `start` is where a separator begins and `pos` where the next word may. "PES -
// Files" gives "pes" and "files"; the empty stretches between separators are dropped.
std::vector<std::string> folder_words(std::string_view piece) {
  std::vector<std::string> words;
  std::size_t begin = 0;
  for (std::size_t pos = 0; pos < piece.size();) {
    std::size_t start = pos;
    if (is_folder_separator(next_scalar(piece, pos))) {
      if (start > begin) words.push_back(ascii_lowered(piece.substr(begin, start - begin)));
      begin = pos;
    }
  }
  if (piece.size() > begin) words.push_back(ascii_lowered(piece.substr(begin)));
  return words;
}

// True if the last word is a machine extension, or if it is a word such as "files" right after
// one. With dst as an extension, "DST", "DST_Files" and "Roses DST" all count, and the last is
// dropped whole, "Roses" included.
bool is_format_folder(std::string_view piece) {
  std::vector<std::string> words = folder_words(piece);
  if (words.empty()) return false;
  if (is_machine_extension(words.back())) return true;
  return words.size() >= 2 && is_machine_extension(words[words.size() - 2]) &&
         is_one_of(kFormatFolderWords, words.back());
}

std::vector<std::string> folder_parts(std::string_view folder) {
  std::vector<std::string> parts;
  std::size_t begin = 0;
  // The bound lets an empty piece at the very end through, for an empty folder or a trailing
  // slash; the test below discards it. The last step sets `begin` to size + 1, which ends the
  // loop.
  while (begin <= folder.size()) {
    std::size_t slash = folder.find('/', begin);
    if (slash == std::string_view::npos) slash = folder.size();
    std::string_view piece = folder.substr(begin, slash - begin);
    if (!piece.empty() && !is_format_folder(piece)) parts.emplace_back(piece);
    begin = slash + 1;
  }
  return parts;
}

// Looks at no more than kZipEntriesLooked entries. Skipped entries leave no trace in the listing,
// and a group is created together with its first member, so no group is empty.
ZipListing list_zip(const ZipArchive& archive) {
  ZipListing listing;
  std::map<GroupKey, ZipGroup> keyed;
  const auto& entries = archive.entries();
  std::size_t looked = std::min(entries.size(), kZipEntriesLooked);
  for (std::size_t i = 0; i < looked; ++i) {
    const ZipEntry& entry = entries[i];
    if (!archive.has_local_header(i)) continue;
    if (entry.is_folder() || entry.encrypted()) continue;
    if (!safe_name(entry.name)) continue;
    std::string name = normalised_name(entry.name);
    std::string_view file = member_file_name(name);
    // macOS side files and hidden files are no one's designs.
    if (file.starts_with("._") || name.find("__MACOSX/") != std::string::npos ||
        file.starts_with("."))
      continue;
    std::string ext = lower_extension(name);
    // Decided before the size test, so a document is listed whatever its size.
    if (is_document_extension(ext)) {
      listing.documents.push_back(std::move(name));
      continue;
    }
    bool artwork = ext == "svg";
    if (!artwork && !is_machine_extension(ext)) continue;
    if (entry.size > kLargestListedMember) continue;

    // Cuts the extension and its dot: "Roses/Rose.pes" has 14 characters, less 3 and 1 leaves
    // "Roses/Rose", and the group's name is "Rose". The stem is a view into `name`, so it must not
    // be used once `name` is moved below.
    std::string_view stem = std::string_view(name).substr(0, name.size() - ext.size() - 1);
    std::string group_name(member_file_name(stem));
    std::size_t slash = name.rfind('/');
    std::string folder = joined_folder(
        slash == std::string::npos ? std::string_view() : std::string_view(name).substr(0, slash));
    std::string lower_folder = unicode_lowered(folder);
    std::string text;
    text.reserve(lower_folder.size() + group_name.size() + 4);
    text += artwork ? 'a' : 'd';
    text += '|';
    text += lower_folder;
    text += '|';
    text += group_name;
    // "Roses/PES/Rose.pes" gives the text "d|roses|Rose" if pes is a machine extension. The folder
    // is lower-cased but the name is not; merge_groups deals with names differing in case. The
    // group itself keeps the folder as its first member spelled it.
    GroupKey key{std::move(text), std::move(lower_folder), group_name};
    auto it = keyed.find(key);
    if (it == keyed.end()) {
      ZipGroup group;
      group.name = std::move(group_name);
      group.folder = std::move(folder);
      group.artwork = artwork;
      it = keyed.emplace(std::move(key), std::move(group)).first;
    }
    it->second.entries.push_back(std::move(name));
    it->second.formats.push_back(std::move(ext));
  }

  merge_groups(keyed, listing.groups);
  // Must come after the merge, which appends a newcomer's members at the end without regard to
  // preference.
  for (auto& group : listing.groups)
    order_members(group);
  std::sort(listing.documents.begin(), listing.documents.end());
  return listing;
}

// Opens the zip anew with a budget of its own, apart from any scan. A zip that can't be opened
// gives an empty list.
std::vector<Design> sample_letter_designs(const std::filesystem::path& zip_path,
                                          const std::vector<std::string>& members) {
  auto zip = open_zip(zip_path, kZipEntriesLooked);
  if (!zip.ok()) return {};
  ZipReadBudget budget{kZipInspectionBytes};
  return sample_designs(*zip, members, budget);
}

Result<PngBytes, std::string> alphabet_png(std::span<const Design> letters, std::uint32_t side) {
  // Holds pointers into `letters`, so the designs must outlive the drawing; they are not copied.
  std::vector<const Design*> row;
  row.reserve(letters.size());
  for (const Design& d : letters)
    row.push_back(&d);
  auto picture = draw_alphabet_sample(row, side);
  if (!picture) return fail(std::string());
  auto png = encode_picture(*picture);
  if (!png) return fail(std::string());
  return std::move(*png);
}

// A zip that can't be opened gives one record carrying the refusal, while one that opens but holds
// no designs or artwork gives none, even if it has documents.
std::vector<Found> inspect_zip(const std::filesystem::path& zip_path, const ScanOptions& options,
                               ActivityLog& log) {
  ZipFacts zip = zip_facts(zip_path);
  auto start = Clock::now();
  auto archive = open_zip(zip_path, kZipEntriesLooked);
  if (!archive.ok()) {
    Found record = new_found(zip.path, FoundKind::Design, "zip", zip.bytes, zip.modified);
    // The time spent finding out that the zip can't be opened.
    record.read_ms = ms_since(start);
    refuse(record, archive.error(), zip.shown, zip.display_name, log);
    return {std::move(record)};
  }

  // The archive stays open for the members read below, so its directory is read once.
  ZipListing listing = list_zip(*archive);
  if (listing.groups.empty()) {
    activity_push(log, ActivityCategory::Files, ActivityLevel::Debug,
                  fmt::format("{}: no designs inside", zip.shown));
    return {};
  }

  std::vector<Found> records;
  ZipReadBudget budget{kZipInspectionBytes};
  std::chrono::milliseconds pictures_left = options.zip_pictures_time;
  // Looks at the finished groups, so it must follow list_zip.
  auto alphabet = detect_alphabets(listing.groups, zip.display_name);
  if (alphabet)
    records.push_back(alphabet_record(zip, *archive, std::move(*alphabet), listing.documents,
                                      options, budget, log));
  for (const auto& group : listing.groups) {
    // The alphabet's record stands for the design groups, while artwork still gets its own
    // records. Moving the contents out of `*alphabet` above doesn't empty the holder, so this test
    // still tells that one was found.
    if (alphabet && !group.artwork) continue;
    // A zip of thousands of designs takes many seconds, all of them wasted on a removed place.
    if (unwanted(options)) break;
    records.push_back(
        group_record(zip, *archive, group, listing.documents, options, budget, pictures_left, log));
  }
  return records;
}

}  // namespace skein
