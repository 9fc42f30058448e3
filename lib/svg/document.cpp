#include "svg/document.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include <libxml/SAX2.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include "common/sizes.h"
#include "common/text.h"
#include "svg/geometry.h"
#include "svg/walker_internal.h"
#include "svg/xml_internal.h"
#include "svg/xml_ptr.h"

namespace skein::svg {

namespace {

const std::string kTooLongPath = "the maximum number of segments in one SVG path has been reached";
const std::string kTooManyAttributes = "the maximum number of SVG attributes has been reached";
const std::string kTooManyTextNodes = "the maximum number of SVG text nodes has been reached";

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

// The parser's own limits on one text or attribute (10 MB) are lifted, so a file within the
// artwork cap reads whole; the lifted parser also drops its guard against entity expansion,
// which this replaces: every reference is charged the full length it expands to.
constexpr std::uint64_t kMaxEntityBytes = 16 * kMiB;
constexpr unsigned kMaxEntityNesting = 40;
// The parser's own depth limit, kept: it refuses an element inside 256 open ones.
constexpr unsigned kMaxXmlDepth = 257;
constexpr std::string_view kTooDeep = "Excessive depth in document: 256 use XML_PARSE_HUGE option";

// What the tree of a document would hold, counted before it is built.
struct Counts {
  std::uint64_t elements = 0;
  std::uint64_t attributes = 0;
  std::uint64_t text_nodes = 0;
  bool in_text = false;  // adjacent characters make one text node
  const std::string* over = nullptr;
};

struct ParseState {
  std::string first_fault;
  std::uint64_t entity_budget = kMaxEntityBytes;
  bool entities_over = false;
  std::unordered_map<const xmlEntity*, std::uint64_t> expanded;  // kInProgress while measured
  const Limits* limits = nullptr;
  Counts counts;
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

std::string parse_failure(std::string_view why) {
  std::string text = "SVG data parsing failed cause ";
  text += trim_css(why);
  return text;
}

// The parser's settings both readings share: no network, no external entities and no DTD
// loading, internal entities expanded within their budget, the first fault kept.
XmlParser new_parser(ParseState& st) {
  XmlParser parser{xmlNewParserCtxt()};
  if (!parser) return parser;
  parser->_private = &st;
  xmlSAXHandler* sax = parser->sax;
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
  return parser;
}

// The document is read as UTF-8 whatever it declares. Plain text (UTF-8 without a NUL byte) is
// what the parser reads by itself, without converting it into a second copy of the document.
bool is_plain(std::string_view document) {
  return document.find('\0') == std::string_view::npos && is_valid_utf8(document);
}

XmlDocument parse(xmlParserCtxt* parser, std::string_view document, bool plain) {
  return XmlDocument{xmlCtxtReadMemory(parser, document.data(), static_cast<int>(document.size()),
                                       nullptr, plain ? nullptr : "UTF-8",
                                       XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                                           XML_PARSE_NOENT | XML_PARSE_HUGE |
                                           (plain ? XML_PARSE_IGNORE_ENC : 0))};
}

// Counts one node of the tree to be; past its limit the reading stops.
void count_node(void* ctx, std::uint64_t& count, std::uint64_t n, std::uint64_t limit,
                const std::string& refusal) {
  ParseState* st = parse_state(ctx);
  if (!st) return;
  Counts& c = st->counts;
  if (!c.over && (count += n) > limit) c.over = &refusal;
  if (c.over) xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
}

void counted_element(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*, int namespaces,
                     const xmlChar**, int attributes, int defaulted, const xmlChar**) {
  ParseState* st = parse_state(ctx);
  if (!st) return;
  st->counts.in_text = false;
  count_node(ctx, st->counts.elements, 1, st->limits->max_elements, kTooMany);
  // Namespace declarations cost the tree as attributes do. It keeps the attributes a DTD
  // defaults only when asked to, and it isn't.
  count_node(ctx, st->counts.attributes,
             static_cast<std::uint64_t>(namespaces) + static_cast<std::uint64_t>(attributes) -
                 static_cast<std::uint64_t>(defaulted),
             st->limits->max_attributes, kTooManyAttributes);
}

void counted_end(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  if (ParseState* st = parse_state(ctx)) st->counts.in_text = false;
}

void counted_characters(void* ctx, const xmlChar*, int) {
  ParseState* st = parse_state(ctx);
  if (!st || st->counts.in_text) return;
  st->counts.in_text = true;
  count_node(ctx, st->counts.text_nodes, 1, st->limits->max_text_nodes, kTooManyTextNodes);
}

// A CDATA section, a comment or an instruction is a node of its own.
void counted_other(void* ctx) {
  ParseState* st = parse_state(ctx);
  if (!st) return;
  st->counts.in_text = false;
  count_node(ctx, st->counts.text_nodes, 1, st->limits->max_text_nodes, kTooManyTextNodes);
}

// How many times `c` is in the text, counted no further than one past `most`. Found with
// memchr, which passes over a long run without the mark faster than any loop over its bytes.
std::uint64_t count_up_to(std::string_view text, char c, std::uint64_t most) {
  std::uint64_t n = 0;
  const char* at = text.data();
  const char* const end = at + text.size();
  while (n <= most) {
    at = static_cast<const char*>(std::memchr(at, c, static_cast<std::size_t>(end - at)));
    if (!at) break;
    ++at;
    ++n;
  }
  return n;
}

// The tree costs libxml2 over a hundred bytes for each element, attribute and text node: 68,000
// empty groups of 40 empty attributes each fit in 16 MiB and took 700 MB to hold. A document
// that could hold more nodes than the limits allow is first read without building anything,
// counting them as the tree would hold them (entities expanded), and refused before its tree
// costs anything. Within the limits the tree takes about 400 MB at most.
std::optional<std::string> count_tree(std::string_view document, bool plain, const Limits& limits) {
  if (document.find("<!ENTITY") == std::string_view::npos) {
    // Each node takes at least four bytes of the document, unless entities repeat them. The
    // elements of a smaller document are few enough to be counted in its tree.
    const std::uint64_t fewest = std::min(limits.max_attributes, limits.max_text_nodes);
    if (document.size() / 4 <= fewest) return std::nullopt;
    // Without entities each attribute (or namespace declaration) holds a "=", each node but
    // text starts at a "<", and text lies between them: a large document of few marks (long
    // text, white space, a picture's data) can't pass the limits, and isn't parsed for them.
    if (count_up_to(document, '=', limits.max_attributes) <= limits.max_attributes &&
        count_up_to(document, '<', limits.max_text_nodes) < limits.max_text_nodes)
      return std::nullopt;
  }
  ParseState st;
  st.limits = &limits;
  XmlParser parser = new_parser(st);
  if (!parser) return std::nullopt;
  xmlSAXHandler* sax = parser->sax;
  sax->startElementNs = counted_element;
  sax->endElementNs = counted_end;
  sax->characters = counted_characters;
  sax->ignorableWhitespace = counted_characters;
  sax->cdataBlock = [](void* ctx, const xmlChar*, int) { counted_other(ctx); };
  sax->comment = [](void* ctx, const xmlChar*) { counted_other(ctx); };
  sax->processingInstruction = [](void* ctx, const xmlChar*, const xmlChar*) {
    counted_other(ctx);
  };
  sax->reference = nullptr;
  XmlDocument dtd_only = parse(parser.get(), document, plain);
  // A fault of the document is left to the reading that builds it, which names it.
  if (st.counts.over) return *st.counts.over;
  return std::nullopt;
}

// The document parsed with no network, no external entities and no DTD loading, its internal
// entities expanded within their budget.
Result<XmlDocument> read_xml(std::string_view document, const Limits& limits) {
  static std::once_flag init;
  std::call_once(init, [] { xmlInitParser(); });
  if (document.size() > static_cast<std::size_t>(INT_MAX))
    return fail(parse_failure("the document is too large for the XML parser"));
  const bool plain = is_plain(document);
  if (auto over = count_tree(document, plain, limits)) return fail(std::move(*over));

  ParseState st;
  st.limits = &limits;
  XmlParser parser = new_parser(st);
  if (!parser) return fail(parse_failure("out of memory"));
  XmlDocument doc = parse(parser.get(), document, plain);
  if (st.entities_over)
    return fail(parse_failure("the entities expand to more than " + mib_text(kMaxEntityBytes)));
  if (!doc) {
    const xmlError* e = xmlCtxtGetLastError(parser.get());
    std::string& first = st.first_fault;
    if (first.empty() && e && e->message) first = e->message;
    return fail(parse_failure(first.empty() ? "the XML is malformed" : first));
  }
  return doc;
}

}  // namespace

Result<Walked> walk_svg(std::string_view document, const FontSet& fonts, const Limits& limits) {
  XmlDocument doc = TRY(read_xml(document, limits));
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  if (root && deeper_than(root, kMaxXmlDepth)) return fail(parse_failure(kTooDeep));
  if (!root || !is_svg(root) || local_name(root) != "svg")
    return fail(parse_failure("the root element is not an SVG element"));
  std::uint64_t elements = count_elements(root, limits.max_elements);
  if (elements > limits.max_elements) return fail(kTooMany);
  // Text and paths past their limits are refused before any of them is laid out.
  std::uint64_t text_characters = count_text_characters(root, limits.max_text_characters);
  if (text_characters > limits.max_text_characters) return fail(kTooMuchText);
  if (has_too_long_path(root, limits.max_path_segments)) return fail(kTooLongPath);

  Walker walker(doc.get(), document.size(), fonts, limits, elements, text_characters);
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
  Walked out;
  out.state = TRY(walker.walk(root, ctx));
  out.width_px = *w;
  out.height_px = *h;
  return out;
}

}  // namespace skein::svg
