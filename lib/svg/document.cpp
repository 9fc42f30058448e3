#include "svg/document.h"

#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <cairo.h>
#include <fmt/format.h>
#include <glib.h>
#include <libxml/SAX2.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include "common/sizes.h"
#include "common/text.h"
#include "svg/color.h"
#include "svg/geometry.h"
#include "svg/style.h"

namespace skein::svg {

namespace {

enum class Visit : std::uint8_t { Into, Over, Stop };

// Visits the nodes of the subtree from root in document order, without recursion; for each the
// visitor says whether to go into its children, over them, or stop.
template <class Visitor>
void visit_nodes(const xmlNode* root, Visitor&& visit) {
  const xmlNode* cur = root;
  while (cur) {
    Visit v = visit(cur);
    if (v == Visit::Stop) return;
    if (v == Visit::Into && cur->children && cur->type == XML_ELEMENT_NODE) {
      cur = cur->children;
      continue;
    }
    while (cur && cur != root && !cur->next)
      cur = cur->parent;
    if (!cur || cur == root) return;
    cur = cur->next;
  }
}

// The elements in the subtree from root, counting stops once past stop_after.
std::uint64_t count_elements(const xmlNode* root, std::uint64_t stop_after) {
  std::uint64_t n = 0;
  visit_nodes(root, [&](const xmlNode* cur) {
    return cur->type == XML_ELEMENT_NODE && ++n > stop_after ? Visit::Stop : Visit::Into;
  });
  return n;
}

constexpr std::string_view kSvgNs = "http://www.w3.org/2000/svg";
constexpr std::string_view kXlinkNs = "http://www.w3.org/1999/xlink";
constexpr std::string_view kXmlNs = "http://www.w3.org/XML/1998/namespace";
const std::string kTooMany = "the maximum number of SVG elements has been reached";
const std::string kTooMuchText = "the maximum number of SVG text characters has been reached";
const std::string kTooLongPath = "the maximum number of segments in one SVG path has been reached";

std::string_view sv(const xmlChar* s) {
  return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

// Documents written without the SVG namespace are drawn all the same, so their elements count.
bool is_svg(const xmlNode* n) {
  return n->type == XML_ELEMENT_NODE && (!n->ns || sv(n->ns->href) == kSvgNs);
}

std::string_view local_name(const xmlNode* n) {
  return sv(n->name);
}

// An attribute in no namespace (or in `ns`), as text; attributes whose value holds entity
// references are read as absent.
std::optional<std::string_view> attr(const xmlNode* n, std::string_view name,
                                     std::string_view ns = {}) {
  for (const xmlAttr* a = n->properties; a; a = a->next) {
    if (sv(a->name) != name) continue;
    if (ns.empty() ? a->ns != nullptr : (!a->ns || sv(a->ns->href) != ns)) continue;
    const xmlNode* v = a->children;
    if (!v) return std::string_view();
    if (v->type == XML_TEXT_NODE && !v->next) return sv(v->content);
    return std::nullopt;
  }
  return std::nullopt;
}

// The characters of the text elements in the subtree from root (white space included, as the
// text nodes hold it), counting stops once past stop_after.
std::uint64_t count_text_characters(const xmlNode* root, std::uint64_t stop_after) {
  std::uint64_t n = 0;
  visit_nodes(root, [&](const xmlNode* el) {
    if (!is_svg(el) || local_name(el) != "text") return Visit::Into;
    visit_nodes(el, [&](const xmlNode* t) {
      if ((t->type == XML_TEXT_NODE || t->type == XML_CDATA_SECTION_NODE) && t->content)
        n += count_scalars(sv(t->content));
      return n > stop_after ? Visit::Stop : Visit::Into;
    });
    return n > stop_after ? Visit::Stop : Visit::Over;
  });
  return n;
}

// Whether some path, polyline or polygon of the document has more than max_segments segments.
// Every one counts, drawn or not: the renderer reads them all.
bool has_too_long_path(const xmlNode* root, std::size_t max_segments) {
  Outline o;
  bool found = false;
  visit_nodes(root, [&](const xmlNode* el) {
    if (!is_svg(el)) return Visit::Into;
    std::string_view name = local_name(el);
    o.clear();
    if (name == "path") {
      if (auto d = attr(el, "d")) parse_path_data(*d, o, max_segments);
    } else if (name == "polyline" || name == "polygon") {
      if (auto pts = attr(el, "points")) add_points(o, *pts, name == "polygon", max_segments);
    }
    found = o.ops.size() > max_segments;
    return found ? Visit::Stop : Visit::Into;
  });
  return found;
}

// The parsed document as style-sheet selectors walk it.
class XmlTree final : public ElementTree {
 public:
  Handle parent(Handle h) const override {
    const xmlNode* up = static_cast<const xmlNode*>(h)->parent;
    return up && up->type == XML_ELEMENT_NODE ? up : nullptr;
  }
  Handle previous_sibling(Handle h) const override {
    const xmlNode* n = static_cast<const xmlNode*>(h)->prev;
    while (n && n->type != XML_ELEMENT_NODE)
      n = n->prev;
    return n;
  }
  Handle next_sibling(Handle h) const override {
    const xmlNode* n = static_cast<const xmlNode*>(h)->next;
    while (n && n->type != XML_ELEMENT_NODE)
      n = n->next;
    return n;
  }
  bool has_content(Handle h) const override {
    for (const xmlNode* c = static_cast<const xmlNode*>(h)->children; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE ||
          ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content &&
           *c->content))
        return true;
    return false;
  }
  std::optional<std::string_view> language(Handle h) const override {
    auto n = static_cast<const xmlNode*>(h);
    if (auto l = attr(n, "lang", kXmlNs)) return l;
    return attr(n, "lang");
  }
  std::string_view name(Handle h) const override {
    return local_name(static_cast<const xmlNode*>(h));
  }
  std::optional<std::string_view> attribute(Handle h, std::string_view name) const override {
    return attr(static_cast<const xmlNode*>(h), name);
  }
  // Places are counted once for all children of a parent, the first time one is asked for, so
  // :nth-child over a long list of siblings stays linear.
  std::size_t place(Handle h, bool from_end, bool of_type) const override {
    auto el = static_cast<const xmlNode*>(h);
    auto it = places_.find(el);
    if (it == places_.end()) {
      count_places(el);
      it = places_.find(el);
    }
    return it->second[(from_end ? 1 : 0) + (of_type ? 2 : 0)];
  }

 private:
  void count_places(const xmlNode* el) const {
    std::vector<const xmlNode*> kids;
    if (el->parent && el->parent->type == XML_ELEMENT_NODE) {
      for (const xmlNode* c = el->parent->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) kids.push_back(c);
    } else {
      kids.push_back(el);
    }
    std::unordered_map<std::string_view, std::size_t> of_name;
    for (std::size_t i = 0; i < kids.size(); ++i) {
      auto& p = places_[kids[i]];
      p[0] = i + 1;
      p[2] = ++of_name[local_name(kids[i])];
    }
    of_name.clear();
    for (std::size_t i = kids.size(); i-- > 0;) {
      auto& p = places_[kids[i]];
      p[1] = kids.size() - i;
      p[3] = ++of_name[local_name(kids[i])];
    }
  }
  // first, last, first of its name, last of its name
  mutable std::unordered_map<const xmlNode*, std::array<std::size_t, 4>> places_;
};

struct XmlDoc {
  xmlDocPtr doc = nullptr;
  ~XmlDoc() {
    if (doc) xmlFreeDoc(doc);
  }
};

struct ParserCtxt {
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  ~ParserCtxt() {
    if (ctxt) xmlFreeParserCtxt(ctxt);
  }
};

// The parser's own limits on one text or attribute (10 MB) are lifted, so a file within the
// artwork cap reads whole; the lifted parser also drops its guard against entity expansion,
// which this replaces: every reference is charged the full length it expands to.
constexpr std::uint64_t kMaxEntityBytes = 16 * kMiB;
constexpr unsigned kMaxEntityNesting = 40;
// The parser's own depth limit, kept: it refuses an element inside 256 open ones.
constexpr unsigned kMaxXmlDepth = 257;
constexpr std::string_view kTooDeep = "Excessive depth in document: 256 use XML_PARSE_HUGE option";

struct ParseState {
  std::string first_fault;
  std::uint64_t entity_budget = kMaxEntityBytes;
  bool entities_over = false;
  std::unordered_map<const xmlEntity*, std::uint64_t> expanded;  // kInProgress while measured
};

constexpr std::uint64_t kInProgress = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kTooLong = kMaxEntityBytes + 1;

ParseState* parse_state(void* ctx) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  return ctxt ? static_cast<ParseState*>(ctxt->_private) : nullptr;
}

// The length an entity expands to, references inside it included; kTooLong for a cycle, a
// nesting past kMaxEntityNesting, or anything longer than the budget could ever pay. A length
// that counted a reference to an entity not declared yet is not kept: a later declaration may
// make it longer.
std::uint64_t expanded_length(ParseState& st, void* ctx, xmlEntityPtr ent, bool parameter,
                              unsigned nesting, bool& complete) {
  if (!ent || !ent->content) return 0;
  if (nesting > kMaxEntityNesting) return kTooLong;
  auto [it, fresh] = st.expanded.try_emplace(ent, kInProgress);
  if (!fresh) return it->second == kInProgress ? kTooLong : it->second;
  bool all_known = true;
  std::string_view text = sv(ent->content);
  const char mark = parameter ? '%' : '&';
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < text.size() && total < kTooLong;) {
    std::size_t end = text[i] == mark ? text.find(';', i) : std::string_view::npos;
    if (end == std::string_view::npos || (i + 1 < text.size() && text[i + 1] == '#')) {
      total += 1;
      i += 1;
      continue;
    }
    std::string name(text.substr(i + 1, end - i - 1));
    const auto* n = reinterpret_cast<const xmlChar*>(name.c_str());
    xmlEntityPtr inner = parameter ? xmlSAX2GetParameterEntity(ctx, n) : xmlSAX2GetEntity(ctx, n);
    if (inner) {
      total += expanded_length(st, ctx, inner, parameter, nesting + 1, all_known);
    } else {
      all_known = false;
      total += end - i + 1;
    }
    i = end + 1;
  }
  total = std::min(total, kTooLong);
  if (all_known)
    st.expanded[ent] = total;
  else
    st.expanded.erase(ent);
  complete = complete && all_known;
  return total;
}

xmlEntityPtr charged(void* ctx, xmlEntityPtr ent, bool parameter) {
  ParseState* st = parse_state(ctx);
  if (!st || !ent || ent->etype == XML_INTERNAL_PREDEFINED_ENTITY) return ent;
  if (!st->entities_over) {
    bool complete = true;
    std::uint64_t cost = expanded_length(*st, ctx, ent, parameter, 0, complete);
    if (cost <= st->entity_budget) {
      st->entity_budget -= cost;
      return ent;
    }
    st->entities_over = true;
    xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
  }
  return nullptr;
}

xmlEntityPtr get_entity(void* ctx, const xmlChar* name) {
  return charged(ctx, xmlSAX2GetEntity(ctx, name), false);
}

xmlEntityPtr get_parameter_entity(void* ctx, const xmlChar* name) {
  return charged(ctx, xmlSAX2GetParameterEntity(ctx, name), true);
}

// External entities are never read: each is declared as an internal one with no text, so a
// reference to it reads as nothing, as it did before entities were expanded.
void entity_decl(void* ctx, const xmlChar* name, int type, const xmlChar* public_id,
                 const xmlChar* system_id, xmlChar* content) {
  static xmlChar kNothing[] = "";
  switch (type) {
    case XML_EXTERNAL_GENERAL_PARSED_ENTITY:
    case XML_EXTERNAL_GENERAL_UNPARSED_ENTITY:
      xmlSAX2EntityDecl(ctx, name, XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, kNothing);
      return;
    case XML_EXTERNAL_PARAMETER_ENTITY:
      xmlSAX2EntityDecl(ctx, name, XML_INTERNAL_PARAMETER_ENTITY, nullptr, nullptr, kNothing);
      return;
    default:
      xmlSAX2EntityDecl(ctx, name, type, public_id, system_id, content);
  }
}

const xmlNode* first_element(const xmlNode* n) {
  while (n && n->type != XML_ELEMENT_NODE)
    n = n->next;
  return n;
}

// Whether any element lies more than `limit` elements deep, the root being 1.
bool deeper_than(const xmlNode* root, unsigned limit) {
  unsigned depth = 1;
  const xmlNode* cur = root;
  while (cur) {
    if (depth > limit) return true;
    if (const xmlNode* child = first_element(cur->children)) {
      cur = child;
      ++depth;
      continue;
    }
    while (cur != root) {
      if (const xmlNode* next = first_element(cur->next)) {
        cur = next;
        break;
      }
      cur = cur->parent;
      --depth;
    }
    if (cur == root) break;
  }
  return false;
}

// A drawing context used only to build paths and read their extents.
struct Cairo {
  cairo_surface_t* surface = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
  cairo_t* cr = cairo_create(surface);
  Cairo() = default;
  Cairo(const Cairo&) = delete;
  Cairo& operator=(const Cairo&) = delete;
  ~Cairo() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  // A context in an error state ignores everything after; a fresh one replaces it.
  void reset() {
    cairo_destroy(cr);
    cr = cairo_create(surface);
  }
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

class Walker {
 public:
  Walker(const xmlDoc* doc, std::size_t document_bytes, const FontSet& fonts, const Limits& limits,
         std::uint64_t elements, std::uint64_t text_characters)
      : fonts_(fonts),
        limits_(limits),
        elements_(elements),
        text_characters_(text_characters),
        tref_budget_(document_bytes) {
    collect(xmlDocGetRootElement(doc));
  }

  std::string error;
  WalkState state;

  // The root's own style, before its viewport is known (what its size's em and ex need).
  Style root_style(const xmlNode* root) {
    Style s;
    LengthContext lengths;
    compute_style(root, Style{}, s, lengths);
    return s;
  }

  // A property that only the root reads (its width and height), from its style attribute or
  // the sheet, which outrank its attributes.
  std::optional<std::string> root_property(const xmlNode* root, std::string_view name) {
    StyleSheet::Found sheet_normal, sheet_important;
    if (!sheet_.empty()) sheet_.match(tree_, root, sheet_normal, sheet_important);
    std::vector<std::pair<std::string, std::string>> inline_normal, inline_important;
    if (auto st = attr(root, "style")) parse_declarations(*st, inline_normal, inline_important);
    std::optional<std::string> value;
    auto take = [&](const auto& list) {
      for (const auto& [n, v] : list)
        if (n == name) value = std::string(v);
    };
    take(sheet_normal);
    take(inline_normal);
    take(sheet_important);
    take(inline_important);
    return value;
  }

  void walk_root(const xmlNode* root, Context ctx) {
    Style parent;
    compute_style(root, parent, ctx.style, ctx.lengths);
    if (ctx.style.display_none) return;
    path_.push_back(root);
    walk_children(root, ctx, 0);
    path_.pop_back();
  }

  void walk_children(const xmlNode* parent, const Context& ctx, unsigned depth) {
    for (const xmlNode* c = parent->children; c && error.empty(); c = c->next)
      if (c->type == XML_ELEMENT_NODE) art_stats_walk(c, ctx, depth + 1);
  }

  // Adds one element and what it draws to the walk state.
  void art_stats_walk(const xmlNode* el, const Context& parent, unsigned depth) {
    if (!error.empty() || !is_svg(el)) return;
    if (depth > limits_.max_depth) {
      error = "the SVG nests too deeply";
      return;
    }
    std::string_view name = local_name(el);
    if (!drawn_element(name)) return;
    Context ctx{parent.ctm, {}, parent.lengths};
    compute_style(el, parent.style, ctx.style, ctx.lengths);
    if (ctx.style.display_none) return;
    if (auto t = attr(el, "transform")) {
      if (auto m = parse_transform(*t)) ctx.ctm = ctx.ctm * *m;
    }
    path_.push_back(el);
    if (name == "g" || name == "a") {
      walk_children(el, ctx, depth);
    } else if (name == "switch") {
      for (const xmlNode* c = el->children; c; c = c->next) {
        if (!is_svg(c) || !drawn_element(local_name(c)) || !conditions_pass(c)) continue;
        art_stats_walk(c, ctx, depth + 1);
        break;
      }
    } else if (name == "svg") {
      nested_viewport(el, ctx, std::nullopt, std::nullopt, depth);
    } else if (name == "use") {
      use(el, ctx, depth);
    } else if (name == "text") {
      text(el, ctx);
    } else {
      shape(el, ctx, depth);
    }
    path_.pop_back();
  }

 private:
  const FontSet& fonts_;
  const Limits& limits_;
  std::uint64_t elements_;
  std::uint64_t text_characters_;
  std::unordered_map<std::string_view, const xmlNode*> ids_;
  StyleSheet sheet_;
  XmlTree tree_;
  std::vector<const xmlNode*> path_;  // elements being walked, `use` targets included
  Cairo cairo_;
  std::unique_ptr<TextShaper> shaper_;
  std::size_t tref_budget_;
  // Letters placed one by one repeat: each short run is shaped once per font, its outline kept
  // at the origin and replayed wherever it goes.
  struct Shaped {
    double advance = 0;
    std::unique_ptr<cairo_path_t, decltype(&cairo_path_destroy)> outline{nullptr,
                                                                         cairo_path_destroy};
  };
  std::unordered_map<std::string, Shaped> shaped_;
  Outline outline_;

  static bool drawn_element(std::string_view name) {
    static constexpr std::string_view kDrawn[] = {"g",    "a",        "switch", "svg",    "use",
                                                  "text", "path",     "rect",   "circle", "ellipse",
                                                  "line", "polyline", "polygon"};
    for (auto n : kDrawn)
      if (n == name) return true;
    return false;
  }

  static bool conditions_pass(const xmlNode* el) {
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
        i = comma + 1;
      }
      if (!any) return false;
    }
    return true;
  }

  // Ids and style sheets of the whole document, before anything is walked.
  void collect(const xmlNode* root) {
    std::vector<const xmlNode*> stack;
    if (root) stack.push_back(root);
    while (!stack.empty()) {
      const xmlNode* n = stack.back();
      stack.pop_back();
      if (auto id = attr(n, "id")) ids_.emplace(*id, n);
      if (is_svg(n) && local_name(n) == "style") {
        auto type = attr(n, "type");
        if (!type || trim_css(*type).empty() || ascii_lowered(trim_css(*type)) == "text/css") {
          xmlChar* css = xmlNodeGetContent(n);
          if (css) {
            sheet_.add_css(sv(css));
            xmlFree(css);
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

  void apply(std::string_view name, std::string_view value, const Style& parent, Style& s,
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
        LengthContext rel{parent.font_size, lengths.viewport_w, lengths.viewport_h};
        double px = l->unit == Unit::Percent ? parent.font_size * l->value / 100
                                             : to_px(*l, rel, Axis::Other);
        if (std::isfinite(px) && px >= 0) s.font_size = px;
      }
      lengths.font_size = s.font_size;
    } else if (name == "font-family") {
      s.family = inherit ? parent.family : std::string(value);
    } else if (name == "font-weight") {
      std::string v = ascii_lowered(value);
      if (inherit) s.weight = parent.weight;
      if (v == "normal") s.weight = 400;
      if (v == "bold") s.weight = 700;
      if (v == "bolder") s.weight = std::min(parent.weight + 300, 900);
      if (v == "lighter") s.weight = std::max(parent.weight - 300, 100);
      int w = 0;
      auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), w);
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
        if (inherit)
          id = inherited;
        else if (ascii_lowered(value) == "none")
          id.clear();
        else if (parse_paint(value, p) && p.kind == Paint::Kind::Url)
          id = p.id;
      };
      if (name != "marker-mid" && name != "marker-end") set(s.marker_start, parent.marker_start);
      if (name != "marker-start" && name != "marker-end") set(s.marker_mid, parent.marker_mid);
      if (name != "marker-start" && name != "marker-mid") set(s.marker_end, parent.marker_end);
    } else if (name == "letter-spacing") {
      if (inherit) s.letter_spacing = parent.letter_spacing;
      if (ascii_lowered(value) == "normal") s.letter_spacing = 0;
      if (auto l = parse_length(value)) {
        double px = to_px(*l, lengths, Axis::X);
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

  void compute_style(const xmlNode* el, const Style& parent, Style& s, LengthContext& lengths) {
    s = parent;
    s.display_none = false;
    static constexpr std::string_view kProps[] = {
        "fill",         "stroke",       "color",       "visibility", "display",
        "font-size",    "font-family",  "font-weight", "font-style", "text-anchor",
        "stroke-width", "marker-start", "marker-mid",  "marker-end", "letter-spacing"};
    for (const xmlAttr* a = el->properties; a; a = a->next) {
      if (a->ns) continue;
      std::string_view name = sv(a->name);
      for (auto p : kProps) {
        if (p != name) continue;
        if (auto v = attr(el, name)) apply(name, *v, parent, s, lengths);
        break;
      }
    }
    StyleSheet::Found sheet_normal, sheet_important;
    if (!sheet_.empty()) sheet_.match(tree_, el, sheet_normal, sheet_important);
    std::vector<std::pair<std::string, std::string>> inline_normal, inline_important;
    if (auto st = attr(el, "style")) parse_declarations(*st, inline_normal, inline_important);
    for (const auto& [n, v] : sheet_normal)
      apply(n, v, parent, s, lengths);
    for (const auto& [n, v] : inline_normal)
      apply(n, v, parent, s, lengths);
    for (const auto& [n, v] : sheet_important)
      apply(n, v, parent, s, lengths);
    for (const auto& [n, v] : inline_important)
      apply(n, v, parent, s, lengths);
  }

  Resolved resolve(const Paint& p, std::uint32_t current, std::uint32_t& color) const {
    Paint::Kind kind = p.kind;
    std::uint32_t value = p.color;
    if (kind == Paint::Kind::Url) {
      auto it = ids_.find(p.id);
      if (it != ids_.end() && is_svg(it->second)) {
        std::string_view n = local_name(it->second);
        if (n == "linearGradient" || n == "radialGradient" || n == "pattern")
          return Resolved::Server;
      }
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

  double length_attr(const xmlNode* el, std::string_view name, const LengthContext& lengths,
                     Axis axis, double fallback = 0) {
    auto v = attr(el, name);
    if (!v) return fallback;
    auto l = parse_length(*v);
    if (!l) return fallback;
    return to_px(*l, lengths, axis);
  }

  // Area of the outline's bounding box on the artwork's canvas, or nullopt when the outline
  // under this matrix draws nothing.
  std::optional<float> area_of(const Outline& o, const Matrix& m) {
    if (!o.draws() || !m.invertible()) return std::nullopt;
    cairo_t* cr = cairo_.cr;
    cairo_new_path(cr);
    std::size_t k = 0;
    bool finite = true;
    auto at = [&](std::size_t i) {
      Point p = svg::apply(m, o.points[i]);
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) finite = false;
      return p;
    };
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
      cairo_new_path(cr);
      return 1.0f;
    }
    return extents_area();
  }

  float extents_area() {
    cairo_t* cr = cairo_.cr;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_path_extents(cr, &x1, &y1, &x2, &y2);
    cairo_new_path(cr);
    float area = static_cast<float>((x2 - x1) * (y2 - y1));
    if (std::isnan(area) || area < 1.0f) area = 1.0f;
    return area;
  }

  void count(const Style& s, float area) {
    std::uint32_t c = 0;
    Resolved fill = resolve(s.fill, s.color, c);
    if (fill == Resolved::Solid) state.areas[c & 0xFFFFFF] += area;
    Resolved stroke = resolve(s.stroke, s.color, c);
    if (stroke == Resolved::Solid) state.areas[c & 0xFFFFFF] += area;
    if (fill == Resolved::Server || stroke == Resolved::Server) state.gradients = true;
    if (fill != Resolved::None || stroke != Resolved::None) ++state.shapes;
  }

  bool paints(const Style& s) const {
    std::uint32_t c = 0;
    return resolve(s.fill, s.color, c) != Resolved::None ||
           resolve(s.stroke, s.color, c) != Resolved::None;
  }

  void shape(const xmlNode* el, const Context& ctx, unsigned depth) {
    if (!ctx.style.visible) return;
    std::string_view name = local_name(el);
    const Style& st = ctx.style;
    const bool painted = paints(st);
    const bool marked =
        (name == "path" || name == "line" || name == "polyline" || name == "polygon") &&
        !(st.marker_start.empty() && st.marker_mid.empty() && st.marker_end.empty());
    if (!painted && !marked) return;
    const LengthContext& L = ctx.lengths;
    Outline& o = outline_;
    o.clear();
    if (name == "path") {
      if (auto d = attr(el, "d")) parse_path_data(*d, o);
    } else if (name == "rect") {
      double w = length_attr(el, "width", L, Axis::X), h = length_attr(el, "height", L, Axis::Y);
      if (!(w > 0 && h > 0)) return;
      auto rx_attr = attr(el, "rx"), ry_attr = attr(el, "ry");
      double rx = length_attr(el, "rx", L, Axis::X, -1), ry = length_attr(el, "ry", L, Axis::Y, -1);
      if (!rx_attr || rx < 0) rx = ry_attr && ry >= 0 ? ry : 0;
      if (!ry_attr || ry < 0) ry = rx;
      add_rect(o, length_attr(el, "x", L, Axis::X), length_attr(el, "y", L, Axis::Y), w, h, rx, ry);
    } else if (name == "circle") {
      double r = length_attr(el, "r", L, Axis::Other);
      if (!(r > 0)) return;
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
      if (!rx || !(*rx > 0 && *ry > 0)) return;
      add_ellipse(o, length_attr(el, "cx", L, Axis::X), length_attr(el, "cy", L, Axis::Y), *rx,
                  *ry);
    } else if (name == "line") {
      o.move_to({length_attr(el, "x1", L, Axis::X), length_attr(el, "y1", L, Axis::Y)});
      o.line_to({length_attr(el, "x2", L, Axis::X), length_attr(el, "y2", L, Axis::Y)});
    } else if (name == "polyline" || name == "polygon") {
      if (auto pts = attr(el, "points")) add_points(o, *pts, name == "polygon");
    }
    if (painted) {
      auto area = area_of(o, ctx.ctm);
      if (area) count(ctx.style, *area);
    }
    if (marked) markers(vertices(o), ctx, depth);
  }

  // A point where a marker goes, with the directions of the path into and out of it.
  struct Vertex {
    Point at;
    std::optional<double> in, out;  // angles in radians
  };

  static std::optional<double> direction(Point from, Point to) {
    if (from.x == to.x && from.y == to.y) return std::nullopt;
    return std::atan2(to.y - from.y, to.x - from.x);
  }

  static std::vector<Vertex> vertices(const Outline& o) {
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

  // The marker element a marker property names; nullptr when it names none.
  const xmlNode* marker_element(const std::string& id) const {
    if (id.empty()) return nullptr;
    auto it = ids_.find(id);
    if (it == ids_.end() || !is_svg(it->second) || local_name(it->second) != "marker")
      return nullptr;
    return it->second;
  }

  void markers(const std::vector<Vertex>& vs, const Context& ctx, unsigned depth) {
    for (std::size_t i = 0; i < vs.size() && error.empty(); ++i) {
      const std::string& id = i == 0               ? ctx.style.marker_start
                              : i + 1 == vs.size() ? ctx.style.marker_end
                                                   : ctx.style.marker_mid;
      if (const xmlNode* m = marker_element(id)) marker(m, vs[i], i == 0, ctx, depth);
      // A path of one vertex has both its start and its end there.
      if (vs.size() == 1)
        if (const xmlNode* m = marker_element(ctx.style.marker_end))
          marker(m, vs[i], false, ctx, depth);
    }
  }

  // One drawing of a marker's content at a vertex. The content takes its style from the
  // marker's own ancestors, not from the shape that places it.
  void marker(const xmlNode* m, const Vertex& v, bool first, const Context& ctx, unsigned depth) {
    for (const xmlNode* p : path_)
      if (p == m) return;
    if (depth + 1 > limits_.max_depth) {
      error = "the SVG nests too deeply";
      return;
    }
    if (!expand(m)) return;
    const LengthContext& L = ctx.lengths;
    double w = length_attr(m, "markerWidth", L, Axis::X, 3);
    double h = length_attr(m, "markerHeight", L, Axis::Y, 3);
    if (!(w > 0 && h > 0)) return;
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
    Matrix place =
        ctx.ctm * Matrix::translate(v.at.x, v.at.y) *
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
    path_.push_back(m);
    walk_children(m, inner, depth + 1);
    path_.pop_back();
  }

  // Another drawing of a subtree (a use's target, a marker): its elements and its text count
  // again. False, with the error set, past a limit.
  bool expand(const xmlNode* subtree) {
    elements_ += count_elements(subtree, std::numeric_limits<std::uint64_t>::max());
    if (elements_ > limits_.max_elements) {
      error = kTooMany;
      return false;
    }
    text_characters_ += count_text_characters(subtree, limits_.max_text_characters);
    if (text_characters_ > limits_.max_text_characters) {
      error = kTooMuchText;
      return false;
    }
    return true;
  }

  // A nested svg, or a symbol or svg drawn through `use` with the use's size.
  void nested_viewport(const xmlNode* el, Context& ctx, std::optional<double> use_w,
                       std::optional<double> use_h, unsigned depth) {
    const LengthContext& L = ctx.lengths;
    double x = length_attr(el, "x", L, Axis::X), y = length_attr(el, "y", L, Axis::Y);
    double w = use_w ? *use_w : length_attr(el, "width", L, Axis::X, L.viewport_w);
    double h = use_h ? *use_h : length_attr(el, "height", L, Axis::Y, L.viewport_h);
    if (local_name(el) == "symbol") x = y = 0;
    if (!(w > 0 && h > 0)) return;
    ctx.ctm = ctx.ctm * Matrix::translate(x, y);
    std::optional<ViewBox> vb;
    if (auto v = attr(el, "viewBox")) vb = parse_view_box(*v);
    if (vb && vb->w > 0 && vb->h > 0) {
      ctx.ctm = ctx.ctm * view_box_matrix(*vb, attr(el, "preserveAspectRatio").value_or(""), w, h);
      ctx.lengths.viewport_w = vb->w;
      ctx.lengths.viewport_h = vb->h;
    } else {
      ctx.lengths.viewport_w = w;
      ctx.lengths.viewport_h = h;
    }
    walk_children(el, ctx, depth);
  }

  void use(const xmlNode* el, Context& ctx, unsigned depth) {
    auto href = attr(el, "href");
    if (!href) href = attr(el, "href", kXlinkNs);
    if (!href) return;
    std::string_view ref = trim_css(*href);
    if (ref.empty() || ref.front() != '#') return;  // other files are never read
    auto it = ids_.find(ref.substr(1));
    if (it == ids_.end()) return;
    const xmlNode* target = it->second;
    // A target that contains this use, or is already being drawn, would expand without end:
    // such a use draws nothing, as the renderer leaves it out too.
    for (const xmlNode* p = el; p; p = p->parent)
      if (p == target) return;
    for (const xmlNode* p : path_)
      if (p == target) return;
    if (!expand(target)) return;
    const LengthContext& L = ctx.lengths;
    ctx.ctm = ctx.ctm *
              Matrix::translate(length_attr(el, "x", L, Axis::X), length_attr(el, "y", L, Axis::Y));
    if (!is_svg(target)) return;
    std::string_view name = local_name(target);
    if (name == "symbol" || name == "svg") {
      Context inner{ctx.ctm, {}, ctx.lengths};
      compute_style(target, ctx.style, inner.style, inner.lengths);
      if (inner.style.display_none) return;
      if (auto t = attr(target, "transform"))
        if (auto m = parse_transform(*t)) inner.ctm = inner.ctm * *m;
      std::optional<double> w, h;
      if (attr(el, "width")) w = length_attr(el, "width", L, Axis::X);
      if (attr(el, "height")) h = length_attr(el, "height", L, Axis::Y);
      if (name == "symbol") {
        if (!w) w = length_attr(target, "width", L, Axis::X, L.viewport_w);
        if (!h) h = length_attr(target, "height", L, Axis::Y, L.viewport_h);
      }
      path_.push_back(target);
      nested_viewport(target, inner, w, h, depth + 1);
      path_.pop_back();
      return;
    }
    art_stats_walk(target, ctx, depth + 1);
  }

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

  static bool preserves_space(const xmlNode* el, bool inherited) {
    for (const xmlAttr* a = el->properties; a; a = a->next)
      if (a->ns && sv(a->ns->href) == kXmlNs && sv(a->name) == "space" && a->children &&
          a->children->type == XML_TEXT_NODE)
        return sv(a->children->content) == "preserve";
    return inherited;
  }

  // Adds a text node's characters: with xml:space="preserve" line breaks and tabs become spaces
  // and every space stays; otherwise line breaks go, tabs become spaces and runs of spaces
  // collapse into one, across the element's text nodes.
  static void add_characters(TextContent& tc, std::string_view raw, const Style* style,
                             bool preserve) {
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

  // The character content of the element a tref names: all of its text, nested text included.
  std::optional<std::string> tref_text(const xmlNode* tref) {
    auto href = attr(tref, "href", kXlinkNs);
    if (!href) href = attr(tref, "href");
    if (!href) return std::nullopt;
    std::string_view ref = trim_css(*href);
    if (ref.empty() || ref.front() != '#') return std::nullopt;
    auto it = ids_.find(ref.substr(1));
    if (it == ids_.end()) return std::nullopt;
    xmlChar* content = xmlNodeGetContent(it->second);
    if (!content) return std::nullopt;
    std::string text(sv(content));
    xmlFree(content);
    // Each tref copies its text again; altogether the copies may add no more than the document
    // itself holds, so a few thousand trefs of one long text can't multiply it.
    if (text.size() > tref_budget_) return std::nullopt;
    tref_budget_ -= text.size();
    text_characters_ += count_scalars(text);
    if (text_characters_ > limits_.max_text_characters) {
      error = kTooMuchText;
      return std::nullopt;
    }
    return text;
  }

  void collect_text(const xmlNode* el, const Style& style, const LengthContext& L, bool preserve,
                    TextContent& tc, unsigned depth) {
    preserve = preserves_space(el, preserve);
    std::size_t record = tc.positioned.size();
    tc.positioned.push_back({el, L, tc.chars, tc.chars});
    if (local_name(el) == "tref") {
      if (auto text = tref_text(el)) add_characters(tc, *text, &style, preserve);
    }
    for (const xmlNode* c = el->children; c && error.empty(); c = c->next) {
      if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
        if (local_name(el) != "tref") add_characters(tc, sv(c->content), &style, preserve);
        continue;
      }
      if (!is_svg(c)) continue;
      std::string_view name = local_name(c);
      // The renderer lays out no text on a path: the picture shows none, so neither do the
      // facts.
      if (name != "tspan" && name != "a" && name != "tref") continue;
      if (depth > limits_.max_depth) {
        error = "the SVG nests too deeply";
        return;
      }
      Style& s = tc.styles.emplace_back();
      LengthContext inner = L;
      compute_style(c, style, s, inner);
      if (s.display_none) continue;
      collect_text(c, s, inner, preserve, tc, depth + 1);
    }
    tc.positioned[record].end = tc.chars;
  }

  // The numbers of a list attribute (lengths, or plain numbers for rotate), up to the first
  // that can't be read.
  static std::vector<double> number_list(const xmlNode* el, std::string_view name,
                                         const LengthContext& L, Axis axis, bool lengths) {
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

  static bool positions_text(std::string_view name) {
    return name == "text" || name == "tspan" || name == "tref";
  }

  // Placing letters one by one costs memory and shaping per letter, so only the letters up to
  // where the lists stop are placed so (the text limit bounds them all); the rest is laid out
  // in runs.
  static Placement place_characters(const TextContent& tc) {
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
    const Shaped* shaped = nullptr;  // a short run's kept shape
  };

  static constexpr std::size_t kShapedBytes = 16;

  // The kept shape of a short run in a style; nullptr for a longer one, shaped where it goes.
  const Shaped* shape(std::string_view text, const Style& style) {
    if (text.size() > kShapedBytes) return nullptr;
    TextStyle ts = text_style(style);
    std::string key = fmt::format("{}\n{}\n{}\n{}\n{}\n{}", ts.family, ts.size, ts.weight,
                                  ts.italic, ts.letter_spacing, text);
    auto [it, fresh] = shaped_.try_emplace(std::move(key));
    if (fresh) {
      cairo_t* cr = cairo_.cr;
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

  // Splits the pieces before each character that is placed, or laid out on its own, and after
  // each one laid out on its own. A mark, or a character after a zero-width joiner, stays with
  // the one before it.
  static std::vector<Segment> segments(const TextContent& tc, const Placement& p) {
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
  void fit_text_lengths(const TextContent& tc, std::vector<Segment>& segs) const {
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

  static TextStyle text_style(const Style& s) {
    return {s.family, s.font_size, s.weight, s.italic, s.letter_spacing};
  }

  void text(const xmlNode* el, const Context& ctx) {
    state.text = true;
    TextContent tc;
    collect_text(el, ctx.style, ctx.lengths, false, tc, 0);
    if (!error.empty()) return;
    // The element's trailing space goes, as its leading one did.
    if (tc.trailing_default_space) {
      tc.pieces.back().text.pop_back();
      if (tc.pieces.back().text.empty()) tc.pieces.pop_back();
      --tc.chars;
    }
    if (!fonts_.has_fonts || !ctx.ctm.invertible()) return;
    if (!shaper_) shaper_ = std::make_unique<TextShaper>(fonts_);
    if (!shaper_->usable()) return;
    Placement place = place_characters(tc);
    std::vector<Segment> segs = segments(tc, place);
    for (Segment& s : segs) {
      s.shaped = shape(s.text, *s.style);
      s.advance = s.shaped ? s.shaped->advance : shaper_->advance(s.text, text_style(*s.style));
    }
    // Within a run the shaper spaces the letters; between runs the spacing is added here.
    for (std::size_t k = 0; k + 1 < segs.size(); ++k)
      segs[k].extra += segs[k].style->letter_spacing;
    fit_text_lengths(tc, segs);
    lay_out(place, segs);

    cairo_t* cr = cairo_.cr;
    // Consecutive runs with the same fill and stroke are one laid-out run: one shape.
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
  }

  // Places the segments one after the other. Each character with an absolute x or y starts a
  // new chunk, which is anchored by the text-anchor of its first character's element.
  static void lay_out(const Placement& p, std::vector<Segment>& segs) {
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

  PaintKey paint_key(const Style& s) const {
    PaintKey k;
    k.fill = resolve(s.fill, s.color, k.fill_color);
    k.stroke = resolve(s.stroke, s.color, k.stroke_color);
    return k;
  }

  bool has_segments() {
    cairo_path_t* p = cairo_copy_path(cairo_.cr);
    bool any = false;
    for (int i = 0; p && i < p->num_data; i += p->data[i].header.length)
      if (p->data[i].header.type != CAIRO_PATH_MOVE_TO) {
        any = true;
        break;
      }
    cairo_path_destroy(p);
    return any;
  }
};

std::string parse_failure(std::string_view why) {
  std::string text = "SVG data parsing failed cause ";
  text += trim_css(why);
  return text;
}

}  // namespace

Result<Walked> walk_svg(std::string_view document, const FontSet& fonts, const Limits& limits) {
  static std::once_flag init;
  std::call_once(init, [] { xmlInitParser(); });
  if (document.size() > static_cast<std::size_t>(INT_MAX))
    return fail(parse_failure("the document is too large for the XML parser"));

  ParserCtxt parser;
  if (!parser.ctxt) return fail(parse_failure("out of memory"));
  ParseState st;
  parser.ctxt->_private = &st;
  xmlSAXHandler* sax = parser.ctxt->sax;
  // The first fault names the cause; later ones are mostly its echoes.
  sax->serror = [](void* data, xmlErrorPtr e) {
    ParseState* state = parse_state(data);
    if (state && state->first_fault.empty() && e && e->message && e->level >= XML_ERR_ERROR)
      state->first_fault = e->message;
  };
  sax->entityDecl = entity_decl;
  sax->getEntity = get_entity;
  sax->getParameterEntity = get_parameter_entity;
  sax->externalSubset = [](void*, const xmlChar*, const xmlChar*, const xmlChar*) {};
  // No network, no external entities, no DTD loading; internal entities expanded.
  XmlDoc doc{xmlCtxtReadMemory(parser.ctxt, document.data(), static_cast<int>(document.size()),
                               nullptr, "UTF-8",
                               XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                                   XML_PARSE_NOENT | XML_PARSE_HUGE)};
  if (st.entities_over)
    return fail(parse_failure("the entities expand to more than " + mib_text(kMaxEntityBytes)));
  if (!doc.doc) {
    const xmlError* e = xmlCtxtGetLastError(parser.ctxt);
    std::string& first = st.first_fault;
    if (first.empty() && e && e->message) first = e->message;
    return fail(parse_failure(first.empty() ? "the XML is malformed" : first));
  }
  const xmlNode* root = xmlDocGetRootElement(doc.doc);
  if (root && deeper_than(root, kMaxXmlDepth)) return fail(parse_failure(kTooDeep));
  if (!root || !is_svg(root) || local_name(root) != "svg")
    return fail(parse_failure("the root element is not an SVG element"));
  std::uint64_t elements = count_elements(root, limits.max_elements);
  if (elements > limits.max_elements) return fail(kTooMany);
  // Text and paths past their limits are refused before any of them is laid out.
  std::uint64_t text_characters = count_text_characters(root, limits.max_text_characters);
  if (text_characters > limits.max_text_characters) return fail(kTooMuchText);
  if (has_too_long_path(root, limits.max_path_segments)) return fail(kTooLongPath);

  Walker walker(doc.doc, document.size(), fonts, limits, elements, text_characters);
  // The artwork's size: a missing width or height is 100 %, which, like any percentage,
  // resolves against the view box; without one only absolute sizes count. A size in the
  // root's style outranks its attributes; em and ex follow the root's font size.
  std::optional<ViewBox> vb;
  if (auto v = attr(root, "viewBox")) vb = parse_view_box(*v);
  if (vb && !(vb->w > 0 && vb->h > 0)) vb.reset();
  const double root_font_size = walker.root_style(root).font_size;
  LengthContext absolute{root_font_size, 0, 0};
  auto side = [&](std::string_view name, double box) -> std::optional<double> {
    // A declaration that doesn't read as a length is dropped, as CSS drops it; "auto" is 100 %.
    std::optional<Length> l;
    bool automatic = false;
    if (auto css = walker.root_property(root, name)) {
      l = parse_length(*css);
      automatic = ascii_lowered(trim_css(*css)) == "auto";
    }
    if (!l && !automatic)
      if (auto v = attr(root, name)) l = parse_length(*v);
    if (!l) l = Length{100, Unit::Percent};
    if (l->unit == Unit::Percent) {
      if (!vb) return std::nullopt;
      return l->value / 100 * box;
    }
    return to_px(*l, absolute, Axis::Other);
  };
  auto w = side("width", vb ? vb->w : 0);
  auto h = side("height", vb ? vb->h : 0);
  // The size is kept in 32-bit floats further on; one past their range is no size at all.
  constexpr double kLargest = std::numeric_limits<float>::max();
  if (!w || !h || !(*w > 0) || !(*h > 0) || !(*w <= kLargest) || !(*h <= kLargest))
    return fail("SVG has an invalid size");

  Context ctx;
  if (vb) {
    ctx.ctm = view_box_matrix(*vb, attr(root, "preserveAspectRatio").value_or(""), *w, *h);
    ctx.lengths = {root_font_size, vb->w, vb->h};
  } else {
    ctx.lengths = {root_font_size, *w, *h};
  }
  walker.walk_root(root, ctx);
  if (!walker.error.empty()) return fail(walker.error);
  Walked out;
  out.state = std::move(walker.state);
  out.width_px = *w;
  out.height_px = *h;
  return out;
}

}  // namespace skein::svg
