/*
 * Checks how style text becomes values: colours to 24-bit RGB, paints to a kind with an optional
 * fallback, and CSS rules and declarations to name and value pairs, with the important ones apart.
 * Malformed input is tried beside valid input throughout, since one bad part must not spoil the
 * rest.
 */
#include "src/svg/style.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "src/svg/color.h"

namespace skein::svg {
namespace {

TEST(SvgColor, EveryForm) {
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
  // Alpha is dropped and channels are held to 0 to 255, so 300 becomes FF and -5 becomes 00.
  // Fractions round: 50% of 255 is 127.5 and gives 80. A hue of -120 wraps to 240, which is blue.
  for (const Row& r : rows) {
    auto c = parse_color(r.text);
    ASSERT_TRUE(c) << r.text;
    EXPECT_EQ(*c, r.rgb) << r.text;
  }
  for (const char* bad : {"", "#12", "#12345", "#ggg", "rgb(1,2)", "rgb(1,2,3", "nocolour",
                          "currentColor", "cmyk(1,2,3,4)"})
    EXPECT_FALSE(parse_color(bad)) << bad;
}

TEST(SvgPaint, ColoursReferencesAndFallbacks) {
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
  EXPECT_EQ(p.fallback_kind, Paint::Kind::None);
  ASSERT_TRUE(parse_paint("url(other.svg#x)", p));
  EXPECT_EQ(p.id, "");  // another file is never followed
  Paint kept;
  kept.kind = Paint::Kind::Color;
  kept.color = 7;
  EXPECT_FALSE(parse_paint("bogus", kept));
  // The reference is fine and the fallback is not, yet the call must fail as a whole and leave the
  // caller's colour as it was.
  EXPECT_FALSE(parse_paint("url(#g) bogus", kept));
  EXPECT_EQ(kept.color, 7u);
}

TEST(SvgStyleSheet, SelectorsAndSpecificity) {
  StyleSheet sheet;
  sheet.add_css(R"(/* c */ * { a: 0 } rect { a: 1 } .x { a: 2 } rect.x.y { a: 3 } #i { a: 4 }
                   g > rect { a: bad } rect:hover { a: bad } @media screen { rect { a: bad } }
                   circle, .z { b: 5 ; c : 6 !important } p { broken )");
  auto values = [&](std::string_view name, std::string_view id, std::string_view cls) {
    StyleSheet::Found normal, important;
    // Matches come weakest selector first, so a caller that applies them in turn ends with the
    // strongest.
    sheet.match({name, id, cls}, normal, important);
    // Formatted rather than "!" + text: GCC 12 at -O3 sees a false overlap in that (-Wrestrict).
    std::string joined;
    for (const auto& [n, v] : normal)
      joined += fmt::format("{}={};", n, v);
    for (const auto& [n, v] : important)
      joined += fmt::format("!{}={};", n, v);
    return joined;
  };
  EXPECT_EQ(values("rect", "", ""), "a=0;a=1;");
  // The class list may have other spacing and another order than the selector: "y  x" still
  // matches rect.x.y.
  EXPECT_EQ(values("rect", "i", "y  x"), "a=0;a=1;a=2;a=3;a=4;");
  EXPECT_EQ(values("path", "", "x"), "a=0;a=2;");
  EXPECT_EQ(values("circle", "", ""), "a=0;b=5;!c=6;");
  EXPECT_EQ(values("path", "", "zz"), "a=0;");
}

TEST(SvgDeclarations, ImportantAndMalformedParts) {
  std::vector<std::pair<std::string, std::string>> normal, important;
  parse_declarations(" FILL : red ; stroke:blue!important;;nonsense; :x; color: #fff ", normal,
                     important);
  // Names are lower-cased and spaces trimmed. "nonsense" has no colon and ":x" no name, so both
  // are dropped, and the color after them is still read.
  ASSERT_EQ(normal.size(), 2u);
  EXPECT_EQ(normal[0], (std::pair<std::string, std::string>{"fill", "red"}));
  EXPECT_EQ(normal[1], (std::pair<std::string, std::string>{"color", "#fff"}));
  ASSERT_EQ(important.size(), 1u);
  EXPECT_EQ(important[0], (std::pair<std::string, std::string>{"stroke", "blue"}));
}

}  // namespace
}  // namespace skein::svg
