#pragma once
// The main window: the web view on the page, in a window of the application.

#include <gtk/gtk.h>

#include <memory>

#include "common/result.h"
#include "shell/program.h"

namespace skein {

// Builds the window over `shared`, makes the program's handle (the page's events, the desktop)
// and loads the page. The error says what couldn't be made.
Result<void> open_window(Program& program, GtkApplication* application,
                         std::shared_ptr<Shared> shared);

}  // namespace skein
