#pragma once
// What the back end asks of the desktop: its native dialogs, opening with the system and the
// file manager. The shell provides the real one; tests and automation builds use fakes.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace skein {

struct SaveDialog {
  std::string title;
  std::string suggested_name;
  std::string filter_name;
  std::vector<std::string> patterns;  // such as "*.png"
  // Ask before a chosen file that exists is replaced.
  bool confirm_overwrite = false;
};

// The title of the folder picker that pick_folder opens.
inline constexpr std::string_view kPlacePickerTitle = "Add a place to look for designs";

class Desktop {
 public:
  virtual ~Desktop() = default;
  // Both dialogs block the calling task thread, never the event loop, until the user answers;
  // none when the user cancels.
  virtual std::optional<std::filesystem::path> pick_folder() = 0;
  virtual std::optional<std::filesystem::path> pick_save_path(const SaveDialog& dialog) = 0;
  // Opens an address with the system's default handler; the error is the system's text.
  virtual Result<void> open_uri(const std::string& uri) = 0;
  // Shows the file selected in the file manager.
  virtual Result<void> show_item(const std::filesystem::path& file) = 0;
};

// The desktop of a program without one (the tools, the benchmarks): every dialog is cancelled
// and nothing opens.
std::shared_ptr<Desktop> make_absent_desktop();

}  // namespace skein
