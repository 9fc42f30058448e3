#pragma once
// Ownership of the toolkit's reference-counted objects, seen in the type: a reference held is
// given back exactly once, when its owner goes.

#include <glib-object.h>

#include <memory>

#include "shell/main_loop.h"

namespace skein {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

// One reference to a GObject, owned here.
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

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
