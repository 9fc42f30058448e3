#pragma once
// The data folder's two files: index.json (the design index) and places.json (the places).
// Both are written compact and whole, and read back once at start.

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "scan/activity.h"
#include "scan/found.h"

namespace skein {

// One record as its JSON object, keys in declaration order, every key written.
void write_found(std::string& out, const Found& found);

// The whole file's text. Records and places whose path (or picture path) is not valid UTF-8
// can't be written as JSON text and are left out; `left_out` counts them.
std::string index_json(std::span<const Found> records, std::size_t& left_out);
std::string places_json(std::span<const std::filesystem::path> places, std::size_t& left_out);

// Writes the file whole. What was left out is one warn event. A failed write leaves the old
// file as it was and is one error event whose user text says which list couldn't be saved and
// why; that text is the failure, for a caller that answers the user. A save of tens of
// thousands of records takes as long as the disk does, so no lock of the shared state is held
// meanwhile; the callers keep their saves of one file in order.
Result<void> save_json(const std::filesystem::path& file, std::span<const Found> records,
                       ActivityLog& log);
Result<void> save_json(const std::filesystem::path& file,
                       std::span<const std::filesystem::path> places, ActivityLog& log);

// The whole text must be one JSON array, with only white space around it; one bad element
// fails it all.
Result<std::vector<Found>> read_index(std::string_view text);
Result<std::vector<std::filesystem::path>> read_places(std::string_view text);

// The start-up reads: a file that is missing, unreadable or not in its form gives an empty
// list, and nothing is reported, since the first scan rebuilds the index at once.
std::vector<Found> load_index(const std::filesystem::path& file);
std::vector<std::filesystem::path> load_places(const std::filesystem::path& file);

}  // namespace skein
