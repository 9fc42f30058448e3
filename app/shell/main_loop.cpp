/*
 * Hands work to GLib's default main context, keeping it on the heap until it has run once.
 */
#include "shell/main_loop.h"

#include <glib.h>

namespace skein {

void on_main_loop(std::function<void()> work) {
  auto* held = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        // An exception mustn't unwind through GLib's C frames, so whatever the work throws ends
        // here.
        try {
          (*static_cast<std::function<void()>*>(data))();
        } catch (...) {
        }
        return G_SOURCE_REMOVE;
      },
      held, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace skein
