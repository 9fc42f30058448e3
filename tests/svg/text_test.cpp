// Where artwork text lands: position lists per character, chunks and their anchors, rotation,
// textLength, white space and tref. Each case is checked against the box of its glyphs laid
// out one by one where the text's attributes put them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <cairo.h>
#include <fmt/format.h>

#include "kit/art.h"
#include "kit/svg.h"
#include "svg/cairo_ptr.h"
#include "svg/document.h"
#include "svg/text.h"

namespace skein::svg {
namespace {

constexpr double kSize = 20;

struct Box {
  double x1 = INFINITY, y1 = INFINITY, x2 = -INFINITY, y2 = -INFINITY;
  void add(const Box& b) {
    x1 = std::min(x1, b.x1);
    y1 = std::min(y1, b.y1);
    x2 = std::max(x2, b.x2);
    y2 = std::max(y2, b.y2);
  }
  double area() const { return (x2 - x1) * (y2 - y1); }
};

// Lays out glyphs directly, the way the text's attributes say they go.
class Glyphs {
 public:
  Glyphs() : shaper_(system_fonts()) {}

  double advance(std::string_view text) { return shaper_.advance(text, style()); }

  // The box of `text` with its baseline starting at (x, y), turned by `degrees` about that point
  // and stretched by `stretch` across.
  Box at(std::string_view text, double x, double y, double degrees = 0, double stretch = 1) {
    double r = degrees * std::numbers::pi / 180;
    cairo_matrix_t m;
    cairo_matrix_init(&m, std::cos(r) * stretch, std::sin(r) * stretch, -std::sin(r), std::cos(r),
                      x, y);
    cairo_new_path(cr_);
    cairo_set_matrix(cr_, &m);
    shaper_.outline(cr_, text, style(), 0, 0);
    cairo_identity_matrix(cr_);
    Box b;
    cairo_path_extents(cr_, &b.x1, &b.y1, &b.x2, &b.y2);
    return b;
  }

 private:
  static TextStyle style() { return {"sans-serif", kSize, 400, false}; }
  TextShaper shaper_;
  CairoSurfacePtr surface_{cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr)};
  CairoPtr context_{cairo_create(surface_.get())};
  cairo_t* cr_ = context_.get();
};

// The walk of a text element in a 400 × 200 canvas: its area per colour and its shape count.
WalkState walk_text(std::string_view text) {
  std::string doc = test::svg_doc(
      fmt::format(R"(<g font-family="sans-serif" font-size="{}">{}</g>)", kSize, text),
      R"(width="400" height="200")");
  auto walked = walk_svg(doc, system_fonts());
  EXPECT_TRUE(walked.ok()) << (walked.ok() ? "" : walked.error());
  return walked.ok() ? walked->state : WalkState{};
}

float area_of(std::string_view text, std::uint32_t color = 0) {
  WalkState s = walk_text(text);
  auto it = s.areas.find(color);
  return it == s.areas.end() ? 0.0f : it->second;
}

TEST(SvgText, TheSystemFontsCanLayOutText) {
  ASSERT_TRUE(system_fonts().has_fonts);
  Glyphs g;
  EXPECT_GT(g.advance("A"), 5);
}

TEST(SvgText, PositionListsPlaceEachCharacter) {
  Glyphs g;
  const double a = g.advance("A");
  struct Row {
    const char* text;
    Box want;
  };
  auto boxes = [&](std::initializer_list<std::pair<double, double>> at) {
    Box b;
    for (auto [x, y] : at)
      b.add(g.at("A", x, y));
    return b;
  };
  const Row rows[] = {
      // Fewer values than characters: the rest follow the last one placed.
      {R"(<text x="10 60 110" y="50 50 90">AAAA</text>)",
       boxes({{10, 50}, {60, 50}, {110, 90}, {110 + a, 90}})},
      // More values than characters: the extra ones are left over.
      {R"(<text x="10 60 110 300 390" y="50">AA</text>)", boxes({{10, 50}, {60, 50}})},
      // dx and dy shift every character after them too.
      {R"(<text x="10" y="50" dx="0 30 5" dy="0 40">AAAA</text>)",
       boxes({{10, 50}, {40 + a, 90}, {45 + 2 * a, 90}, {45 + 3 * a, 90}})},
      // A span's own values replace its parent's on its characters, and only there.
      {R"(<text x="10 60 110" y="50">A<tspan x="200" y="100">A</tspan>A</text>)",
       boxes({{10, 50}, {200, 100}, {110, 100}})},
      // A span without values of its own takes its parent's for its characters.
      {R"(<text x="10 60" y="50 150">A<tspan>AA</tspan></text>)",
       boxes({{10, 50}, {60, 150}, {60 + a, 150}})},
      // Percentages are of the viewport.
      {R"(<text x="10% 50%" y="25%">AA</text>)", boxes({{40, 50}, {200, 50}})},
  };
  for (const Row& r : rows) {
    WalkState s = walk_text(r.text);
    EXPECT_EQ(s.shapes, 1u) << r.text;
    EXPECT_NEAR(s.areas[0], r.want.area(), r.want.area() * 1e-4) << r.text;
  }
}

TEST(SvgText, EachChunkIsAnchoredByItsFirstCharacter) {
  Glyphs g;
  const double a = g.advance("A"), aa = g.advance("AA");
  struct Row {
    const char* text;
    Box want;
  };
  auto box = [](std::initializer_list<Box> parts) {
    Box b;
    for (const Box& p : parts)
      b.add(p);
    return b;
  };
  const Row rows[] = {
      // A span with an x of its own starts a chunk, anchored by its own text-anchor.
      {R"(<text x="10" y="50">A<tspan x="200" text-anchor="middle">AA</tspan></text>)",
       box({g.at("A", 10, 50), g.at("AA", 200 - aa / 2, 50)})},
      {R"(<text x="300" y="50" text-anchor="end">AA<tspan x="100 300">AA</tspan></text>)",
       box({g.at("AA", 300 - aa, 50), g.at("A", 100 - a, 50), g.at("A", 300 - a, 50)})},
      // Without a position of its own a span stays in its parent's chunk and anchor.
      {R"(<text x="300" y="50" text-anchor="end">A<tspan text-anchor="start">AA</tspan></text>)",
       g.at("AAA", 300 - g.advance("AAA"), 50)},
      // Each character placed by a list is a chunk of its own.
      {R"(<text x="100 200" y="50" text-anchor="middle">AA</text>)",
       box({g.at("A", 100 - a / 2, 50), g.at("A", 200 - a / 2, 50)})},
  };
  for (const Row& r : rows)
    EXPECT_NEAR(area_of(r.text), r.want.area(), r.want.area() * 1e-4) << r.text;
}

TEST(SvgText, RotateTurnsEachGlyphAboutItsOrigin) {
  Glyphs g;
  const double a = g.advance("A");
  Box want;
  want.add(g.at("A", 10, 100, 30));
  want.add(g.at("A", 10 + a, 100, 90));
  want.add(g.at("A", 10 + 2 * a, 100, 90));  // the last angle goes on
  WalkState s = walk_text(R"(<text x="10" y="100" rotate="30 90">AAA</text>)");
  EXPECT_EQ(s.shapes, 1u);
  EXPECT_NEAR(s.areas[0], want.area(), want.area() * 1e-4);
  Box upright = g.at("AAA", 10, 100);
  EXPECT_NEAR(area_of(R"(<text x="10" y="100" rotate="0">AAA</text>)"), upright.area(),
              upright.area() * 1e-4);
}

TEST(SvgText, TextLengthSpreadsOrStretchesTheCharacters) {
  Glyphs g;
  const double a = g.advance("A");
  const double gap = (200 - 4 * a) / 3;
  Box spread;
  for (int i = 0; i < 4; ++i)
    spread.add(g.at("A", 10 + i * (a + gap), 50));
  EXPECT_NEAR(area_of(R"(<text x="10" y="50" textLength="200">AAAA</text>)"), spread.area(),
              spread.area() * 1e-4);

  const double k = 100 / (2 * a);
  Box stretched;
  stretched.add(g.at("A", 10, 50, 0, k));
  stretched.add(g.at("A", 10 + a * k, 50, 0, k));
  EXPECT_NEAR(area_of(R"(<text x="10" y="50" textLength="100"
                             lengthAdjust="spacingAndGlyphs">AA</text>)"),
              stretched.area(), stretched.area() * 1e-4);

  // On a span: its characters spread, and those after it move along by what it gained.
  const double span_gap = 150 - 2 * a;
  Box span;
  span.add(g.at("A", 10, 50));
  span.add(g.at("A", 10 + a, 50));
  span.add(g.at("A", 10 + 2 * a + span_gap, 50));
  span.add(g.at("A", 10 + 3 * a + span_gap, 50));
  EXPECT_NEAR(area_of(R"(<text x="10" y="50">A<tspan textLength="150">AA</tspan>A</text>)"),
              span.area(), span.area() * 1e-4);
}

TEST(SvgText, WhiteSpaceCollapsesUnlessPreserved) {
  Glyphs g;
  const double space = g.advance(" ");
  const double a = g.advance("A");
  struct Row {
    const char* text;
    Box want;
  };
  Box two_spaces;
  two_spaces.add(g.at("A", 10 + 2 * space, 50));
  two_spaces.add(g.at("A", 10 + 5 * space + a, 50));
  const Row rows[] = {
      // Line breaks go, tabs are spaces, runs of spaces are one, the ends are trimmed, across
      // the element's spans.
      {"<text x=\"10\" y=\"50\">  A\n\t <tspan> \tA</tspan>  </text>", g.at("A A", 10, 50)},
      {"<text x=\"10\" y=\"50\">A\nA</text>", g.at("AA", 10, 50)},
      // Preserved: every space stays, line breaks and tabs are spaces.
      {"<text x=\"10\" y=\"50\" xml:space=\"preserve\">  A\n\t A</text>", two_spaces},
      {"<text x=\"10\" y=\"50\" xml:space=\"preserve\"><tspan xml:space=\"default\">  A"
       "</tspan>  A</text>",
       [&] {
         Box b = g.at("A", 10, 50);
         b.add(g.at("A", 10 + a + 2 * space, 50));
         return b;
       }()},
  };
  for (const Row& r : rows)
    EXPECT_NEAR(area_of(r.text), r.want.area(), r.want.area() * 1e-4) << r.text;
}

TEST(SvgText, LetterSpacingOpensTheGapsBetweenLetters) {
  Glyphs g;
  const double a = g.advance("A");
  Box want;
  for (int i = 0; i < 3; ++i)
    want.add(g.at("A", 10 + i * (a + 10), 50));
  for (const char* text : {R"(<text x="10" y="50" letter-spacing="10">AAA</text>)",
                           R"(<text x="10" y="50" style="letter-spacing: 0.5em">A<tspan>AA</tspan>
                              </text>)"})
    EXPECT_NEAR(area_of(text), want.area(), want.area() * 1e-3) << text;
}

TEST(SvgText, TextOnAPathDrawsNothingAsInThePicture) {
  Glyphs g;
  WalkState s = walk_text(R"(<defs><path id="p" d="M 0 100 L 300 100"/></defs>
      <text x="10" y="50" fill="#000001">A<textPath href="#p" fill="#ff0000">AA</textPath></text>)");
  EXPECT_TRUE(s.text);
  EXPECT_EQ(s.shapes, 1u);
  EXPECT_NEAR(s.areas[1], g.at("A", 10, 50).area(), 1e-2);
  EXPECT_EQ(s.areas.count(0xFF0000), 0u);
}

TEST(SvgText, TrefDrawsTheTextItNames) {
  Glyphs g;
  Box want = g.at("AA", 10, 50);
  const char* defs = R"(<defs><text id="t">A<tspan>A</tspan></text></defs>)";
  WalkState s = walk_text(fmt::format(
      R"({}<text x="10" y="50"><tref href="#t" fill="#000001"/><tref xlink:href="#t"
          display="none" fill="#ff0000"/></text>)",
      defs));
  EXPECT_TRUE(s.text);
  EXPECT_EQ(s.shapes, 1u);
  EXPECT_NEAR(s.areas[1], want.area(), want.area() * 1e-4);
  EXPECT_EQ(s.areas.count(0xFF0000), 0u);
}

TEST(SvgText, TextUpToTheCharacterLimitIsLaidOutAndPastItRefused) {
  // Five letters placed one by one: at a limit of five each lands where it goes; one past the
  // limit the document is refused before anything is laid out.
  Glyphs g;
  const double a = g.advance("A");
  std::string doc =
      test::svg_doc(fmt::format(R"(<text x="10" y="100" font-family="sans-serif" font-size="{}"
                           rotate="90">AAAAA</text>)",
                                kSize),
                    R"(width="400" height="200")");
  Limits limits;
  limits.max_text_characters = 5;
  auto walked = walk_svg(doc, system_fonts(), limits);
  ASSERT_TRUE(walked.ok()) << walked.error();
  Box all;
  for (int i = 0; i < 5; ++i)
    all.add(g.at("A", 10 + i * a, 100, 90));
  EXPECT_NEAR(walked->state.areas[0], all.area(), all.area() * 1e-4);
  limits.max_text_characters = 4;
  walked = walk_svg(doc, system_fonts(), limits);
  ASSERT_FALSE(walked.ok());
  EXPECT_EQ(walked.error(), "the maximum number of SVG text characters has been reached");
}

TEST(SvgText, TheCharacterLimitCountsEveryTextTheRendererLaysOut) {
  // Text drawn again through use, markers and tref counts each time; text in a clip path,
  // which the facts don't walk, counts as the renderer lays it out too.
  const std::string defs = R"(<defs><text id="t" y="20">AAAAA</text></defs>)";
  struct Row {
    std::string body;
    std::size_t characters;
  } rows[] = {
      {R"(<text y="20">AAA<tspan>AA</tspan></text>)", 5},
      {defs + R"(<use href="#t"/><use href="#t" y="20"/>)", 15},
      {defs + R"(<text y="40"><tref href="#t"/></text>)", 10},
      {R"svg(<marker id="m"><text y="1">AA</text></marker>
          <line x2="1" stroke="blue" marker-end="url(#m)"/>)svg",
       4},
      {R"svg(<clipPath id="c"><text y="20">AAAAA</text></clipPath>
          <rect width="10" height="10" clip-path="url(#c)"/>)svg",
       5},
  };
  for (const Row& r : rows) {
    std::string doc = test::svg_doc(r.body);
    Limits limits;
    limits.max_text_characters = r.characters;
    auto walked = walk_svg(doc, system_fonts(), limits);
    EXPECT_TRUE(walked.ok()) << r.body;
    limits.max_text_characters = r.characters - 1;
    walked = walk_svg(doc, system_fonts(), limits);
    ASSERT_FALSE(walked.ok()) << r.body;
    EXPECT_EQ(walked.error(), "the maximum number of SVG text characters has been reached")
        << r.body;
  }
}

TEST(SvgText, ADocumentOfMoreTextThanTheLimitIsRefusedUnread) {
  auto doc = [](std::size_t characters) {
    return test::svg_doc("<text y=\"50\">" + std::string(characters, 'A') + "</text>");
  };
  // Without fonts nothing is laid out, so the limit itself is what is checked here.
  EXPECT_TRUE(walk_svg(doc(kMaxTextCharacters), no_fonts()).ok());
  auto past = walk_svg(doc(kMaxTextCharacters + 1), no_fonts());
  ASSERT_FALSE(past.ok());
  EXPECT_EQ(past.error(), "the maximum number of SVG text characters has been reached");
  // With the fonts, as a scan reads it: refused before any layout.
  EXPECT_EQ(test::read_art(doc(kMaxTextCharacters + 1)).error(),
            ReadError::damaged("the maximum number of SVG text characters has been reached"));
}

TEST(SvgText, TrefCopiesAddNoMoreTextThanTheDocumentHolds) {
  // One long text, named by ten trefs: a second copy would pass the document's own size.
  std::string defs = "<defs><text id=\"t\">" + std::string(1000, 'A') + "</text></defs>";
  std::string one = defs + R"(<text x="0" y="50"><tref href="#t"/></text>)";
  std::string ten = defs + R"(<text x="0" y="50">)";
  for (int i = 0; i < 10; ++i)
    ten += R"(<tref href="#t"/>)";
  ten += "</text>";
  float once = area_of(one);
  EXPECT_GT(once, 1000);
  EXPECT_FLOAT_EQ(area_of(ten), once);
}

TEST(SvgText, FontSizesAreTheRenderersOwn) {
  // The initial size is 12 px, "medium" 16 px, each keyword step a factor of 1.2; em and ex
  // follow the element's size.
  auto width = [](std::string_view attrs) {
    std::string doc = test::svg_doc(
        fmt::format(R"(<g font-size="20"><rect height="1" fill="red" {}/></g>)", attrs),
        R"(width="400" height="200")");
    auto walked = walk_svg(doc, system_fonts());
    EXPECT_TRUE(walked.ok());
    return walked.ok() ? walked->state.areas[0xFF0000] : 0.0f;
  };
  EXPECT_FLOAT_EQ(width(R"(width="2em")"), 40);
  EXPECT_FLOAT_EQ(width(R"(width="2ex")"), 20);
  EXPECT_FLOAT_EQ(width(R"(font-size="medium" width="5em")"), 80);
  EXPECT_NEAR(width(R"(font-size="large" width="5em")"), 96, 1e-3);
  EXPECT_NEAR(width(R"(font-size="x-small" width="9em")"), 100, 1e-3);
  EXPECT_FLOAT_EQ(width(R"(font-size="150%" width="1em")"), 30);
  EXPECT_FLOAT_EQ(width(R"(font-size="larger" width="1em")"), 24);
  EXPECT_FLOAT_EQ(width(R"(font-size="xxx-large" width="1em")"), 20);  // not a size: inherited
  EXPECT_FLOAT_EQ(width(R"(font-size="2rem" width="1em")"), 20);

  std::string plain = test::svg_doc(R"(<rect width="1em" height="1" fill="red"/>)");
  auto walked = walk_svg(plain, system_fonts());
  ASSERT_TRUE(walked.ok());
  EXPECT_FLOAT_EQ(walked->state.areas[0xFF0000], 12);
}

// The font engine refuses sizes of 65,536 px and more on the device, and the renderer then loses
// the font it had begun (the leak checker reports it at exit): such text is laid out at the
// largest size the engine takes and scaled up to its own, as far as the largest size read
// (100,000), and text that a matrix makes that large is outlined apart from it.
TEST(SvgText, SizesPastTheFontEnginesLargestAreScaledUpToTheirOwn) {
  TextShaper shaper(system_fonts());
  auto style = [](double size) { return TextStyle{"sans-serif", size, 400, false, size / 10}; };
  auto advance = [&](double size) { return shaper.advance("Ab", style(size)); };
  CairoSurfacePtr surface(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr));
  CairoPtr cr(cairo_create(surface.get()));
  auto width = [&](double size, double zoom = 1) {
    cairo_new_path(cr.get());
    cairo_identity_matrix(cr.get());
    cairo_scale(cr.get(), zoom, zoom);
    shaper.outline(cr.get(), "Ab", style(size), 5, 7);
    double x1, y1, x2, y2;
    cairo_path_extents(cr.get(), &x1, &y1, &x2, &y2);
    return x2 - x1;
  };
  const double advance_per_px = advance(kLargestFontSize) / kLargestFontSize;
  const double width_per_px = width(kLargestFontSize) / kLargestFontSize;
  ASSERT_GT(advance_per_px, 0.5);
  ASSERT_GT(width_per_px, 0.5);
  for (double size : {65536.0, 80000.0, 100000.0}) {
    EXPECT_NEAR(advance(size) / size, advance_per_px, 1e-4) << size;
    EXPECT_NEAR(width(size) / size, width_per_px, 1e-3) << size;
  }
  for (double zoom : {70.0, 1000.0})
    EXPECT_NEAR(width(1000, zoom) / 1000, width_per_px, 1e-3) << zoom;
  EXPECT_EQ(shaper.advance("Ab", {"sans-serif", 1e9}),
            shaper.advance("Ab", {"sans-serif", 100000}));
}

}  // namespace
}  // namespace skein::svg
