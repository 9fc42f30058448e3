// The facts of a generated artwork of about 1 MB: a few thousand filled and stroked paths in
// transformed groups, styled by attributes, style attributes and a sheet, as drawing programs
// write them; of lettering, lines of text placed and fitted in the ways editors write; and of
// the largest artwork read, one shape in white space, beside one of as many bytes of empty
// attributes, which is refused before its tree.
#include <benchmark/benchmark.h>

#include <span>
#include <string>

#include <fmt/format.h>

#include "drawing/art.h"
#include "kit/svg.h"

namespace {

std::string artwork(int paths) {
  std::string body = "<style>.o{stroke:#1d2b36} .f{fill:#c92a2a}</style>";
  for (int i = 0; i < paths; ++i) {
    if (i % 50 == 0) {
      if (i) body += "</g>";
      body += fmt::format(R"x(<g transform="translate({} {}) rotate({})">)x", (i / 50) % 10 * 60,
                          (i / 500) * 60, i % 7);
    }
    // A closed outline of curves and lines, the shape of a petal or a letter stroke.
    std::string d = fmt::format("M{}.5 {}.25", i % 40, i % 30);
    for (int k = 0; k < 8; ++k)
      d += fmt::format(" c{}.125 -{}.5 {}.75 {}.25 {} {}.5 l{}.5 {}", k + 1, k, k + 3, k, k + 4, 2,
                       -k, k % 3);
    d += " z";
    if (i % 3 == 0)
      body += fmt::format(R"(<path class="f o" d="{}"/>)", d);
    else if (i % 3 == 1)
      body += fmt::format(R"(<path style="fill:#{:06x};stroke:none" d="{}"/>)",
                          (i * 2654435761u) & 0xFFFFFF, d);
    else
      body += fmt::format(R"(<path fill="none" stroke="#{:06x}" stroke-width="0.5" d="{}"/>)",
                          (i * 40503u) & 0xFFFFFF, d);
  }
  body += "</g>";
  return skein::test::svg_doc(body, R"(width="200mm" height="200mm" viewBox="0 0 600 600")");
}

// Reads the document's facts once per iteration. The font set is loaded once per process, so it
// is loaded before the timing starts: that cost is not part of a read.
void read_each_iteration(benchmark::State& state, std::span<const std::uint8_t> bytes) {
  (void)skein::read_svg_art(
      skein::test::as_bytes(skein::test::svg_doc("<rect width='1' height='1'/>")));
  for (auto _ : state) {
    auto facts = skein::read_svg_art(bytes);
    if (!facts) state.SkipWithError(facts.error().detail.c_str());
    benchmark::DoNotOptimize(facts);
  }
}

void BM_SvgFacts(benchmark::State& state) {
  auto bytes = skein::test::as_bytes(artwork(static_cast<int>(state.range(0))));
  read_each_iteration(state, bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_SvgFacts)->Arg(3000)->Unit(benchmark::kMillisecond);

// Lettering as editors write it: lines of text in spans, some placed letter by letter with
// position lists, turned, or fitted to a length.
std::string lettering(int lines) {
  std::string body;
  for (int i = 0; i < lines; ++i) {
    int y = 20 + (i % 50) * 11;
    switch (i % 4) {
      case 0:
        body += fmt::format(R"(<text x="10" y="{}" font-size="10">Stitch the outline <tspan )"
                            R"(font-weight="bold" fill="#c92a2a">first</tspan>, then fill</text>)",
                            y);
        break;
      case 1:
        body += fmt::format(
            R"(<text x="10 22 34 46 58 70 82 94" y="{}" font-size="10">MONOGRAM</text>)", y);
        break;
      case 2:
        body += fmt::format(R"(<text x="300" y="{}" font-size="10" text-anchor="middle" )"
                            R"(rotate="5 -5">Happy Birthday</text>)",
                            y);
        break;
      default:
        body += fmt::format(R"(<text x="10" y="{}" font-size="10" textLength="280">)"
                            R"(Made with love by grandma</text>)",
                            y);
    }
  }
  return skein::test::svg_doc(body, R"(width="200mm" height="200mm" viewBox="0 0 600 600")");
}

void BM_SvgTextFacts(benchmark::State& state) {
  auto bytes = skein::test::as_bytes(lettering(static_cast<int>(state.range(0))));
  read_each_iteration(state, bytes);
  state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_SvgTextFacts)->Arg(200)->Unit(benchmark::kMillisecond);

// 16 MiB: one shape and white space, or empty groups of 40 empty attributes each.
std::string large(bool attributes) {
  constexpr std::size_t kSize = 16 << 20;
  std::string doc = skein::test::svg_doc("<rect width='1' height='1'/>");
  std::string group = "<g";
  for (int i = 0; i < 40; ++i)
    group += fmt::format(" a{}=''", i);
  group += "/>";
  std::string body;
  if (attributes)
    while (body.size() + group.size() + doc.size() <= kSize)
      body += group;
  body.resize(kSize - doc.size(), ' ');
  doc.insert(doc.rfind("</svg>"), body);
  return doc;
}

void BM_SvgLargeFacts(benchmark::State& state) {
  const bool attributes = state.range(0) != 0;
  auto bytes = skein::test::as_bytes(large(attributes));
  (void)skein::read_svg_art(
      skein::test::as_bytes(skein::test::svg_doc("<rect width='1' height='1'/>")));
  for (auto _ : state) {
    auto facts = skein::read_svg_art(bytes);
    if (facts.ok() == attributes) state.SkipWithError("read otherwise than expected");
    benchmark::DoNotOptimize(facts);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_SvgLargeFacts)->ArgName("attributes")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
