#include <algorithm>
#include <charconv>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "codec/image_limits.h"
#include "common/text.h"
#include "svg/walker_internal.h"

namespace skein::svg {

namespace {

// Each link of a chain of masks, clip paths, patterns, filters, feImage sources, markers or
// `use` targets makes the renderer draw the next one inside the one before, on its stack: 100
// to 400 links drew, 800 chained masks and 3,000 chained patterns overflowed it. Artwork links
// a handful (a clipped group inside a masked one); 64 leaves room for that many times over
// while staying far from the depth where the renderer broke.
constexpr unsigned kMaxReferenceDepth = 64;
// An feImage draws its element into a picture of its own for each one it is drawn inside, so
// its chains cost memory fast: 8 sources chained took the renderer 34 MB, 16 took 143 MB and
// 32 took 1.1 GB. Artwork that draws an element through a filter's image does so once.
constexpr unsigned kMaxFilterImageDepth = 8;
// The renderer spent about 2.3 ms on each blur of a 200 × 200 picture and more at 2400 px
// (20,000 chained blurs took 47 s, 200,000 blurred rectangles over 600 s); 1,000 primitives
// drawn keep a picture to seconds. Artwork blurs a few shapes, each through a one-primitive
// filter. A primitive counts each time it is drawn: a filter used by ten shapes counts ten
// times.
constexpr std::uint64_t kMaxFilterPrimitivesDrawn = 1000;
// Hand-made filters chain a few primitives; a hundred is already no effect anyone draws.
constexpr std::size_t kMaxPrimitivesInOneFilter = 100;
// Each octave of turbulence doubles the frequency and halves the amplitude of the one before,
// and cost the renderer about 4.3 ms. From a single period across the largest picture (2400
// px), 12 octaves reach below one pixel; by 24 they add less than 2^-24 of the range, far
// below one step of an 8-bit colour, however low the base frequency.
constexpr double kMaxTurbulenceOctaves = 24;
// A convolution costs order × order multiplications for each pixel: at 32, the 5.8 million
// pixels of the largest picture (2400 px square) already take six billion. Artwork kernels
// are 3 to 9 wide.
constexpr double kMaxKernelOrder = 32;
// The renderer holds a kernel of at most 400 values: orders 20 × 20, 25 × 16 and 32 × 12
// drew, and every larger one tried (21 × 20, 29 × 14, 32 × 13, 24 × 24, 32 × 32) ended it.
constexpr double kMaxKernelValues = 400;

const std::string kChainedTooDeep = "the SVG's references are chained too deep";
const std::string kTooManyPrimitives =
    "the maximum number of SVG filter primitives has been reached";
const std::string kTooManyInOneFilter =
    "the maximum number of primitives in one SVG filter has been reached";
const std::string kTooManyOctaves = "the SVG's turbulence has too many octaves";
const std::string kKernelTooLarge = "the SVG's convolution kernel is too large";
const std::string kRadiusTooLarge = "the SVG's filter radius is too large";
const std::string kTooManyPixels = "the SVG holds a picture of too many pixels";

// The numbers of a one- or two-number attribute ("3", "2 5", "2,5"); a value that doesn't
// read as numbers gives none.
std::vector<double> numbers(std::string_view text) {
  std::vector<double> out;
  std::size_t i = 0;
  while (i < text.size() && out.size() < 2) {
    while (i < text.size() && (text[i] == ' ' || text[i] == ',' || text[i] == '\t' ||
                               text[i] == '\n' || text[i] == '\r'))
      ++i;
    if (i == text.size()) break;
    double v = 0;
    auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), v);
    if (ec != std::errc()) return {};
    out.push_back(v);
    i = static_cast<std::size_t>(end - text.data());
  }
  return out;
}

bool larger_than(const xmlNode* el, std::string_view name, double limit) {
  auto v = attr(el, name);
  if (!v) return false;
  for (double n : numbers(*v))
    if (n > limit) return true;
  return false;
}

// The values of a convolution's kernel its order asks for: one number is the order across and
// down; an order that doesn't read as positive numbers asks for none the renderer would hold.
double kernel_values(const xmlNode* el) {
  auto v = attr(el, "order");
  std::vector<double> order = v ? numbers(*v) : std::vector<double>{};
  if (order.empty() || !(order[0] > 0) || (order.size() > 1 && !(order[1] > 0))) return 0;
  return order[0] * (order.size() > 1 ? order[1] : order[0]);
}

// Elements drawn only where something refers to them.
bool definition(const xmlNode* el) {
  static constexpr std::string_view kDefinitions[] = {"defs",   "mask",   "clipPath", "pattern",
                                                      "filter", "marker", "symbol"};
  if (!is_svg(el)) return false;
  for (auto n : kDefinitions)
    if (n == local_name(el)) return true;
  return false;
}

bool primitive(const xmlNode* el) {
  return is_svg(el) && local_name(el).starts_with("fe") && el->parent &&
         el->parent->type == XML_ELEMENT_NODE && local_name(el->parent) == "filter";
}

}  // namespace

// Whether the text holds a CSS url(), the only form of reference a declaration has.
bool Walker::mentions_url(std::string_view text) {
  for (std::size_t i = 0; i + 4 <= text.size(); ++i)
    if (equals_ascii_ignoring_case(text.substr(i, 4), "url(")) return true;
  return false;
}

// What the renderer would spend on filters that the picture cannot show.
Result<void> Walker::filter_costs(const xmlNode* el, double artwork_side) const {
  if (!is_svg(el)) return {};
  std::string_view name = local_name(el);
  if (name == "filter") {
    std::size_t count = 0;
    for (const xmlNode* c = el->children; c; c = c->next)
      if (primitive(c) && ++count > kMaxPrimitivesInOneFilter) return fail(kTooManyInOneFilter);
    return {};
  }
  if (!primitive(el)) return {};
  if (name == "feTurbulence" && larger_than(el, "numOctaves", kMaxTurbulenceOctaves))
    return fail(kTooManyOctaves);
  if (name == "feConvolveMatrix" &&
      (larger_than(el, "order", kMaxKernelOrder) || kernel_values(el) > kMaxKernelValues))
    return fail(kKernelTooLarge);
  // From any point, a radius past the artwork's larger side reaches over all of it, so the
  // picture, which shows the whole artwork in at most 2400 px, cannot show it any wider.
  if (name == "feMorphology" && larger_than(el, "radius", artwork_side))
    return fail(kRadiusTooLarge);
  if ((name == "feGaussianBlur" || name == "feDropShadow") &&
      larger_than(el, "stdDeviation", artwork_side))
    return fail(kRadiusTooLarge);
  return {};
}

// A picture held in the document's text costs the renderer its pixels to decode whether or not
// the picture shows it: one of 30,000 × 30,000 pixels took it 7.1 GB and 17.6 s. Its header
// says how many, so it is refused past the decoders' own limits before anything decodes it.
Result<void> Walker::held_picture(const xmlNode* el) {
  if (!is_svg(el) || (local_name(el) != "image" && local_name(el) != "feImage")) return {};
  // Either address may be the one drawn; both are measured.
  for (auto href : {attr(el, "href"), attr(el, "href", kXlinkNs)}) {
    if (!href) continue;
    auto size = data_picture_size(*href);
    if (size && !image_size_allowed(size->width, size->height)) return fail(kTooManyPixels);
  }
  return {};
}

// The elements `el` makes the renderer draw by reference, in no particular order.
void Walker::referenced(const xmlNode* el, std::vector<const xmlNode*>& out) const {
  auto to = [&](std::string_view id) -> const xmlNode* {
    if (id.empty()) return nullptr;
    auto it = ids_.find(id);
    return it == ids_.end() ? nullptr : it->second;
  };
  auto url = [&](std::string_view name, std::string_view value) {
    Paint p;
    if (!parse_paint(trim_css(value), p) || p.kind != Paint::Kind::Url) return;
    const xmlNode* target = to(p.id);
    if (!target) return;
    // A paint reference draws content only when it names a pattern.
    if ((name == "fill" || name == "stroke") &&
        !(is_svg(target) && local_name(target) == "pattern"))
      return;
    out.push_back(target);
  };
  static constexpr std::string_view kProps[] = {"mask",       "clip-path",  "filter",
                                                "fill",       "stroke",     "marker-start",
                                                "marker-mid", "marker-end", "marker"};
  auto declared = [&](std::string_view name, std::string_view value) {
    for (auto p : kProps)
      if (p == name) return url(name, value);
  };
  for (auto p : kProps)
    if (auto v = attr(el, p)) declared(p, *v);
  // Every declaration counts, not only the one that wins: a chain is measured generously. Only
  // declarations with a url() can refer, and most documents have none to match.
  auto style = attr(el, "style");
  if (sheet_urls_ || (style && mentions_url(*style))) declarations(el, declared);

  std::string_view name = local_name(el);
  if (name == "use" || name == "feImage" || name == "pattern") {
    auto href = attr(el, "href");
    if (!href) href = attr(el, "href", kXlinkNs);
    if (href) {
      std::string_view ref = trim_css(*href);
      if (!ref.empty() && ref.front() == '#')
        if (const xmlNode* target = to(ref.substr(1))) out.push_back(target);
    }
  }
}

// The longest chain of references in the document, each element that refers to others one
// link, and the filter primitives drawn, once for each reference that draws them. Chains are
// measured through unused definitions too; primitives only where something draws them. No
// recursion: the chains measured can be long.
Result<void> Walker::measure_references(const xmlNode* root, double artwork_side) {
  struct Measure {
    unsigned depth = 0;
    unsigned images = 0;  // feImage links of the deepest chain of them
    std::uint64_t primitives = 0;
  };
  struct Frame {
    const xmlNode* node;
    std::vector<const xmlNode*> next;
    std::size_t children = 0;  // the last ones of `next`
    std::size_t at = 0;
    unsigned link = 0;   // 1 when the element refers to another
    unsigned image = 0;  // 1 when it is an feImage that does
    Measure below;       // the deepest successor, and the sum of their primitives
  };
  std::unordered_map<const xmlNode*, Measure> measured;
  std::unordered_set<const xmlNode*> open;
  std::vector<Frame> stack;
  unsigned links = 0;  // along the stack
  auto enter = [&](const xmlNode* n) -> Result<void> {
    TRY(filter_costs(n, artwork_side));
    TRY(held_picture(n));
    Frame f{n, {}, 0, 0, 0, 0, {}};
    if (is_svg(n)) referenced(n, f.next);
    f.link = f.next.empty() ? 0 : 1;
    if (is_svg(n) && local_name(n) == "feImage") f.image = f.link;
    const std::size_t references = f.next.size();
    for (const xmlNode* c = n->children; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE) f.next.push_back(c);
    f.children = f.next.size() - references;
    links += f.link;
    if (links > kMaxReferenceDepth) return fail(kChainedTooDeep);
    open.insert(n);
    stack.push_back(std::move(f));
    return {};
  };
  // A definition among the children draws nothing where it stands.
  auto add = [](Frame& f, const xmlNode* n, const Measure& m) {
    f.below.depth = std::max(f.below.depth, m.depth);
    f.below.images = std::max(f.below.images, m.images);
    const bool child = f.at > f.next.size() - f.children;
    if (!(child && definition(n)))
      f.below.primitives =
          std::min(f.below.primitives + m.primitives, kMaxFilterPrimitivesDrawn + 1);
  };
  TRY(enter(root));
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.at < f.next.size()) {
      const xmlNode* n = f.next[f.at++];
      if (auto it = measured.find(n); it != measured.end())
        add(f, n, it->second);
      else if (!open.contains(n))  // a cycle draws nothing more
        TRY(enter(n));
      continue;
    }
    Measure m{f.link + f.below.depth, f.image + f.below.images,
              f.below.primitives + (primitive(f.node) ? 1 : 0)};
    if (m.depth > kMaxReferenceDepth || m.images > kMaxFilterImageDepth)
      return fail(kChainedTooDeep);
    if (m.primitives > kMaxFilterPrimitivesDrawn) return fail(kTooManyPrimitives);
    links -= f.link;
    const xmlNode* f_node = f.node;
    open.erase(f_node);
    measured.emplace(f_node, m);
    stack.pop_back();
    if (!stack.empty()) add(stack.back(), f_node, m);
  }
  return {};
}

}  // namespace skein::svg
