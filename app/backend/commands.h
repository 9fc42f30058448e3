#pragma once
// The page's commands, each built in the module of its own; the dispatcher reads their
// arguments and turns the results into answers. Paths arrive as the page's path texts.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backend/shared.h"
#include "common/result.h"

namespace skein {

// view.cpp: the StateView as compact JSON.
std::string state_json(const AppHandle& app);

// places.cpp
void rescan(const AppHandle& app);
// add_place and remove_place answer only once places.json holds the change, and fail with the
// failed save's text, the places then left as they were.
// Runs on a task thread; the added folder's path text, or none when the picker was cancelled.
Result<std::optional<std::string>> add_place(const AppHandle& app);
Result<void> remove_place(const AppHandle& app, const std::string& path);
// The "--place FOLDER" pairs of a later start of the program on this data folder (its own path
// first, relative folders taken from `from`, its working folder), added as add_place adds a
// folder: each logged and one look started. Folders that don't exist are skipped.
void add_handed_places(const AppHandle& app, std::span<const std::string> args,
                       const std::filesystem::path& from);

// pictures.cpp
Result<std::vector<std::uint8_t>> picture(const AppHandle& app, const std::string& path,
                                          const std::optional<std::string>& inner,
                                          std::uint32_t size);
// Runs on a task thread; the saved file's path text, or none when the dialog was cancelled.
Result<std::optional<std::string>> save_picture(const AppHandle& app, const std::string& path,
                                                const std::optional<std::string>& inner);

// zip_commands.cpp
Result<std::string> unzip_here(const AppHandle& app, const std::string& path);
void show_in_folder(const AppHandle& app, const std::string& path);
Result<void> open_doc(const AppHandle& app, const std::string& path, const std::string& entry);

// links.cpp
Result<void> open_site(const AppHandle& app, const std::string& url);
std::string activity_json(const AppHandle& app);  // a JSON array
std::string_view program_version();
bool is_developer_build();

// open_in_corvane.cpp: the web app's address, or the error text.
Result<std::string> open_in_corvane(const AppHandle& app, const std::vector<std::string>& paths,
                                    bool add);

}  // namespace skein
