/*
 * Walks the drawn elements of a parsed document and adds up which colours they paint, over how
 * much area, and whether gradients or patterns are used. The constructor gathers ids and style
 * sheets from the whole tree first, since paints and selectors may refer to elements further on.
 * walk() then descends with a Context by value for each element, so a transform, style or viewport
 * change reaches the element's descendants but not its siblings. Shapes become an Outline, whose
 * transformed bounding box area_of() measures and count() credits to the resolved paints in
 * state_. The first failure ends the walk.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/text.h"
#include "svg/walker_internal.h"
#include "svg/xml_ptr.h"

namespace skein::svg {

namespace {

// Elements outside this list are skipped with their whole subtree, so a shape inside `defs` or
// `symbol` isn't counted where it stands.
bool drawn_element(std::string_view name) {
  static constexpr std::string_view kDrawn[] = {"g",    "a",        "switch", "svg",    "use",
                                                "text", "path",     "rect",   "circle", "ellipse",
                                                "line", "polyline", "polygon"};
  for (auto n : kDrawn)
    if (n == name) return true;
  return false;
}

// The renderer parses a selector's parentheses by recursion on its stack: 2,300 nested
// `:not(` drew and 2,400 ended it. Style sheets nest a few; 1,000 leaves over half its stack.
constexpr std::size_t kMaxSheetNesting = 1000;
const std::string kSheetTooDeep = "the SVG's style sheet nests too deeply";

// How deep the parentheses of a style sheet nest.
std::size_t parenthesis_depth(std::string_view css) {
  std::size_t depth = 0, deepest = 0;
  for (char c : css) {
    // A stray `)` at depth zero is ignored, so it can't hide later nesting: `a(b(c))` gives 2, and
    // so does `)a(b(c))`.
    if (c == '(') deepest = std::max(deepest, ++depth);
    if (c == ')' && depth > 0) --depth;
  }
  return deepest;
}

// Decides whether a child of `switch` may be chosen. Any non-blank requiredExtensions fails. A
// systemLanguage must list `en` or a tag starting with `en-`: `fr, en-US` passes, while an empty
// list fails.
bool conditions_pass(const xmlNode* el) {
  if (auto ext = attr(el, "requiredExtensions"); ext && !trim_css(*ext).empty()) return false;
  if (auto lang = attr(el, "systemLanguage")) {
    // The program speaks English; any English tag passes.
    std::string list = ascii_lowered(*lang);
    std::size_t i = 0;
    bool any = false;
    while (i <= list.size()) {
      std::size_t comma = list.find(',', i);
      if (comma == std::string::npos) comma = list.size();
      std::string_view tag = trim_css(std::string_view(list).substr(i, comma - i));
      if (tag == "en" || tag.starts_with("en-")) any = true;
      // Without a further comma this puts i one past the size, which ends the loop; after a
      // trailing comma the last, empty tag is still read within bounds.
      i = comma + 1;
    }
    if (!any) return false;
  }
  return true;
}

}  // namespace

// fonts and limits are kept by reference and ids_ holds views into the document's text, so all
// three must outlive the walker. collect() runs in the body, once every member is initialised.
Walker::Walker(const xmlDoc* doc, std::size_t document_bytes, const FontSet& fonts,
               const Limits& limits, std::uint64_t elements, std::uint64_t text_characters)
    : fonts_(fonts),
      limits_(limits),
      elements_(elements),
      text_characters_(text_characters),
      tref_budget_(document_bytes) {
  collect(xmlDocGetRootElement(doc));
}

// Ids and style sheets of the whole document, before anything is walked.
void Walker::collect(const xmlNode* root) {
  // An explicit stack keeps a deeply nested document from using up the call stack, as the depth
  // limit isn't checked until the walk.
  std::vector<const xmlNode*> stack;
  if (root) stack.push_back(root);
  while (!stack.empty()) {
    const xmlNode* n = stack.back();
    stack.pop_back();
    if (auto id = attr(n, "id")) ids_.emplace(*id, n);
    if (is_svg(n) && local_name(n) == "style") {
      auto type = attr(n, "type");
      // A missing or blank type counts as CSS; a sheet of another type is left out of the cascade.
      if (!type || trim_css(*type).empty() || ascii_lowered(trim_css(*type)) == "text/css") {
        if (XmlText css{xmlNodeGetContent(n)}) {
          sheet_.add_css(sv(css.get()));
          // Both flags accumulate over all sheets, so a later harmless sheet can't clear what an
          // earlier one set.
          sheet_urls_ = sheet_urls_ || mentions_url(sv(css.get()));
          sheet_too_deep_ = sheet_too_deep_ || parenthesis_depth(sv(css.get())) > kMaxSheetNesting;
        }
      }
    }
    // Children pushed in reverse keep document order for the first id to win.
    std::vector<const xmlNode*> kids;
    for (const xmlNode* c = n->children; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE) kids.push_back(c);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
      stack.push_back(*it);
  }
}

// Good for one call, since the collected state is moved out at the end. References are measured
// even when the root isn't displayed.
Result<WalkState> Walker::walk(const xmlNode* root, Context ctx) {
  if (sheet_too_deep_) return fail(kSheetTooDeep);
  Style parent;
  compute_style(root, parent, ctx.style, ctx.lengths);
  TRY(measure_references(root, std::max(ctx.lengths.viewport_w, ctx.lengths.viewport_h)));
  if (!ctx.style.display_none) TRY(along(root, [&] { return walk_children(root, ctx, 0); }));
  return std::move(state_);
}

// The root's children are at depth 1, and each level below adds one.
Result<void> Walker::walk_children(const xmlNode* parent, const Context& ctx, unsigned depth) {
  for (const xmlNode* c = parent->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) TRY(walk_element(c, ctx, depth + 1));
  return {};
}

// Adds one element and what it draws to the walk state.
Result<void> Walker::walk_element(const xmlNode* el, const Context& parent, unsigned depth) {
  if (!is_svg(el)) return {};
  // Checked before the style is computed, so a level past the limit costs no selector matching.
  // Exactly max_depth levels are allowed.
  if (depth > limits_.max_depth) return fail(kNestsTooDeeply);
  std::string_view name = local_name(el);
  if (!drawn_element(name)) return {};
  // The lengths start as the parent's, and compute_style() then puts this element's own font size
  // into them.
  Context ctx{parent.ctm, {}, parent.lengths};
  compute_style(el, parent.style, ctx.style, ctx.lengths);
  if (ctx.style.display_none) return {};
  if (auto t = attr(el, "transform")) {
    // The element's matrix goes on the right, so it applies to points before the parent's does. A
    // transform that doesn't parse leaves the parent's matrix in force.
    if (auto m = parse_transform(*t)) ctx.ctm = ctx.ctm * *m;
  }
  return along(el, [&]() -> Result<void> {
    if (name == "g" || name == "a") return walk_children(el, ctx, depth);
    if (name == "switch") {
      // The first child that is drawable and passes its conditions ends the search, even if it
      // turns out to have `display: none` and draws nothing.
      for (const xmlNode* c = el->children; c; c = c->next)
        if (is_svg(c) && drawn_element(local_name(c)) && conditions_pass(c))
          return walk_element(c, ctx, depth + 1);
      return {};
    }
    if (name == "svg") return nested_viewport(el, ctx, std::nullopt, std::nullopt, depth);
    if (name == "use") return use(el, ctx, depth);
    if (name == "text") return text(el, ctx);
    return shape(el, ctx, depth);
  });
}

// A linear scan is enough here because path_ holds just the elements currently being drawn, not
// all those visited.
bool Walker::on_path(const xmlNode* el) const {
  for (const xmlNode* p : path_)
    if (p == el) return true;
  return false;
}

// A nested svg, or a symbol or svg drawn through `use` with the use's size.
Result<void> Walker::nested_viewport(const xmlNode* el, Context& ctx, std::optional<double> use_w,
                                     std::optional<double> use_h, unsigned depth) {
  // L refers to the lengths that are overwritten further down, so every attribute is read while
  // they still describe the outer viewport.
  const LengthContext& L = ctx.lengths;
  double x = length_attr(el, "x", L, Axis::X), y = length_attr(el, "y", L, Axis::Y);
  double w = use_w ? *use_w : length_attr(el, "width", L, Axis::X, L.viewport_w);
  double h = use_h ? *use_h : length_attr(el, "height", L, Axis::Y, L.viewport_h);
  if (local_name(el) == "symbol") x = y = 0;
  // Written as a negation so that NaN is turned away along with zero and negative sizes.
  if (!(w > 0 && h > 0)) return {};
  // The translation comes before the view box matrix because x and y are in the outer coordinates.
  ctx.ctm = ctx.ctm * Matrix::translate(x, y);
  std::optional<ViewBox> vb;
  if (auto v = attr(el, "viewBox")) vb = parse_view_box(*v);
  if (vb && vb->w > 0 && vb->h > 0) {
    ctx.ctm = ctx.ctm * view_box_matrix(*vb, attr(el, "preserveAspectRatio").value_or(""), w, h);
    // Percentages inside now refer to the view box: with width 200 and viewBox `0 0 100 50`, a
    // child's `50%` width is 50 units, which the matrix then scales.
    ctx.lengths.viewport_w = vb->w;
    ctx.lengths.viewport_h = vb->h;
  } else {
    ctx.lengths.viewport_w = w;
    ctx.lengths.viewport_h = h;
  }
  return walk_children(el, ctx, depth);
}

// Turns a paint into nothing, a solid colour or a paint server. color is written for Solid alone,
// so callers must not read it otherwise.
Resolved Walker::resolve(const Paint& p, std::uint32_t current, std::uint32_t& color) const {
  Paint::Kind kind = p.kind;
  std::uint32_t value = p.color;
  if (kind == Paint::Kind::Url) {
    auto it = ids_.find(p.id);
    if (it != ids_.end() && is_svg(it->second)) {
      std::string_view n = local_name(it->second);
      if (n == "linearGradient" || n == "radialGradient" || n == "pattern") return Resolved::Server;
    }
    // The url leads to no gradient or pattern, so its fallback is resolved like an ordinary paint,
    // `currentColor` included.
    kind = p.fallback_kind;
    value = p.fallback_color;
  }
  if (kind == Paint::Kind::CurrentColor) {
    color = current;
    return Resolved::Solid;
  }
  if (kind == Paint::Kind::Color) {
    color = value;
    return Resolved::Solid;
  }
  return Resolved::None;
}

// The fallback is returned as given, without unit conversion, when the attribute is absent or
// doesn't parse. A parsed value isn't checked for range, so callers must handle negative ones.
double Walker::length_attr(const xmlNode* el, std::string_view name, const LengthContext& lengths,
                           Axis axis, double fallback) {
  auto v = attr(el, name);
  if (!v) return fallback;
  auto l = parse_length(*v);
  if (!l) return fallback;
  return to_px(*l, lengths, axis);
}

// Area of the outline's bounding box on the artwork's canvas, or nullopt when the outline
// under this matrix draws nothing.
std::optional<float> Walker::area_of(const Outline& o, const Matrix& m) {
  if (!o.draws() || !m.invertible()) return std::nullopt;
  cairo_t* cr = cairo_.cr();
  cairo_new_path(cr);
  std::size_t k = 0;
  bool finite = true;
  auto at = [&](std::size_t i) {
    // The qualifier is needed because the member apply() hides the free function of the same name.
    Point p = svg::apply(m, o.points[i]);
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) finite = false;
    return p;
  };
  // k follows the points each operation uses up: one for Move and Line, three for Cubic, none for
  // Close. ops and points must agree on this.
  for (Outline::Op op : o.ops) {
    switch (op) {
      case Outline::Op::Move: {
        Point p = at(k++);
        cairo_move_to(cr, p.x, p.y);
        break;
      }
      case Outline::Op::Line: {
        Point p = at(k++);
        cairo_line_to(cr, p.x, p.y);
        break;
      }
      case Outline::Op::Cubic: {
        Point a = at(k), b = at(k + 1), c = at(k + 2);
        k += 3;
        cairo_curve_to(cr, a.x, a.y, b.x, b.y, c.x, c.y);
        break;
      }
      case Outline::Op::Close:
        cairo_close_path(cr);
        break;
    }
    if (!finite) break;
  }
  if (!finite) {
    // Overflowing coordinates have no usable box, so the shape is counted with the smallest area,
    // and the partial path is dropped before the next shape.
    cairo_new_path(cr);
    return 1.0f;
  }
  return extents_area();
}

float Walker::extents_area() {
  cairo_t* cr = cairo_.cr();
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  cairo_path_extents(cr, &x1, &y1, &x2, &y2);
  // The context is shared by all measurements, so the path is cleared to keep this shape out of
  // the next one's extents.
  cairo_new_path(cr);
  float area = static_cast<float>((x2 - x1) * (y2 - y1));
  if (std::isnan(area) || area < 1.0f) area = 1.0f;
  return area;
}

// Fill and stroke are each credited with the full box. With area 50 and both solid red, 0xFF0000
// gains 100, yet shapes grows by just one. The mask drops the top byte, so colours differing in it
// alone share an entry.
void Walker::count(const Style& s, float area) {
  std::uint32_t c = 0;
  Resolved fill = resolve(s.fill, s.color, c);
  if (fill == Resolved::Solid) state_.areas[c & 0xFFFFFF] += area;
  Resolved stroke = resolve(s.stroke, s.color, c);
  if (stroke == Resolved::Solid) state_.areas[c & 0xFFFFFF] += area;
  if (fill == Resolved::Server || stroke == Resolved::Server) state_.gradients = true;
  if (fill != Resolved::None || stroke != Resolved::None) ++state_.shapes;
}

// Lets shape() skip building an outline nobody would count; the colour itself is discarded.
bool Walker::paints(const Style& s) const {
  std::uint32_t c = 0;
  return resolve(s.fill, s.color, c) != Resolved::None ||
         resolve(s.stroke, s.color, c) != Resolved::None;
}

Result<void> Walker::shape(const xmlNode* el, const Context& ctx, unsigned depth) {
  // Visibility is tested here and not in walk_element(), because a child of a hidden group can
  // make itself visible again.
  if (!ctx.style.visible) return {};
  std::string_view name = local_name(el);
  const Style& st = ctx.style;
  const bool painted = paints(st);
  // A shape with neither fill nor stroke can still show markers, so its outline is needed.
  const bool marked =
      (name == "path" || name == "line" || name == "polyline" || name == "polygon") &&
      !(st.marker_start.empty() && st.marker_mid.empty() && st.marker_end.empty());
  if (!painted && !marked) return {};
  const LengthContext& L = ctx.lengths;
  // One buffer serves all shapes to avoid allocating for each. The next shape() call clears it, so
  // markers() can rely on these points only until another shape is walked.
  Outline& o = outline_;
  o.clear();
  if (name == "path") {
    if (auto d = attr(el, "d")) parse_path_data(*d, o);
  } else if (name == "rect") {
    double w = length_attr(el, "width", L, Axis::X), h = length_attr(el, "height", L, Axis::Y);
    if (!(w > 0 && h > 0)) return {};
    auto rx_attr = attr(el, "rx"), ry_attr = attr(el, "ry");
    double rx = length_attr(el, "rx", L, Axis::X, -1), ry = length_attr(el, "ry", L, Axis::Y, -1);
    // The -1 fallback marks a radius that is absent or unreadable. rx must be settled first,
    // because ry may copy it: rx 5 alone gives 5 and 5, ry 3 alone gives 3 and 3, and neither
    // gives square corners.
    if (!rx_attr || rx < 0) rx = ry_attr && ry >= 0 ? ry : 0;
    if (!ry_attr || ry < 0) ry = rx;
    add_rect(o, length_attr(el, "x", L, Axis::X), length_attr(el, "y", L, Axis::Y), w, h, rx, ry);
  } else if (name == "circle") {
    double r = length_attr(el, "r", L, Axis::Other);
    if (!(r > 0)) return {};
    add_ellipse(o, length_attr(el, "cx", L, Axis::X), length_attr(el, "cy", L, Axis::Y), r, r);
  } else if (name == "ellipse") {
    // A radius that is missing or "auto" takes the other one's length.
    std::optional<double> rx, ry;
    if (auto v = attr(el, "rx"); v && ascii_lowered(trim_css(*v)) != "auto")
      rx = length_attr(el, "rx", L, Axis::X);
    if (auto v = attr(el, "ry"); v && ascii_lowered(trim_css(*v)) != "auto")
      ry = length_attr(el, "ry", L, Axis::Y);
    if (!rx) rx = ry;
    if (!ry) ry = rx;
    // Both are still empty when neither radius was given, and then nothing is drawn.
    if (!rx || !(*rx > 0 && *ry > 0)) return {};
    add_ellipse(o, length_attr(el, "cx", L, Axis::X), length_attr(el, "cy", L, Axis::Y), *rx, *ry);
  } else if (name == "line") {
    o.move_to({length_attr(el, "x1", L, Axis::X), length_attr(el, "y1", L, Axis::Y)});
    o.line_to({length_attr(el, "x2", L, Axis::X), length_attr(el, "y2", L, Axis::Y)});
  } else if (name == "polyline" || name == "polygon") {
    if (auto pts = attr(el, "points")) add_points(o, *pts, name == "polygon");
  }
  if (painted) {
    auto area = area_of(o, ctx.ctm);
    // An outline that draws nothing, such as a path without data, adds neither area nor a shape.
    if (area) count(ctx.style, *area);
  }
  if (marked) return markers(o, ctx, depth);
  return {};
}

}  // namespace skein::svg
