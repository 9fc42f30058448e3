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
    int lo, hi;  // lo to hi, both included; empty when lo > hi
  };
  static constexpr Run kNoRun{1, 0};
  static constexpr Run kNotReached{0x7FFFFFFF, -0x7FFFFFFF - 1};
  // What one sample row of a band covers apart from its bits: a few runs of sample columns,
  // apart from each other, mostly the longest first.
  static constexpr int kRunsPerRow = 4;
  struct Runs {
    Run run[kRunsPerRow];
    int count;
  };
  static Run longest(const Runs& runs);
  struct Piece;
  // The buffers of one thread's last raster, kept for its next: a scan draws thousands of
  // pictures, and fresh zeroed memory for each would cost a good part of the drawing.
  struct Buffers;
  static Buffers& spare();
  struct Active {
    std::uint32_t piece;
    int first, last, left, right;  // the piece's
  };

  void add_piece(const PixelPoint* a, const PixelPoint& b, bool cap);
  void take(const Piece& piece);
  bool passed_over(const Piece& piece, int first, int last);
  bool worth_testing(int first, int last);
  void start_band(int end_row);
  void draw_bands(std::uint32_t rgb);
  void find_covered(int rows);
  void take_in_bits(int k);
  bool covered_already(const Piece& piece, int first, int last) const;
  bool columns_covered(int c0, int c1, int first, int last) const;
  void rectangle_columns(const Piece& piece, int first, int last, int& c0, int& c1) const;
  void disc_columns(const Piece& piece, int first, int last, int& c0, int& c1) const;
  void cover(const Piece& piece, int first, int last);
  void add_span(Runs& runs, int local, int c0, int c1);
  void add_apart(Runs& runs, int local, int c0, int c1);
  void write_span(int local, int c0, int c1);
  void paint(std::uint32_t rgb, int from_row, int end_row);

  std::uint8_t* pixels_;
  int side_;
  double radius_;  // in samples
  CutBox cut_;     // in pixels
  // A small picture is one band: each piece is covered as it is made. A large one's polyline
  // keeps its pieces and is drawn one band of rows at a time, so that its coverage stays in the
  // cache.
  bool one_band_;
  int band_rows_;                      // pixel rows of a band
  int band_ = 0;                       // the band's first pixel row
  int first_row_ = 0, last_row_ = -1;  // sample rows the polyline reaches
  std::vector<Piece> pieces_;          // kept for banding
  std::vector<std::uint32_t> starts_, next_;
  std::vector<Active> order_, active_, next_active_;  // pieces by the band they start in
  // Which of a pixel's 8 × 8 sample points the polyline covers, for the band's rows: one byte
  // per pixel for each of the 8 sample rows, bit i for sample column i. The union of the pieces
  // is the OR of their samples, so overlapping parts of one polyline count once, as in a path
  // stroked whole; all zero outside the pixels that touched_ holds. Only what the runs of a row
  // can't hold is written here.
  std::vector<std::uint8_t> samples_;
  // Per sample row of the band: runs of sample columns known covered, so that a stroke's inside
  // and the parts of a row that later pieces cover again cost one comparison each. A sample is
  // covered when its bit is set or a run of its row holds it.
  std::vector<Runs> runs_;
  std::vector<Run> touched_;  // per pixel row of the band: the pixels given bits
  // For painting a pixel row from its runs: the change of coverage from each pixel to the next,
  // and the coverage of each pixel; kept zero between rows.
  std::vector<std::int32_t> steps_;
  std::vector<std::uint8_t> counts_;
  // For each power-of-two count of pixel rows n and each pixel row r of the band, the sample
  // columns that every sample row of pixel rows r to r + n - 1 covers, as found last.
  std::vector<Run> covered_;
  Run band_run_ = kNoRun;      // and the columns every sample row the polyline reaches covers
  bool found_ = false;         // whether covered_ holds what was found in this band
  bool band_changed_ = false;  // whether a run changed since covered_ was found
  int band_end_ = 0;           // the pixel row after the band's last
  int since_ = 0;              // pieces tested since covered_ was found
  int refresh_every_ = 0;
  bool at_rest_ = true;  // the buffers hold nothing drawn: no stroke stopped part way
};

}  // namespace skein
