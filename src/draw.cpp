#include "src/draw.h"

#include <cairo.h>
#include <gio/gio.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "src/stroke_raster.h"

namespace skein {
namespace {

// A polyline whose block is not in the design's list takes the first stand-in colour.
const std::uint32_t kUnknownBlockColor = stand_in_colors()[0];

struct CairoSurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoFree {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceFree>;
using CairoPtr = std::unique_ptr<cairo_t, CairoFree>;

// A cairo context drawing straight into the picture's own zeroed buffer, so a drawing
// allocates that buffer once and converts it in place.
struct Canvas {
  RgbaPicture picture;
  SurfacePtr surface;
  CairoPtr cr;
};

// A zeroed picture, none for a side the rasteriser can't take or a buffer that can't be had.
std::optional<RgbaPicture> blank_picture(std::uint32_t side) {
  if (side == 0 || side > kMaxRasterSide) return std::nullopt;
  RgbaPicture picture;
  try {
    picture.pixels.assign(std::size_t{side} * side * 4, 0);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  picture.width = side;
  picture.height = side;
  return picture;
}

std::optional<Canvas> make_canvas(std::uint32_t side) {
  if (side == 0 || side > kMaxRasterSide) return std::nullopt;
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, static_cast<int>(side));
  if (stride != static_cast<int>(side) * 4) return std::nullopt;
  auto picture = blank_picture(side);
  if (!picture) return std::nullopt;
  Canvas c;
  c.picture = std::move(*picture);
  c.surface.reset(cairo_image_surface_create_for_data(c.picture.pixels.data(), CAIRO_FORMAT_ARGB32,
                                                      static_cast<int>(side),
                                                      static_cast<int>(side), stride));
  if (cairo_surface_status(c.surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  c.cr.reset(cairo_create(c.surface.get()));
  if (cairo_status(c.cr.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  return c;
}

// cairo's ARGB32 is one native-endian 32-bit word per pixel, premultiplied like the picture.
RgbaPicture finish(Canvas&& c) {
  c.cr.reset();
  cairo_surface_flush(c.surface.get());
  c.surface.reset();
  std::uint8_t* p = c.picture.pixels.data();
  const std::size_t count = c.picture.pixels.size() / 4;
  for (std::size_t i = 0; i < count; ++i, p += 4) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    p[0] = static_cast<std::uint8_t>(v >> 16);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v);
    p[3] = static_cast<std::uint8_t>(v >> 24);
  }
  return std::move(c.picture);
}

// cairo misplaces or drops strokes whose points lie more than about 10^5 pixels away (a far
// jump in a broken file): beyond this reach, segments are first cut to the picture and a
// margin wider than the stroke, so the cut never shows.
constexpr double kRasterReach = 65536.0;

// A polyline whose stroke would cover its own bounding box this many times over crosses
// itself densely. cairo strokes such a path in superlinear time (one dense design took
// minutes), while the sampled raster's time follows the pixels covered; for ordinary fills and
// satin columns, which cover their box about once, cairo is several times faster at large
// sides.
constexpr double kDenseCover = 4.0;

bool far_out(const PixelPoint& p) {
  return std::fabs(p.x) > kRasterReach || std::fabs(p.y) > kRasterReach;
}

void add_cut_path(cairo_t* cr, std::span<const PixelPoint> points, const CutBox& box) {
  bool pen_down = false;
  PixelPoint pen{};
  for (std::size_t i = 1; i < points.size(); ++i) {
    PixelPoint a = points[i - 1], b = points[i];
    if (!cut_segment(a, b, box)) {
      pen_down = false;
      continue;
    }
    if (!pen_down || !(a == pen)) cairo_move_to(cr, a.x, a.y);
    cairo_line_to(cr, b.x, b.y);
    pen = b;
    pen_down = true;
  }
}

// The polyline's points mapped to pixels, none when one maps to no number (NaN or infinity):
// such a path has no bounds and is passed over whole, as is a single point.
bool map_polyline(const Polyline& line, const DesignFit& fit, std::vector<PixelPoint>& out) {
  out.clear();
  if (line.points.size() < 2) return false;
  for (const Point& p : line.points) {
    PixelPoint q{p.x * fit.scale + fit.offset_x, p.y * fit.scale + fit.offset_y};
    if (!std::isfinite(q.x) || !std::isfinite(q.y)) return false;
    out.push_back(q);
  }
  return true;
}

bool is_dense(std::span<const PixelPoint> points, double width) {
  double length = 0, lo_x = points[0].x, hi_x = lo_x, lo_y = points[0].y, hi_y = lo_y;
  for (std::size_t i = 1; i < points.size(); ++i) {
    length += std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
    lo_x = std::min(lo_x, points[i].x), hi_x = std::max(hi_x, points[i].x);
    lo_y = std::min(lo_y, points[i].y), hi_y = std::max(hi_y, points[i].y);
  }
  const double box = (hi_x - lo_x + width) * (hi_y - lo_y + width);
  return length * width > kDenseCover * box;
}

std::uint32_t block_color(const Design& design, const Polyline& line) {
  return line.block < design.blocks.size() ? design.blocks[line.block].color : kUnknownBlockColor;
}

// Whether any polyline of the drawings crosses itself densely enough to need the raster.
bool needs_raster(std::span<const Design* const> designs, std::span<const DesignFit> fits,
                  double width) {
  std::vector<PixelPoint> mapped;
  for (std::size_t i = 0; i < designs.size(); ++i)
    for (const Polyline& line : designs[i]->polylines)
      if (map_polyline(line, fits[i], mapped) && is_dense(mapped, width)) return true;
  return false;
}

// Strokes polylines with the one style of design and letter drawings, through cairo or through
// the sampled raster, which agree within what the eye can tell apart. Points are mapped to
// pixels as they are read, so every stroke is drawn untransformed.
std::optional<RgbaPicture> stroke_designs(std::span<const Design* const> designs,
                                          std::span<const DesignFit> fits, std::uint32_t side) {
  const double width = stroke_width(fits.front().scale);
  std::vector<PixelPoint> mapped;  // reused by every polyline of the drawing
  if (needs_raster(designs, fits, width)) {
    auto picture = blank_picture(side);
    if (!picture) return std::nullopt;
    StrokeRaster raster(picture->pixels.data(), picture->width, width);
    for (std::size_t i = 0; i < designs.size(); ++i)
      for (const Polyline& line : designs[i]->polylines)
        if (map_polyline(line, fits[i], mapped))
          raster.stroke(mapped, block_color(*designs[i], line));
    return picture;
  }

  auto canvas = make_canvas(side);
  if (!canvas) return std::nullopt;
  cairo_t* cr = canvas->cr.get();
  const double margin = width + 2;
  const CutBox cut{std::max(-margin, -kRasterReach), std::min(side + margin, kRasterReach)};
  cairo_set_line_width(cr, width);
  cairo_set_miter_limit(cr, 4.0);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  for (std::size_t i = 0; i < designs.size(); ++i) {
    for (const Polyline& line : designs[i]->polylines) {
      if (!map_polyline(line, fits[i], mapped)) continue;
      if (std::any_of(mapped.begin(), mapped.end(), far_out)) {
        add_cut_path(cr, mapped, cut);
      } else {
        cairo_move_to(cr, mapped[0].x, mapped[0].y);
        for (std::size_t k = 1; k < mapped.size(); ++k)
          cairo_line_to(cr, mapped[k].x, mapped[k].y);
      }
      const std::uint32_t rgb = block_color(*designs[i], line);
      cairo_set_source_rgba(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                            (rgb & 0xFF) / 255.0, 1.0);
      cairo_stroke(cr);
    }
  }
  return finish(std::move(*canvas));
}

// The larger of two sizes, passing over one that is NaN.
double larger_size(double w, double h) {
  if (std::isnan(w)) return h;
  if (std::isnan(h)) return w;
  return std::max(w, h);
}

// A letter's width or height for the row's layout: at least 0.1 mm, NaN counting as 0.1.
double row_extent(double size) {
  return std::isnan(size) ? 0.1 : std::max(size, 0.1);
}

double width_of(const Design& d) {
  return double{d.max_x} - double{d.min_x};
}
double height_of(const Design& d) {
  return double{d.max_y} - double{d.min_y};
}

struct GObjectFree {
  void operator()(void* object) const { g_object_unref(object); }
};

}  // namespace

double stroke_width(double scale) {
  return std::max(0.35 * scale, 0.6);
}

DesignFit fit_design(const Design& design, std::uint32_t side) {
  const double w = width_of(design), h = height_of(design);
  double m = larger_size(w, h);
  if (std::isnan(m) || m < 0.1) m = 0.1;
  const double s = 0.92 * side / m;
  return {s, (side - w * s) / 2 - design.min_x * s, (side - h * s) / 2 - design.min_y * s};
}

std::vector<DesignFit> fit_alphabet(std::span<const Design* const> letters, std::uint32_t side) {
  std::vector<DesignFit> fits;
  if (letters.empty()) return fits;
  double tallest = 0.1, row = 0;
  for (const Design* d : letters) {
    const double h = height_of(*d);
    if (!std::isnan(h)) tallest = std::max(tallest, h);
    row += row_extent(width_of(*d));
  }
  const double gap = 0.15 * tallest;
  const double total = row + static_cast<double>(letters.size() - 1) * gap;
  const double across = 0.92 * side / total;
  const double up = 0.92 * side * 0.6 / tallest;
  const double s = std::isnan(up) ? across : std::min(across, up);

  double x = (side - total * s) / 2;
  fits.reserve(letters.size());
  for (const Design* d : letters) {
    fits.push_back({s, x - d->min_x * s, side / 2.0 - (double{d->min_y} + d->max_y) / 2 * s});
    x += (row_extent(width_of(*d)) + gap) * s;
  }
  return fits;
}

std::optional<RgbaPicture> draw_design_picture(const Design& design, std::uint32_t side) {
  if (side == 0 || side > kMaxPictureSide) return std::nullopt;
  const Design* designs[] = {&design};
  const DesignFit fits[] = {fit_design(design, side)};
  return stroke_designs(designs, fits, side);
}

std::optional<PngBytes> draw_design(const Design& design, std::uint32_t side) {
  auto picture = draw_design_picture(design, side);
  if (!picture) return std::nullopt;
  return encode_picture(*picture);
}

std::optional<RgbaPicture> draw_alphabet_sample(std::span<const Design* const> letters,
                                                std::uint32_t side) {
  if (letters.empty() || side > kMaxPictureSide) return std::nullopt;
  if (side == 0) return RgbaPicture{};
  const std::vector<DesignFit> fits = fit_alphabet(letters, side);
  return stroke_designs(letters, fits, side);
}

std::optional<RgbaPicture> draw_art(const ArtFacts& art, std::uint32_t side) {
  if (side == 0 || side > kMaxPictureSide) return std::nullopt;
  auto canvas = make_canvas(side);
  if (!canvas) return std::nullopt;

  const double w = art.width_px, h = art.height_px;
  const double m = std::isnan(h) ? w : std::max(w, h);
  const double s = 0.92 * side / std::max(m, 0.01);
  const double tx = (side - w * s) / 2, ty = (side - h * s) / 2;
  if (!std::isfinite(s) || !std::isfinite(tx) || !std::isfinite(ty))
    return finish(std::move(*canvas));

  // The artwork's facts read files up to their 16 MiB cap, whatever one attribute or text holds
  // (a picture embedded as a data address); the drawing must take the same files, past the XML
  // parser's default limits.
  GError* error = nullptr;
  std::unique_ptr<GInputStream, GObjectFree> input(g_memory_input_stream_new_from_data(
      art.svg.data(), static_cast<gssize>(art.svg.size()), nullptr));
  std::unique_ptr<RsvgHandle, GObjectFree> handle(rsvg_handle_new_from_stream_sync(
      input.get(), nullptr, RSVG_HANDLE_FLAG_UNLIMITED, nullptr, &error));
  if (error) g_error_free(error);
  if (!handle) return std::nullopt;
  // Lengths in physical units inside the document resolve at the CSS 96 per inch, as the
  // artwork's facts do.
  rsvg_handle_set_dpi(handle.get(), 96.0);

  cairo_t* cr = canvas->cr.get();
  cairo_translate(cr, tx, ty);
  cairo_scale(cr, s, s);
  const RsvgRectangle viewport{0, 0, w, h};
  error = nullptr;
  const bool drawn = rsvg_handle_render_document(handle.get(), cr, &viewport, &error);
  if (error) g_error_free(error);
  if (!drawn) return std::nullopt;
  return finish(std::move(*canvas));
}

std::optional<PngBytes> encode_picture(const RgbaPicture& picture) {
  return encode_png(picture.pixels, picture.width, picture.height, PngPixels::Rgba8Premultiplied);
}

RenderPng render_design_png(const Design& design, std::uint32_t side) {
  return [&design, side] { return draw_design(design, side); };
}

RenderPng render_art_png(const ArtFacts& art, std::uint32_t side) {
  return [&art, side]() -> std::optional<PngBytes> {
    auto picture = draw_art(art, side);
    if (!picture) return std::nullopt;
    return encode_picture(*picture);
  };
}

}  // namespace skein
