#pragma once
// What the shell's parts share while the program runs: its arguments and data folder, and once
// it is set up, the handle the page's calls and the schemes reach the back end through.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "backend/shared.h"

namespace skein {

struct Program {
  std::vector<std::string> args;  // the process's, its own path first
  std::filesystem::path data_dir;
  bool automation = false;
  int exit_status = 0;
  // There from the set-up on, before the window loads the page.
  std::optional<AppHandle> app;
  // The window owns the view; both are the toolkit's, alive while the window shows (`view` is
  // cleared when the view goes).
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
};

}  // namespace skein
