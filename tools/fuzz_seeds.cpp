// Writes the starting files of the fuzz targets of the working-file pictures, of the inflate
// loop and of the designs no real file stands for, under a folder, one sub-folder a target, as
// they stand in fuzz/seeds.
//   fuzz_seeds DIR
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "codec/png.h"
#include "kit/brother.h"
#include "kit/images.h"
#include "kit/project.h"
#include "kit/svg.h"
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

}  // namespace
}  // namespace skein

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: fuzz_seeds DIR\n", stderr);
    return 2;
  }
  skein::write_all(argv[1]);
  return 0;
}
