/*
 * Exercises the SVG style parsers and the style sheet's selector matching without a real document.
 * Colours, paints and declaration lists go straight to their parse functions. Selector tests link
 * a handful of stack nodes by pointer, hand them to the sheet through a small tree adapter, and
 * turn the matches into one string, so a comparison covers both what matched and in which order.
 * The adapter also counts its moves, which lets the last sheet tests bound the work of a search
 * without timing it.
 */
#include "svg/style.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "svg/color.h"

namespace skein::svg {
namespace {

TEST(SvgColor, EveryForm) {
  // Both notations of a channel end as one byte: 50% of 255 is 127.5 and rounds up to 0x80, while
  // 300 and -5 are clamped to 255 and 0. Alpha is accepted in each notation but leaves no trace in
  // the result. A hue wraps, so -120 is 240, blue, and at 25% lightness its channel is again half
  // of 255.
  struct Row {
    const char* text;
    std::uint32_t rgb;
  } rows[] = {
      {"red", 0xFF0000},
      {"RebeccaPurple", 0x663399},
      {" #abc ", 0xAABBCC},
      {"#abcd", 0xAABBCC},
      {"#A1B2C3", 0xA1B2C3},
      {"#a1b2c3d4", 0xA1B2C3},
      {"rgb(255, 0, 10)", 0xFF000A},
      {"rgb(100%,50%,0%)", 0xFF8000},
      {"rgba(1,2,3,0.5)", 0x010203},
      {"rgb(300, -5, 0)", 0xFF0000},
      {"rgb(1 2 3 / 50%)", 0x010203},
      {"hsl(120, 100%, 50%)", 0x00FF00},
      {"hsl(0deg 100% 50%)", 0xFF0000},
      {"hsla(240, 100%, 50%, 0.3)", 0x0000FF},
      {"hsl(-120, 100%, 25%)", 0x000080},
  };
  for (const Row& r : rows) {
    auto c = parse_color(r.text);
    ASSERT_TRUE(c) << r.text;
    EXPECT_EQ(*c, r.rgb) << r.text;
  }
  // currentColor belongs here because it has no fixed value: only parse_paint takes it, as a kind
  // of its own.
  for (const char* bad : {"", "#12", "#12345", "#ggg", "rgb(1,2)", "rgb(1,2,3", "nocolour",
                          "currentColor", "cmyk(1,2,3,4)"})
    EXPECT_FALSE(parse_color(bad)) << bad;
}

TEST(SvgPaint, ColoursReferencesAndFallbacks) {
  // One Paint is reused for the calls that succeed, so each must also overwrite what the one
  // before it left.
  Paint p;
  ASSERT_TRUE(parse_paint("none", p));
  EXPECT_EQ(p.kind, Paint::Kind::None);
  ASSERT_TRUE(parse_paint("currentcolor", p));
  EXPECT_EQ(p.kind, Paint::Kind::CurrentColor);
  ASSERT_TRUE(parse_paint("url(#g) #010203", p));
  EXPECT_EQ(p.kind, Paint::Kind::Url);
  EXPECT_EQ(p.id, "g");
  EXPECT_EQ(p.fallback_kind, Paint::Kind::Color);
  EXPECT_EQ(p.fallback_color, 0x010203u);
  ASSERT_TRUE(parse_paint("url(\"#h\")", p));
  EXPECT_EQ(p.id, "h");
  // The previous call set a colour fallback; None here shows that a reference without one clears
  // it.
  EXPECT_EQ(p.fallback_kind, Paint::Kind::None);
  ASSERT_TRUE(parse_paint("url(other.svg#x)", p));
  EXPECT_EQ(p.id, "");  // another file is never followed
  // A refused paint must leave the caller's colour as it was. The second string fails only at its
  // fallback, after a valid reference has been read.
  Paint kept;
  kept.kind = Paint::Kind::Color;
  kept.color = 7;
  EXPECT_FALSE(parse_paint("bogus", kept));
  EXPECT_FALSE(parse_paint("url(#g) bogus", kept));
  EXPECT_EQ(kept.color, 7u);
}

// A few elements with their parents, as the style sheet sees a document.
struct Node {
  // The links are plain pointers that own nothing, so the nodes must stay at their addresses while
  // a tree is in use. The order of the fields matters too: the tests fill in name, attributes and
  // parent by position.
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  const Node* parent = nullptr;
  const Node* previous = nullptr;
  const Node* next = nullptr;
  bool content = false;
};

// Makes the nodes siblings, in this order.
void siblings(std::initializer_list<Node*> nodes) {
  // Only the links between the given nodes are set, not their parent. The first one's previous
  // becomes null, and the last one's next keeps the null it started with.
  Node* before = nullptr;
  for (Node* n : nodes) {
    n->previous = before;
    if (before) before->next = n;
    before = n;
  }
}

// A Handle is the address of a Node, which each override casts back, so a handle to anything else
// must not be passed in. A null handle is how parent and sibling moves say there is nothing
// further.
class Nodes final : public ElementTree {
 public:
  Handle parent(Handle h) const override {
    ++steps;
    return static_cast<const Node*>(h)->parent;
  }
  Handle previous_sibling(Handle h) const override {
    ++steps;
    return static_cast<const Node*>(h)->previous;
  }
  // Mutable because the moves are counted inside const overrides. Later-sibling moves and place()
  // are not counted, so a bound on this says nothing about them.
  mutable std::size_t steps = 0;  // moves to a parent or an earlier sibling
  Handle next_sibling(Handle h) const override { return static_cast<const Node*>(h)->next; }
  bool has_content(Handle h) const override { return static_cast<const Node*>(h)->content; }
  // The place counts from 1 and walks one side only. For r2 in circle, r1, path, r2 it is 4 from
  // the start, 1 from the end, and 2 from the start among its own type. A node without siblings
  // gets 1 either way.
  std::size_t place(Handle h, bool from_end, bool of_type) const override {
    auto el = static_cast<const Node*>(h);
    std::size_t n = 1;
    for (const Node* s = from_end ? el->next : el->previous; s;
         s = from_end ? s->next : s->previous)
      n += !of_type || s->name == el->name;
    return n;
  }
  // Reports only the node's own lang; inheriting it from an ancestor is left to the sheet, which
  // has to climb through parent().
  std::optional<std::string_view> language(Handle h) const override { return attribute(h, "lang"); }
  std::string_view name(Handle h) const override { return static_cast<const Node*>(h)->name; }
  std::optional<std::string_view> attribute(Handle h, std::string_view name) const override {
    // Bound by reference so that the returned view points into the node's own string; with a copy
    // it would dangle. Nullopt means the attribute is absent, which differs from one that is
    // present and empty.
    for (const auto& [n, v] : static_cast<const Node*>(h)->attributes)
      if (n == name) return v;
    return std::nullopt;
  }
};

// The declarations that match, as "name=value;" with "!" before the important ones.
std::string matched(const StyleSheet& sheet, const Node& node, const Nodes& tree = Nodes{}) {
  // Losing declarations are kept as well, weakest first, so the last entry for a name is the one
  // that wins. Callers that count steps pass their own tree, as the default one is gone after the
  // call.
  StyleSheet::Found normal, important;
  sheet.match(tree, &node, normal, important);
  // Formatted rather than "!" + text: GCC 12 at -O3 sees a false overlap in that (-Wrestrict).
  std::string joined;
  for (const auto& [n, v] : normal)
    joined += fmt::format("{}={};", n, v);
  for (const auto& [n, v] : important)
    joined += fmt::format("!{}={};", n, v);
  return joined;
}

TEST(SvgStyleSheet, SelectorsAndSpecificity) {
  StyleSheet sheet;
  // Each rule that sets "bad" has a selector or at-rule the sheet has to drop without losing the
  // rules after it. The last block is never closed.
  sheet.add_css(R"(/* c */ * { a: 0 } rect { a: 1 } .x { a: 2 } rect.x.y { a: 3 } #i { a: 4 }
                   rect:hover { a: bad } rect::before { a: bad } rect:focus { a: bad }
                   svg|rect { a: bad } @media screen { rect { a: bad } }
                   circle, .z { b: 5 ; c : 6 !important } p { broken )");
  // Both attributes are always present, even when empty, so an empty id or class must match no
  // selector.
  auto values = [&](std::string name, std::string id, std::string cls) {
    Node n{std::move(name), {{"id", std::move(id)}, {"class", std::move(cls)}}};
    return matched(sheet, n);
  };
  EXPECT_EQ(values("rect", "", ""), "a=0;a=1;");
  EXPECT_EQ(values("rect", "i", "y  x"), "a=0;a=1;a=2;a=3;a=4;");
  EXPECT_EQ(values("path", "", "x"), "a=0;a=2;");
  EXPECT_EQ(values("circle", "", ""), "a=0;b=5;!c=6;");
  // A class matches as a whole word: "zz" does not satisfy .z.
  EXPECT_EQ(values("path", "", "zz"), "a=0;");
}

TEST(SvgStyleSheet, CombinatorsAndAttributesWithTheirSpecificity) {
  // svg > g#outer.o > g.mid > rect.r[x=5][data-k="a b-c"]
  Node svg{"svg", {}};
  // Only the parent links are filled in. The rect therefore has exactly three ancestors, and lone
  // has one.
  Node outer{"g", {{"id", "outer"}, {"class", "o"}}, &svg};
  Node mid{"g", {{"class", "mid"}}, &outer};
  Node rect{"rect", {{"class", "r"}, {"x", "5"}, {"data-k", "a b-c"}}, &mid};
  Node lone{"rect", {}, &svg};
  // Some rows need the search to go back on a choice. For "svg > g rect.r" the nearest g is mid,
  // whose parent is outer and not svg, so the search has to climb on to outer.
  struct Row {
    const char* selector;
    bool on_rect, on_lone;
  } rows[] = {
      {"g rect", true, false},
      {"svg rect", true, true},
      {"svg > rect", false, true},
      {"g > rect", true, false},
      {"#outer > rect", false, false},
      {"#outer rect", true, false},
      {"svg > g > g > rect", true, false},
      {"svg > g rect.r", true, false},
      {"svg g > g > .r", true, false},
      {"g.o > g.mid > rect", true, false},
      {"g g g rect", false, false},
      {"* * * rect", true, false},
      {"[x]", true, false},
      {"rect[x='5']", true, false},
      {"[x=\"6\"]", false, false},
      {"[data-k~=b-c]", true, false},
      {"[data-k~=b]", false, false},
      {"[data-k|=a]", false, false},
      {"[x|=5]", true, false},
      {"[data-k^='a b']", true, false},
      {"[data-k$=-c]", true, false},
      {"[data-k*=' b']", true, false},
      {"[y]", false, false},
  };
  for (const Row& r : rows) {
    // A new sheet for each row keeps an earlier selector's rule from matching in its place.
    StyleSheet sheet;
    sheet.add_css(fmt::format("{} {{ a: 1 }}", r.selector));
    EXPECT_EQ(matched(sheet, rect), r.on_rect ? "a=1;" : "") << r.selector;
    EXPECT_EQ(matched(sheet, lone), r.on_lone ? "a=1;" : "") << r.selector;
  }
  for (const char* broken : {"g >", "> rect", "g >> rect", "[x", "[=5]", "[x==5]", "rect..r"})
    EXPECT_FALSE(parse_selector(broken)) << broken;

  // Specificity adds up over the compounds; equal specificity keeps sheet order.
  StyleSheet sheet;
  sheet.add_css(R"(g#outer * g * * rect { fill: a } g#outer * * rect { fill: b }
                   .mid rect { fill: c } g [x] { fill: d } rect.r { fill: e } svg g rect { fill: f })");
  // The first two rules need more ancestors between #outer and the rect than there are. The svg
  // rule has three types and no class, so it comes first although it is last in the sheet; the
  // other three tie at one class and one type.
  EXPECT_EQ(matched(sheet, rect), "fill=f;fill=c;fill=d;fill=e;");
  Node deep[6] = {
      {"g", {{"id", "outer"}}}, {"g", {}}, {"g", {}}, {"g", {}}, {"g", {}}, {"rect", {}}};
  for (int i = 1; i < 6; ++i)
    deep[i].parent = &deep[i - 1];
  // Both long rules match here. The first names one more type, g, so it outranks the second
  // despite standing before it.
  EXPECT_EQ(matched(sheet, deep[5]), "fill=b;fill=a;");
}

TEST(SvgStyleSheet, SiblingCombinatorsAndStructuralPseudoClasses) {
  // svg[lang=en-GB] > (circle.c, rect#r1, path[lang=fr], rect#r2 > title "…")
  Node svg{"svg", {{"lang", "en-GB"}}};
  Node circle{"circle", {{"class", "c"}}, &svg};
  Node r1{"rect", {{"id", "r1"}}, &svg};
  Node path{"path", {{"lang", "fr"}}, &svg};
  Node r2{"rect", {{"id", "r2"}}, &svg};
  Node title{"title", {}, &r2};
  siblings({&circle, &r1, &path, &r2});
  // Content is a flag of its own, not derived from the parent links, so r2 needs it set even
  // though title names it as parent.
  svg.content = r2.content = title.content = true;
  struct Row {
    const char* selector;
    // The order of the letters is free, since both sides are sorted before they are compared. As
    // an example, -n+2 gives 2 and 1 for n = 0 and 1, so it picks circle and r1, plus title and
    // svg, which are each at place 1.
    std::string_view matching;  // of circle, r1, path, r2, title, svg: their letters
  } rows[] = {
      {"circle + rect", "1"},
      {"circle ~ rect", "12"},
      {".c + * + path", "p"},
      {"rect + rect", ""},
      {"rect ~ rect", "2"},
      {"svg > rect ~ * > title", "t"},
      // The root has no siblings, so it is its own first, last and only child.
      {":first-child", "cts"},
      {":last-child", "2ts"},
      {":only-child", "ts"},
      {":root", "s"},
      {"rect:nth-child(2)", "1"},
      {":nth-child(odd)", "cpts"},
      {":nth-child(2n)", "12"},
      {":nth-child(-n+2)", "c1ts"},
      {":nth-last-child(1)", "2ts"},
      {"rect:not(#r1)", "2"},
      {":not(svg):not(title):not(.c)", "1p2"},
      {"rect:first-of-type", "1"},
      {"rect:last-of-type", "2"},
      {":only-of-type", "cpts"},
      {"rect:nth-of-type(2)", "2"},
      {"rect:nth-last-of-type(2)", "1"},
      {":empty", "c1p"},
      {":lang(en)", "c12ts"},
      {":lang(EN-gb)", "c12ts"},
      {":lang(fr)", "p"},
      {":lang(e)", ""},
  };
  const std::pair<const Node*, char> all[] = {{&circle, 'c'}, {&r1, '1'},    {&path, 'p'},
                                              {&r2, '2'},     {&title, 't'}, {&svg, 's'}};
  for (const Row& r : rows) {
    StyleSheet sheet;
    sheet.add_css(fmt::format("{} {{ a: 1 }}", r.selector));
    std::string got;
    for (auto [node, letter] : all)
      if (matched(sheet, *node) == "a=1;") got += letter;
    std::string want(r.matching);
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want) << r.selector;
  }
  for (const char* broken : {"rect +", "~ rect", ":nth-child(x)", ":nth-child(2n-)",
                             ":not(:not(a))", ":not(a b)", ":hover", ":lang()", ":nth-of-type()"})
    EXPECT_FALSE(parse_selector(broken)) << broken;

  // Pseudo-classes count as classes, :not as what it holds.
  StyleSheet sheet;
  sheet.add_css(R"(rect:not(#r1) { fill: b } #r2 { fill: a } rect:last-child { fill: c })");
  // The #r1 inside :not counts as an id, so with rect it outranks the bare #r2. The class-level
  // :last-child comes below both.
  EXPECT_EQ(matched(sheet, r2), "fill=c;fill=a;fill=b;");
}

TEST(SvgStyleSheet, LaterSiblingScansOverLongListsStayLinear) {
  // Without keeping what each scan found, each of the 5,000 rects would look at every one
  // before it: 12 million steps.
  Node parent{"g", {}};
  // The vector must not grow after this, or the sibling pointers set below would dangle.
  std::vector<Node> kids(5000, Node{"rect", {}, &parent});
  for (std::size_t i = 0; i < kids.size(); ++i) {
    if (i > 0) kids[i].previous = &kids[i - 1];
    if (i + 1 < kids.size()) kids[i].next = &kids[i + 1];
  }
  StyleSheet sheet;
  // No circle or path exists, so every scan fails and none can stop early, which is the costliest
  // case.
  sheet.add_css("circle ~ rect { a: 1 } path ~ * ~ rect { b: 2 }");
  // Shared by all the calls so that the steps add up: the bound is 50,000 for the 5,000 rects
  // together.
  Nodes tree;
  for (const Node& k : kids)
    EXPECT_EQ(matched(sheet, k, tree), "");
  EXPECT_LT(tree.steps, 10 * kids.size());
}

TEST(SvgStyleSheet, LongDescendantChainsOverDeepTreesStayLinear) {
  // Without cutting the search short this would try every choice of 40 of 400 ancestors.
  std::vector<Node> chain(400, Node{"g", {}});
  for (std::size_t i = 1; i < chain.size(); ++i)
    chain[i].parent = &chain[i - 1];
  // No element is named "a", so the leftmost part can never match, however the g parts are placed.
  // The bound below is 40 × 400 = 16,000 steps.
  std::string selector = "a";
  for (int i = 0; i < 40; ++i)
    selector += " g";
  StyleSheet sheet;
  sheet.add_css(selector + " { a: 1 }");
  Nodes tree;
  EXPECT_EQ(matched(sheet, chain.back(), tree), "");
  EXPECT_LT(tree.steps, 40 * chain.size());
}

TEST(SvgDeclarations, ImportantAndMalformedParts) {
  std::vector<std::pair<std::string, std::string>> normal, important;
  // The comment holds a colon and a semicolon, so it has to go before the text is split, or its
  // tail would spoil the color declaration. Parts with no colon, no name or nothing at all are
  // dropped, and names come out in lower case.
  parse_declarations(
      " FILL : red ; stroke:blue!important;;nonsense; :x; /* fill: green; */ color:/**/ #fff ",
      normal, important);
  ASSERT_EQ(normal.size(), 2u);
  EXPECT_EQ(normal[0], (std::pair<std::string, std::string>{"fill", "red"}));
  EXPECT_EQ(normal[1], (std::pair<std::string, std::string>{"color", "#fff"}));
  ASSERT_EQ(important.size(), 1u);
  EXPECT_EQ(important[0], (std::pair<std::string, std::string>{"stroke", "blue"}));
}

}  // namespace
}  // namespace skein::svg
