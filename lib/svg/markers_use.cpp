#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "common/text.h"
#include "svg/walker_internal.h"

namespace skein::svg {

// A point where a marker goes, with the directions of the path into and out of it.
struct Vertex {
  Point at;
  std::optional<double> in, out;  // angles in radians
};

namespace {

std::optional<double> direction(Point from, Point to) {
  if (from.x == to.x && from.y == to.y) return std::nullopt;
  return std::atan2(to.y - from.y, to.x - from.x);
}

std::vector<Vertex> vertices(const Outline& o) {
  std::vector<Vertex> out;
  std::size_t k = 0;
  Point start, last;
  auto add = [&](Point p, std::optional<double> in, std::optional<double> out_of_last) {
    if (!out.empty() && !out.back().out) out.back().out = out_of_last;
    out.push_back({p, in, std::nullopt});
    last = p;
  };
  for (Outline::Op op : o.ops) {
    switch (op) {
      case Outline::Op::Move:
        start = o.points[k++];
        add(start, std::nullopt, std::nullopt);
        break;
      case Outline::Op::Line: {
        Point p = o.points[k++];
        auto d = direction(last, p);
        add(p, d, d);
        break;
      }
      case Outline::Op::Cubic: {
        Point c1 = o.points[k], c2 = o.points[k + 1], p = o.points[k + 2];
        k += 3;
        auto first = direction(last, c1);
        if (!first) first = direction(last, c2);
        auto in = direction(c2, p);
        if (!in) in = direction(c1, p);
        add(p, in, first);
        break;
      }
      case Outline::Op::Close: {
        auto d = direction(last, start);
        add(start, d, d);
        break;
      }
    }
  }
  return out;
}

}  // namespace

// The marker element a marker property names; nullptr when it names none.
const xmlNode* Walker::marker_element(const std::string& id) const {
  if (id.empty()) return nullptr;
  auto it = ids_.find(id);
  if (it == ids_.end() || !is_svg(it->second) || local_name(it->second) != "marker") return nullptr;
  return it->second;
}

Result<void> Walker::markers(const Outline& o, const Context& ctx, unsigned depth) {
  const std::vector<Vertex> vs = vertices(o);
  for (std::size_t i = 0; i < vs.size(); ++i) {
    const std::string& id = i == 0               ? ctx.style.marker_start
                            : i + 1 == vs.size() ? ctx.style.marker_end
                                                 : ctx.style.marker_mid;
    if (const xmlNode* m = marker_element(id)) TRY(marker(m, vs[i], i == 0, ctx, depth));
    // A path of one vertex has both its start and its end there.
    if (vs.size() == 1)
      if (const xmlNode* m = marker_element(ctx.style.marker_end))
        TRY(marker(m, vs[i], false, ctx, depth));
  }
  return {};
}

// One drawing of a marker's content at a vertex. The content takes its style from the
// marker's own ancestors, not from the shape that places it.
Result<void> Walker::marker(const xmlNode* m, const Vertex& v, bool first, const Context& ctx,
                            unsigned depth) {
  if (on_path(m)) return {};
  if (depth + 1 > limits_.max_depth) return fail(kNestsTooDeeply);
  TRY(expand(m));
  const LengthContext& L = ctx.lengths;
  double w = length_attr(m, "markerWidth", L, Axis::X, 3);
  double h = length_attr(m, "markerHeight", L, Axis::Y, 3);
  if (!(w > 0 && h > 0)) return {};
  double angle = 0;
  std::string orient = ascii_lowered(trim_css(attr(m, "orient").value_or("")));
  if (orient == "auto" || orient == "auto-start-reverse") {
    // Between two segments the marker points along the bisector of their directions.
    std::optional<double> a = v.in ? v.in : v.out;
    if (v.in && v.out)
      a = std::atan2(std::sin(*v.in) + std::sin(*v.out), std::cos(*v.in) + std::cos(*v.out));
    angle = a.value_or(0);
    if (first && orient == "auto-start-reverse") angle += std::numbers::pi;
  } else {
    std::string_view number = orient;
    if (number.ends_with("deg")) number.remove_suffix(3);
    double degrees = 0;
    auto [p, ec] = std::from_chars(number.data(), number.data() + number.size(), degrees);
    if (ec == std::errc() && p == number.data() + number.size() && std::isfinite(degrees))
      angle = degrees * std::numbers::pi / 180;
  }
  Matrix place = ctx.ctm * Matrix::translate(v.at.x, v.at.y) *
                 Matrix{std::cos(angle), std::sin(angle), -std::sin(angle), std::cos(angle), 0, 0};
  if (ascii_lowered(trim_css(attr(m, "markerUnits").value_or(""))) != "userspaceonuse")
    place = place * Matrix::scale(ctx.style.stroke_width, ctx.style.stroke_width);
  Context inner{place, {}, {L.font_size, w, h}};
  Matrix box;
  if (auto text = attr(m, "viewBox")) {
    auto vb = parse_view_box(*text);
    if (vb && vb->w > 0 && vb->h > 0) {
      box = view_box_matrix(*vb, attr(m, "preserveAspectRatio").value_or(""), w, h);
      inner.lengths.viewport_w = vb->w;
      inner.lengths.viewport_h = vb->h;
    }
  }
  // The reference point of the content lands on the vertex.
  Point ref = svg::apply(box, {length_attr(m, "refX", inner.lengths, Axis::X),
                               length_attr(m, "refY", inner.lengths, Axis::Y)});
  inner.ctm = inner.ctm * Matrix::translate(-ref.x, -ref.y) * box;
  std::vector<const xmlNode*> chain;
  for (const xmlNode* p = m; p && p->type == XML_ELEMENT_NODE; p = p->parent)
    chain.push_back(p);
  Style style;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    Style s;
    compute_style(*it, style, s, inner.lengths);
    style = std::move(s);
  }
  inner.style = std::move(style);
  return along(m, [&] { return walk_children(m, inner, depth + 1); });
}

// Another drawing of a subtree (a use's target, a marker): its elements and its text count
// again, and fail past their limits.
Result<void> Walker::expand(const xmlNode* subtree) {
  elements_ += count_elements(subtree, std::numeric_limits<std::uint64_t>::max());
  if (elements_ > limits_.max_elements) return fail(kTooMany);
  text_characters_ += count_text_characters(subtree, limits_.max_text_characters);
  if (text_characters_ > limits_.max_text_characters) return fail(kTooMuchText);
  return {};
}

Result<void> Walker::use(const xmlNode* el, Context& ctx, unsigned depth) {
  auto href = attr(el, "href");
  if (!href) href = attr(el, "href", kXlinkNs);
  if (!href) return {};
  std::string_view ref = trim_css(*href);
  if (ref.empty() || ref.front() != '#') return {};  // other files are never read
  auto it = ids_.find(ref.substr(1));
  if (it == ids_.end()) return {};
  const xmlNode* target = it->second;
  // A target that contains this use, or is already being drawn, would expand without end:
  // such a use draws nothing, as the renderer leaves it out too.
  for (const xmlNode* p = el; p; p = p->parent)
    if (p == target) return {};
  if (on_path(target)) return {};
  TRY(expand(target));
  const LengthContext& L = ctx.lengths;
  ctx.ctm = ctx.ctm *
            Matrix::translate(length_attr(el, "x", L, Axis::X), length_attr(el, "y", L, Axis::Y));
  if (!is_svg(target)) return {};
  std::string_view name = local_name(target);
  if (name == "symbol" || name == "svg") {
    Context inner{ctx.ctm, {}, ctx.lengths};
    compute_style(target, ctx.style, inner.style, inner.lengths);
    if (inner.style.display_none) return {};
    if (auto t = attr(target, "transform"))
      if (auto m = parse_transform(*t)) inner.ctm = inner.ctm * *m;
    std::optional<double> w, h;
    if (attr(el, "width")) w = length_attr(el, "width", L, Axis::X);
    if (attr(el, "height")) h = length_attr(el, "height", L, Axis::Y);
    if (name == "symbol") {
      if (!w) w = length_attr(target, "width", L, Axis::X, L.viewport_w);
      if (!h) h = length_attr(target, "height", L, Axis::Y, L.viewport_h);
    }
    return along(target, [&] { return nested_viewport(target, inner, w, h, depth + 1); });
  }
  return walk_element(target, ctx, depth + 1);
}

}  // namespace skein::svg
