#pragma once
// What a caller may ask of the readers beyond the bytes: a plain value, passed down as is.

namespace skein {

// A JPX file's colour entries are never real colours.
enum class JpxColors {
  Refuse,   // a file that has colour entries is refused
  StandIn,  // the reader makes no threads, so the design is drawn in substitute colours
};

struct ReadOptions {
  JpxColors jpx_colors = JpxColors::Refuse;
  // The caller wants the design's facts only: runs of plain stitches may come folded (see
  // StitchRun).
  bool fold_runs = false;
};

}  // namespace skein
