#pragma once
// Ownership of one reference to a GObject, seen in the type, for the places g_autoptr can't
// serve: a member, a value returned, or a type whose library defines no cleanup for g_autoptr
// (RsvgHandle, PangoContext, the Gsf objects). The reference is given back exactly once, when
// its owner goes.
//
// The type needs no GLib header, so a module's own header may hold one.

#include <memory>

namespace skein {

struct GObjectUnref {
  void operator()(void* object) const;
};

template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

}  // namespace skein
