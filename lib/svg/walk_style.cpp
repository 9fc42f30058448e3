/*
 * Builds an element's style by copying its parent's and letting each source of properties write
 * over the copy in rising rank. compute_style() feeds in the presentation attributes first, then
 * the sheet rules and the style attribute in the order declarations() visits them, and apply()
 * handles one property at a time. The last accepted value therefore wins, and a length that
 * doesn't parse leaves the earlier one standing. An accepted font size is also written to the
 * LengthContext, against which the element's later lengths are measured.
 */
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "common/text.h"
#include "svg/color.h"
#include "svg/walker_internal.h"

namespace skein::svg {

// Starts from default lengths, and the font size written to them is dropped on return. walk()
// computes the root's style again with the caller's viewport.
Style Walker::root_style(const xmlNode* root) {
  Style s;
  LengthContext lengths;
  compute_style(root, Style{}, s, lengths);
  return s;
}

// Each match overwrites the one before, so the highest-ranked declaration wins, and without a
// match the result is nullopt. The value is copied because the inline strings live in vectors
// local to declarations().
std::optional<std::string> Walker::root_property(const xmlNode* root, std::string_view name) {
  std::optional<std::string> value;
  declarations(root, [&](std::string_view n, std::string_view v) {
    if (n == name) value = std::string(v);
  });
  return value;
}

// Lays one declaration over what s already holds. `inherit`, `larger` and `bolder` read parent
// rather than s, so repeating one for the same element doesn't compound. A name that matches no
// branch has no effect.
void Walker::apply(std::string_view name, std::string_view value, const Style& parent, Style& s,
                   LengthContext& lengths) {
  value = trim_css(value);
  bool inherit = value == "inherit";
  if (name == "fill") {
    if (inherit)
      s.fill = parent.fill;
    else
      parse_paint(value, s.fill);
  } else if (name == "stroke") {
    if (inherit)
      s.stroke = parent.stroke;
    else
      parse_paint(value, s.stroke);
  } else if (name == "color") {
    // `currentcolor` on color itself changes nothing: s.color keeps what it holds, which at first
    // is the parent's colour.
    if (inherit) {
      s.color = parent.color;
    } else if (ascii_lowered(value) != "currentcolor") {
      if (auto c = parse_color(value)) s.color = *c;
    }
  } else if (name == "visibility") {
    std::string v = ascii_lowered(value);
    if (inherit)
      s.visible = parent.visible;
    else if (v == "visible")
      s.visible = true;
    else if (v == "hidden" || v == "collapse")
      s.visible = false;
  } else if (name == "display") {
    // Anything but `none` turns the element back on, so a later `inline` undoes an earlier `none`.
    s.display_none = ascii_lowered(value) == "none";
  } else if (name == "font-size") {
    std::string v = ascii_lowered(value);
    // The renderer's scale: "medium" is 16 px and each step a factor of 1.2.
    static constexpr struct {
      std::string_view word;
      int step;
    } kSizes[] = {{"xx-small", -3}, {"x-small", -2}, {"small", -1},  {"medium", 0},
                  {"large", 1},     {"x-large", 2},  {"xx-large", 3}};
    if (inherit) s.font_size = parent.font_size;
    for (const auto& k : kSizes)
      if (k.word == v) s.font_size = 16 * std::pow(1.2, k.step);
    if (v == "larger") s.font_size = parent.font_size * 1.2;
    if (v == "smaller") s.font_size = parent.font_size / 1.2;
    if (auto l = parse_length(value)) {
      // A font size is relative to the parent's font size, not to the element's own: with a parent
      // at 20, `1.5em` gives 30 and `50%` gives 10. A negative or non-finite result is ignored.
      LengthContext rel{parent.font_size, lengths.viewport_w, lengths.viewport_h};
      double px = l->unit == Unit::Percent ? parent.font_size * l->value / 100
                                           : to_px(*l, rel, Axis::Other);
      if (std::isfinite(px) && px >= 0) s.font_size = px;
    }
    // Must follow every font-size change, because stroke-width and letter-spacing convert their
    // lengths through this context.
    lengths.font_size = s.font_size;
  } else if (name == "font-family") {
    s.family = inherit ? parent.family : std::string(value);
  } else if (name == "font-weight") {
    std::string v = ascii_lowered(value);
    if (inherit) s.weight = parent.weight;
    if (v == "normal") s.weight = 400;
    if (v == "bold") s.weight = 700;
    // Steps of 300 from the parent's weight, held to 100 and 900: `bolder` takes 400 to 700 and
    // 700 to 900, `lighter` takes 400 to 100.
    if (v == "bolder") s.weight = std::min(parent.weight + 300, 900);
    if (v == "lighter") s.weight = std::max(parent.weight - 300, 100);
    int w = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), w);
    // The number must fill the whole value, so `700px` and `1001` both leave the weight alone.
    if (ec == std::errc() && p == v.data() + v.size() && w >= 1 && w <= 1000) s.weight = w;
  } else if (name == "font-style") {
    std::string v = ascii_lowered(value);
    if (inherit) s.italic = parent.italic;
    if (v == "normal") s.italic = false;
    if (v == "italic" || v == "oblique") s.italic = true;
  } else if (name == "stroke-width") {
    if (inherit) s.stroke_width = parent.stroke_width;
    if (auto l = parse_length(value)) {
      double px = to_px(*l, lengths, Axis::Other);
      if (std::isfinite(px) && px >= 0) s.stroke_width = px;
    }
  } else if (name == "marker-start" || name == "marker-mid" || name == "marker-end" ||
             name == "marker") {
    auto set = [&](std::string& id, const std::string& inherited) {
      Paint p;
      // A value that parses as a paint but isn't a url, such as a colour, leaves the marker as it
      // was.
      if (inherit)
        id = inherited;
      else if (ascii_lowered(value) == "none")
        id.clear();
      else if (parse_paint(value, p) && p.kind == Paint::Kind::Url)
        id = p.id;
    };
    // Each test excludes the other two longhands, so the shorthand `marker` passes all three and
    // sets every position.
    if (name != "marker-mid" && name != "marker-end") set(s.marker_start, parent.marker_start);
    if (name != "marker-start" && name != "marker-end") set(s.marker_mid, parent.marker_mid);
    if (name != "marker-start" && name != "marker-mid") set(s.marker_end, parent.marker_end);
  } else if (name == "letter-spacing") {
    if (inherit) s.letter_spacing = parent.letter_spacing;
    if (ascii_lowered(value) == "normal") s.letter_spacing = 0;
    if (auto l = parse_length(value)) {
      double px = to_px(*l, lengths, Axis::X);
      // Negative spacing is accepted here, unlike a negative stroke width.
      if (std::isfinite(px)) s.letter_spacing = px;
    }
  } else if (name == "text-anchor") {
    std::string v = ascii_lowered(value);
    if (inherit) s.anchor = parent.anchor;
    if (v == "start") s.anchor = Anchor::Start;
    if (v == "middle") s.anchor = Anchor::Middle;
    if (v == "end") s.anchor = Anchor::End;
  }
}

// parent and s must be different objects: s is overwritten at once, while relative values go on
// reading parent.
void Walker::compute_style(const xmlNode* el, const Style& parent, Style& s,
                           LengthContext& lengths) {
  s = parent;
  // Display isn't inherited; walk_element() leaves out the subtree of an undisplayed element by
  // not walking it.
  s.display_none = false;
  static constexpr std::string_view kProps[] = {
      "fill",         "stroke",       "color",       "visibility", "display",
      "font-size",    "font-family",  "font-weight", "font-style", "text-anchor",
      "stroke-width", "marker-start", "marker-mid",  "marker-end", "letter-spacing"};
  for (const xmlAttr* a = el->properties; a; a = a->next) {
    if (a->ns) continue;
    std::string_view name = sv(a->name);
    // The shorthand `marker` isn't in the list, so it acts from declarations and not as an
    // attribute.
    for (auto p : kProps) {
      if (p != name) continue;
      if (auto v = attr(el, name)) apply(name, *v, parent, s, lengths);
      break;
    }
  }
  declarations(el,
               [&](std::string_view n, std::string_view v) { apply(n, v, parent, s, lengths); });
}

}  // namespace skein::svg
