#pragma once
// A desktop for end-to-end test runs, configured from a JSON file that is read anew at every
// call, so a test can change its answers while the program runs:
//   {"folder": "/x", "save_path": "/y/z.png", "opened": "/log/opened.txt", "shown":
//   "/log/shown.txt"}
// "folder" is what the folder picker answers and "save_path" what the save dialog answers
// (missing: the user cancelled); each opened address and each shown path is appended as one
// line to the file named by "opened" or "shown" (missing: "opened.txt" or "shown.txt" beside
// the configuration).

#include <filesystem>
#include <memory>

#include "backend/desktop.h"

namespace skein {

std::shared_ptr<Desktop> make_file_desktop(std::filesystem::path config);

}  // namespace skein
