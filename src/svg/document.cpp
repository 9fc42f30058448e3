/*
 * Parses an SVG document with libxml2 and walks its tree without drawing it, adding up the
 * bounding-box area of shapes per solid colour and noting shapes, text, and gradients or patterns.
 * walk_svg installs its own entity and error callbacks before parsing, then checks depth, root,
 * element count and size before it builds a Walker. The Walker indexes ids and style sheets of the
 * whole tree first, because a rule or target may stand after the element that needs it. A Context
 * with matrix, style and length bases is passed down and adjusted per element. The first message
 * put in the walker's error ends the walk and becomes the result.
 */
#include "src/svg/document.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <cairo.h>
#include <libxml/SAX2.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include "engine/src/common/text.h"
#include "src/svg/color.h"
#include "src/svg/geometry.h"
#include "src/svg/style.h"

namespace skein::svg {

namespace {

// The elements in the subtree from root, counting stops once past stop_after.
std::uint64_t count_elements(const xmlNode* root, std::uint64_t stop_after) {
  // The result is at most stop_after + 1, which is enough for a caller that only tests for more
  // than the limit. With the largest 64-bit value as stop_after the whole subtree is counted.
  std::uint64_t n = 0;
  const xmlNode* cur = root;
  while (cur) {
    if (cur->type == XML_ELEMENT_NODE && ++n > stop_after) return n;
    // Only elements are entered. The children pointer of an entity reference node leads to the
    // entity's declaration, and climbing by parent from there would not come back to root.
    if (cur->children && cur->type == XML_ELEMENT_NODE) {
      cur = cur->children;
      continue;
    }
    // The climb ends at root and never moves to root's own siblings, so the target of a use or a
    // marker is counted without what follows it in the document.
    while (cur && cur != root && !cur->next)
      cur = cur->parent;
    if (!cur || cur == root) break;
    cur = cur->next;
  }
  return n;
}

constexpr std::string_view kSvgNs = "http://www.w3.org/2000/svg";
constexpr std::string_view kXlinkNs = "http://www.w3.org/1999/xlink";
const std::string kTooMany = "the maximum number of SVG elements has been reached";

std::string_view sv(const xmlChar* s) {
  // The view points into libxml's memory, so it holds only while the tree does; a null pointer
  // reads as empty text.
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
    // With no namespace asked for, a prefixed attribute doesn't match: a plain "href" is not found
    // in xlink:href, which is why use() asks a second time with kXlinkNs.
    if (ns.empty() ? a->ns != nullptr : (!a->ns || sv(a->ns->href) != ns)) continue;
    const xmlNode* v = a->children;
    // An attribute written with an empty value has no child node. It is returned as empty text, so
    // callers can tell it from an absent one.
    if (!v) return std::string_view();
    if (v->type == XML_TEXT_NODE && !v->next) return sv(v->content);
    return std::nullopt;
  }
  return std::nullopt;
}

// Frees the tree on each return path of walk_svg. The walker's id map and the attribute views
// point into the tree, so the tree must outlive the walker; declaring the walker later ensures
// that, since it is destroyed first.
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
constexpr std::uint64_t kMaxEntityBytes = std::uint64_t{16} << 20;
// The entity first referenced is at nesting 0, so levels 0 to 40 are measured and the next one
// gives kTooLong. This also bounds the recursion of expanded_length.
constexpr unsigned kMaxEntityNesting = 40;
// The parser's own depth limit, kept: it refuses an element inside 256 open ones.
constexpr unsigned kMaxXmlDepth = 257;
constexpr std::string_view kTooDeep = "Excessive depth in document: 256 use XML_PARSE_HUGE option";

// What the parser callbacks share during one parse, reached through the context's _private
// pointer. The budget only goes down, and once entities_over is set no further entity is handed
// out except the predefined ones.
struct ParseState {
  std::string first_fault;
  std::uint64_t entity_budget = kMaxEntityBytes;
  bool entities_over = false;
  std::unordered_map<const xmlEntity*, std::uint64_t> expanded;  // kInProgress while measured
};

// Stored lengths are capped at kTooLong, far below this value, so the mark can't be mistaken for a
// measured length.
constexpr std::uint64_t kInProgress = std::numeric_limits<std::uint64_t>::max();
// One byte more than the whole budget, so an entity of this length is refused even when it is the
// first one referenced.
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
  // The mark goes in before the text is scanned. If a refers to b and b back to a, the inner
  // lookup of a finds kInProgress and returns kTooLong instead of recursing forever.
  auto [it, fresh] = st.expanded.try_emplace(ent, kInProgress);
  if (!fresh) return it->second == kInProgress ? kTooLong : it->second;
  bool all_known = true;
  std::string_view text = sv(ent->content);
  // Text of a parameter entity is scanned for % references only and that of a general entity for &
  // only, so each kind is measured through its own lookup.
  const char mark = parameter ? '%' : '&';
  std::uint64_t total = 0;
  // Plain bytes cost 1 each and a reference costs what it expands to: "ab&x;c" with an x of 10
  // bytes comes to 2 + 10 + 1 = 13. Stopping at kTooLong keeps the sum from growing towards
  // overflow when huge entities are nested.
  for (std::size_t i = 0; i < text.size() && total < kTooLong;) {
    std::size_t end = text[i] == mark ? text.find(';', i) : std::string_view::npos;
    // A character reference such as "&#65;" is counted as written, here 5 bytes, which is never
    // less than the UTF-8 it stands for. A mark without a closing semicolon is counted as plain
    // text too.
    if (end == std::string_view::npos || (i + 1 < text.size() && text[i + 1] == '#')) {
      total += 1;
      i += 1;
      continue;
    }
    std::string name(text.substr(i + 1, end - i - 1));
    const auto* n = reinterpret_cast<const xmlChar*>(name.c_str());
    // The libxml lookups are called directly rather than through get_entity, so measuring an
    // entity doesn't itself use up the budget.
    xmlEntityPtr inner = parameter ? xmlSAX2GetParameterEntity(ctx, n) : xmlSAX2GetEntity(ctx, n);
    if (inner) {
      total += expanded_length(st, ctx, inner, parameter, nesting + 1, all_known);
    } else {
      // A name not declared so far costs its written length, mark and semicolon included, and
      // makes this measurement provisional.
      all_known = false;
      total += end - i + 1;
    }
    i = end + 1;
  }
  total = std::min(total, kTooLong);
  // The entry is looked up again by key because the recursive calls may have inserted others, and
  // a rehash of the map would have invalidated the iterator from try_emplace. A provisional length
  // is erased, which also removes its in-progress mark, so the next reference measures it afresh.
  if (all_known)
    st.expanded[ent] = total;
  else
    st.expanded.erase(ent);
  // Passes the doubt upwards: an entity that contains a provisional one is provisional as well and
  // must not be kept either.
  complete = complete && all_known;
  return total;
}

// Takes the price of one lookup from the budget before the parser gets the entity. With 16 MiB to
// spend, a first reference to a 9 MiB entity leaves 7 MiB, and a second one sets entities_over,
// stops the parser and returns null. Predefined entities such as &lt; cost nothing, and a null
// entity passes through unchanged for the parser to report.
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

// Installed in place of libxml's own lookup, which still does the finding; only the charge is
// added. get_parameter_entity does the same for % references.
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
  // Follows child, next and parent links instead of recursing, so a very deep document can't
  // exhaust the stack while its depth is being tested. Text and comments are skipped by
  // first_element and don't count as levels.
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
  // A recording surface with null extents is unbounded, so no path is limited by a canvas size. It
  // must be declared before the context, which is created from it.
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
  // A fresh Style is the parent that walk_root gives the root element, so these are the initial
  // values of the document: a shape that names no fill counts as black.
  Paint fill{Paint::Kind::Color, 0, {}, Paint::Kind::None, 0};
  Paint stroke;
  std::uint32_t color = 0;
  bool visible = true;
  bool display_none = false;  // not inherited
  double font_size = 16;
  std::string family = "sans-serif";
  int weight = 400;
  bool italic = false;
  Anchor anchor = Anchor::Start;
  double stroke_width = 1;
  std::string marker_start, marker_mid, marker_end;  // ids of marker elements; empty: none
};

// What an element hands to its children. Each element builds its own copy, so a transform or
// viewport change never leaks to its siblings. The matrix takes the element's coordinates to the
// artwork's canvas, and lengths holds the font size and viewport that relative lengths resolve
// against.
struct Context {
  Matrix ctm;
  Style style;
  LengthContext lengths;
};

// What a paint comes to once references are followed: nothing, one colour, or a gradient or
// pattern element of the document, for which no single colour is given.
enum class Resolved : std::uint8_t { None, Solid, Server };

class Walker {
 public:
  Walker(const xmlDoc* doc, const FontSet& fonts, const Limits& limits, std::uint64_t elements)
      : fonts_(fonts), limits_(limits), elements_(elements) {
    collect(xmlDocGetRootElement(doc));
  }

  // Empty while all goes well. The loops that walk children test it, so setting it once unwinds
  // the walk from any depth, and what state holds by then is incomplete.
  std::string error;
  WalkState state;

  // The root goes onto path_ like any other element, so a use that points at it draws nothing. Its
  // viewBox mapping is already in ctx.ctm, and its children are walked at depth 1.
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
    // Elements outside the list are skipped with everything under them. That is how the content of
    // defs, symbol and marker stays uncounted until a use or a marker property reaches it.
    if (!drawn_element(name)) return;
    Context ctx{parent.ctm, {}, parent.lengths};
    compute_style(el, parent.style, ctx.style, ctx.lengths);
    if (ctx.style.display_none) return;
    // The new matrix goes on the right, so it acts on the element's coordinates before those of
    // its ancestors. A transform that doesn't parse leaves the inherited matrix in force.
    if (auto t = attr(el, "transform")) {
      if (auto m = parse_transform(*t)) ctx.ctm = ctx.ctm * *m;
    }
    // From here to the pop there must be no early return: use() and marker() search path_ to
    // detect elements that are already being drawn, and a stale entry would suppress later uses of
    // this one.
    path_.push_back(el);
    if (name == "g" || name == "a") {
      walk_children(el, ctx, depth);
    } else if (name == "switch") {
      // A switch draws the first child that is of a drawn kind and passes its conditions, then
      // stops. A chosen child that turns out to have display none still ends the search.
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
  // The keys are views into the parsed tree, not copies.
  std::unordered_map<std::string_view, const xmlNode*> ids_;
  StyleSheet sheet_;
  std::vector<const xmlNode*> path_;  // elements being walked, `use` targets included
  Cairo cairo_;
  std::unique_ptr<TextShaper> shaper_;
  // One buffer reused by every shape to save allocations. Its content is lost as soon as another
  // shape is walked, markers' content included.
  Outline outline_;

  static bool drawn_element(std::string_view name) {
    static constexpr std::string_view kDrawn[] = {"g",    "a",        "switch", "svg",    "use",
                                                  "text", "path",     "rect",   "circle", "ellipse",
                                                  "line", "polyline", "polygon"};
    for (auto n : kDrawn)
      if (n == name) return true;
    return false;
  }

  // Consulted only for the direct children of a switch. A requiredExtensions that isn't blank
  // fails. The language list passes when one of its tags is English: "de, en-GB" passes through
  // its second tag, while "de" or an empty list fails.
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
      // emplace leaves an existing entry alone, so a duplicate id keeps the element that comes
      // first. Elements of foreign namespaces are entered too; the places that draw or paint
      // through an id test is_svg themselves.
      if (auto id = attr(n, "id")) ids_.emplace(*id, n);
      if (is_svg(n) && local_name(n) == "style") {
        auto type = attr(n, "type");
        if (!type || trim_css(*type).empty() || ascii_lowered(trim_css(*type)) == "text/css") {
          // Gathers the text and CDATA below the element into a newly allocated string, which the
          // caller must release with xmlFree.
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

  // Puts one declaration into s. The value "inherit" copies the parent's value, and for the
  // keyword and number properties a value that isn't understood leaves s as it was, so a bad later
  // declaration doesn't undo a good earlier one. Names not handled here are ignored.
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
      static constexpr struct {
        std::string_view word;
        double px;
      } kSizes[] = {{"xx-small", 9}, {"x-small", 10}, {"small", 13},    {"medium", 16},
                    {"large", 18},   {"x-large", 24}, {"xx-large", 32}, {"xxx-large", 48}};
      if (inherit) s.font_size = parent.font_size;
      for (const auto& k : kSizes)
        if (k.word == v) s.font_size = k.px;
      if (v == "larger") s.font_size = parent.font_size * 1.2;
      if (v == "smaller") s.font_size = parent.font_size / 1.2;
      if (auto l = parse_length(value)) {
        // Relative sizes refer to the parent's font size, not to the one being set. Under a parent
        // of 16, "150%" gives 24 and "larger" gives 19.2. Percentages are worked out here because
        // to_px is given no way to know that they mean the font size.
        LengthContext rel{parent.font_size, lengths.viewport_w, lengths.viewport_h};
        double px = l->unit == Unit::Percent ? parent.font_size * l->value / 100
                                             : to_px(*l, rel, Axis::Other);
        if (std::isfinite(px) && px >= 0) s.font_size = px;
      }
      // Keeps the length bases in step with the style, so the element's own geometry and its
      // children resolve font-relative lengths against the new size.
      lengths.font_size = s.font_size;
    } else if (name == "font-family") {
      s.family = inherit ? parent.family : std::string(value);
    } else if (name == "font-weight") {
      std::string v = ascii_lowered(value);
      if (inherit) s.weight = parent.weight;
      if (v == "normal") s.weight = 400;
      if (v == "bold") s.weight = 700;
      // Relative weights step by 300 from the parent and are held within 100 to 900: bolder under
      // 400 gives 700, under 700 it gives 900 rather than 1000.
      if (v == "bolder") s.weight = std::min(parent.weight + 300, 900);
      if (v == "lighter") s.weight = std::max(parent.weight - 300, 100);
      int w = 0;
      auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), w);
      // The number must use up the whole value, so "650" is taken while "650px" leaves the weight
      // unchanged.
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
      // Sets one of the three marker ids. "none" clears it, a url reference replaces it, and any
      // other value leaves it as it stands.
      auto set = [&](std::string& id, const std::string& inherited) {
        Paint p;
        if (inherit)
          id = inherited;
        else if (ascii_lowered(value) == "none")
          id.clear();
        else if (parse_paint(value, p) && p.kind == Paint::Kind::Url)
          id = p.id;
      };
      // Each test lets through its own property and the "marker" shorthand, which so sets all
      // three. With "inherit" the shorthand takes each id from the parent's matching one.
      if (name != "marker-mid" && name != "marker-end") set(s.marker_start, parent.marker_start);
      if (name != "marker-start" && name != "marker-end") set(s.marker_mid, parent.marker_mid);
      if (name != "marker-start" && name != "marker-mid") set(s.marker_end, parent.marker_end);
    } else if (name == "text-anchor") {
      std::string v = ascii_lowered(value);
      if (inherit) s.anchor = parent.anchor;
      if (v == "start") s.anchor = Anchor::Start;
      if (v == "middle") s.anchor = Anchor::Middle;
      if (v == "end") s.anchor = Anchor::End;
    }
  }

  // Starts from the parent's values and applies declarations from weakest to strongest, each
  // overwriting the last: attributes, sheet rules, the style attribute, important sheet rules,
  // important inline ones. With fill="red", a rule "fill: blue" and style="fill: green" the result
  // is green; were the rule marked important, it would be blue.
  void compute_style(const xmlNode* el, const Style& parent, Style& s, LengthContext& lengths) {
    s = parent;
    // Display isn't inherited, so the copied value must be cleared. This matters for a marker,
    // whose style is built through ancestors that may themselves have display none.
    s.display_none = false;
    // The properties read as attributes. The "marker" shorthand isn't among them, so it takes
    // effect only from a style sheet or a style attribute.
    static constexpr std::string_view kProps[] = {
        "fill",         "stroke",       "color",       "visibility", "display",
        "font-size",    "font-family",  "font-weight", "font-style", "text-anchor",
        "stroke-width", "marker-start", "marker-mid",  "marker-end"};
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
    if (!sheet_.empty()) {
      StyleSheet::Element e{local_name(el), attr(el, "id").value_or(""),
                            attr(el, "class").value_or("")};
      sheet_.match(e, sheet_normal, sheet_important);
    }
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

  // Follows a paint to what it shows. A url that names a gradient or pattern gives Server; one
  // that names anything else, or nothing, falls back to the paint's second choice, so "url(#gone)
  // red" counts as red. The color argument is written only when the result is Solid.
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

  // A missing attribute and one that doesn't parse both give the fallback. The result may still be
  // zero or negative, so callers test sizes themselves, and they write the test as !(w > 0) so
  // that NaN is refused as well.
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
    // A matrix without an inverse, such as scale(0), flattens the shape to nothing. The nullopt
    // then keeps it out of the shape count, unlike a tiny shape, which counts with area 1.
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
    // A shape whose coordinates overflow has no usable extents. It still counts as a shape, with
    // the smallest area, and the part of the path already built is dropped so that the next shape
    // starts empty.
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

  // Fill and stroke each add the full area to their colour: a shape of area 50 filled and stroked
  // in the same red adds 100 to red. A gradient or pattern sets the flag but adds no area. The
  // shape itself is counted once, however it is painted.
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
    // Visibility is tested here and for each text run, not on groups, because a child of a hidden
    // group may set itself visible again.
    if (!ctx.style.visible) return;
    std::string_view name = local_name(el);
    const Style& st = ctx.style;
    const bool painted = paints(st);
    // Only these four elements carry markers. A path with neither fill nor stroke goes on when it
    // has some, since the markers bring their own paint.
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
      // The fallback of -1 makes an unreadable radius count as missing. A missing radius takes the
      // other one's value, so rx="5" alone gives corners of 5 by 5, and with both missing they are
      // square.
      if (!rx_attr || rx < 0) rx = ry_attr && ry >= 0 ? ry : 0;
      if (!ry_attr || ry < 0) ry = rx;
      add_rect(o, length_attr(el, "x", L, Axis::X), length_attr(el, "y", L, Axis::Y), w, h, rx, ry);
    } else if (name == "circle") {
      double r = length_attr(el, "r", L, Axis::Other);
      if (!(r > 0)) return;
      add_ellipse(o, length_attr(el, "cx", L, Axis::X), length_attr(el, "cy", L, Axis::Y), r, r);
    } else if (name == "ellipse") {
      double rx = length_attr(el, "rx", L, Axis::X), ry = length_attr(el, "ry", L, Axis::Y);
      if (!(rx > 0 && ry > 0)) return;
      add_ellipse(o, length_attr(el, "cx", L, Axis::X), length_attr(el, "cy", L, Axis::Y), rx, ry);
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
    // The vertices are copied out before any marker is drawn, since the shapes inside a marker
    // overwrite the shared outline.
    if (marked) markers(vertices(o), ctx, depth);
  }

  // A point where a marker goes, with the directions of the path into and out of it.
  struct Vertex {
    Point at;
    std::optional<double> in, out;  // angles in radians
  };

  // Coinciding points have no direction. atan2(0, 0) would give 0 and turn a marker to the right
  // for no reason, so nullopt is returned for the caller to try other points.
  static std::optional<double> direction(Point from, Point to) {
    if (from.x == to.x && from.y == to.y) return std::nullopt;
    return std::atan2(to.y - from.y, to.x - from.x);
  }

  // Makes one vertex per path operation. A vertex learns its outgoing direction only when the next
  // operation arrives, so add() fills it in on the previous entry. For a path from (0,0) to (10,0)
  // to (10,10) the middle vertex gets an incoming angle of 0 and an outgoing one of π/2. A move
  // leaves the previous vertex without an outgoing direction.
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
          // A curve leaves towards its first control point and arrives from its second. When one
          // of them lies on the end point it serves, the other gives the direction; if both do,
          // there is none.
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
    // A marker whose content places the same marker again would never end, so an element already
    // on path_ isn't drawn a second time inside itself.
    for (const xmlNode* p : path_)
      if (p == m) return;
    if (depth + 1 > limits_.max_depth) {
      error = "the SVG nests too deeply";
      return;
    }
    // Each placement is charged anew: a marker of 5 elements at 1000 vertices adds 5000. This
    // bounds the work that a short document can ask for.
    elements_ += count_elements(m, std::numeric_limits<std::uint64_t>::max());
    if (elements_ > limits_.max_elements) {
      error = kTooMany;
      return;
    }
    const LengthContext& L = ctx.lengths;
    double w = length_attr(m, "markerWidth", L, Axis::X, 3);
    double h = length_attr(m, "markerHeight", L, Axis::Y, 3);
    if (!(w > 0 && h > 0)) return;
    double angle = 0;
    std::string orient = ascii_lowered(trim_css(attr(m, "orient").value_or("")));
    if (orient == "auto" || orient == "auto-start-reverse") {
      // Between two segments the marker points along the bisector of their directions.
      std::optional<double> a = v.in ? v.in : v.out;
      // Adding unit vectors avoids the jump at half a turn: directions of 170° and -170° give
      // 180°, where averaging the numbers would give 0°. A vertex with a single known direction
      // uses that one.
      if (v.in && v.out)
        a = std::atan2(std::sin(*v.in) + std::sin(*v.out), std::cos(*v.in) + std::cos(*v.out));
      angle = a.value_or(0);
      if (first && orient == "auto-start-reverse") angle += std::numbers::pi;
    } else {
      std::string_view number = orient;
      // A fixed angle is a plain number of degrees, with or without "deg". Anything else, a
      // missing orient included, leaves the angle at 0.
      if (number.ends_with("deg")) number.remove_suffix(3);
      double degrees = 0;
      auto [p, ec] = std::from_chars(number.data(), number.data() + number.size(), degrees);
      if (ec == std::errc() && p == number.data() + number.size() && std::isfinite(degrees))
        angle = degrees * std::numbers::pi / 180;
    }
    // Read from the right, the content is turned, then moved to the vertex, then taken to the
    // canvas. Unless markerUnits asks for user space, it is first scaled by the stroke width, so a
    // marker 3 wide on a stroke of 2 covers 6 units.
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
    // Collected from the marker up to the root and then applied in reverse, so each ancestor's
    // style is the parent of the next one down.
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

  // A nested svg, or a symbol or svg drawn through `use` with the use's size.
  void nested_viewport(const xmlNode* el, Context& ctx, std::optional<double> use_w,
                       std::optional<double> use_h, unsigned depth) {
    // L refers to the context that is changed further down, so position and size must be read
    // before the viewport is replaced; they belong to the outer viewport.
    const LengthContext& L = ctx.lengths;
    double x = length_attr(el, "x", L, Axis::X), y = length_attr(el, "y", L, Axis::Y);
    // A size given by the use wins over the element's own. With neither, the element fills the
    // current viewport.
    double w = use_w ? *use_w : length_attr(el, "width", L, Axis::X, L.viewport_w);
    double h = use_h ? *use_h : length_attr(el, "height", L, Axis::Y, L.viewport_h);
    if (local_name(el) == "symbol") x = y = 0;
    if (!(w > 0 && h > 0)) return;
    ctx.ctm = ctx.ctm * Matrix::translate(x, y);
    std::optional<ViewBox> vb;
    if (auto v = attr(el, "viewBox")) vb = parse_view_box(*v);
    if (vb && vb->w > 0 && vb->h > 0) {
      // With a view box, percentages inside refer to its size rather than to the drawn one: in a
      // view box 50 wide, "50%" is 25 however large the svg is shown.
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
    // The target's elements are charged each time a use draws it. Uses nested in uses multiply
    // quickly, and this makes them reach max_elements instead of running on.
    elements_ += count_elements(target, std::numeric_limits<std::uint64_t>::max());
    if (elements_ > limits_.max_elements) {
      error = kTooMany;
      return;
    }
    const LengthContext& L = ctx.lengths;
    ctx.ctm = ctx.ctm *
              Matrix::translate(length_attr(el, "x", L, Axis::X), length_attr(el, "y", L, Axis::Y));
    if (!is_svg(target)) return;
    std::string_view name = local_name(target);
    // Symbols are drawn only from here, as drawn_element leaves them out, and an svg needs the
    // use's width and height. Both therefore skip art_stats_walk, so style, display, transform and
    // path_ must be handled here as well.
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
        // A symbol without a size from the use takes its own, or else the whole viewport. An svg
        // is left with nullopt, and nested_viewport reads its attributes.
        if (!w) w = length_attr(target, "width", L, Axis::X, L.viewport_w);
        if (!h) h = length_attr(target, "height", L, Axis::Y, L.viewport_h);
      }
      path_.push_back(target);
      nested_viewport(target, inner, w, h, depth + 1);
      path_.pop_back();
      return;
    }
    // The context of the use is the parent here, so the target inherits from the use that draws it
    // and not from where it stands in the document.
    art_stats_walk(target, ctx, depth + 1);
  }

  // A piece of text in one style. x and y, when set, move the pen to a new place; dx and dy shift
  // it from wherever it is.
  struct Run {
    std::string text;
    Style style;
    std::optional<double> x, y;
    double dx = 0, dy = 0;
  };

  static std::optional<double> first_number(const xmlNode* el, std::string_view name,
                                            const LengthContext& L, Axis axis) {
    auto v = attr(el, name);
    if (!v) return std::nullopt;
    std::string_view s = trim_css(*v);
    // Position attributes may list one value per character. Only the first is used, so "10 20 30"
    // places the run at 10.
    std::size_t end = s.find_first_of(" ,\t\n\r");
    auto l = parse_length(s.substr(0, end));
    if (!l) return std::nullopt;
    return to_px(*l, L, axis);
  }

  // Flattens the text element into runs in document order. An element's position belongs to the
  // first text in it, and only the text element and tspan have one read: the content of a and
  // textPath is collected with positioned false.
  void collect_runs(const xmlNode* el, const Style& style, const LengthContext& L,
                    std::vector<Run>& runs, bool positioned, unsigned depth) {
    bool first = true;
    for (const xmlNode* c = el->children; c && error.empty(); c = c->next) {
      if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
        Run r{std::string(sv(c->content)), style, {}, {}, 0, 0};
        if (first && positioned) {
          r.x = first_number(el, "x", L, Axis::X);
          r.y = first_number(el, "y", L, Axis::Y);
          r.dx = first_number(el, "dx", L, Axis::X).value_or(0);
          r.dy = first_number(el, "dy", L, Axis::Y).value_or(0);
        }
        first = false;
        runs.push_back(std::move(r));
      } else if (is_svg(c) && (local_name(c) == "tspan" || local_name(c) == "textPath" ||
                               local_name(c) == "a")) {
        if (depth > limits_.max_depth) {
          error = "the SVG nests too deeply";
          return;
        }
        Style s;
        LengthContext inner = L;
        compute_style(c, style, s, inner);
        if (s.display_none) continue;
        std::size_t before = runs.size();
        collect_runs(c, s, inner, runs, local_name(c) == "tspan", depth + 1);
        // When the first content is a child element without its own x, the outer position goes to
        // that child's first run: in a text at x="10" that holds only a tspan, the tspan's text
        // starts at 10.
        if (first && positioned && runs.size() > before && !runs[before].x) {
          runs[before].x = first_number(el, "x", L, Axis::X);
          runs[before].y = first_number(el, "y", L, Axis::Y);
        }
        first = false;
      }
    }
  }

  // Collapses white space as XML's default space handling does for SVG text.
  static void collapse(std::vector<Run>& runs) {
    bool last_space = true;  // leading space of the element is dropped
    for (Run& r : runs) {
      std::string out;
      out.reserve(r.text.size());
      for (char ch : r.text) {
        if (ch == '\n' || ch == '\r') continue;
        if (ch == '\t') ch = ' ';
        if (ch == ' ' && last_space) continue;
        last_space = ch == ' ';
        out += ch;
      }
      r.text = std::move(out);
    }
    for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
      if (it->text.empty()) continue;
      if (it->text.back() == ' ') it->text.pop_back();
      break;
    }
  }

  static TextStyle text_style(const Style& s) {
    return {s.family, s.font_size, s.weight, s.italic};
  }

  void text(const xmlNode* el, const Context& ctx) {
    // Noted before anything can end the method, so text counts as present even when it is hidden
    // or no font is there to measure it.
    state.text = true;
    std::vector<Run> runs;
    collect_runs(el, ctx.style, ctx.lengths, runs, true, 0);
    if (!error.empty()) return;
    collapse(runs);
    if (!fonts_.has_fonts || !ctx.ctm.invertible()) return;
    if (!shaper_) shaper_ = std::make_unique<TextShaper>(fonts_);
    if (!shaper_->usable()) return;
    // The anchor treats all runs as one line. With a total width of 100 and a middle anchor the
    // shift is -50, and a run that sets x to 200 starts at 150.
    double width = 0;
    for (const Run& r : runs)
      width += shaper_->advance(r.text, text_style(r.style));
    double x = 0, y = 0;
    if (ctx.style.anchor == Anchor::Middle) x -= width / 2;
    if (ctx.style.anchor == Anchor::End) x -= width;
    double shift = x;
    cairo_t* cr = cairo_.cr;
    cairo_matrix_t m{ctx.ctm.a, ctx.ctm.b, ctx.ctm.c, ctx.ctm.d, ctx.ctm.e, ctx.ctm.f};
    // Consecutive runs with the same fill and stroke are one laid-out run: one shape.
    const Style* open = nullptr;
    PaintKey open_key;
    auto flush = [&] {
      if (open) {
        // Glyph outlines were added under the text's matrix. Switching to the identity before
        // measuring gives their extents in canvas units, as for other shapes. Text that leaves no
        // outline, such as a lone space, isn't counted.
        cairo_identity_matrix(cr);
        if (has_segments()) count(*open, extents_area());
      }
      cairo_new_path(cr);
      open = nullptr;
    };
    cairo_new_path(cr);
    for (const Run& r : runs) {
      if (r.x) x = *r.x + shift;
      if (r.y) y = *r.y;
      x += r.dx;
      y += r.dy;
      TextStyle ts = text_style(r.style);
      double advance = shaper_->advance(r.text, ts);
      if (r.style.visible && paints(r.style) && !r.text.empty()) {
        PaintKey key = paint_key(r.style);
        if (!open || !(key == open_key)) {
          flush();
          open = &r.style;
          open_key = key;
        }
        cairo_set_matrix(cr, &m);
        shaper_->outline(cr, r.text, ts, x, y);
      }
      // Hidden, unpainted and empty runs advance the pen too, so what follows them keeps its
      // place.
      x += advance;
    }
    flush();
    cairo_identity_matrix(cr);
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) cairo_.reset();
  }

  struct PaintKey {
    Resolved fill = Resolved::None, stroke = Resolved::None;
    std::uint32_t fill_color = 0, stroke_color = 0;
    bool operator==(const PaintKey&) const = default;
  };

  // Colours stay 0 unless they are solid. Neighbouring runs painted by two different gradients
  // therefore have equal keys and count as one shape.
  PaintKey paint_key(const Style& s) const {
    PaintKey k;
    k.fill = resolve(s.fill, s.color, k.fill_color);
    k.stroke = resolve(s.stroke, s.color, k.stroke_color);
    return k;
  }

  // Tells outlines from mere moves. Each entry of cairo's path data is a header followed by its
  // points, so the index advances by the header's length and not by one.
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

// Trimming removes the line break that libxml puts at the end of its messages.
std::string parse_failure(std::string_view why) {
  std::string text = "SVG data parsing failed cause ";
  text += trim_css(why);
  return text;
}

}  // namespace

Result<Walked> walk_svg(std::string_view document, const FontSet& fonts, const Limits& limits) {
  // Documents may be walked on several threads, and call_once makes the parser's global setup
  // happen a single time before any of them parses.
  static std::once_flag init;
  std::call_once(init, [] { xmlInitParser(); });
  // libxml takes the length as an int, so a larger size must be refused before the cast below.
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
  // Does nothing, so a DOCTYPE that names an external DTD doesn't cause it to be read.
  sax->externalSubset = [](void*, const xmlChar*, const xmlChar*, const xmlChar*) {};
  // No network, no external entities, no DTD loading; internal entities expanded.
  XmlDoc doc{xmlCtxtReadMemory(parser.ctxt, document.data(), static_cast<int>(document.size()),
                               nullptr, "UTF-8",
                               XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                                   XML_PARSE_NOENT | XML_PARSE_HUGE)};
  // Tested before the missing tree: a stopped parser may leave other faults behind, and this one
  // names the real cause.
  if (st.entities_over) return fail(parse_failure("the entities expand to more than 16 MiB"));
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

  // The artwork's size: a missing width or height is 100 %, which, like any percentage,
  // resolves against the view box; without one only absolute sizes count.
  std::optional<ViewBox> vb;
  if (auto v = attr(root, "viewBox")) vb = parse_view_box(*v);
  if (vb && !(vb->w > 0 && vb->h > 0)) vb.reset();
  LengthContext absolute{16, 0, 0};
  // Finds one side in pixels. A value that doesn't parse counts as 100 %. With a view box 200
  // wide, width="50%" gives 100; without a view box a percentage has nothing to refer to and gives
  // nullopt, which ends in the invalid size error.
  auto side = [&](std::string_view name, double box) -> std::optional<double> {
    std::optional<Length> l = Length{100, Unit::Percent};
    if (auto v = attr(root, name)) {
      l = parse_length(*v);
      if (!l) l = Length{100, Unit::Percent};
    }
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
  // The tests are written in the negative so that NaN fails them too; infinity is stopped by the
  // upper limit.
  if (!w || !h || !(*w > 0) || !(*h > 0) || !(*w <= kLargest) || !(*h <= kLargest))
    return fail("SVG has an invalid size");

  Walker walker(doc.doc, fonts, limits, elements);
  Context ctx;
  if (vb) {
    // Areas are measured after this scaling: at 200 by 200 pixels with a view box of 0 0 100 100,
    // a 10 by 10 rectangle counts as 400. Lengths inside still resolve against the view box.
    ctx.ctm = view_box_matrix(*vb, attr(root, "preserveAspectRatio").value_or(""), *w, *h);
    ctx.lengths = {16, vb->w, vb->h};
  } else {
    ctx.lengths = {16, *w, *h};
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
