// Writes the starting files of the fuzz targets of the working-file pictures, of the inflate
// loop, of artwork and of the designs no real file stands for, under a folder, one sub-folder a
// target, as they stand in fuzz/seeds.
//   fuzz_seeds DIR
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "codec/png.h"
#include "kit/brother.h"
#include "kit/bytes.h"
#include "kit/images.h"
#include "kit/project.h"
#include "kit/svg.h"
#include "kit/zip.h"
#include "machfile/dispatch.h"

namespace skein {
namespace {

using test::Bytes;

void write(const std::filesystem::path& dir, const char* target, const char* name,
           const Bytes& bytes) {
  std::filesystem::create_directories(dir / target);
  std::ofstream(dir / target / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

void write_all(const std::filesystem::path& dir) {
  const Bytes rgb = test::test_rgb(9, 7);
  const Bytes png = *encode_png(rgb, 9, 7, PixelLayout::Rgb8);
  const Bytes jpeg = test::jpeg_of_rgb(rgb, 9, 7);
  const Bytes gif = test::gif_of_indices(Bytes(63, 1), 9, 7, {0, 0xFF0000, 0xFF}, 2);
  const Bytes webp = test::webp_lossless(rgb, 9, 7, false);
  const Bytes bmp = test::bmp24(rgb, 9, 7);
  write(dir, "image_png", "rgb", png);
  write(dir, "image_jpeg", "rgb", jpeg);
  write(dir, "image_gif", "indexed", gif);
  write(dir, "image_webp", "lossless", webp);
  write(dir, "image_bmp", "rgb24", bmp);

  write(dir, "compound_file", "two_icons",
        test::compound_file(
            {{"TRUEVIEW_ICON", test::icon_stream(png)}, {"DESIGN_ICON", test::icon_stream(bmp)}}));
  write(dir, "compound_file", "gif_icon",
        test::compound_file({{"DESIGN_ICON", test::icon_stream(gif)}}));

  Bytes chunks = test::project_chunk("PREV", png);
  Bytes meta = test::project_chunk(
      "META", R"({"size_mm":[10,20],"stitches":5,"thread_list":[{"color":"#ff0000"}]})");
  chunks.insert(chunks.end(), meta.begin(), meta.end());
  write(dir, "project_file", "plain", test::plain_project(chunks));
  write(dir, "project_file", "sealed", test::sealed_project(chunks, test::test_project_key()));

  // The inflate target's three bytes of options, then the stream: a limit of 255 << 8 here.
  auto options = [](std::uint8_t pick, const Bytes& stream) {
    Bytes out = {pick, 0xFF, 8};
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
  };
  const std::string text(3000, 'a');
  write(dir, "inflate", "raw", options(0, test::raw_deflate(png)));
  Bytes zlib = test::icon_stream(bmp);
  zlib.erase(zlib.begin(), zlib.begin() + 4);
  write(dir, "inflate", "zlib_keep", options(1 | 4, zlib));
  Bytes members = test::gzipped("<svg>" + text);
  const Bytes second = test::gzipped("</svg>");
  members.insert(members.end(), second.begin(), second.end());
  members.push_back('x');
  write(dir, "inflate", "gzip_members", options(2, members));

  // Artwork just past the walker's limits on references and filters, small enough for the
  // renderer to draw quickly all the same. The drawing target takes two bytes of size first.
  auto art = [&](const char* name, const std::string& body) {
    const std::string doc =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">)" + body + "</svg>";
    write(dir, "svg_facts", name, test::as_bytes(doc));
    write(dir, "draw_art", name, test::as_bytes("\x63\x63" + doc));
  };
  auto times = [](int n, auto&& make) {
    std::string out;
    for (int i = 0; i < n; ++i)
      out += make(i);
    return out;
  };
  const std::string rect = R"(<rect width="9" height="9")";
  art("masks_chained", times(65,
                             [&](int i) {
                               return fmt::format(
                                   R"x(<mask id="m{}">{} fill="#fff" mask="url(#m{})"/></mask>)x",
                                   i, rect, i + 1);
                             }) +
                           rect + R"x( mask="url(#m0)"/>)x");
  art("patterns_chained",
      times(
          65,
          [&](int i) {
            return fmt::format(
                R"x(<pattern id="p{}" width="4" height="4" patternUnits="userSpaceOnUse">{} fill="url(#p{})"/></pattern>)x",
                i, rect, i + 1);
          }) +
          rect + R"x( fill="url(#p0)"/>)x");
  art("feimage_chained",
      times(
          9,
          [&](int i) {
            return fmt::format(
                R"x(<filter id="f{}"><feImage href="#e{}"/></filter>{} id="e{}" filter="url(#f{})"/>)x",
                i, i + 1, rect, i + 1, i + 1);
          }) +
          rect + R"x( filter="url(#f0)"/>)x");
  art("uses_chained", times(65, [&](int i) {
                        return fmt::format(R"(<g id="g{}"><use href="#g{}"/></g>)", i, i + 1);
                      }) + R"(<use href="#g0"/>)");
  const std::string filtered = rect + R"x( filter="url(#f)"/>)x";
  art("turbulence_octaves",
      R"(<filter id="f"><feTurbulence baseFrequency="0.05" numOctaves="25"/></filter>)" + filtered);
  art("blurred_rects", R"(<filter id="f"><feGaussianBlur stdDeviation="3"/></filter>)" +
                           times(1001, [&](int) { return filtered; }));
  art("blurs_chained",
      R"(<filter id="f">)" +
          times(101, [](int) { return std::string(R"(<feGaussianBlur stdDeviation="1"/>)"); }) +
          "</filter>" + filtered);
  art("kernel_order",
      fmt::format(R"(<filter id="f"><feConvolveMatrix order="33" kernelMatrix="{}"/></filter>)",
                  times(33 * 33, [](int) { return std::string("1 "); })) +
          filtered);
  art("morphology_radius", R"(<filter id="f"><feMorphology radius="101"/></filter>)" + filtered);

  // The design target's first byte picks the extension by its place in the engine's list. A
  // PES without a PEC block, read from its own segments: a jump, then a hexagon's outline.
  const auto& extensions = machine_extensions();
  Bytes pes = {static_cast<std::uint8_t>(std::find(extensions.begin(), extensions.end(), "pes") -
                                         extensions.begin())};
  const Bytes segments =
      test::pes_segments_file({{.kind = 1, .positions = {{25, -300}, {18, -310}}},
                               {.positions = {{18, -310},
                                              {43, -310},
                                              {56, -288},
                                              {43, -266},
                                              {18, -266},
                                              {5, -288},
                                              {18, -310},
                                              {43, -310},
                                              {56, -288},
                                              {43, -266},
                                              {18, -266}}}});
  pes.insert(pes.end(), segments.begin(), segments.end());
  write(dir, "build_design", "pes_segments", pes);
}

// Artwork and pictures that once ended the program or kept a scan for minutes, small enough
// to start from: masks chained inside groups, octaves without bound, pictures that claim half a
// billion pixels in one row or column (the chains just past the walker's limits are above).
void write_hostile(const std::filesystem::path& dir) {
  const std::string head =
      "<svg xmlns='http://www.w3.org/2000/svg' width='200' height='200' viewBox='0 0 200 200'>";
  auto chain = [&](const char* first, const char* link, const char* last, int count) {
    std::string svg = head + first;
    for (int i = 1; i < count; ++i)
      svg += fmt::format(fmt::runtime(link), i, i - 1);
    return svg + fmt::format(fmt::runtime(last), count - 1) + "</svg>";
  };
  auto svg = [&](const char* name, const std::string& text) {
    write(dir, "svg_facts", name, Bytes(text.begin(), text.end()));
  };
  svg("masks_in_groups",
      chain("<mask id='m0'><rect width='9' height='9' fill='white'/></mask>",
            "<mask id='m{}'><g mask='url(#m{})'><rect width='9' height='9'/></g></mask>",
            "<rect width='9' height='9' mask='url(#m{})'/>", 800));
  svg("turbulence", head +
                        "<filter id='t'><feTurbulence baseFrequency='0.05' "
                        "numOctaves='1000000000'/></filter><rect width='200' height='200' "
                        "filter='url(#t)'/></svg>");
  // A data address whose picture claims 30,000 × 30,000 pixels over one row of data.
  const Bytes huge = test::png_of_rows(30000, 30000, 8, 6, Bytes(4 * 30000, 0), 1);
  svg("data_picture", head +
                          "<rect width='9' height='9'/><image width='200' height='200' "
                          "href='data:image/png;base64," +
                          test::base64(huge) + "'/></svg>");

  // Different artwork in one zip, as in the zip whose members each took a second to read and
  // seconds to draw; smaller here, for what the target fuzzes is the members' unpacking.
  std::vector<test::ZipMember> art;
  for (int k = 0; k < 8; ++k) {
    std::string rects = head;
    for (int i = 0; rects.size() < 16 * 1024; ++i)
      rects += fmt::format("<rect x='{}' y='{}' width='40' height='40' fill='#{:06x}'/>",
                           i * 7 % 160, i * 13 % 160, k * 4096 + i);
    art.push_back(
        test::deflated_member(fmt::format("art{}.svg", k), test::as_bytes(rects + "</svg>")));
  }
  write(dir, "zip", "artwork.zip", test::zip_file(art));

  write(dir, "image_png", "column", test::png_of_rows(1, 536'000'000, 8, 0, Bytes{90}, 4));
  write(dir, "image_png", "row", test::png_of_rows(536'000'000, 1, 8, 0, Bytes(4096, 90), 1));
}

}  // namespace
}  // namespace skein

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: fuzz_seeds DIR\n", stderr);
    return 2;
  }
  skein::write_all(argv[1]);
  skein::write_hostile(argv[1]);
  return 0;
}
