// What editors put in artwork: entities of the document's own DTD, very long attributes and
// texts, markers, style sheets with combinators, and the newer forms of shapes; and cases of a
// public renderer's test suite that showed faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "drawing/art.h"
#include "drawing/draw.h"
#include "kit/art.h"
#include "kit/corpus.h"
#include "kit/files.h"
#include "kit/heap.h"
#include "kit/png.h"
#include "kit/svg.h"
#include "platform/file.h"
#include "svg/document.h"
#include "svg/text.h"

namespace skein {
namespace {

using test::art_facts;
using test::as_bytes;
using test::read_art;
using test::svg_doc;
using Colors = std::vector<std::uint32_t>;

std::string with_dtd(std::string_view dtd, std::string_view svg) {
  return fmt::format("<?xml version=\"1.0\"?>\n<!DOCTYPE svg {}>\n{}", dtd, svg);
}

TEST(SvgEntities, InternalEntitiesAreExpandedEverywhere) {
  // As an editor exports it: the namespace, a style and a size through entities.
  ArtFacts a = art_facts(with_dtd(
      R"([<!ENTITY ns_svg "http://www.w3.org/2000/svg"> <!ENTITY st0 "fill:#FF0000;">
          <!ENTITY st1 "&st0; stroke:#0000FF"> <!ENTITY w "20mm">])",
      R"(<svg xmlns="&ns_svg;" width="&w;" height="10mm" viewBox="0 0 20 10">
           <style>.c{&st1;}</style>
           <rect style="&st0;" width="10" height="10"/>
           <rect class="c" x="10" width="5" height="5"/></svg>)"));
  EXPECT_FLOAT_EQ(a.width_mm, 20.0f);
  EXPECT_FLOAT_EQ(a.height_mm, 10.0f);
  EXPECT_EQ(a.shapes, 2u);
  EXPECT_EQ(a.colors, (Colors{0xFF0000, 0x0000FF}));
}

TEST(SvgEntities, ArtworkWithEntitiesIsDrawnWithoutALeak) {
  // The drawing's parser keeps each entity's raw text where its own cleanup never frees it,
  // a loss as large as the entity; the leak checker knows it as the libraries' own
  // (fuzz/lsan.supp).
  // The facts' own parse frees everything.
  const std::string fill = "fill:#FF0000;" + std::string(200'000, ' ');
  ArtFacts a = art_facts(with_dtd(fmt::format(R"([<!ENTITY red "{}">])", fill),
                                  svg_doc(R"(<rect style="&red;" width="100" height="100"/>)")));
  ASSERT_EQ(a.colors, (Colors{0xFF0000}));
  auto png = draw_art(a, 16);
  ASSERT_TRUE(png);
  auto picture = test::decode_png(*png);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->at(8, 8)[0], 255);
  EXPECT_EQ(picture->at(8, 8)[3], 255);
}

TEST(SvgEntities, ExternalEntitiesAndTheDtdAreNeverRead) {
  // Each file would add a blue shape if it were read.
  test::ScratchDir dir;
  auto shape = dir.write("shape.xml", as_bytes(R"(<rect width="5" height="5" fill="blue"/>)"));
  auto dtd = dir.write("blue.dtd", as_bytes(R"(<!ENTITY blue "fill:blue">)"));
  auto sub = dir.write("sub.dtd", as_bytes(R"(<!ENTITY pe "fill:blue">)"));
  const std::string body = R"(<rect width="1" height="1" fill="red" style="&blue;"/>)";
  const std::string cases[] = {
      with_dtd(fmt::format(R"([<!ENTITY x SYSTEM "file://{}">])", shape.string()),
               svg_doc("&x;" + body)),
      with_dtd(fmt::format(R"(SYSTEM "file://{}")", dtd.string()), svg_doc(body)),
      with_dtd(fmt::format(R"([<!ENTITY % p SYSTEM "file://{}"> %p;])", sub.string()),
               svg_doc(R"(<rect width="1" height="1" fill="red" style="&pe;"/>)")),
  };
  for (const auto& doc : cases) {
    auto r = read_art(doc);
    if (!r.ok()) continue;  // refusing the reference is as good as not reading it
    EXPECT_EQ(r->shapes, 1u) << doc;
    EXPECT_EQ(r->colors, (Colors{0xFF0000})) << doc;
  }
}

TEST(SvgEntities, ExpansionBombsAndCyclesAreRefused) {
  std::string laughs = R"(<!ENTITY a0 "fill:red;">)";
  std::string params = R"(<!ENTITY % p0 "<!-- -->">)";
  std::string backwards;  // each declared before the ones it refers to
  for (int i = 1; i < 10; ++i) {
    std::string ten, ten_params;
    for (int k = 0; k < 10; ++k) {
      ten += fmt::format("&a{};", i - 1);
      ten_params += fmt::format("&#37;p{};", i - 1);  // a reference once declared
    }
    laughs += fmt::format(R"(<!ENTITY a{} "{}">)", i, ten);
    params += fmt::format(R"(<!ENTITY % p{} "{}">)", i, ten_params);
    backwards = fmt::format(R"(<!ENTITY a{} "{}">)", i, ten) + backwards;
  }
  backwards += R"(<!ENTITY a0 "fill:red;">)";
  const std::string cases[] = {
      with_dtd("[" + laughs + "]", svg_doc(R"(<rect style="&a9;" width="1" height="1"/>)")),
      with_dtd("[" + laughs + "]", svg_doc("<desc>&a9;</desc>")),
      with_dtd("[" + backwards + "]", svg_doc(R"(<rect style="&a9;" width="1" height="1"/>)")),
      with_dtd("[" + backwards + "]", svg_doc("<desc>&a9;</desc>")),
      with_dtd("[" + params + "%p9;]", svg_doc(R"(<rect width="1" height="1"/>)")),
  };
  for (const auto& doc : cases)
    EXPECT_EQ(read_art(doc).error(),
              ReadError::damaged("SVG data parsing failed cause the entities expand to more "
                                 "than 16 MiB"));
  auto cycle =
      read_art(with_dtd(R"([<!ENTITY a "&b;"> <!ENTITY b "&a;">])", svg_doc("<desc>&a;</desc>")));
  ASSERT_FALSE(cycle.ok());
  EXPECT_EQ(cycle.error().kind, ErrorKind::Damaged);
  EXPECT_TRUE(cycle.error().detail.starts_with("SVG data parsing failed cause "));
}

TEST(SvgLimits, LongAttributesTextsAndCommentsWithinTheCapRead) {
  // Past the parser's own 10 MB limits, within the 16 MiB of an artwork file.
  const std::string big(10'100'000, 'A');
  const std::string rect = R"(<rect width="1" height="1" fill="red"/>)";
  const std::string cases[] = {
      svg_doc(R"(<image width="1" height="1" href="data:image/png;base64,)" + big + "\"/>" + rect),
      svg_doc("<desc>" + big + "</desc>" + rect),
      svg_doc("<!-- " + big + " -->" + rect),
  };
  for (const auto& doc : cases) {
    ArtFacts a = art_facts(doc);
    EXPECT_EQ(a.shapes, 1u);
    EXPECT_EQ(a.colors, (Colors{0xFF0000}));
    // The picture is drawn from the same file, past the same limits.
    auto png = draw_art(a, 16);
    ASSERT_TRUE(png);
    auto picture = test::decode_png(*png);
    ASSERT_TRUE(picture);
    bool red = false;
    for (std::size_t i = 0; i + 3 < picture->rgba.size(); i += 4)
      red = red || (picture->rgba[i + 3] > 0 && picture->rgba[i + 1] == 0);
    EXPECT_TRUE(red);
  }
}

TEST(SvgLimits, PathsUpToTheSegmentLimitReadAndLongerOnesAreRefused) {
  // Segments as the outline holds them: moves and closes count, an arc counts the curves it
  // becomes. A path that is never drawn counts too: the renderer reads it all the same.
  struct Row {
    const char* body;
    std::size_t segments;
  } rows[] = {
      {R"(<path d="M0 0 L1 0 L1 1 L0 1 Z" fill="red"/>)", 5},
      {R"(<path d="M0 0 h1 v1 h-1 z M2 2 l1 1" stroke="red"/>)", 7},
      {R"(<path d="M0 0 A5 5 0 1 1 5 5" fill="red"/>)", 4},  // three quarters: three curves
      {R"(<polyline points="0,0 1,0 1,1 0,1 0,0" stroke="red"/>)", 5},
      {R"(<polygon points="0,0 1,0 1,1 0,1" fill="red"/>)", 5},
      {R"(<defs><path d="M0 0 L1 0 L1 1 L0 1 Z"/></defs><rect width="1" height="1"/>)", 5},
  };
  for (const Row& r : rows) {
    auto doc = svg_doc(r.body);
    svg::Limits limits;
    limits.max_path_segments = r.segments;
    auto walked = svg::walk_svg(doc, svg::no_fonts(), limits);
    EXPECT_TRUE(walked.ok()) << r.body;
    limits.max_path_segments = r.segments - 1;
    walked = svg::walk_svg(doc, svg::no_fonts(), limits);
    ASSERT_FALSE(walked.ok()) << r.body;
    EXPECT_EQ(walked.error(), "the maximum number of segments in one SVG path has been reached")
        << r.body;
  }
  // At the limit a scan reads: a move and then lines.
  auto path = [](std::size_t segments) {
    std::string d = "M0 0";
    for (std::size_t i = 1; i < segments; ++i)
      d += i % 2 ? " l2 1" : " l-2 1";
    return svg_doc(R"(<path fill="red" d=")" + d + "\"/>");
  };
  ArtFacts a = art_facts(path(svg::kMaxPathSegments));
  EXPECT_EQ(a.shapes, 1u);
  EXPECT_EQ(read_art(path(svg::kMaxPathSegments + 1)).error(),
            ReadError::damaged("the maximum number of segments in one SVG path has been reached"));
}

TEST(SvgLimits, NestingStaysWithinTheParsersDefault) {
  auto nested = [](int depth) {
    std::string open, close;
    for (int i = 1; i < depth; ++i) {
      open += "<g>";
      close += "</g>";
    }
    return svg_doc(open + R"(<rect width="1" height="1" fill="red"/>)" + close);
  };
  EXPECT_EQ(art_facts(nested(256)).shapes, 1u);  // the rect is the 257th element down
  auto r = read_art(nested(257));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().detail,
            "SVG data parsing failed cause Excessive depth in document: 256 use XML_PARSE_HUGE "
            "option");
}

// Attributes (namespace declarations among them) and text nodes (comments, CDATA sections and
// instructions among them) are counted as the tree would hold them, entities expanded, and a
// document past either limit is refused; one at the limit reads.
TEST(SvgLimits, AttributesAndTextNodesCountUpToTheirLimits) {
  const std::string root = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)";
  const std::string rect = R"(<rect width="1" height="1" fill="red"/>)";
  struct Row {
    std::string doc;
    std::uint64_t attributes;
    std::uint64_t text_nodes;
  } rows[] = {
      // The root's namespace and two attributes, and the rectangle's three.
      {root + rect + "</svg>", 6, 0},
      // White space, a comment, white space, a CDATA section and an instruction.
      {root + "\n<!-- c -->\n" + rect + "<![CDATA[x]]><?pi x?></svg>", 6, 5},
      // Three references to an entity of one empty group with two attributes.
      {R"(<!DOCTYPE svg [<!ENTITY g "<g a='' b=''/>">]>)" + root + "&g;&g;&g;" + rect + "</svg>",
       12, 0},
      // An entity's text joins the text around it.
      {R"(<!DOCTYPE svg [<!ENTITY t "words">]>)" + root + "<desc>a &t; b</desc>" + rect + "</svg>",
       6, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.doc);
    svg::Limits limits;
    limits.max_attributes = r.attributes;
    limits.max_text_nodes = r.text_nodes;
    auto walked = svg::walk_svg(r.doc, svg::no_fonts(), limits);
    ASSERT_TRUE(walked.ok()) << walked.error();
    EXPECT_EQ(walked->state.shapes, 1u);
    limits.max_attributes = r.attributes - 1;
    walked = svg::walk_svg(r.doc, svg::no_fonts(), limits);
    ASSERT_FALSE(walked.ok());
    EXPECT_EQ(walked.error(), "the maximum number of SVG attributes has been reached");
    if (r.text_nodes == 0) continue;
    limits.max_attributes = r.attributes;
    limits.max_text_nodes = r.text_nodes - 1;
    walked = svg::walk_svg(r.doc, svg::no_fonts(), limits);
    ASSERT_FALSE(walked.ok());
    EXPECT_EQ(walked.error(), "the maximum number of SVG text nodes has been reached");
  }
}

// A large document of few marks (one shape in white space) isn't counted before its tree, but
// one whose marks could pass a limit still is, and is refused past it.
TEST(SvgLimits, ALargeDocumentIsCountedOnlyWhenItsMarksCouldPassALimit) {
  std::string doc = svg_doc(R"(<rect width="1" height="1" fill="red"/>)");
  doc.insert(doc.rfind("</svg>"), std::string(8 << 20, ' '));
  const auto marks = [&](char c) {
    return static_cast<std::uint64_t>(std::count(doc.begin(), doc.end(), c));
  };
  svg::Limits limits;
  limits.max_attributes = marks('=');
  limits.max_text_nodes = marks('<') + 1;
  auto walked = svg::walk_svg(doc, svg::no_fonts(), limits);
  ASSERT_TRUE(walked.ok()) << walked.error();
  EXPECT_EQ(walked->state.shapes, 1u);
  // Every "=" is an attribute: one fewer allowed refuses the document.
  limits.max_attributes = marks('=') - 1;
  walked = svg::walk_svg(doc, svg::no_fonts(), limits);
  ASSERT_FALSE(walked.ok());
  EXPECT_EQ(walked.error(), "the maximum number of SVG attributes has been reached");
  // Its one text node, the white space, is past a limit of none.
  limits.max_attributes = marks('=');
  limits.max_text_nodes = 0;
  walked = svg::walk_svg(doc, svg::no_fonts(), limits);
  ASSERT_FALSE(walked.ok());
  EXPECT_EQ(walked.error(), "the maximum number of SVG text nodes has been reached");
}

// Empty groups of forty empty attributes each: far under the element limit, within the file
// cap, and a tree of a quarter of a gigabyte before the limits; refused without building it.
std::string many_attributes(std::uint64_t attributes) {
  std::string group = "<g";
  for (int i = 0; i < 40; ++i)
    group += fmt::format(" a{}=\"\"", i);
  group += "/>";
  std::string doc = svg_doc(R"(<rect width="1" height="1" fill="red"/>)");
  std::string body;
  for (std::uint64_t n = 0; n < attributes / 40 + 1; ++n)
    body += group;
  doc.insert(doc.rfind("</svg>"), body);
  return doc;
}

TEST(SvgLimits, ManyAttributesAreRefusedAsDamaged) {
  EXPECT_EQ(read_art(many_attributes(svg::kMaxAttributes)).error(),
            ReadError::damaged("the maximum number of SVG attributes has been reached"));
}

#if SKEIN_HEAP_PEAK
TEST(SvgLimits, ARefusedTreeIsNeverBuilt) {
  std::string doc = many_attributes(svg::kMaxAttributes);
  ASSERT_LT(doc.size(), 10u << 20);
  test::HeapPeak heap;
  EXPECT_FALSE(read_art(doc).ok());
  // The document's copies, not the 300 MB its tree would take.
  EXPECT_LT(heap.peak(), std::size_t{96} << 20);
}
#endif  // SKEIN_HEAP_PEAK

TEST(SvgMarkers, EachVertexDrawsItsMarkerWithTheMarkersColours) {
  // A 4 x 4 marker at every vertex of a flat line: four times 16 of green against the line's
  // box of area 1 (floored).
  ArtFacts a = art_facts(svg_doc(R"svg(
      <defs><marker id="m" markerWidth="4" markerHeight="4" markerUnits="userSpaceOnUse">
        <rect width="4" height="4" fill="#00FF00"/></marker></defs>
      <polyline points="0,0 10,0 20,0 30,0" fill="none" stroke="#0000FF"
                marker-start="url(#m)" marker-mid="url(#m)" marker-end="url(#m)"/>)svg"));
  EXPECT_EQ(a.shapes, 5u);
  EXPECT_EQ(a.colors, (Colors{0x00FF00, 0x0000FF}));
}

TEST(SvgMarkers, PropertiesCascadeAndTheContentInheritsFromTheMarker) {
  // The shorthand from a style sheet through a group; the content's fill comes from around
  // the marker, not from the path; a path that paints nothing still draws its markers.
  ArtFacts a = art_facts(svg_doc(R"svg(
      <style>.marked { marker: url(#dot) }</style>
      <defs fill="#FF0000"><marker id="dot"><circle cx="1" cy="1" r="1"/></marker></defs>
      <g class="marked" fill="#0000FF">
        <path d="M 0 0 L 10 10 L 20 0" fill="none"/>
        <line x1="0" y1="0" x2="5" y2="5" fill="none" marker-end="none"/>
        <rect width="1" height="1" fill="none"/>
      </g>)svg"));
  EXPECT_EQ(a.shapes, 4u);  // three on the path, one at the line's start
  EXPECT_EQ(a.colors, (Colors{0xFF0000}));
}

TEST(SvgMarkers, StrokeWidthScalesAndUnknownOrSelfReferringMarkersDrawNothing) {
  ArtFacts a = art_facts(svg_doc(R"svg(
      <marker id="big" markerWidth="2" markerHeight="2">
        <rect width="2" height="2" fill="#00FF00"/></marker>
      <marker id="loop"><path d="M 0 0 L 1 1" fill="none" stroke="#FF0000"
                              marker-end="url(#loop)"/></marker>
      <line x2="1" fill="none" stroke="#0000FF" stroke-width="3" marker-end="url(#big)"/>
      <line x2="1" fill="none" stroke="#0000FF" marker-start="url(#nothing)" marker-end="url(#loop)"/>)svg"));
  // The line of stroke 3 scales its marker to 6 x 6; the looping marker draws once.
  EXPECT_EQ(a.shapes, 4u);
  EXPECT_EQ(a.colors, (Colors{0x00FF00, 0x0000FF, 0xFF0000}));
}

TEST(SvgMarkers, MarkerExpansionCountsTowardsTheElementLimit) {
  // The root, the marker with its two rectangles and the polyline: 5; each of its three
  // markers adds three more.
  auto doc = as_bytes(svg_doc(R"svg(<marker id="m"><rect width="1" height="1" fill="red"/>
      <rect width="1" height="1" fill="red"/></marker>
      <polyline points="0,0 1,0 2,0" stroke="blue" marker-start="url(#m)" marker-mid="url(#m)"
                marker-end="url(#m)"/>)svg"));
  ArtLimits limits;
  limits.max_elements = 14;
  auto r = read_svg_art_with(doc, limits, nullptr);
  ASSERT_TRUE(r.ok()) << r.error().detail;
  EXPECT_EQ(r->shapes, 7u);
  limits.max_elements = 13;
  r = read_svg_art_with(doc, limits, nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), ReadError::damaged("the maximum number of SVG elements has been reached"));
}

TEST(SvgMarkers, AWalkNamesTheFirstLimitItPasses) {
  // A path of one vertex draws both its markers there: the first one's text passes the text
  // limit, and the second one would then pass the element limit too.
  std::string doc = svg_doc(R"svg(<marker id="words"><text>abcdef</text></marker>
      <marker id="boxes"><rect width="1" height="1"/><rect width="1" height="1"/></marker>
      <path d="M 5 5" stroke="blue" marker-start="url(#words)" marker-end="url(#boxes)"/>)svg");
  svg::Limits limits;
  limits.max_elements = 11;
  limits.max_text_characters = 10;
  auto r = svg::walk_svg(doc, svg::no_fonts(), limits);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "the maximum number of SVG text characters has been reached");
}

TEST(SvgSheets, DescendantChildAndAttributeSelectorsWithTheirSpecificity) {
  ArtFacts a = art_facts(svg_doc(R"svg(
      <style>
        svg > rect { fill: #000001 }
        g rect { fill: #ff0000 }
        g#outer > g rect.a { fill: #000002 }
        g .a { fill: #ff0000 }
        [data-part~="leaf"] { fill: #000003 }
        circle[r] { stroke: #000004 }
      </style>
      <rect width="10" height="10"/>
      <g id="outer"><g><rect class="a" width="20" height="20"/></g>
        <rect class="a" width="30" height="30"/></g>
      <path data-part="stem leaf" d="M0 0 H40 V40 Z"/>
      <circle r="1" fill="none"/>)svg"));
  // 1600 of the path, 900 + 400 of the two rects in the group, 100 of the lone one, 4 of the
  // circle's stroke.
  EXPECT_EQ(a.colors, (Colors{0x000003, 0xFF0000, 0x000002, 0x000001, 0x000004}));
}

TEST(SvgShapes, EllipseRadiiOfAutoOrMissingTakeTheOther) {
  struct Row {
    const char* attrs;
    float area;
  } rows[] = {
      {R"(rx="10" ry="5")", 200},
      {R"(rx="10")", 400},
      {R"(ry="5")", 100},
      {R"(rx="auto" ry="5")", 100},
      {R"(rx="10" ry="auto")", 400},
      {R"(rx="auto")", 0},
      {"", 0},
  };
  for (const Row& r : rows) {
    auto doc = svg_doc(fmt::format(R"(<ellipse cx="50" cy="50" {} fill="red"/>
                                      <rect width="1" height="1" fill="blue"/>)",
                                   r.attrs));
    auto walked = svg::walk_svg(doc, svg::no_fonts());
    ASSERT_TRUE(walked.ok()) << r.attrs;
    auto it = walked->state.areas.find(0xFF0000);
    EXPECT_NEAR(it == walked->state.areas.end() ? 0.0f : it->second, r.area, 1e-3) << r.attrs;
  }
}

TEST(SvgShapes, LengthsInUnitsTheRendererDoesNotKnowDrawNothing) {
  // A rect whose width is in rem, ch, Q or cap has no width, as the renderer draws it.
  for (const char* unit : {"rem", "ch", "Q", "cap", "vw"}) {
    ArtFacts a = art_facts(svg_doc(fmt::format(R"(<rect width="2{}" height="10" fill="red"/>
                                                  <rect width="1" height="1" fill="blue"/>)",
                                               unit)));
    EXPECT_EQ(a.shapes, 1u) << unit;
    EXPECT_EQ(a.colors, (Colors{0x0000FF})) << unit;
  }
}

// Cases of the public test suite whose facts once lacked the colour their reference picture
// paints: each must now name green, and not the red a wrong cascade would give.
TEST(SvgSuite, CasesThatOnceDifferedNowNameTheirColour) {
  const std::filesystem::path dir = test::svg_suite_dir();
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << test::no_svg_suite(dir);
  for (const char* name :
       {"structure/style/attribute-selector.svg", "structure/style/combined-selectors.svg",
        "structure/style/rule-specificity.svg", "structure/style-attribute/comments.svg",
        "painting/display/none-on-tref.svg"}) {
    auto bytes = read_file_within(dir / name, UINT64_MAX);
    ASSERT_TRUE(bytes.ok()) << name;
    auto r = read_svg_art(bytes.value());
    ASSERT_TRUE(r.ok()) << name;
    const Colors& c = r->colors;
    EXPECT_NE(std::find(c.begin(), c.end(), 0x008000u), c.end()) << name;
    EXPECT_EQ(std::find(c.begin(), c.end(), 0xFF0000u), c.end()) << name;
  }
}

}  // namespace
}  // namespace skein
