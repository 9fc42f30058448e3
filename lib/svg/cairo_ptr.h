#pragma once
// Ownership of cairo's objects, seen in the type: each is destroyed exactly once, when its owner
// goes.

#include <cairo.h>

#include "common/owned.h"

namespace skein {

using CairoPtr = Owned<cairo_t, cairo_destroy>;
using CairoSurfacePtr = Owned<cairo_surface_t, cairo_surface_destroy>;
using CairoPathPtr = Owned<cairo_path_t, cairo_path_destroy>;
using CairoFontOptionsPtr = Owned<cairo_font_options_t, cairo_font_options_destroy>;

}  // namespace skein
