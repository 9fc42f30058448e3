#pragma once
// Text laid out into glyph outlines with Pango over one set of the system's fonts.

#include <string>
#include <string_view>

#include <cairo.h>

#include "common/owned.h"

typedef struct _FcConfig FcConfig;
typedef struct _PangoLayout PangoLayout;

namespace skein::svg {

// A fontconfig configuration with its fonts; shared read-only by every read once built.
struct FontSet {
  FcConfig* config = nullptr;
  bool has_fonts = false;
};

// The installed fonts, loaded on the first call of the process (loading is slow).
const FontSet& system_fonts();
// A font set with no font in it: text then draws nothing.
const FontSet& no_fonts();

struct TextStyle {
  std::string_view family = "sans-serif";
  double size = 16;  // user units
  int weight = 400;
  bool italic = false;
  double letter_spacing = 0;  // user units added between letters
};

// The largest font size text is laid out at, in user units: the font engine refuses larger
// sizes, and the renderer loses the font it had begun on each refusal. Larger text is laid out
// at this size and scaled up to its own.
inline constexpr double kLargestFontSize = 65535;

// Lays out runs of text for one read; it holds a layout over this thread's font map.
class TextShaper {
 public:
  explicit TextShaper(const FontSet& fonts);
  TextShaper(const TextShaper&) = delete;
  TextShaper& operator=(const TextShaper&) = delete;

  bool usable() const { return layout_ != nullptr; }
  // The run's advance in user units.
  double advance(std::string_view text, const TextStyle& style);
  // Appends the run's glyph outlines, its baseline starting at (x, y) in the user space of
  // `cr`'s current matrix, to `cr`'s path.
  void outline(cairo_t* cr, std::string_view text, const TextStyle& style, double x, double y);

 private:
  // The run's size as laid out, and what the layout's lengths are multiplied by to give its own.
  struct Laid {
    double scale = 1;
    double size = 0;
  };
  Laid set(std::string_view text, const TextStyle& style);
  // Gives the layout back, where Pango's headers are, which this header keeps out.
  static void release(PangoLayout* layout);
  Owned<PangoLayout, release> layout_;
};

}  // namespace skein::svg
