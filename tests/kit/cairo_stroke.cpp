/*
 * Strokes a design with cairo straight into the picture's pixel buffer, then reorders that buffer
 * in place into RGBA bytes. Points are scaled and shifted to pixels, and each segment is cut to a
 * box around the picture before it joins the path. The surface only borrows the buffer, so it is
 * flushed and released before the pixels are read.
 */
#include "kit/cairo_stroke.h"

#include <cairo.h>

#include <cstring>

#include "drawing/stroke_raster.h"
#include "svg/cairo_ptr.h"

namespace skein::test {

RgbaPicture cairo_picture(const Design& design, std::uint32_t side, double shift_x) {
  RgbaPicture picture;
  picture.width = picture.height = side;
  picture.pixels.assign(std::size_t{side} * side * 4, 0);
  const int n = static_cast<int>(side);
  CairoSurfacePtr surface(
      cairo_image_surface_create_for_data(picture.pixels.data(), CAIRO_FORMAT_ARGB32, n, n, n * 4));
  CairoPtr context(cairo_create(surface.get()));
  cairo_t* cr = context.get();
  const DesignFit fit = fit_design(design, side);
  cairo_set_line_width(cr, stroke_width(fit.scale));
  cairo_set_miter_limit(cr, 4.0);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  // cairo misplaces strokes to points some 10^5 pixels away, so a far segment is cut first to
  // a box wider than the picture by more than the stroke.
  const CutBox box{-stroke_width(fit.scale) - 2, side + stroke_width(fit.scale) + 2};
  for (const Polyline& line : design.polylines) {
    bool pen_down = false;
    PixelPoint pen{};
    for (std::size_t i = 1; i < line.points.size(); ++i) {
      const auto at = [&](const Point& p) {
        return PixelPoint{p.x * fit.scale + fit.offset_x + shift_x, p.y * fit.scale + fit.offset_y};
      };
      PixelPoint a = at(line.points[i - 1]), b = at(line.points[i]);
      if (!cut_segment(a, b, box)) {
        pen_down = false;
        continue;
      }
      // A segment continues the path only if it starts exactly where the last one ended. After a
      // cut or a skipped segment a new subpath is needed, or cairo would draw a line across the
      // gap.
      if (!pen_down || !(a == pen)) cairo_move_to(cr, a.x, a.y);
      cairo_line_to(cr, b.x, b.y);
      pen = b;
      pen_down = true;
    }
    const std::uint32_t rgb = design.blocks[line.block].color;
    cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                         (rgb & 0xFF) / 255.0);
    // Stroking also clears the path, so the next polyline starts empty with its own colour.
    cairo_stroke(cr);
  }
  context.reset();
  cairo_surface_flush(surface.get());
  surface.reset();
  for (std::size_t i = 0; i < picture.pixels.size(); i += 4) {
    // cairo keeps a pixel as a native 32-bit word with alpha on top, so shifting the word works in
    // either byte order. The colours stay premultiplied by alpha.
    std::uint32_t v;
    std::memcpy(&v, &picture.pixels[i], 4);
    const std::uint8_t rgba[4] = {std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v),
                                  std::uint8_t(v >> 24)};
    std::memcpy(&picture.pixels[i], rgba, 4);
  }
  return picture;
}

}  // namespace skein::test
