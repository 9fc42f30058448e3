/*
 * Hands GObjectPtr's release to g_object_unref; unique_ptr calls it only for non-null pointers.
 */
#include "svg/gobject_ptr.h"

#include <glib-object.h>

namespace skein {

void GObjectUnref::operator()(void* object) const {
  g_object_unref(object);
}

}  // namespace skein
