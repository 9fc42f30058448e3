#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <numbers>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glib.h>

#include "common/text.h"
#include "svg/walker_internal.h"
#include "svg/xml_ptr.h"

namespace skein::svg {

// One text node's characters after white-space handling, with the style of its element.
struct Piece {
  std::string text;
  const Style* style = nullptr;
  std::size_t first = 0;  // its first character's index among the text element's characters
};

// An element whose position lists or text length apply to characters [first, end).
struct Positioned {
  const xmlNode* el = nullptr;
  LengthContext lengths;
  std::size_t first = 0, end = 0;
};

// What the text element's characters hold, in document order.
struct TextContent {
  std::deque<Style> styles;  // stable addresses for the pieces
  std::vector<Piece> pieces;
  std::vector<Positioned> positioned;  // in document order, ancestors before descendants
  std::size_t chars = 0;
  bool last_space = true;  // a leading space of the element is dropped
  bool trailing_default_space = false;
};

namespace {

bool preserves_space(const xmlNode* el, bool inherited) {
  for (const xmlAttr* a = el->properties; a; a = a->next)
    if (a->ns && sv(a->ns->href) == kXmlNs && sv(a->name) == "space" && a->children &&
        a->children->type == XML_TEXT_NODE)
      return sv(a->children->content) == "preserve";
  return inherited;
}

// Adds a text node's characters: with xml:space="preserve" line breaks and tabs become spaces
// and every space stays; otherwise line breaks go, tabs become spaces and runs of spaces
// collapse into one, across the element's text nodes.
void add_characters(TextContent& tc, std::string_view raw, const Style* style, bool preserve) {
  Piece p{{}, style, tc.chars};
  p.text.reserve(raw.size());
  for (char ch : raw) {
    if (preserve) {
      if (ch == '\n' || ch == '\r' || ch == '\t') ch = ' ';
    } else {
      if (ch == '\n' || ch == '\r') continue;
      if (ch == '\t') ch = ' ';
      if (ch == ' ' && tc.last_space) continue;
    }
    tc.last_space = ch == ' ';
    p.text += ch;
  }
  if (p.text.empty()) return;
  tc.trailing_default_space = !preserve && p.text.back() == ' ';
  tc.chars += count_scalars(p.text);
  tc.pieces.push_back(std::move(p));
}

// The numbers of a list attribute (lengths, or plain numbers for rotate), up to the first
// that can't be read.
std::vector<double> number_list(const xmlNode* el, std::string_view name, const LengthContext& L,
                                Axis axis, bool lengths) {
  std::vector<double> out;
  auto v = attr(el, name);
  if (!v) return out;
  std::string_view s = *v;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() &&
           (s[i] == ' ' || s[i] == ',' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r'))
      ++i;
    if (i >= s.size()) break;
    std::size_t end = s.find_first_of(" ,\t\n\r", i);
    if (end == std::string_view::npos) end = s.size();
    std::string_view item = s.substr(i, end - i);
    i = end;
    double value = 0;
    if (lengths) {
      auto l = parse_length(item);
      if (!l) break;
      value = to_px(*l, L, axis);
    } else {
      auto [p, ec] = std::from_chars(item.data(), item.data() + item.size(), value);
      if (ec != std::errc() || p != item.data() + item.size()) break;
    }
    if (!std::isfinite(value)) break;
    out.push_back(value);
  }
  return out;
}

// Per character: where it is placed and turned, and whether it is laid out on its own.
// Only the characters that some list or textLength reaches have entries; the others are
// neither placed nor alone.
struct Placement {
  std::vector<std::optional<double>> x, y;
  std::vector<double> dx, dy, rotate;
  std::vector<bool> alone;
  std::size_t size() const { return alone.size(); }
  bool placed(std::size_t i) const {
    return i < size() && (x[i] || y[i] || dx[i] != 0 || dy[i] != 0);
  }
  bool on_its_own(std::size_t i) const { return i < size() && alone[i]; }
};

bool positions_text(std::string_view name) {
  return name == "text" || name == "tspan" || name == "tref";
}

// Placing letters one by one costs memory and shaping per letter, so only the letters up to
// where the lists stop are placed so (the text limit bounds them all); the rest is laid out
// in runs.
Placement place_characters(const TextContent& tc) {
  std::size_t needed = 0;
  for (const Positioned& e : tc.positioned) {
    std::size_t end = std::min(e.end, tc.chars);
    if (attr(e.el, "rotate") || attr(e.el, "textLength")) needed = std::max(needed, end);
    if (!positions_text(local_name(e.el))) continue;
    for (std::string_view name : {"x", "y", "dx", "dy"})
      if (auto v = attr(e.el, name))
        needed = std::max(needed, std::min(end, e.first + v->size() / 2 + 1));
  }
  std::size_t n = needed;
  Placement p{std::vector<std::optional<double>>(n),
              std::vector<std::optional<double>>(n),
              std::vector<double>(n),
              std::vector<double>(n),
              std::vector<double>(n),
              std::vector<bool>(n)};
  // Ancestors come first, so a span's own values replace theirs on its characters.
  for (const Positioned& e : tc.positioned) {
    std::size_t end = std::min(e.end, n);
    if (e.first >= end) continue;
    if (attr(e.el, "textLength"))
      for (std::size_t i = e.first; i < end; ++i)
        p.alone[i] = true;
    if (!positions_text(local_name(e.el))) continue;
    auto assign = [&](std::string_view name, Axis axis, auto&& put) {
      std::vector<double> values = number_list(e.el, name, e.lengths, axis, true);
      for (std::size_t i = 0; i < values.size() && e.first + i < end; ++i)
        put(e.first + i, values[i]);
    };
    assign("x", Axis::X, [&](std::size_t i, double v) { p.x[i] = v; });
    assign("y", Axis::Y, [&](std::size_t i, double v) { p.y[i] = v; });
    assign("dx", Axis::X, [&](std::size_t i, double v) { p.dx[i] = v; });
    assign("dy", Axis::Y, [&](std::size_t i, double v) { p.dy[i] = v; });
    // The last angle goes on for the rest of the element's characters.
    std::vector<double> angles = number_list(e.el, "rotate", e.lengths, Axis::Other, false);
    for (std::size_t i = e.first; !angles.empty() && i < end; ++i)
      p.rotate[i] = angles[std::min(i - e.first, angles.size() - 1)];
  }
  for (std::size_t i = 0; i < n; ++i)
    if (p.rotate[i] != 0) p.alone[i] = true;
  return p;
}

// Characters laid out together in one place: one shaped run.
struct Segment {
  std::string_view text;
  const Style* style = nullptr;
  std::size_t first = 0, end = 0;  // characters
  double advance = 0;
  double extra = 0;    // advance added after it (textLength)
  double stretch = 1;  // horizontal scale of its glyphs and advance (textLength)
  double x = 0, y = 0, rotate = 0;
  const ShapedRun* shaped = nullptr;  // a short run's kept shape
};

constexpr std::size_t kShapedBytes = 16;

// Splits the pieces before each character that is placed, or laid out on its own, and after
// each one laid out on its own. A mark, or a character after a zero-width joiner, stays with
// the one before it.
std::vector<Segment> segments(const TextContent& tc, const Placement& p) {
  std::vector<Segment> out;
  for (const Piece& piece : tc.pieces) {
    std::string_view text = piece.text;
    std::size_t pos = 0, index = piece.first, from = 0, first = piece.first;
    char32_t previous = 0;
    while (pos < text.size()) {
      std::size_t at = pos;
      char32_t c = next_scalar(text, pos);
      if (at > 0) {
        bool joins = g_unichar_ismark(c) || c == 0x200D || previous == 0x200D;
        if (!joins && (p.placed(index) || p.on_its_own(index) || p.on_its_own(index - 1))) {
          out.push_back({text.substr(from, at - from), piece.style, first, index});
          from = at;
          first = index;
        }
      }
      previous = c;
      ++index;
    }
    out.push_back({text.substr(from), piece.style, first, index});
  }
  return out;
}

// textLength: the element's characters are spread, or with lengthAdjust="spacingAndGlyphs"
// stretched, to the length it names. Later elements come first, so a span's own length is
// settled before its parent's.
void fit_text_lengths(const TextContent& tc, std::vector<Segment>& segs) {
  for (auto e = tc.positioned.rbegin(); e != tc.positioned.rend(); ++e) {
    auto v = attr(e->el, "textLength");
    if (!v) continue;
    auto l = parse_length(*v);
    if (!l) continue;
    double want = to_px(*l, e->lengths, Axis::X);
    if (!(want > 0) || !std::isfinite(want)) continue;
    std::vector<Segment*> inside;
    for (Segment& s : segs)
      if (s.first >= e->first && s.end <= e->end) inside.push_back(&s);
    if (inside.empty()) continue;
    double have = 0;
    for (const Segment* s : inside)
      have += s->advance * s->stretch + (s == inside.back() ? 0 : s->extra);
    if (!(have > 0)) continue;
    std::string adjust = ascii_lowered(trim_css(attr(e->el, "lengthAdjust").value_or("")));
    if (adjust == "spacingandglyphs") {
      double k = want / have;
      for (Segment* s : inside) {
        s->stretch *= k;
        if (s != inside.back()) s->extra *= k;
      }
    } else if (inside.size() > 1) {
      double gap = (want - have) / static_cast<double>(inside.size() - 1);
      for (std::size_t k = 0; k + 1 < inside.size(); ++k)
        inside[k]->extra += gap;
    }
  }
}

TextStyle text_style(const Style& s) {
  return {s.family, s.font_size, s.weight, s.italic, s.letter_spacing};
}

// Places the segments one after the other. Each character with an absolute x or y starts a
// new chunk, which is anchored by the text-anchor of its first character's element.
void lay_out(const Placement& p, std::vector<Segment>& segs) {
  double x = 0, y = 0;
  std::size_t chunk = 0;
  auto anchor = [&](std::size_t from, std::size_t to, double end) {
    if (from >= to) return;
    double width = end - segs[from].x;
    Anchor a = segs[from].style->anchor;
    double shift = a == Anchor::Middle ? -width / 2 : a == Anchor::End ? -width : 0;
    for (std::size_t k = from; k < to; ++k)
      segs[k].x += shift;
  };
  for (std::size_t k = 0; k < segs.size(); ++k) {
    Segment& s = segs[k];
    std::size_t i = s.first;
    if (i >= p.size()) {
      s.x = x;
      s.y = y;
      x += s.advance * s.stretch + s.extra;
      continue;
    }
    if (k > 0 && (p.x[i] || p.y[i])) {
      anchor(chunk, k, x);
      chunk = k;
    }
    if (p.x[i]) x = *p.x[i];
    if (p.y[i]) y = *p.y[i];
    x += p.dx[i];
    y += p.dy[i];
    s.x = x;
    s.y = y;
    s.rotate = p.rotate[i];
    x += s.advance * s.stretch + s.extra;
  }
  anchor(chunk, segs.size(), x);
}

struct PaintKey {
  Resolved fill = Resolved::None, stroke = Resolved::None;
  std::uint32_t fill_color = 0, stroke_color = 0;
  bool operator==(const PaintKey&) const = default;
};

}  // namespace

// The character content of the element a tref names: all of its text, nested text included.
Result<std::optional<std::string>> Walker::tref_text(const xmlNode* tref) {
  using Text = std::optional<std::string>;
  auto href = attr(tref, "href", kXlinkNs);
  if (!href) href = attr(tref, "href");
  if (!href) return Text();
  std::string_view ref = trim_css(*href);
  if (ref.empty() || ref.front() != '#') return Text();
  auto it = ids_.find(ref.substr(1));
  if (it == ids_.end()) return Text();
  XmlText content{xmlNodeGetContent(it->second)};
  if (!content) return Text();
  std::string text(sv(content.get()));
  // Each tref copies its text again; altogether the copies may add no more than the document
  // itself holds, so a few thousand trefs of one long text can't multiply it.
  if (text.size() > tref_budget_) return Text();
  tref_budget_ -= text.size();
  text_characters_ += count_scalars(text);
  if (text_characters_ > limits_.max_text_characters) return fail(kTooMuchText);
  return Text(std::move(text));
}

Result<void> Walker::collect_text(const xmlNode* el, const Style& style, const LengthContext& L,
                                  bool preserve, TextContent& tc, unsigned depth) {
  preserve = preserves_space(el, preserve);
  std::size_t record = tc.positioned.size();
  tc.positioned.push_back({el, L, tc.chars, tc.chars});
  if (local_name(el) == "tref") {
    if (auto text = TRY(tref_text(el))) add_characters(tc, *text, &style, preserve);
  }
  for (const xmlNode* c = el->children; c; c = c->next) {
    if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
      if (local_name(el) != "tref") add_characters(tc, sv(c->content), &style, preserve);
      continue;
    }
    if (!is_svg(c)) continue;
    std::string_view name = local_name(c);
    // The renderer lays out no text on a path: the picture shows none, so neither do the
    // facts.
    if (name != "tspan" && name != "a" && name != "tref") continue;
    if (depth > limits_.max_depth) return fail(kNestsTooDeeply);
    Style& s = tc.styles.emplace_back();
    LengthContext inner = L;
    compute_style(c, style, s, inner);
    if (s.display_none) continue;
    TRY(collect_text(c, s, inner, preserve, tc, depth + 1));
  }
  tc.positioned[record].end = tc.chars;
  return {};
}

// The kept shape of a short run in a style; nullptr for a longer one, shaped where it goes.
const ShapedRun* Walker::shaped_run(std::string_view text, const Style& style) {
  if (text.size() > kShapedBytes) return nullptr;
  TextStyle ts = text_style(style);
  std::string key = fmt::format("{}\n{}\n{}\n{}\n{}\n{}", ts.family, ts.size, ts.weight, ts.italic,
                                ts.letter_spacing, text);
  auto [it, fresh] = shaped_.try_emplace(std::move(key));
  if (fresh) {
    cairo_t* cr = cairo_.cr();
    cairo_new_path(cr);
    cairo_identity_matrix(cr);
    shaper_->outline(cr, text, ts, 0, 0);
    it->second.advance = shaper_->advance(text, ts);
    it->second.outline.reset(cairo_copy_path(cr));
    cairo_new_path(cr);
  }
  return it->second.outline && it->second.outline->status == CAIRO_STATUS_SUCCESS ? &it->second
                                                                                  : nullptr;
}

Result<void> Walker::text(const xmlNode* el, const Context& ctx) {
  state_.text = true;
  TextContent tc;
  TRY(collect_text(el, ctx.style, ctx.lengths, false, tc, 0));
  // The element's trailing space goes, as its leading one did.
  if (tc.trailing_default_space) {
    tc.pieces.back().text.pop_back();
    if (tc.pieces.back().text.empty()) tc.pieces.pop_back();
    --tc.chars;
  }
  if (!fonts_.has_fonts || !ctx.ctm.invertible()) return {};
  if (!shaper_) shaper_ = std::make_unique<TextShaper>(fonts_);
  if (!shaper_->usable()) return {};
  Placement place = place_characters(tc);
  std::vector<Segment> segs = segments(tc, place);
  for (Segment& s : segs) {
    s.shaped = shaped_run(s.text, *s.style);
    s.advance = s.shaped ? s.shaped->advance : shaper_->advance(s.text, text_style(*s.style));
  }
  // Within a run the shaper spaces the letters; between runs the spacing is added here.
  for (std::size_t k = 0; k + 1 < segs.size(); ++k)
    segs[k].extra += segs[k].style->letter_spacing;
  fit_text_lengths(tc, segs);
  lay_out(place, segs);

  cairo_t* cr = cairo_.cr();
  // Consecutive runs with the same fill and stroke are one laid-out run: one shape.
  auto paint_key = [this](const Style& s) {
    PaintKey k;
    k.fill = resolve(s.fill, s.color, k.fill_color);
    k.stroke = resolve(s.stroke, s.color, k.stroke_color);
    return k;
  };
  const Style* open = nullptr;
  PaintKey open_key;
  auto flush = [&] {
    if (open) {
      cairo_identity_matrix(cr);
      if (has_segments()) count(*open, extents_area());
    }
    cairo_new_path(cr);
    open = nullptr;
  };
  cairo_new_path(cr);
  for (const Segment& s : segs) {
    const Style& st = *s.style;
    if (!st.visible || !paints(st)) continue;
    PaintKey key = paint_key(st);
    if (!open || !(key == open_key)) {
      flush();
      open = &st;
      open_key = key;
    }
    double r = s.rotate * std::numbers::pi / 180;
    Matrix m = ctx.ctm * Matrix::translate(s.x, s.y) *
               Matrix{std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 0, 0} *
               Matrix::scale(s.stretch, 1);
    cairo_matrix_t cm{m.a, m.b, m.c, m.d, m.e, m.f};
    cairo_set_matrix(cr, &cm);
    if (s.shaped)
      cairo_append_path(cr, s.shaped->outline.get());
    else
      shaper_->outline(cr, s.text, text_style(st), 0, 0);
  }
  flush();
  cairo_identity_matrix(cr);
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) cairo_.reset();
  return {};
}

bool Walker::has_segments() {
  CairoPathPtr p{cairo_copy_path(cairo_.cr())};
  for (int i = 0; p && i < p->num_data; i += p->data[i].header.length)
    if (p->data[i].header.type != CAIRO_PATH_MOVE_TO) return true;
  return false;
}

}  // namespace skein::svg
