#pragma once
// The desktop's real services: GTK's file dialogs, GIO's opener and the file manager.

#include <gtk/gtk.h>

#include <memory>

#include "backend/desktop.h"

namespace skein {

// The dialogs are made transient for `parent` while it lives.
std::shared_ptr<Desktop> make_gtk_desktop(GtkWindow* parent);

}  // namespace skein
