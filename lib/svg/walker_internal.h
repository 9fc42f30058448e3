#pragma once
// Inside svg/ only: the walk of a parsed document's drawing for the artwork facts. The walk of
// shapes and paint is walker.cpp, the cascade of the properties it reads walk_style.cpp,
// markers and `use` markers_use.cpp, text text_layout.cpp, the references the facts don't read
// references.cpp, the sizes of the pictures a document holds data_picture.cpp.

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/result.h"
#include "svg/cairo_ptr.h"
#include "svg/document.h"
#include "svg/geometry.h"
#include "svg/style.h"
#include "svg/text.h"
#include "svg/xml_internal.h"

namespace skein::svg {

inline const std::string kTooMany = "the maximum number of SVG elements has been reached";
inline const std::string kTooMuchText =
    "the maximum number of SVG text characters has been reached";
inline const std::string kNestsTooDeeply = "the SVG nests too deeply";

struct PictureSize {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

// The size a PNG, JPEG, GIF or WebP picture held in a base64 `data:` address claims in its
// header, read without decoding the rest; none for any other address or a header that doesn't
// read.
std::optional<PictureSize> data_picture_size(std::string_view href);

// A drawing context used only to build paths and read their extents.
struct Cairo {
  CairoSurfacePtr surface{cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr)};
  CairoPtr context{cairo_create(surface.get())};
  cairo_t* cr() const { return context.get(); }
  // A context in an error state ignores everything after; a fresh one replaces it.
  void reset() { context.reset(cairo_create(surface.get())); }
};

enum class Anchor : std::uint8_t { Start, Middle, End };

// The inherited properties of an element, and its display.
struct Style {
  Paint fill{Paint::Kind::Color, 0, {}, Paint::Kind::None, 0};
  Paint stroke;
  std::uint32_t color = 0;
  bool visible = true;
  bool display_none = false;  // not inherited
  double font_size = 12;      // the renderer's initial size, not CSS's "medium"
  std::string family = "sans-serif";
  int weight = 400;
  bool italic = false;
  Anchor anchor = Anchor::Start;
  double letter_spacing = 0;
  double stroke_width = 1;
  std::string marker_start, marker_mid, marker_end;  // ids of marker elements; empty: none
};

struct Context {
  Matrix ctm;
  Style style;
  LengthContext lengths;
};

enum class Resolved : std::uint8_t { None, Solid, Server };

// Letters placed one by one repeat: each short run is shaped once per font, its outline kept
// at the origin and replayed wherever it goes.
struct ShapedRun {
  double advance = 0;
  CairoPathPtr outline;
};

struct Vertex;       // markers_use.cpp
struct TextContent;  // text_layout.cpp

// Every step of the walk fails with the refusal's detail text, and the first failure ends it.
class Walker {
 public:
  Walker(const xmlDoc* doc, std::size_t document_bytes, const FontSet& fonts, const Limits& limits,
         std::uint64_t elements, std::uint64_t text_characters);

  // The root's own style, before its viewport is known (what its size's em and ex need).
  Style root_style(const xmlNode* root);
  // A property that only the root reads (its width and height), from its style attribute or
  // the sheet, which outrank its attributes.
  std::optional<std::string> root_property(const xmlNode* root, std::string_view name);

  // What the root's content draws, in the root's viewport `ctx`.
  Result<WalkState> walk(const xmlNode* root, Context ctx);

 private:
  // The walk of shapes and paint.
  void collect(const xmlNode* root);
  Result<void> walk_children(const xmlNode* parent, const Context& ctx, unsigned depth);
  Result<void> walk_element(const xmlNode* el, const Context& parent, unsigned depth);
  // Walks `el`'s drawing with `el` on the path of elements being drawn. Each element a
  // drawing goes through, `use` targets and markers included, passes here.
  template <class Walk>
  Result<void> along(const xmlNode* el, Walk&& walk) {
    path_.push_back(el);
    Result<void> walked = walk();
    path_.pop_back();
    return walked;
  }
  bool on_path(const xmlNode* el) const;
  Result<void> nested_viewport(const xmlNode* el, Context& ctx, std::optional<double> use_w,
                               std::optional<double> use_h, unsigned depth);
  Result<void> shape(const xmlNode* el, const Context& ctx, unsigned depth);
  Resolved resolve(const Paint& p, std::uint32_t current, std::uint32_t& color) const;
  double length_attr(const xmlNode* el, std::string_view name, const LengthContext& lengths,
                     Axis axis, double fallback = 0);
  std::optional<float> area_of(const Outline& o, const Matrix& m);
  float extents_area();
  void count(const Style& s, float area);
  bool paints(const Style& s) const;

  // The cascade.
  // Visits the declarations of `el`'s sheet rules and style attribute, in cascade order, the
  // later outranking the earlier; its presentation attributes rank below all of them.
  template <class Visit>
  void declarations(const xmlNode* el, Visit&& visit) const {
    StyleSheet::Found sheet_normal, sheet_important;
    if (!sheet_.empty()) sheet_.match(tree_, el, sheet_normal, sheet_important);
    std::vector<std::pair<std::string, std::string>> inline_normal, inline_important;
    if (auto st = attr(el, "style")) parse_declarations(*st, inline_normal, inline_important);
    for (const auto& [n, v] : sheet_normal)
      visit(n, v);
    for (const auto& [n, v] : inline_normal)
      visit(n, v);
    for (const auto& [n, v] : sheet_important)
      visit(n, v);
    for (const auto& [n, v] : inline_important)
      visit(n, v);
  }
  void apply(std::string_view name, std::string_view value, const Style& parent, Style& s,
             LengthContext& lengths);
  void compute_style(const xmlNode* el, const Style& parent, Style& s, LengthContext& lengths);

  // Markers and `use`: drawings of a subtree again.
  Result<void> expand(const xmlNode* subtree);
  const xmlNode* marker_element(const std::string& id) const;
  Result<void> markers(const Outline& o, const Context& ctx, unsigned depth);
  Result<void> marker(const xmlNode* m, const Vertex& v, bool first, const Context& ctx,
                      unsigned depth);
  Result<void> use(const xmlNode* el, Context& ctx, unsigned depth);

  // Chains of references, filter costs and held pictures, which the renderer would draw but
  // the facts don't read.
  Result<void> measure_references(const xmlNode* root, double artwork_side);
  void referenced(const xmlNode* el, std::vector<const xmlNode*>& out) const;
  Result<void> filter_costs(const xmlNode* el, double artwork_side) const;
  static Result<void> held_picture(const xmlNode* el);
  static bool mentions_url(std::string_view text);

  // Text.
  Result<void> text(const xmlNode* el, const Context& ctx);
  Result<void> collect_text(const xmlNode* el, const Style& style, const LengthContext& L,
                            bool preserve, TextContent& tc, unsigned depth);
  Result<std::optional<std::string>> tref_text(const xmlNode* tref);
  const ShapedRun* shaped_run(std::string_view text, const Style& style);
  bool has_segments();

  WalkState state_;
  const FontSet& fonts_;
  const Limits& limits_;
  std::uint64_t elements_;
  std::uint64_t text_characters_;
  std::unordered_map<std::string_view, const xmlNode*> ids_;
  StyleSheet sheet_;
  bool sheet_urls_ = false;  // whether the sheets hold any url()
  bool sheet_too_deep_ = false;
  XmlTree tree_;
  std::vector<const xmlNode*> path_;  // elements being walked, `use` targets included
  Cairo cairo_;
  std::unique_ptr<TextShaper> shaper_;
  std::size_t tref_budget_;
  std::unordered_map<std::string, ShapedRun> shaped_;
  Outline outline_;
};

}  // namespace skein::svg
