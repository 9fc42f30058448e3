#pragma once
// Round-capped, round-joined strokes of one width drawn straight into a premultiplied picture,
// in a time that grows with the pixels a stroke covers, not with how often its path crosses
// itself: a general polygon stroker sorts and joins the edges of a self-crossing path in
// superlinear time, and one dense design would stall a scan worker for minutes.

#include <cstdint>
#include <span>
#include <vector>

namespace skein {

struct PixelPoint {
  double x, y;
  bool operator==(const PixelPoint&) const = default;
};

// The square that segments are cut to: from lo to hi on both axes.
struct CutBox {
  double lo, hi;
};

// Cuts the segment to the box (Liang–Barsky); false when none of it lies inside.
bool cut_segment(PixelPoint& a, PixelPoint& b, const CutBox& box);

class StrokeRaster {
 public:
  // pixels: side × side × 4 bytes, R, G, B, A with the colour premultiplied (an RgbaPicture's
  // layout); the buffer must outlive the raster.
  StrokeRaster(std::uint8_t* pixels, std::uint32_t side, double width);
  ~StrokeRaster();

  // Strokes the polyline in the opaque colour 0xRRGGBB over what is already drawn. The
  // polyline is one shape, as a path stroked whole: where it overlaps itself it is painted
  // once. Every coordinate must be finite; a polyline of one point draws nothing.
  void stroke(std::span<const PixelPoint> points, std::uint32_t rgb);

 private:
  struct Run {
    int lo = 0, hi = 0;  // pixels lo to hi - 1 of a row
  };
  struct Segment;
  struct Placed;

  void add_segment(const Segment& seg, int first, int end);
  void add_pixel_row(const Segment& seg, int first, int end);
  bool row_is_full(int first, int last, const Segment& seg) const;
  void add_sample_row(int k, int first, int final);
  void reach(int local_row, int lo, int hi);
  void join_full(int local, int lo, int hi);
  void refresh_band_full(int rows);
  void paint(std::uint32_t rgb, int end_row);

  std::uint8_t* pixels_;
  int side_;
  double radius_;
  CutBox cut_;
  std::vector<Placed> segments_;                               // the polyline's, cut to the picture
  std::vector<std::uint32_t> starts_, next_, order_, active_;  // segments by starting band
  // A polyline is drawn one band of rows at a time, so that its samples stay in the cache.
  int band_ = 0;  // the band's first pixel row
  // Which of a pixel's 8 × 8 sample points the polyline covers, for the band's rows: one byte
  // per pixel for each of the 8 sample rows, bit i for sample column i. The union of the
  // segments is the OR of their samples, so overlapping parts of one polyline count once, as
  // in a path stroked whole; all zero outside the runs of touched_.
  std::vector<std::uint8_t> samples_;
  std::vector<Run> touched_;   // per pixel row of the band: the pixels the polyline reached
  std::vector<Run> solid_;     // per pixel row of the band: pixels covered whole, samples unset
  std::vector<Run> full_;      // per sample row: pixels whose samples in it are all covered
  Run band_full_;              // pixels covered on every sample row of the band
  bool band_changed_ = false;  // whether a run of full_ changed since band_full_ was found
};

}  // namespace skein
