#pragma once
// What a zip holds, listed without unpacking it: its designs (all formats of one design
// together), its artwork and its documents, turned into index records with pictures, or one
// alphabet record when its designs are the letters of a font.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/zip.h"
#include "codec/png.h"
#include "common/result.h"
#include "drawing/design.h"
#include "scan/activity.h"
#include "scan/alphabet.h"
#include "scan/found.h"
#include "scan/picture_cache.h"
#include "scan/scan_options.h"

namespace skein {

inline constexpr std::size_t kZipEntriesLooked = 5'000;
inline constexpr std::uint64_t kLargestListedMember = 16 * kMiB;
// What one look into a zip may unpack from its members in all: a few of the largest members,
// so that no small zip, however many members it lists, costs more than a few seconds.
inline constexpr std::uint64_t kZipInspectionBytes = 4 * kLargestListedMember;

// The groups in order, each group's members in format preference, and the sorted documents.
struct ZipListing {
  std::vector<ZipGroup> groups;
  std::vector<std::string> documents;
};

// The zip's records: an alphabet record first when its designs are the letters of a font,
// then one record per design or artwork (only the artwork beside an alphabet); none when it
// holds neither; one refusal record when it can't be opened. Never fails.
std::vector<Found> inspect_zip(const std::filesystem::path& zip_path, const ScanOptions& options,
                               ActivityLog& log);

// Lists the first entries of an open archive; reads no member.
ZipListing list_zip(const ZipArchive& archive);

// Words of a folder piece split at white space, "-" and "_", ASCII letters lower-cased.
std::vector<std::string> folder_words(std::string_view piece);
// A folder piece that only names a format: "PES", "pes files", "DST_Format", "Designs PES".
bool is_format_folder(std::string_view piece);
// The pieces of a folder path, empty pieces and format folders left out.
std::vector<std::string> folder_parts(std::string_view folder);

// The most letters an alphabet's picture shows.
inline constexpr std::size_t kLettersDrawn = 3;

// The design of each named member in order, from one open of the zip and within the limits of
// its inspection; a member that can't be read or built is left out.
std::vector<Design> sample_letter_designs(const std::filesystem::path& zip_path,
                                          const std::vector<std::string>& members);

// The letters side by side as PNG bytes, for the scan's cache and the picture command alike;
// none, with no reason to tell, when there is no letter or the drawing fails.
Result<PngBytes, std::string> alphabet_png(std::span<const Design> letters, std::uint32_t side);

}  // namespace skein
