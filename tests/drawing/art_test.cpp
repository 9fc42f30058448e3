/*
 * Tests the SVG reader, which turns a document into facts (its size, the number of drawn shapes,
 * the colours ranked by area, flags for gradients and text) or into an error with a fixed message.
 * Most tests build a small document as a string, then either read its facts or hand it to refusal,
 * which expects a failure. Many stand on both sides of a limit, so that the last accepted and the
 * first refused value are both pinned down. A few accepted documents go on to draw_art, because
 * the renderer has to cope with what the reader lets through. The last test needs a folder of real
 * artwork.
 */
#include "drawing/art.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "drawing/draw.h"
#include "kit/art.h"
#include "kit/bytes.h"
#include "kit/corpus.h"
#include "kit/images.h"
#include "kit/svg.h"
#include "platform/file.h"
#include "svg/text.h"

namespace skein {
namespace {

using test::art_facts;
using test::as_bytes;
using test::gzipped;
using test::read_art;
using test::svg_doc;

// Reads a document that must fail and returns its error for the caller to compare. If the read
// succeeds, the expectation records that and an empty ReadError comes back, so error() is not
// called on a success.
ReadError refusal(std::string_view doc, const ArtLimits& limits = {}) {
  auto bytes = as_bytes(doc);
  auto r = read_svg_art_with(bytes, limits, nullptr);
  EXPECT_FALSE(r.ok());
  return r.ok() ? ReadError{} : r.error();
}

using Colors = std::vector<std::uint32_t>;

TEST(SvgArt, FillAndStrokeEachAddTheBoxWithoutTheStroke) {
  ArtFacts a = art_facts(svg_doc(
      R"(<rect x="5" y="5" width="10" height="10" fill="red" stroke="blue" stroke-width="4"/>)"));
  // One element painted twice is still one shape. Fill and stroke each add 10 × 10 = 100, and the
  // tie puts the lower colour value, blue, first.
  EXPECT_EQ(a.shapes, 1u);
  EXPECT_EQ(a.colors, (Colors{0x0000FF, 0xFF0000}));
  EXPECT_FALSE(a.gradients);
  EXPECT_FALSE(a.text);
}

TEST(SvgArt, TinyShapesAndHairlinesCountWithAreaOne) {
  // 1.5 beats the floored 0.25 and the zero-height line, which tie at 1.0 and then rank by
  // colour value.
  ArtFacts a = art_facts(svg_doc(R"(<rect width="0.5" height="0.5" fill="#000002"/>)"
                                 R"(<line x1="0" y1="50" x2="90" y2="50" stroke="#000001"
                                      stroke-width="0" fill="none"/>)"
                                 R"(<rect width="1.5" height="1" fill="#000003"/>)"));
  // The line counts as a shape although its stroke width is 0.
  EXPECT_EQ(a.shapes, 3u);
  EXPECT_EQ(a.colors, (Colors{3, 1, 2}));
}

TEST(SvgArt, AreasOfOneColourAddUp) {
  ArtFacts a = art_facts(svg_doc(R"(<rect width="25" height="20" fill="red"/>)"
                                 R"(<rect width="15" height="20" fill="blue"/>)"
                                 R"(<rect width="20" height="15" fill="#00f"/>)"));
  // Red covers 25 × 20 = 500. The blues cover 300 each and lead only when summed to 600, for which
  // "blue" and "#00f" have to be read as the same colour.
  EXPECT_EQ(a.shapes, 3u);
  EXPECT_EQ(a.colors, (Colors{0x0000FF, 0xFF0000}));
}

TEST(SvgArt, OnlyTheTwentyFourLargestColoursRemain) {
  std::string body;
  // Widths from 2 to 31 at height 1 give thirty different areas, so the ranking has no ties. The
  // six narrowest, i from 0 to 5, drop out of the colours but still count as shapes.
  for (int i = 0; i < 30; ++i)
    body += fmt::format(R"(<rect width="{}" height="1" fill="#{:06x}"/>)", i + 2, 0x100000 + i);
  ArtFacts a = art_facts(svg_doc(body));
  EXPECT_EQ(a.shapes, 30u);
  Colors want;
  for (int i = 29; i >= 6; --i)
    want.push_back(0x100000 + static_cast<std::uint32_t>(i));
  EXPECT_EQ(a.colors, want);
}

TEST(SvgArt, ColourOrderIsTheTotalOrderOfFloats) {
  using P = std::pair<std::uint32_t, float>;
  // Pairs of colour and area: the larger area goes first, and equal areas put the lower colour
  // first.
  EXPECT_TRUE(art_color_order(P{5, 2.0f}, P{1, 1.0f}));
  EXPECT_TRUE(art_color_order(P{1, 1.0f}, P{5, 1.0f}));
  EXPECT_FALSE(art_color_order(P{5, 1.0f}, P{1, 1.0f}));
  EXPECT_TRUE(art_color_order(P{9, std::nanf("")}, P{1, 1e30f}));  // a positive NaN is largest
  // The == operator calls the two zeros equal, which would let colour 1 go first. The total order
  // puts 0.0 above -0.0, so colour 9 does. A NaN needs the same care, since plain comparisons with
  // it are all false and a sort would have no consistent order.
  EXPECT_TRUE(art_color_order(P{9, 0.0f}, P{1, -0.0f}));
}

TEST(SvgArt, PaintServersSetTheGradientFlagAndAddNoColour) {
  // Red and lime belong to the paint servers and must not show up among the artwork's colours; the
  // black stroke is the one plain colour here.
  std::string defs = R"(<defs><linearGradient id="g"><stop offset="0" stop-color="red"/>
      </linearGradient><pattern id="p" width="2" height="2"><rect width="1" height="1"
      fill="lime"/></pattern></defs>)";
  ArtFacts a = art_facts(
      svg_doc(defs + R"x(<rect width="10" height="10" fill="url(#g)" stroke="black"/>)x"));
  EXPECT_TRUE(a.gradients);
  EXPECT_EQ(a.colors, (Colors{0x000000}));
  EXPECT_EQ(a.shapes, 1u);

  // A pattern raises the same flag as a gradient, and the quotes inside url() must not stop the
  // reference from being found.
  ArtFacts p = art_facts(svg_doc(defs + R"x(<circle r="5" cx="5" cy="5" fill="url('#p')"/>)x"));
  EXPECT_TRUE(p.gradients);
  EXPECT_EQ(p.colors, Colors{});
  EXPECT_EQ(p.shapes, 1u);

  // A reference that leads nowhere takes its fallback; without one it paints nothing.
  ArtFacts f = art_facts(svg_doc(R"x(<rect width="10" height="10" fill="url(#nothing) #123456"/>)x"
                                 R"x(<rect width="10" height="10" fill="url(#nothing)"
                                      stroke="url(#g2) none"/>)x"));
  // The first rectangle falls back to #123456. The second has no fallback for its fill and "none"
  // for its stroke, so it paints nothing and isn't counted.
  EXPECT_FALSE(f.gradients);
  EXPECT_EQ(f.colors, (Colors{0x123456}));
  EXPECT_EQ(f.shapes, 1u);
}

TEST(SvgArt, NothingDrawnIsBlank) {
  // Each body reads without a fault but leaves no painted path: a picture alone, nothing at all, a
  // shape without paint, content kept for reference, and shapes without any extent.
  const char* bodies[] = {
      R"(<image width="10" height="10" href="data:image/png;base64,iVBORw0KGgo="/>)",
      "",
      R"(<rect width="10" height="10" fill="none"/>)",
      R"(<defs><rect id="r" width="10" height="10"/></defs>)",
      R"(<clipPath><rect width="10" height="10"/></clipPath><mask><rect width="1" height="1"/>
         </mask><marker><path d="M0 0H5V5z"/></marker><symbol><circle r="3"/></symbol>)",
      R"(<path d="M 10 10"/><rect width="0" height="10"/><circle r="0"/>)",
  };
  for (const char* body : bodies) {
    ReadError e = refusal(svg_doc(body));
    EXPECT_EQ(e, ReadError::of(ErrorKind::Blank)) << body;
  }
}

TEST(SvgArt, SizeInMillimetres) {
  ArtFacts a =
      art_facts(svg_doc(R"(<rect width="10" height="10"/>)", R"(width="100mm" height="2in")"));
  // CSS has 96 px and 25.4 mm to the inch, so 100 mm is 100 * 96 / 25.4 = 377.95 px, and 2in is
  // 50.8 mm.
  EXPECT_NEAR(a.width_mm, 100.0f, 1e-4);
  EXPECT_NEAR(a.height_mm, 50.8f, 1e-4);
  EXPECT_NEAR(a.width_px, 377.95276, 1e-4);

  // 72pt, 6pc and 2.54cm are each one inch, 96 px, and an ex is half an em, so 4ex at 12 px is 24.
  // A side that is missing or "auto" takes the view box's length, and a percentage is a share of
  // it: 50% of 40 is 20. The sides are settled separately: width 80 with a 40 × 30 view box keeps
  // a height of 30 and isn't scaled to 60.
  struct Row {
    std::string_view attrs;
    double w, h;  // CSS pixels
  } rows[] = {
      {R"(width="96" height="48px")", 96, 48},
      {R"(width="2.54cm" height="72pt")", 96, 96},
      {R"(width="6pc" height="1in")", 96, 96},
      // em and ex follow the root's font size, 12 px unless it says otherwise.
      {R"(width="2em" height="4ex")", 24, 24},
      {R"(font-size="10" width="5em" height="4ex")", 50, 20},
      {R"(style="font-size: 20px" width="5em" height="1em")", 100, 20},
      // A size in the root's style outranks its attributes; one that doesn't read is dropped.
      {R"(style="width:120px;height:60px" viewBox="0 0 40 30")", 120, 60},
      {R"(width="50" height="50" style="width: 30px")", 30, 50},
      {R"(width="70" height="50" style="width: bogus")", 70, 50},
      {R"(width="70" style="width: auto; height: 15mm" viewBox="0 0 40 30")", 40, 15 * 96 / 25.4},
      {R"(viewBox="0 0 40 30")", 40, 30},
      {R"(width="50%" viewBox="0 0 40 30")", 20, 30},
      {R"(width="80" viewBox="0 0 40 30")", 80, 30},
  };
  for (const Row& r : rows) {
    ArtFacts f = art_facts(svg_doc(R"(<rect width="1" height="1"/>)", r.attrs));
    EXPECT_NEAR(f.width_px, r.w, 1e-9) << r.attrs;
    EXPECT_NEAR(f.height_px, r.h, 1e-9) << r.attrs;
  }
}

TEST(SvgArt, InvalidSizes) {
  // Without a view box, a missing side or a percentage has nothing to be measured by. Of the two
  // huge widths, 1e400 overflows a double, while 1e300 fits a double but not a float.
  const char* attrs[] = {
      "",
      R"(width="100")",
      R"(width="50%" height="10")",
      R"(width="0" height="10")",
      R"(width="10" height="-1")",
      R"(width="1e400" height="10")",
      R"(width="1e300" height="10")",
      R"(width="10rem" height="10")",
  };
  for (const char* a : attrs)
    EXPECT_EQ(refusal(svg_doc(R"(<rect width="1" height="1"/>)", a)),
              ReadError::damaged("SVG has an invalid size"))
        << a;
}

TEST(SvgArt, BytesThatAreNotUtf8) {
  // 0xE9 is a letter in Latin-1, but in UTF-8 it opens a three-byte sequence, which the bracket
  // after it can't continue.
  std::string doc = svg_doc("<text>caf\xE9</text>");
  EXPECT_EQ(refusal(doc), ReadError::damaged("provided data has not an UTF-8 encoding"));
  // A declared Latin-1 encoding changes nothing: the bytes are checked as they are.
  std::string declared = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + doc;
  EXPECT_EQ(refusal(declared), ReadError::damaged("provided data has not an UTF-8 encoding"));
  // Surrogates and overlong forms are not UTF-8 either.
  EXPECT_EQ(refusal(svg_doc("<desc>\xED\xA0\x80</desc>")).detail,
            "provided data has not an UTF-8 encoding");
  EXPECT_EQ(refusal(svg_doc("<desc>\xC0\xAF</desc>")).detail,
            "provided data has not an UTF-8 encoding");
}

TEST(SvgArt, XmlFaultsCarryTheParsersDescription) {
  // The rect is never closed, so the closing tag of the group meets the wrong open element. Just
  // the prefix and one word are compared, since the rest of the wording comes from the XML parser.
  ReadError e = refusal(svg_doc("<g><rect width='1' height='1'></g>"));
  EXPECT_EQ(e.kind, ErrorKind::Damaged);
  EXPECT_TRUE(e.detail.starts_with("SVG data parsing failed cause ")) << e.detail;
  EXPECT_NE(e.detail.find("mismatch"), std::string::npos) << e.detail;
  // The text must not end in a line break. The prefix check before it fails on an empty string, so
  // back() has something to look at when that check holds.
  EXPECT_NE(e.detail.back(), '\n');

  EXPECT_TRUE(refusal("").detail.starts_with("SVG data parsing failed cause "))
      << refusal("").detail;
  // Well-formed XML this time; the root is what's wrong, and the reader adds that reason after the
  // same prefix.
  EXPECT_EQ(refusal(R"(<html xmlns="http://www.w3.org/1999/xhtml"/>)").detail,
            "SVG data parsing failed cause the root element is not an SVG element");
}

TEST(SvgArt, ExternalEntitiesAndTheNetworkAreNeverReached) {
  // The entity names a local file. The document must still read, and the count of one shape shows
  // that the text element drew nothing from it.
  std::string doc =
      R"(<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY x SYSTEM "file:///etc/passwd">]>)" +
      svg_doc("<text>&x;</text><rect width='1' height='1'/>");
  ArtFacts a = art_facts(doc);
  EXPECT_EQ(a.shapes, 1u);
}

TEST(SvgArt, EntityExpansionIsRefusedByTheParser) {
  std::string entities = R"(<!ENTITY a0 "fill:red;">)";
  // Each entity repeats the one before it ten times, so a9 stands for a billion copies of the nine
  // characters in a0. The document refers to it from a style sheet and from a text, and the parser
  // has to stop before building either.
  for (int i = 1; i < 10; ++i) {
    std::string ten;
    for (int k = 0; k < 10; ++k)
      ten += fmt::format("&a{};", i - 1);
    entities += fmt::format(R"(<!ENTITY a{} "{}">)", i, ten);
  }
  std::string doc =
      "<?xml version=\"1.0\"?><!DOCTYPE svg [" + entities + "]>" +
      svg_doc("<style>rect{&a9;}</style><text>&a9;</text><rect width='1' height='1'/>");
  ReadError e = refusal(doc);
  EXPECT_EQ(e.kind, ErrorKind::Damaged);
  EXPECT_TRUE(e.detail.starts_with("SVG data parsing failed cause ")) << e.detail;
}

TEST(SvgArt, GzipCompressedArtwork) {
  std::string doc = svg_doc(R"(<rect width="10" height="10" fill="#abcdef"/>)");
  auto z = gzipped(doc);
  auto r = read_svg_art(z);
  ASSERT_TRUE(r.ok()) << r.error().detail;
  EXPECT_EQ(r->colors, (Colors{0xABCDEF}));
  EXPECT_EQ(r->svg, doc);  // the renderer gets the inflated text

  // Half a stream has lost its end and its trailer. Cut and corrupted data share one message.
  auto cut = z;
  cut.resize(z.size() / 2);
  EXPECT_EQ(read_svg_art(cut).error(),
            ReadError::damaged("provided data has a malformed GZip content"));
  auto broken = z;
  // A plain gzip header takes 10 bytes, so these two lie in the compressed data behind it.
  broken[12] ^= 0xFF;
  broken[13] ^= 0xFF;
  EXPECT_EQ(read_svg_art(broken).error().detail, "provided data has a malformed GZip content");

  ArtLimits small;
  // One byte less than the document needs is refused, and its exact size passes. The message
  // speaks of 64 MiB whatever limit is set.
  small.max_unpacked_bytes = doc.size() - 1;
  EXPECT_EQ(read_svg_art_with(z, small, nullptr).error(),
            ReadError::damaged("the SVG unpacks to more than 64 MiB"));
  small.max_unpacked_bytes = doc.size();
  EXPECT_TRUE(read_svg_art_with(z, small, nullptr).ok());
}

TEST(SvgArt, ElementLimitCountsUseExpansion) {
  std::string doc = svg_doc(R"(<rect width="1" height="1"/><rect width="1" height="1"/>)");
  ArtLimits limits;
  limits.max_elements = 3;  // the root and both rectangles
  auto bytes = as_bytes(doc);
  EXPECT_TRUE(read_svg_art_with(bytes, limits, nullptr).ok());
  limits.max_elements = 2;
  EXPECT_EQ(refusal(doc, limits),
            ReadError::damaged("the maximum number of SVG elements has been reached"));

  // Ten uses of a group of ten uses of a group of two rectangles: 200 drawn rectangles.
  std::string body = R"(<defs><g id="a"><rect width="1" height="1"/><rect width="1" height="1"/></g>
      <g id="b">)";
  // Each drawn use of "b" brings ten uses of "a", and each of those two rectangles: 10 × 10 × 2 =
  // 200.
  for (int i = 0; i < 10; ++i)
    body += R"(<use href="#a"/>)";
  body += "</g></defs>";
  for (int i = 0; i < 10; ++i)
    body += R"(<use xlink:href="#b"/>)";
  std::string nested = svg_doc(body);
  ArtFacts a = art_facts(nested);
  EXPECT_EQ(a.shapes, 200u);
  // As written, the document has just 26 elements. It passes 300 because the copies made by the
  // uses are counted, the groups and uses around the rectangles included.
  limits.max_elements = 300;
  EXPECT_EQ(refusal(nested, limits).detail, "the maximum number of SVG elements has been reached");
}

TEST(SvgArt, UseCyclesDrawNothingOfTheirOwn) {
  // A use of the group around it, two groups that use each other, and a use of itself: followed
  // literally, none would ever end. With the cyclic uses left out, the two rectangles remain.
  ArtFacts a = art_facts(svg_doc(R"(<rect width="1" height="1"/>
      <g id="a"><use href="#a"/><rect width="2" height="2"/></g>
      <g id="b"><use href="#c"/></g><g id="c"><use href="#b"/></g>
      <use href="#self" id="self"/>)"));
  // The rectangle inside "a" is drawn once where it stands.
  EXPECT_EQ(a.shapes, 2u);
}

TEST(SvgArt, UseChainsDeeperThanTheWalkRefuse) {
  // Three uses, each of a group nested 200 deep: few links, but 600 levels for the walk.
  std::string body = "<defs>";
  // Each holder wraps a use of the next one in 200 plain groups, down to the rectangle h3. That
  // makes four uses in a row, far below the 64 links a chain may have, so depth alone refuses this
  // document.
  for (int i = 0; i < 3; ++i) {
    body += fmt::format(R"(<g id="h{}">)", i);
    for (int level = 0; level < 200; ++level)
      body += "<g>";
    body += fmt::format(R"(<use href="#h{}"/>)", i + 1);
    for (int level = 0; level < 200; ++level)
      body += "</g>";
    body += "</g>";
  }
  body += R"(<rect id="h3" width="1" height="1"/></defs><use href="#h0"/>)";
  EXPECT_EQ(refusal(svg_doc(body)), ReadError::damaged("the SVG nests too deeply"));
  // A long chain of uses is refused as a chain before the walk goes down it.
  body = "<defs>";
  // From g0 to g600 there are 601 uses in a row. The message tells the two checks apart: this must
  // be the one about chains and not the one about nesting.
  for (int i = 0; i < 600; ++i)
    body += fmt::format(R"(<g id="g{}"><use href="#g{}"/></g>)", i, i + 1);
  body += R"(<rect id="g600" width="1" height="1"/></defs><use href="#g0"/>)";
  EXPECT_EQ(refusal(svg_doc(body)),
            ReadError::damaged("the SVG's references are chained too deep"));
}

// `links` elements, each referring to the next by `kind`, the first one drawn.
std::string reference_chain(std::string_view kind, int links) {
  const std::string rect = R"(<rect width="9" height="9")";
  // Writes an element that refers to the holder numbered `to`. For mask, clip-path and filter the
  // kind is also the attribute's name, so they share the last line.
  auto link = [&](int to) -> std::string {
    if (kind == "pattern") return fmt::format(R"x({} fill="url(#r{})"/>)x", rect, to);
    if (kind == "marker")
      return fmt::format(R"x(<path d="M0 0L9 9" stroke="#000" marker-end="url(#r{})"/>)x", to);
    if (kind == "use") return fmt::format(R"(<use href="#r{}"/>)", to);
    if (kind == "style") return fmt::format(R"x({} style="mask: url(#r{})"/>)x", rect, to);
    return fmt::format(R"x({} {}="url(#r{})"/>)x", rect, kind, to);
  };
  // Wraps content in the element that such a link can point at. The "style" kind differs from
  // "mask" just in how the link is written, so both use a mask here.
  auto holder = [&](int i, const std::string& content) -> std::string {
    if (kind == "mask" || kind == "style")
      return fmt::format(R"(<mask id="r{}">{}</mask>)", i, content);
    if (kind == "clip-path") return fmt::format(R"(<clipPath id="r{}">{}</clipPath>)", i, content);
    if (kind == "pattern")
      return fmt::format(
          R"(<pattern id="r{}" width="4" height="4" patternUnits="userSpaceOnUse">{}</pattern>)", i,
          content);
    if (kind == "marker") return fmt::format(R"(<marker id="r{}">{}</marker>)", i, content);
    return fmt::format(R"(<g id="r{}">{}</g>)", i, content);
  };
  std::string defs = "<defs>";
  if (kind == "filter") {
    // A filter whose image is an element drawn through the next filter, and so on: two links
    // a step.
    for (int i = 1; i < links; ++i)
      defs += i % 2 ? fmt::format(R"(<filter id="r{}"><feImage href="#r{}"/></filter>)", i, i + 1)
                    : fmt::format(R"x({} id="r{}" filter="url(#r{})"/>)x", rect, i, i + 1);
    // Odd numbers are filters and even ones rectangles, so the last element's kind follows from
    // the count. It refers to nothing, which ends the chain.
    defs += links % 2 ? fmt::format(R"(<filter id="r{}"><feFlood/></filter>)", links)
                      : fmt::format(R"({} id="r{}"/>)", rect, links);
    return svg_doc(defs + "</defs>" + link(1));
  }
  // With links = 3, the drawn element refers to r1, r1 holds a reference to r2, and r2 one to r3,
  // which holds a plain rectangle: three references in all.
  for (int i = 1; i < links; ++i)
    defs += holder(i, link(i + 1));
  defs += holder(links, rect + "/>");
  return svg_doc(defs + "</defs>" + link(1));
}

TEST(SvgArt, ChainsOfReferencesPastTheirDepthRefuse) {
  for (std::string_view kind : {"mask", "clip-path", "pattern", "marker", "use", "style"}) {
    SCOPED_TRACE(kind);
    // 64 links are the most a chain may have, whichever way an element refers to the next; the
    // 65th refuses.
    EXPECT_TRUE(read_art(reference_chain(kind, 64)).ok());
    EXPECT_EQ(refusal(reference_chain(kind, 65)),
              ReadError::damaged("the SVG's references are chained too deep"));
  }
  // Each filter's image an element drawn through the next filter: two links a step, and the
  // images alone have a shorter limit.
  EXPECT_TRUE(read_art(reference_chain("filter", 17)).ok());
  // With 17 links, eight filters hold an image and the ninth a plain flood. The eighteenth gives
  // that ninth filter an image as well, which is one too many.
  EXPECT_EQ(refusal(reference_chain("filter", 18)),
            ReadError::damaged("the SVG's references are chained too deep"));
  // Masks inside masked groups chain as well, without any reference between the masks, and
  // so do clip paths that a sheet gives.
  auto nested = [](int groups, std::string_view group) {
    std::string body = R"x(<mask id="m"><rect width="9" height="9" fill="#fff"/></mask>
        <clipPath id="c"><rect width="9" height="9"/></clipPath>
        <style>.c { clip-path: url(#c) }</style>)x";
    // The groups all name the same mask or clip path, so the depth counted is how many are in
    // force inside one another, not how many different ones there are.
    for (int i = 0; i < groups; ++i)
      body += group;
    body += R"(<rect width="9" height="9"/>)";
    for (int i = 0; i < groups; ++i)
      body += "</g>";
    return svg_doc(body);
  };
  for (std::string_view group : {R"x(<g mask="url(#m)">)x", R"(<g class="c">)"}) {
    SCOPED_TRACE(group);
    // The same bound of 64 applies as for written chains, whether the group has its mask from an
    // attribute or its clip path from a class.
    EXPECT_TRUE(read_art(nested(64, group)).ok());
    EXPECT_EQ(refusal(nested(65, group)),
              ReadError::damaged("the SVG's references are chained too deep"));
  }
  // Cycles are no chains: the renderer leaves them out.
  EXPECT_TRUE(read_art(svg_doc(R"x(<mask id="a"><rect width="9" height="9" mask="url(#b)"/></mask>
      <mask id="b"><rect width="9" height="9" mask="url(#a)"/></mask>
      <rect width="9" height="9" mask="url(#a)"/>)x"))
                  .ok());
}

TEST(SvgArt, FiltersPastWhatThePictureShowsRefuse) {
  // The filter is written once and each rectangle is drawn through it, so the primitives counted
  // are those in the filter times the shapes: one feFlood and 1001 shapes make 1001.
  auto filtered = [](std::string_view primitives, int shapes = 1) {
    std::string body = fmt::format(R"(<filter id="f">{}</filter>)", primitives);
    for (int i = 0; i < shapes; ++i)
      body += R"x(<rect width="9" height="9" filter="url(#f)"/>)x";
    return svg_doc(body);
  };
  auto repeated = [](std::string_view primitive, int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
      out += primitive;
    return out;
  };
  // The last accepted document, the first refused one and its message. Kernels have two bounds: a
  // side of at most 32 (32 × 3 reads, 3 × 33 doesn't) and at most 400 values (20 × 20 and 25 × 16
  // read; 21 × 20 = 420 and 32 × 13 = 416 don't). For radii and blurs, one coordinate past 100 is
  // enough to refuse, even beside a small one.
  struct Case {
    std::string at_limit, past_limit, detail;
  };
  // The artwork is 100 px square: no radius past 100 can show more.
  const Case cases[] = {
      {filtered(repeated("<feFlood/>", 100)), filtered(repeated("<feFlood/>", 101)),
       "the maximum number of primitives in one SVG filter has been reached"},
      // A primitive counts once for each shape drawn through its filter.
      {filtered("<feFlood/>", 1000), filtered("<feFlood/>", 1001),
       "the maximum number of SVG filter primitives has been reached"},
      {filtered(R"(<feTurbulence baseFrequency="0.05" numOctaves="24"/>)"),
       filtered(R"(<feTurbulence baseFrequency="0.05" numOctaves="25"/>)"),
       "the SVG's turbulence has too many octaves"},
      {filtered(fmt::format(R"(<feConvolveMatrix order="32 3" kernelMatrix="{}"/>)",
                            repeated("1 ", 96))),
       filtered(R"(<feConvolveMatrix order="3, 33"/>)"),
       "the SVG's convolution kernel is too large"},
      // The renderer holds at most 400 values.
      {filtered(
           fmt::format(R"(<feConvolveMatrix order="20" kernelMatrix="{}"/>)", repeated("1 ", 400))),
       filtered(fmt::format(R"(<feConvolveMatrix order="21 20" kernelMatrix="{}"/>)",
                            repeated("1 ", 420))),
       "the SVG's convolution kernel is too large"},
      {filtered(fmt::format(R"(<feConvolveMatrix order="25 16" kernelMatrix="{}"/>)",
                            repeated("1 ", 400))),
       filtered(fmt::format(R"(<feConvolveMatrix order="32 13" kernelMatrix="{}"/>)",
                            repeated("1 ", 416))),
       "the SVG's convolution kernel is too large"},
      {filtered(R"(<feMorphology radius="100 2"/>)"),
       filtered(R"(<feMorphology radius="2 100.5"/>)"), "the SVG's filter radius is too large"},
      {filtered(R"(<feGaussianBlur stdDeviation="100"/>)"),
       filtered(R"(<feGaussianBlur stdDeviation="101"/>)"), "the SVG's filter radius is too large"},
      {filtered(R"(<feDropShadow stdDeviation="3 100"/>)"),
       filtered(R"(<feDropShadow stdDeviation="3 1e9"/>)"), "the SVG's filter radius is too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail);
    EXPECT_TRUE(read_art(c.at_limit).ok());
    EXPECT_EQ(refusal(c.past_limit), ReadError::damaged(c.detail));
  }
  // The largest kernels read are drawn: the renderer's helper doesn't end on them.
  for (const Case& c : {cases[4], cases[5]}) {
    // Rows 4 and 5 are the two kernels of exactly 400 values. They are picked by position, so a
    // row added above them would change what is drawn here.
    auto art = read_art(c.at_limit);
    ASSERT_TRUE(art.ok());
    auto png = draw_art(art.value(), 64);
    EXPECT_TRUE(png) << png.error();
  }
  // Filters that are never used draw nothing.
  std::string unused;
  // Drawn, 1001 primitives would be one too many. They pass because no shape refers to these
  // filters.
  for (int i = 0; i < 1001; ++i)
    unused += fmt::format(R"(<filter id="u{}"><feFlood/></filter>)", i);
  EXPECT_TRUE(read_art(svg_doc(unused + R"(<rect width="9" height="9"/>)")).ok());
}

// The renderer parses nested selectors on its stack; a sheet it doesn't read (another type) can
// nest as it likes.
TEST(SvgArt, StyleSheetsNestedPastTheRenderersStackRefuse) {
  // Depth 2 gives the selector rect:not(:not(g)), with one closing bracket for each opening one,
  // so the sheet is well-formed at any depth.
  auto nested = [](int depth, std::string_view type = "") {
    std::string selector = "rect";
    for (int i = 0; i < depth; ++i)
      selector += ":not(";
    selector += "g";
    selector += std::string(static_cast<std::size_t>(depth), ')');
    return svg_doc(fmt::format(R"(<style{}>{} {{ fill: blue }}</style>)"
                               R"(<rect width="9" height="9" fill="red"/>)",
                               type, selector));
  };
  // The deepest sheet the reader accepts is also drawn, since accepting it is of use only if the
  // renderer's stack can hold it.
  auto at_limit = read_art(nested(1000));
  ASSERT_TRUE(at_limit.ok());
  auto png = draw_art(at_limit.value(), 64);
  EXPECT_TRUE(png) << png.error();
  EXPECT_EQ(refusal(nested(1001)), ReadError::damaged("the SVG's style sheet nests too deeply"));
  EXPECT_TRUE(read_art(nested(3000, R"( type="text/plain")")).ok());
}

// The first bytes of a JPEG: `segments` metadata segments of `padding` bytes each, then a frame
// header of w × h; nothing after.
test::Bytes jpeg_header(std::uint16_t w, std::uint16_t h, std::uint16_t padding = 14,
                        int segments = 1) {
  test::ByteBuilder b;
  b.bytes({0xFF, 0xD8});
  // The length field of a JPEG segment counts its own two bytes, hence padding + 2.
  for (int i = 0; i < segments; ++i)
    b.bytes({0xFF, 0xE1}).u16be(static_cast<std::uint16_t>(padding + 2)).fill(padding);
  // The baseline frame header. Its length of 17 is 2 for the field itself, 1 for the sample depth,
  // 4 for the two sides, 1 for the component count and 3 × 3 for the components. Height comes
  // before width, the reverse of this function's parameters.
  b.bytes({0xFF, 0xC0}).u16be(17).u8(8).u16be(h).u16be(w).u8(3);
  for (std::uint8_t c = 1; c <= 3; ++c)
    b.u8(c).u8(0x11).u8(0);
  return b.take();
}

test::Bytes gif_header(std::uint16_t w, std::uint16_t h) {
  test::ByteBuilder b;
  // The sides follow the six-byte signature with the low byte first, unlike JPEG's. A zero flags
  // byte means that no colour table follows.
  b.text("GIF89a").u16le(w).u16le(h).u8(0).u8(0).u8(0);
  return b.take();
}

TEST(SvgArt, HeldPicturesPastThePixelLimitRefuse) {
  auto held = [](const test::Bytes& picture, std::string_view element = "image",
                 std::string_view attribute = "href") {
    // The address says image/png for JPEG, GIF and WebP data too, so the format has to be found
    // from the bytes and not from the declared type.
    const std::string address = "data:image/png;base64," + test::base64(picture);
    std::string body = R"(<rect width="9" height="9"/>)";
    if (element == "image")
      body += fmt::format(R"(<image width="9" height="9" {}="{}"/>)", attribute, address);
    else
      body += fmt::format(R"(<filter id="f"><feImage {}="{}"/></filter>)", attribute, address);
    return svg_doc(body);
  };
  // Passes a single row of w zero bytes whatever the height, so a picture said to have 67 million
  // pixels stays small.
  auto png = [](std::uint32_t w, std::uint32_t h) {
    return test::png_of_rows(w, h, 8, 0, test::Bytes(w, 0), 1);
  };
  // Two bounds are at work: 8192 × 8192 = 67,108,864 pixels, and 32,768 for a side. 32,768 × 2048
  // meets both exactly, while 32,769 × 1 has few pixels and is refused for its side alone.
  struct Case {
    std::string name, at_limit, past_limit;
  };
  const Case cases[] = {
      {"png pixels", held(png(8192, 8192)), held(png(8192, 8193))},
      {"png side", held(png(32768, 2048)), held(png(32769, 1))},
      {"png in xlink:href", held(png(8192, 8192), "image", "xlink:href"),
       held(png(8193, 8192), "image", "xlink:href")},
      {"png in feImage", held(png(8192, 8192), "feImage"), held(png(8192, 8193), "feImage")},
      {"jpeg pixels", held(jpeg_header(8192, 8192)), held(jpeg_header(8193, 8192))},
      {"jpeg side", held(jpeg_header(32768, 1)), held(jpeg_header(32769, 1))},
      // The frame header comes after a metadata segment of 60,000 bytes.
      {"jpeg after metadata", held(jpeg_header(8192, 8192, 60000)),
       held(jpeg_header(8192, 8193, 60000))},
      {"gif pixels", held(gif_header(8192, 8192)), held(gif_header(8193, 8192))},
      {"gif side", held(gif_header(32768, 2)), held(gif_header(65535, 1))},
      {"png in short lines of base64", held(png(8192, 8192)),
       [&] {
         std::string doc = held(png(8192, 8193));
         // The search text is seven characters long, so this is the first character of the base64
         // data.
         const std::size_t data = doc.find("base64,") + 7;
         // Puts a line break after each 16 characters; the step is 17 to get past the break just
         // added. The closing quote is looked up again each round because every insertion moves
         // it.
         for (std::size_t at = data + 16; at < doc.find('"', data); at += 17)
           doc.insert(at, "\n");
         return doc;
       }()},
      {"webp pixels", held(test::webp_lossless_header(16384, 4096)),
       held(test::webp_lossless_header(16384, 4097))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(read_art(c.at_limit).ok());
    EXPECT_EQ(refusal(c.past_limit),
              ReadError::damaged("the SVG holds a picture of too many pixels"));
  }

  // What isn't base64 of a picture whose size reads is left to the renderer.
  const std::string png_text = test::base64(png(8193, 8192));
  // Seventeen metadata segments of 65,004 bytes make 1,105,068, which is past the first MiB
  // (1,048,576); sixteen would not be. The cut PNG keeps 28 characters, 21 bytes: its width is
  // complete at byte 20, but just one byte of the height is left.
  const std::string left_alone[] = {
      // The frame header lies past the first MiB, where the size is no longer looked for.
      "data:image/jpeg;base64," + test::base64(jpeg_header(8193, 8192, 65000, 17)),
      "data:text/plain;base64,SGVsbG8=",
      "data:image/png,%89PNG%0D%0A%1A%0A",
      "data:image/png;base64,iVBORw0KGgo=",
      "data:image/png;base64," + png_text.substr(0, 28),  // cut inside the header
      "data:image/png;base64,!" + png_text,
      "#elsewhere",
      "picture.png",
  };
  for (const std::string& address : left_alone) {
    // Shortened for the trace, as the first address alone runs to more than a MiB.
    SCOPED_TRACE(address.substr(0, 40));
    EXPECT_TRUE(
        read_art(
            svg_doc(fmt::format(
                R"(<rect width="9" height="9"/><image width="9" height="9" href="{}"/>)", address)))
            .ok());
  }
}

TEST(SvgArt, HiddenAndUndisplayedPathsAddNothing) {
  // A child can make itself visible again inside a hidden group, but nothing inside a group with
  // display "none" is drawn. That leaves the blue rectangle.
  ArtFacts a = art_facts(svg_doc(R"(
      <rect width="50" height="50" fill="red" visibility="hidden"/>
      <g style="visibility:hidden"><rect width="9" height="9" fill="lime"/>
        <rect width="2" height="2" fill="blue" visibility="visible"/></g>
      <g display="none"><rect width="5" height="5" fill="yellow" visibility="visible"/></g>
      <rect width="5" height="5" fill="black" style="display:none"/>)"));
  EXPECT_EQ(a.shapes, 1u);
  EXPECT_EQ(a.colors, (Colors{0x0000FF}));
}

TEST(SvgArt, StylesCascadeAndInherit) {
  // The sizes differ so that the order of the colours tells which rule won for each shape. An id
  // outranks a class and a class outranks an element name, and a rule outranks the fill attribute.
  // The print block and the sheet of another type must not apply, and "g rect" matches nothing, as
  // no rectangle here stands inside a group.
  ArtFacts a = art_facts(svg_doc(R"(
      <style type="text/css">/* sheet */ rect { fill: #000001 } .b { fill: #000002 }
        rect.c { fill: #000003 } #d { fill: #000004 } * { stroke: none }
        g rect { fill: #ff0000 } @media print { rect { fill: #00ff00 } }</style>
      <style type="text/x-other">rect { fill: #0000ff }</style>
      <rect width="1" height="10" fill="#ffffff"/>
      <rect class="a b" width="2" height="10"/>
      <rect class="c" width="3" height="10"/>
      <rect id="d" class="c" width="4" height="10"/>
      <rect id="d2" width="5" height="10" style="fill:#000005" fill="#0000ee"/>
      <style>.imp { fill: #000009 !important }</style>
      <rect class="imp" width="0.5" height="1" style="fill: #0000aa"/>
      <rect class="imp" width="0.5" height="1" style="fill: #0000bb !important"/>
      <g fill="#000006" color="#000007"><path d="M0 0h6v10h-6z"/>
        <path d="M0 0h7v10h-7z" fill="currentColor"/>
        <g fill="inherit"><circle r="1" fill="#000008" style="fill: inherit"/></g></g>)"));
  // The two "imp" rectangles have an area of 0.5, which is raised to 1, so they come last and
  // their tie goes by value: 9 before 0xBB.
  EXPECT_EQ(a.shapes, 10u);
  // Areas 70, 60 + 4, 50, 40, 30, 20, 10: the circle's inherited fill joins the path's; an
  // !important rule beats the style attribute unless that is !important too.
  EXPECT_EQ(a.colors, (Colors{7, 6, 5, 4, 3, 2, 1, 9, 0xBB}));
}

TEST(SvgArt, TransformsAndViewBoxesScaleTheBoxes) {
  // 100 × 100 px shows a 10 × 10 view box: every unit is 10 px.
  ArtFacts a = art_facts(svg_doc(R"x(<rect width="1" height="1" fill="#000001"/>
      <rect width="1" height="1" fill="#000002" transform="scale(2) translate(1,1)"/>
      <g transform="rotate(45 5 5)"><rect x="0" y="0" width="1" height="1" fill="#000003"/></g>
      <svg x="1" y="1" width="4" height="4" viewBox="0 0 1 1"><rect width="1" height="1"
          fill="#000004" transform="skewX(0)"/></svg>)x",
                                 R"(width="100" height="100" viewBox="0 0 10 10")"));
  // A unit square is 10 × 10 px = 100. Scaled by 2 it is 20 × 20 = 400; turned by 45 degrees, its
  // box is the square root of 2 wider each way, which doubles the area to 200; the inner view box
  // stretches it to 4 units, 40 × 40 = 1600.
  EXPECT_EQ(a.colors, (Colors{4, 2, 3, 1}));  // 1600, 400, 200, 100
  EXPECT_EQ(a.shapes, 4u);
}

TEST(SvgArt, UseAndSymbolDrawEachInstance) {
  // Two instances of the path, one of the symbol and one of "q" make four shapes; the definitions
  // themselves draw nothing. "q" stands after the use that names it and has no fill, so it takes
  // lime from the group around the use.
  ArtFacts a = art_facts(svg_doc(R"(<defs><path id="p" d="M0 0h10v10z" fill="red"/></defs>
      <symbol id="s" viewBox="0 0 1 1"><rect width="1" height="1" fill="blue"/></symbol>
      <use href="#p"/><use href="#p" x="20"/>
      <use href="#s" width="30" height="30"/>
      <g fill="lime"><use href="#q"/></g><defs><rect id="q" width="1" height="1"/></defs>)"));
  EXPECT_EQ(a.shapes, 4u);
  // The symbol fills 30 × 30 = 900, the two paths have boxes of 100 each, and the lime square
  // covers 1.
  EXPECT_EQ(a.colors, (Colors{0x0000FF, 0xFF0000, 0x00FF00}));
}

TEST(SvgArt, SwitchDrawsItsFirstFittingChild) {
  // The first child asks for an unknown extension and the second for French. The third fits
  // through en-GB, further along its list, and wins over the last, which would also fit but comes
  // later.
  ArtFacts a = art_facts(svg_doc(R"(<switch>
      <rect requiredExtensions="http://example.org/x" width="1" height="1" fill="red"/>
      <rect systemLanguage="fr" width="1" height="1" fill="lime"/>
      <rect systemLanguage="de, en-GB" width="1" height="1" fill="blue"/>
      <rect width="1" height="1" fill="black"/></switch>)"));
  EXPECT_EQ(a.colors, (Colors{0x0000FF}));
}

TEST(SvgArt, TextCountsItsRunsAsShapes) {
  std::string doc = svg_doc(R"(<text x="10" y="50" font-size="20" fill="#000001">Hello
      <tspan fill="#000002" font-weight="bold">world</tspan></text>)",
                            R"(width="300" height="100")");
  auto bytes = as_bytes(doc);
  auto with_fonts = read_svg_art(bytes);
  // Checked ahead of the read's own result, so a machine without fonts reports what to install and
  // not a puzzling blank artwork.
  ASSERT_TRUE(svg::system_fonts().has_fonts)
      << "no fonts are installed (scripts/install-deps installs some)";
  ASSERT_TRUE(with_fonts.ok()) << with_fonts.error().detail;
  EXPECT_TRUE(with_fonts->text);
  // The bold span has another fill, so the two words are separate runs and give one colour each.
  EXPECT_EQ(with_fonts->shapes, 2u);
  EXPECT_EQ(with_fonts->colors.size(), 2u);

  // Runs of one fill and stroke are one shape, however many spans they take.
  auto spans = as_bytes(svg_doc(R"(<text x="5" y="50" fill="red">A<tspan>B</tspan>
      <tspan fill="#f00">C</tspan><tspan fill="blue">D</tspan><tspan visibility="hidden">E</tspan>
      <tspan>F</tspan></text>)",
                                R"(width="300" height="100")"));
  auto merged = read_svg_art(spans);
  ASSERT_TRUE(merged.ok());
  // "red" and "#f00" are one fill, so A, B and C join. D is blue, the hidden E adds nothing, and F
  // is red again but comes after D, so it starts a shape of its own.
  EXPECT_EQ(merged->shapes, 3u);  // ABC, D, F

  // Without a usable font, text draws nothing.
  auto without = read_svg_art_with(bytes, {}, &svg::no_fonts());
  EXPECT_EQ(without.error(), ReadError::of(ErrorKind::Blank));
  auto beside = as_bytes(svg_doc(R"(<text>words</text><rect width="1" height="1"/>)"));
  auto flagged = read_svg_art_with(beside, {}, &svg::no_fonts());
  ASSERT_TRUE(flagged.ok());
  // The flag depends on the document and not on the fonts: the words can't be drawn, yet the
  // artwork is still marked as holding text, and the rectangle is the one shape.
  EXPECT_TRUE(flagged->text);
  EXPECT_EQ(flagged->shapes, 1u);
  // Text that lays out to nothing is still text; text kept in defs is not drawn.
  EXPECT_TRUE(art_facts(svg_doc(R"(<text> </text><rect width="1" height="1"/>)")).text);
  EXPECT_FALSE(
      art_facts(svg_doc(R"(<defs><text>x</text></defs><rect width="1" height="1"/>)")).text);
}

TEST(SvgArt, DocumentsWithoutTheNamespaceAreRead) {
  ArtFacts a = art_facts(R"(<svg width="10" height="10"><rect width="1" height="1"/></svg>)");
  EXPECT_EQ(a.shapes, 1u);
  // A shape without any fill is painted black, which is colour value 0.
  EXPECT_EQ(a.colors, (Colors{0}));
}

TEST(SvgArt, RealArtwork) {
  std::filesystem::path dir = SKEIN_CORPUS_DIR "/svg";
  // The corpus is optional: without its folder the test is skipped and doesn't fail.
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << test::no_corpus(dir);
  // Expected facts for each file. Sizes are floats in millimetres and are compared to within
  // 0.001, while shapes and colours must match exactly.
  struct Row {
    std::string_view name;
    float width_mm, height_mm;
    std::uint64_t shapes;
    Colors colors;
  } rows[] = {
      {"johncpalmer__PembroiderDemo__area.svg", 159.01457f, 16.668749f, 1, {0xFF007A}},
      {"exploratec-udd__janomeMC550e-udd__muestraBordadoCirculo.svg", 140, 140, 10, {0}},
      {"exploratec-udd__janomeMC550e-udd__muestraBordado.svg", 140, 140, 91, {0}},
  };
  for (const Row& r : rows) {
    // The largest possible bound, so a file's size on disk can't be what fails the test.
    auto bytes = read_file_within(dir / r.name, UINT64_MAX);
    ASSERT_TRUE(bytes.ok()) << r.name;
    auto art = read_svg_art(bytes.value());
    ASSERT_TRUE(art.ok()) << r.name << ": " << art.error().detail;
    EXPECT_NEAR(art->width_mm, r.width_mm, 1e-3) << r.name;
    EXPECT_NEAR(art->height_mm, r.height_mm, 1e-3) << r.name;
    EXPECT_EQ(art->shapes, r.shapes) << r.name;
    EXPECT_EQ(art->colors, r.colors) << r.name;
  }
}

}  // namespace
}  // namespace skein
