/*
 * Measures runs of text and turns them into cairo path outlines, using Pango over a fontconfig
 * configuration. A font set is built once per process and passed to a shaper, which makes one
 * layout over the calling thread's font map. Both measuring and outlining first load the run and
 * its style into that layout, overwriting the previous run, then multiply Pango's lengths by the
 * scale this step returns. A shaper left without a layout measures 0 and draws nothing.
 */
#include "svg/text.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include "svg/cairo_ptr.h"

namespace skein::svg {

namespace {

// Pango font maps may not be shared between threads, so each thread keeps its own over the
// shared configuration.
struct ThreadFontMap {
  FcConfig* config = nullptr;
  Owned<PangoFontMap, g_object_unref> map;
};

// Keeps one map per thread, for the configuration last asked for; asking for another replaces it.
// The pointer returned is borrowed from the thread's cache, and is null if the map could not be
// made.
PangoFontMap* font_map_for(FcConfig* config) {
  thread_local ThreadFontMap local;
  if (local.map && local.config == config) return local.map.get();
  // The FreeType kind is asked for because the cast to a fontconfig font map below depends on it.
  local.map.reset(pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT));
  local.config = config;
  if (local.map) pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(local.map.get()), config);
  return local.map.get();
}

bool config_has_fonts(FcConfig* config) {
  FcFontSet* set = config ? FcConfigGetFonts(config, FcSetSystem) : nullptr;
  return set && set->nfont > 0;
}

}  // namespace

// Owns a configuration for the rest of the process; it is released at exit only so that leak
// checkers see every allocation accounted for.
struct OwnedFontSet {
  // `fonts.config` borrows this pointer, so the two must stay together.
  Owned<FcConfig, FcConfigDestroy> config;
  FontSet fonts;
};

const FontSet& system_fonts() {
  static OwnedFontSet owned;
  static std::once_flag once;
  std::call_once(once, [] {
    owned.config.reset(FcInitLoadConfigAndFonts());
    owned.fonts.config = owned.config.get();
    owned.fonts.has_fonts = config_has_fonts(owned.fonts.config);
  });
  return owned.fonts;
}

// `has_fonts` keeps its default of false, so a shaper made from this set gets no layout.
const FontSet& no_fonts() {
  static OwnedFontSet owned;
  static std::once_flag once;
  std::call_once(once, [] {
    owned.config.reset(FcConfigCreate());
    owned.fonts.config = owned.config.get();
    if (owned.fonts.config) FcConfigBuildFonts(owned.fonts.config);
  });
  return owned.fonts;
}

TextShaper::TextShaper(const FontSet& fonts) {
  if (!fonts.has_fonts) return;
  PangoFontMap* map = font_map_for(fonts.config);
  if (!map) return;
  Owned<PangoContext, g_object_unref> context(pango_font_map_create_context(map));
  if (!context) return;
  // Unhinted metrics keep the layout the same at every scale.
  CairoFontOptionsPtr options(cairo_font_options_create());
  cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(context.get(), options.get());
  // The layout holds its own references to the context and its map, so the local one may go.
  layout_.reset(pango_layout_new(context.get()));
}

void TextShaper::release(PangoLayout* layout) {
  g_object_unref(layout);
}

TextShaper::Laid TextShaper::set(std::string_view text, const TextStyle& style) {
  g_autoptr(PangoFontDescription) desc = pango_font_description_new();
  std::string family(style.family);
  pango_font_description_set_family(desc, family.c_str());
  // A size that is not finite, or is negative, becomes 0.
  const double size = std::isfinite(style.size) ? std::clamp(style.size, 0.0, 100000.0) : 0.0;
  // A size of 131070 gives a scale of 2 and is laid out at 65535; sizes up to the limit keep a
  // scale of 1.
  const double scale = size > kLargestFontSize ? size / kLargestFontSize : 1.0;
  pango_font_description_set_absolute_size(desc, size / scale * PANGO_SCALE);
  pango_font_description_set_weight(desc,
                                    static_cast<PangoWeight>(std::clamp(style.weight, 100, 1000)));
  pango_font_description_set_style(desc, style.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_layout_set_font_description(layout_.get(), desc);
  g_autoptr(PangoAttrList) attrs = nullptr;
  if (std::isfinite(style.letter_spacing) && style.letter_spacing != 0) {
    attrs = pango_attr_list_new();
    // Divided by the scale because callers multiply the laid-out lengths by it again.
    double spacing = std::clamp(style.letter_spacing, -100000.0, 100000.0) / scale;
    pango_attr_list_insert(
        attrs, pango_attr_letter_spacing_new(static_cast<int>(std::lround(spacing * PANGO_SCALE))));
  }
  // Set even when null, which clears the letter spacing of the run before.
  pango_layout_set_attributes(layout_.get(), attrs);
  pango_layout_set_text(layout_.get(), text.data(), static_cast<int>(text.size()));
  return {scale, size / scale};
}

double TextShaper::advance(std::string_view text, const TextStyle& style) {
  if (!layout_ || text.empty()) return 0;
  const double scale = set(text, style).scale;
  PangoRectangle logical;
  pango_layout_get_extents(layout_.get(), nullptr, &logical);
  // With a scale of 2, a width of 10240 Pango units (1024 to a user unit) gives 20.
  return scale * logical.width / PANGO_SCALE;
}

void TextShaper::outline(cairo_t* cr, std::string_view text, const TextStyle& style, double x,
                         double y) {
  if (!layout_ || text.empty()) return;
  const Laid laid = set(text, style);
  // Pango draws from the layout's top left corner, so the baseline's depth is taken off y to put
  // the baseline itself there.
  const double baseline = laid.scale * pango_layout_get_baseline(layout_.get()) / PANGO_SCALE;
  // The font is made at its size on the device, through the context's matrix.
  double ax = laid.size, ay = 0, bx = 0, by = laid.size;
  cairo_user_to_device_distance(cr, &ax, &ay);
  cairo_user_to_device_distance(cr, &bx, &by);
  // The longer of the two mapped vectors stands for the font's size on the device: size 40000
  // under a matrix that doubles gives 80000, which takes the other way although its scale is 1.
  if (laid.scale == 1 && std::max(std::hypot(ax, ay), std::hypot(bx, by)) <= kLargestFontSize) {
    cairo_move_to(cr, x, y - baseline);
    pango_cairo_layout_path(cr, layout_.get());
    return;
  }
  // Too large on the device: outlined apart, where its device size is the size laid out, then
  // scaled up about where it starts and added in the context's own space.
  CairoSurfacePtr surface(cairo_recording_surface_create(CAIRO_CONTENT_ALPHA, nullptr));
  CairoPtr apart(cairo_create(surface.get()));
  cairo_move_to(apart.get(), 0, 0);
  pango_cairo_layout_path(apart.get(), layout_.get());
  CairoPathPtr path(cairo_copy_path(apart.get()));
  if (!path || path->status != CAIRO_STATUS_SUCCESS) return;
  // An element's length counts its header too, so points start at 1 and a close-path element has
  // none.
  for (int i = 0; i < path->num_data; i += path->data[i].header.length)
    for (int k = 1; k < path->data[i].header.length; ++k) {
      auto& p = path->data[i + k].point;
      // With x = 10 and a scale of 2, a point at 5 lands at 20.
      p.x = x + laid.scale * p.x;
      p.y = y - baseline + laid.scale * p.y;
    }
  cairo_append_path(cr, path.get());
}

}  // namespace skein::svg
