#pragma once
// Ownership of cairo's objects, seen in the type: each is destroyed exactly once, when its owner
// goes.

#include <cairo.h>

#include <memory>

namespace skein {

struct CairoFree {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
  void operator()(cairo_path_t* path) const { cairo_path_destroy(path); }
  void operator()(cairo_font_options_t* options) const { cairo_font_options_destroy(options); }
};

using CairoPtr = std::unique_ptr<cairo_t, CairoFree>;
using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, CairoFree>;
using CairoPathPtr = std::unique_ptr<cairo_path_t, CairoFree>;
using CairoFontOptionsPtr = std::unique_ptr<cairo_font_options_t, CairoFree>;

}  // namespace skein
