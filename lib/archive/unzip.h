#pragma once
// Unpacking a zip into a new folder beside it, so that the next scan finds its designs as loose
// files. Nothing is written outside that folder, no file is ever replaced, and the unpacking
// stops once the zip has given more than 4 GiB. Each member takes its name only once it is whole
// and on the disk, so a program ended part way leaves at most one hidden file that no look
// lists, never a cut design under a member's name.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "archive/zip.h"
#include "common/result.h"
#include "common/sizes.h"

namespace skein {

inline constexpr std::uint64_t kUnzipLimit = 4 * kGiB;  // a total of exactly this is allowed
inline constexpr std::size_t kUnzipBuffer = 8 * kKiB;

// The folder that was made, or the one sentence that says why unpacking stopped. A failed
// unpacking takes away the files and folders it made, the folder itself too, each only while
// its name still leads to what was made (another program's file saved there since, or a folder
// moved in, stays), and its sentence ends by saying so when any of them had to stay. `limit` is
// lowered only by tests.
Result<std::filesystem::path, std::string> unzip_here(const std::filesystem::path& zip_path,
                                                      std::uint64_t limit = kUnzipLimit);
// unzip_here that calls `before_entry` with each entry's index before it unpacks the entry: open
// to tests that act in the new folder as another program would while it unpacks.
Result<std::filesystem::path, std::string> unzip_here(
    const std::filesystem::path& zip_path, std::uint64_t limit,
    const std::function<void(std::size_t entry)>& before_entry);

// The loop over the entries, into a folder that exists: unzip_here's second half, open to tests
// that need to plant things in the folder first. A failure takes away what it made there.
Result<void, std::string> unpack_entries(const ZipArchive& zip, const std::filesystem::path& folder,
                                         std::uint64_t limit = kUnzipLimit);

}  // namespace skein
