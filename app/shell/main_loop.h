#pragma once
// Running work on the GTK main loop from any thread.

#include <functional>

namespace skein {

// Runs `work` on the main loop: at once when called there, otherwise queued.
void on_main_loop(std::function<void()> work);

}  // namespace skein
