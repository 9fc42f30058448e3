#pragma once
// Running work on the GTK main loop from any thread, and the toolkit's objects held there.

#include <glib-object.h>

#include <functional>
#include <memory>

namespace skein {

// Runs `work` on the main loop: at once when called there, otherwise queued.
void on_main_loop(std::function<void()> work);

template <class T>
void unref_object(T* object) {
  g_object_unref(object);
}

// Takes over one reference to `owned` for holders on any thread; the last holder's release is
// carried to the main loop, where the toolkit wants its objects touched.
template <class T>
std::shared_ptr<T> main_loop_owned(T* owned, void (*unref)(T*)) {
  return std::shared_ptr<T>(
      owned, [unref](T* object) { on_main_loop([unref, object] { unref(object); }); });
}

}  // namespace skein
