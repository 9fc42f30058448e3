/*
 * Makes index records without reading a design file: one fixed record with its fields filled by
 * hand, and a list of any length drawn from a seeded generator. Each generated record draws its
 * kind first, then its path and time, then what suits that kind: artwork, a refused file or a
 * design with threads. All draws come from one shared generator state, so adding, removing or
 * moving a draw changes what follows it, within the record and in later ones.
 */
#include "kit/found_records.h"

#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace skein::test {

Found full_found() {
  // Quotes and a backslash in the path, and the tab, line break and control characters further
  // down, are there to be escaped by whatever writes the record as text.
  Found f = new_found("/home/ann/Stickdateien/Blumen \"neu\"/Rosen\\Set.zip", FoundKind::Design,
                      "pes", 123456789, 1712345678.1234567);
  f.read_ms = 3.25;
  f.thumb_ms = 0.1;
  f.thumb = "/home/ann/.local/share/skeinview/thumbs/00ff00ff00ff00ff.png";
  f.summary =
      Summary{98.7f, 12.3f,
              40123, {{0x1D2B36, "Madeira 1147\tRot", 20000, false}, {0xFFFFFF, "", 123, true}},
              2,     5,
              17};
  // Artwork, a design summary and an error stand together here so that one record covers them all;
  // the generated records below keep them apart.
  f.art = Art{210.5f, 297.25f, 12, {0xFF0000, 0, 0xFFFFFF}, true, false};
  f.inner = "Blumen/PES/Rose 1.pes";
  f.name = "Rose 1.pes";
  f.zip_folder = "Blumen";
  f.formats = {"pes", "dst", "Ünïcode ✿"};
  f.alphabet = Alphabet{
      {"A", "B", "Ä"}, {"abc/A.pes", "abc/B.pes", "abc/Ä.pes"}, {"pes"}, {"Script", "Block"}};
  f.docs = {"Lies mich.pdf", "line\nbreak\u0001.txt"};
  // Has its top bit set, so it fits neither a signed 64-bit number nor, exactly, a double.
  f.fingerprint = 0xFEDCBA9876543210ull;
  f.error = "is damaged";
  f.error_key = "damaged / unknown variant";
  f.error_detail = "FALLBACK: a \"quoted\" \\ reason\r\b\f";
  return f;
}

namespace {

// A small generator of our own, so the records are the same on every machine.
struct Mix {
  std::uint64_t state;
  // The splitmix64 generator: the state advances by a fixed odd step and the shifts and
  // multiplications scramble a copy of it. Overflow wraps by design, and any seed will do, 0
  // included.
  std::uint64_t next() {
    state += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // `n` must not be 0. The remainder favours small values slightly, which is too little to matter
  // for tables this short.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  // A value with three decimals, as sizes in millimetres come out of real designs.
  double fraction(double lo, double hi) {
    // Cuts the range into a million steps: `lo` can come out, `hi` can't. From 0 to 300, a draw of
    // 500000 gives 150.
    return lo + (hi - lo) * static_cast<double>(next() % 1000000) / 1e6;
  }
};

constexpr std::array<std::string_view, 8> kFolders = {
    "Flowers", "Christmas/2019",      "Alphabets/Script", "Animals/Birds",
    "Baby",    "Quilting/Blocks 6x6", "Kunden/Müller",    "Downloads/Free designs"};
constexpr std::array<std::string_view, 8> kStems = {"rose_garden",   "Snowflake", "heart border",
                                                    "Owl-on-branch", "teddy",     "feather quilt",
                                                    "Schriftzug",    "monogram"};
constexpr std::array<std::string_view, 6> kFormats = {"pes", "jef", "dst", "exp", "vp3", "hus"};
constexpr std::array<std::string_view, 6> kThreadNames = {
    "Madeira Rayon", "Isacord", "Robison-Anton", "Sulky", "Gunold Poly", "Brother Embroidery"};

}  // namespace

// Records come out in index order, and a shorter list from the same seed is the beginning of a
// longer one.
std::vector<Found> generated_index(std::size_t count, std::uint64_t seed) {
  Mix mix{seed};
  std::vector<Found> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Of the twenty values, 0 and 1 make artwork, 2 a refused file and the other seventeen a
    // design.
    std::size_t kind = mix.below(20);
    // The 8 here, and the 8 and 6 in the draws below, repeat the lengths of their tables. Change
    // them together: a shorter table would be read past its end, and a longer one would leave
    // entries unused.
    std::string folder = fmt::format("/home/ann/Embroidery/{}", kFolders[mix.below(8)]);
    // The record's number is part of the name, so no two paths are alike even when folder and stem
    // repeat.
    std::string stem = fmt::format("{} {:04}", kStems[mix.below(8)], i);
    double modified = 1.6e9 + std::floor(mix.fraction(0, 1e8) * 1e7) / 1e7;
    if (kind < 2) {
      Found f = new_found(fmt::format("{}/{}.svg", folder, stem), FoundKind::Artwork, "svg",
                          2000 + mix.below(400000), modified);
      // Values in braces are evaluated left to right, so these draws have a fixed order.
      f.art = Art{static_cast<float>(mix.fraction(10, 300)),
                  static_cast<float>(mix.fraction(10, 300)),
                  1 + mix.below(500),
                  {static_cast<std::uint32_t>(mix.next() & 0xFFFFFF),
                   static_cast<std::uint32_t>(mix.next() & 0xFFFFFF)},
                  mix.below(2) == 0,
                  false};
      f.read_ms = mix.fraction(0.1, 40);
      f.thumb_ms = mix.fraction(1, 90);
      // Sixteen hex digits with leading zeros, so the picture names all have one length.
      f.thumb = fmt::format("/home/ann/.local/share/skeinview/thumbs/{:016x}.png", mix.next());
      f.fingerprint = mix.next();
      out.push_back(std::move(f));
      continue;
    }
    std::string format(kFormats[mix.below(kFormats.size())]);
    Found f = new_found(fmt::format("{}/{}.{}", folder, stem, format), FoundKind::Design, format,
                        1000 + mix.below(900000), modified);
    f.read_ms = mix.fraction(0.05, 25);
    f.fingerprint = mix.next();
    // A refused file keeps its read time and fingerprint but leaves before a picture or summary is
    // drawn.
    if (kind == 2) {
      f.error = "is damaged";
      f.error_key = "damaged / unknown variant";
      f.error_detail = "FALLBACK: the stitch data ends early";
      out.push_back(std::move(f));
      continue;
    }
    f.thumb_ms = mix.fraction(0.5, 60);
    f.thumb = fmt::format("/home/ann/.local/share/skeinview/thumbs/{:016x}.png", mix.next());
    Summary s;
    s.width_mm = static_cast<float>(mix.fraction(5, 360));
    s.height_mm = static_cast<float>(mix.fraction(5, 360));
    // Each thread has 100 to 20099 stitches, and the design's total is summed from them, so the
    // two agree.
    for (int t = 0; t < 8; ++t) {
      s.threads.push_back({static_cast<std::uint32_t>(mix.next() & 0xFFFFFF),
                           fmt::format("{} {}", kThreadNames[mix.below(6)], 1000 + mix.below(2000)),
                           100 + mix.below(20000), mix.below(10) == 0});
      s.stitches += s.threads.back().stitches;
    }
    // Eight threads have seven changes between them; this number must follow the loop's count.
    s.color_stops = 7;
    s.trims = mix.below(60);
    s.jumps = mix.below(200);
    f.summary = std::move(s);
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace skein::test
