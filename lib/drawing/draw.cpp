#include "drawing/draw.h"

#include <cairo.h>
#include <gio/gio.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "common/owned.h"
#include "drawing/picture_helper.h"
#include "drawing/stroke_raster.h"
#include "platform/large_pages.h"
#include "svg/cairo_ptr.h"

namespace skein {
namespace {

// A polyline whose block is not in the design's list takes the first stand-in colour.
const std::uint32_t kUnknownBlockColor = stand_in_colors()[0];

// A cairo context drawing straight into the picture's own zeroed buffer, so a drawing
// allocates that buffer once and converts it in place.
struct Canvas {
  RgbaPicture picture;
  CairoSurfacePtr surface;
  CairoPtr cr;
};

// Pictures up to this side that are only encoded are drawn in one buffer per thread, kept from
// one drawing to the next: a scan draws thousands, and fresh memory for each costs more than
// clearing it.
constexpr std::uint32_t kKeptPictureSide = 512;
// A thread keeps the buffer of the points of its longest polyline up to this many points.
constexpr std::size_t kKeptPoints = std::size_t{1} << 20;

// Makes the picture a zeroed one of that side; false for a side the rasteriser can't take or a
// buffer that can't be had.
bool clear_picture(RgbaPicture& picture, std::uint32_t side) {
  if (side == 0 || side > kMaxRasterSide) return false;
  const std::size_t bytes = std::size_t{side} * side * 4;
  try {
    if (picture.pixels.capacity() < bytes) {
      std::vector<std::uint8_t> fresh;
      fresh.reserve(bytes);
      prefer_large_pages(fresh.data(), bytes);
      picture.pixels = std::move(fresh);
    }
    picture.pixels.assign(bytes, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  picture.width = side;
  picture.height = side;
  return true;
}

std::optional<RgbaPicture> blank_picture(std::uint32_t side) {
  RgbaPicture picture;
  if (!clear_picture(picture, side)) return std::nullopt;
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

// Strokes polylines with the one style of design and letter drawings. Points are mapped to
// pixels as they are read, so every stroke is drawn untransformed.
class DesignStroker {
 public:
  DesignStroker(RgbaPicture& picture, double scale)
      : raster_(picture.pixels.data(), picture.width, stroke_width(scale)),
        mapped_(kept_points()) {}
  ~DesignStroker() {
    if (mapped_.capacity() > kKeptPoints) mapped_ = {};
  }

  void draw(const Design& design, const DesignFit& fit) {
    for (const Polyline& line : design.polylines) {
      // A single point makes no path to stroke, and a point that maps to no number (NaN or
      // infinity) gives the path no bounds: either way the polyline is passed over.
      if (line.points.size() < 2) continue;
      mapped_.clear();
      mapped_.reserve(line.points.size());
      bool finite = true;
      for (const Point& p : line.points) {
        PixelPoint q{p.x * fit.scale + fit.offset_x, p.y * fit.scale + fit.offset_y};
        if (!std::isfinite(q.x) || !std::isfinite(q.y)) {
          finite = false;
          break;
        }
        mapped_.push_back(q);
      }
      if (!finite) continue;
      const std::uint32_t rgb =
          line.block < design.blocks.size() ? design.blocks[line.block].color : kUnknownBlockColor;
      raster_.stroke(mapped_, rgb);
    }
  }

 private:
  // The points of one polyline mapped to pixels: one buffer per thread, reused by every
  // polyline of every drawing.
  static std::vector<PixelPoint>& kept_points() {
    thread_local std::vector<PixelPoint> points;
    return points;
  }

  StrokeRaster raster_;
  std::vector<PixelPoint>& mapped_;
};

// The pictures' geometry. Every subject fills this share of the side, centred.
constexpr double kSubjectShare = 0.92;
// A design, or a letter's width or height, smaller than this many millimetres is laid out as
// this large; artwork smaller than this many CSS pixels is scaled as this large.
constexpr double kSmallestDesignMm = 0.1;
constexpr double kSmallestArtPx = 0.01;
// The thread is drawn this many millimetres wide at the drawing's scale, never thinner than
// this many pixels.
constexpr double kStrokeWidthMm = 0.35;
constexpr double kThinnestStrokePx = 0.6;
// An alphabet row: the gap between letters, as a share of the tallest letter's height; the
// tallest letter takes at most this share of the subject's height.
constexpr double kLetterGapShare = 0.15;
constexpr double kTallestLetterShare = 0.6;

// The larger of two sizes, passing over one that is NaN.
double larger_size(double w, double h) {
  if (std::isnan(w)) return h;
  if (std::isnan(h)) return w;
  return std::max(w, h);
}

// A letter's width or height for the row's layout: at least the smallest, NaN counting as that.
double row_extent(double size) {
  return std::isnan(size) ? kSmallestDesignMm : std::max(size, kSmallestDesignMm);
}

double width_of(const Design& d) {
  return double{d.max_x} - double{d.min_x};
}
double height_of(const Design& d) {
  return double{d.max_y} - double{d.min_y};
}

}  // namespace

double stroke_width(double scale) {
  return std::max(kStrokeWidthMm * scale, kThinnestStrokePx);
}

DesignFit fit_design(const Design& design, std::uint32_t side) {
  const double w = width_of(design), h = height_of(design);
  double m = larger_size(w, h);
  if (std::isnan(m) || m < kSmallestDesignMm) m = kSmallestDesignMm;
  const double s = kSubjectShare * side / m;
  return {s, (side - w * s) / 2 - design.min_x * s, (side - h * s) / 2 - design.min_y * s};
}

std::vector<DesignFit> fit_alphabet(std::span<const Design* const> letters, std::uint32_t side) {
  std::vector<DesignFit> fits;
  if (letters.empty()) return fits;
  double tallest = kSmallestDesignMm, row = 0;
  for (const Design* d : letters) {
    const double h = height_of(*d);
    if (!std::isnan(h)) tallest = std::max(tallest, h);
    row += row_extent(width_of(*d));
  }
  const double gap = kLetterGapShare * tallest;
  const double total = row + static_cast<double>(letters.size() - 1) * gap;
  const double across = kSubjectShare * side / total;
  const double up = kSubjectShare * side * kTallestLetterShare / tallest;
  const double s = std::isnan(up) ? across : std::min(across, up);

  double x = (side - total * s) / 2;
  fits.reserve(letters.size());
  for (const Design* d : letters) {
    fits.push_back({s, x - d->min_x * s, side / 2.0 - (double{d->min_y} + d->max_y) / 2 * s});
    x += (row_extent(width_of(*d)) + gap) * s;
  }
  return fits;
}

namespace {

// Draws the design into the picture, made a zeroed one of that side first.
bool draw_into(RgbaPicture& picture, const Design& design, std::uint32_t side) {
  if (side == 0 || side > kMaxPictureSide || !clear_picture(picture, side)) return false;
  const DesignFit fit = fit_design(design, side);
  DesignStroker(picture, fit.scale).draw(design, fit);
  return true;
}

}  // namespace

std::optional<RgbaPicture> draw_design_picture(const Design& design, std::uint32_t side) {
  RgbaPicture picture;
  if (!draw_into(picture, design, side)) return std::nullopt;
  return picture;
}

std::optional<PngBytes> draw_design(const Design& design, std::uint32_t side) {
  if (side <= kKeptPictureSide) {
    thread_local RgbaPicture picture;
    if (!draw_into(picture, design, side)) return std::nullopt;
    return encode_picture(picture);
  }
  auto picture = draw_design_picture(design, side);
  if (!picture) return std::nullopt;
  return encode_picture(*picture);
}

std::optional<RgbaPicture> draw_alphabet_sample(std::span<const Design* const> letters,
                                                std::uint32_t side) {
  if (letters.empty() || side > kMaxPictureSide) return std::nullopt;
  if (side == 0) return RgbaPicture{};
  auto picture = blank_picture(side);
  if (!picture) return std::nullopt;
  const std::vector<DesignFit> fits = fit_alphabet(letters, side);
  DesignStroker stroker(*picture, fits.front().scale);
  for (std::size_t i = 0; i < letters.size(); ++i)
    stroker.draw(*letters[i], fits[i]);
  return picture;
}

std::optional<RgbaPicture> draw_art_in_process(const ArtFacts& art, std::uint32_t side) {
  if (side == 0 || side > kMaxPictureSide) return std::nullopt;
  auto canvas = make_canvas(side);
  if (!canvas) return std::nullopt;

  const double w = art.width_px, h = art.height_px;
  const double m = std::isnan(h) ? w : std::max(w, h);
  const double s = kSubjectShare * side / std::max(m, kSmallestArtPx);
  const double tx = (side - w * s) / 2, ty = (side - h * s) / 2;
  if (!std::isfinite(s) || !std::isfinite(tx) || !std::isfinite(ty))
    return finish(std::move(*canvas));

  // The artwork's facts read files up to their 16 MiB cap, whatever one attribute or text holds
  // (a picture embedded as a data address); the drawing must take the same files, past the XML
  // parser's default limits.
  g_autoptr(GInputStream) input = g_memory_input_stream_new_from_data(
      art.svg.data(), static_cast<gssize>(art.svg.size()), nullptr);
  g_autoptr(GError) read_error = nullptr;
  Owned<RsvgHandle, g_object_unref> handle(rsvg_handle_new_from_stream_sync(
      input, nullptr, RSVG_HANDLE_FLAG_UNLIMITED, nullptr, &read_error));
  if (!handle) return std::nullopt;
  // Lengths in physical units inside the document resolve at the CSS 96 per inch, as the
  // artwork's facts do.
  rsvg_handle_set_dpi(handle.get(), 96.0);

  cairo_t* cr = canvas->cr.get();
  cairo_translate(cr, tx, ty);
  cairo_scale(cr, s, s);
  const RsvgRectangle viewport{0, 0, w, h};
  g_autoptr(GError) draw_error = nullptr;
  const bool drawn = rsvg_handle_render_document(handle.get(), cr, &viewport, &draw_error);
  if (!drawn) return std::nullopt;
  return finish(std::move(*canvas));
}

std::optional<PngBytes> encode_picture(const RgbaPicture& picture) {
  return encode_png(picture.pixels, picture.width, picture.height, PngPixels::Rgba8Premultiplied);
}

namespace {
// An artwork job's payload: the side, the artwork's width and height, then the document.
constexpr std::size_t kArtJobHead = 4 + 8 + 8;
}  // namespace

Result<PngBytes, std::string> draw_art(const ArtFacts& art, std::uint32_t side,
                                       std::chrono::milliseconds time) {
  if (side == 0 || side > kMaxRasterSide) return fail(std::string());
  if (time.count() <= 0) return fail(std::string("no time was left to draw it"));
  std::vector<std::uint8_t> head;
  head.reserve(kArtJobHead);
  put_u32(head, side);
  put_f64(head, art.width_px);
  put_f64(head, art.height_px);
  const std::span<const std::uint8_t> svg(reinterpret_cast<const std::uint8_t*>(art.svg.data()),
                                          art.svg.size());
  auto answer = run_picture_job(PictureJob::Art, {head, svg}, time);
  if (!answer) return fail(std::move(answer).error());
  if (answer->empty()) return fail(std::string());
  return std::move(answer).value();
}

std::vector<std::uint8_t> answer_art_job(std::span<const std::uint8_t> payload) {
  std::uint32_t side = 0;
  ArtFacts art;
  if (!take_u32(payload, side) || !take_f64(payload, art.width_px) ||
      !take_f64(payload, art.height_px))
    return {};
  art.svg.assign(reinterpret_cast<const char*>(payload.data()), payload.size());
  auto picture = draw_art_in_process(art, side);
  if (!picture) return {};
  // Encoded here: the PNG is a tenth of the pixels' size or less to carry back.
  return encode_picture(*picture).value_or(PngBytes{});
}

RenderPng render_design_png(const Design& design, std::uint32_t side) {
  return [&design, side]() -> Result<PngBytes, std::string> {
    auto png = draw_design(design, side);
    if (!png) return fail(std::string());
    return std::move(*png);
  };
}

RenderPng render_art_png(const ArtFacts& art, std::uint32_t side, std::chrono::milliseconds time) {
  return
      [&art, side, time]() -> Result<PngBytes, std::string> { return draw_art(art, side, time); };
}

}  // namespace skein
