// Prints one JSON line per file: what the system makes of it.
//   inspect [--png DIR [--side N]] FILE...
//   inspect --found FILE...
// With --png it also writes DIR/<file name>.png for each design it reads (side 256 unless
// given), so that a person can look at the pictures. With --found each line is instead the
// index record that a scan makes of the file, as the index stores it; no picture is drawn.
// A zip gives, in either form, one line per record the scan makes of it, as the index stores it.
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "common/text.h"
#include "drawing/art.h"
#include "drawing/design.h"
#include "drawing/draw.h"
#include "listed/listed.h"
#include "machfile/dispatch.h"
#include "platform/paths.h"
#include "scan/activity.h"
#include "scan/index_file.h"
#include "scan/inspect.h"
#include "scan/inspect_zip.h"
#include "scan/json_write.h"
#include "scan/scan.h"

namespace {

using namespace skein;

// The same extension rule the scan applies to a file name.
std::string format_of(const std::filesystem::path& path) {
  return lowered_file_extension(path.native()).value_or("");
}

// The kind the scan gives the file, which names the cap it reads it within.
FoundKind kind_of(const std::filesystem::path& path) {
  if (listed_extension(path.native())) return FoundKind::Listed;
  return format_of(path) == "svg" ? FoundKind::Artwork : FoundKind::Design;
}

// The facts of an artwork after the record's opening fields.
void describe_art(std::string& out, const ArtFacts& art) {
  out += fmt::format(
      ",\"ok\":true,\"art\":{{\"width_mm\":{},\"height_mm\":{},\"shapes\":{},\"colors\":[",
      art.width_mm, art.height_mm, art.shapes);
  for (std::size_t i = 0; i < art.colors.size(); ++i)
    out += fmt::format("{}{}", i ? "," : "", art.colors[i]);
  out += fmt::format("],\"gradients\":{},\"text\":{}}}}}", art.gradients, art.text);
}

std::string describe(const std::filesystem::path& path) {
  std::string out = "{\"path\":";
  write_json_string(out, path.native());
  std::string format = format_of(path);
  out += ",\"format\":";
  write_json_string(out, format);

  auto refusal = [&](const ReadError& e) {
    out += ",\"ok\":false,\"error_key\":";
    write_json_string(out, error_key(e.kind));
    out += ",\"error_detail\":";
    write_json_string(out, e.stored_detail());
    out += '}';
    return out;
  };

  auto bytes = read_loose_file(path, kind_of(path));
  if (!bytes) return refusal(bytes.error());
  if (format == "svg") {
    auto art = read_svg_art(bytes.value());
    if (!art) return refusal(art.error());
    describe_art(out, art.value());
    return out;
  }
  auto design = build_design(bytes.value(), format);
  if (!design) return refusal(design.error());

  const Design& d = design.value();
  out += fmt::format(",\"ok\":true,\"stitches\":{},\"trims\":{},\"jumps\":{}", d.stitches, d.trims,
                     d.jumps);
  out += fmt::format(",\"width_mm\":{},\"height_mm\":{},\"color_stops\":{},\"blocks\":[", d.width(),
                     d.height(), d.blocks.empty() ? 0 : d.blocks.size() - 1);
  for (std::size_t i = 0; i < d.blocks.size(); ++i) {
    const Thread& t = d.blocks[i];
    if (i > 0) out += ',';
    out += fmt::format("{{\"color\":{},\"name\":", t.color);
    write_json_string(out, t.name);
    out += fmt::format(",\"stitches\":{},\"stand_in\":{}}}", t.stitches, t.stand_in);
  }
  out += "]}";
  return out;
}

struct PictureOptions {
  std::filesystem::path dir;
  std::uint32_t side = 256;
};

// Reads the file again on its own, so the JSON line above stays exactly what it was. Failures
// go to the standard error stream; a file that is not a design gets no picture.
bool write_picture(const std::filesystem::path& path, const PictureOptions& options) {
  auto bytes = read_loose_file(path, kind_of(path));
  if (!bytes) return true;
  auto design = build_design(bytes.value(), format_of(path));
  if (!design) return true;
  auto png = draw_design(design.value(), options.side);
  std::filesystem::path out = options.dir / path.filename();
  out += ".png";
  if (!png) {
    std::fprintf(stderr, "inspect: no picture of %s at side %u\n", path.c_str(), options.side);
    return false;
  }
  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  file.close();
  if (!file) {
    std::fprintf(stderr, "inspect: couldn't write %s\n", out.c_str());
    return false;
  }
  return true;
}

std::optional<std::uint32_t> parse_side(std::string_view text) {
  std::uint32_t side = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), side);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return side;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> files;
  std::optional<PictureOptions> pictures;
  std::optional<std::uint32_t> side;
  bool found = false;
  bool usage_error = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--found") {
      found = true;
    } else if (arg == "--png" && i + 1 < argc) {
      pictures = PictureOptions{argv[++i]};
    } else if (arg == "--side" && i + 1 < argc) {
      side = parse_side(argv[++i]);
      usage_error = usage_error || !side;
    } else {
      files.emplace_back(argv[i]);
    }
  }
  if (files.empty() || usage_error || (side && !pictures) || (found && pictures)) {
    std::fputs("usage: inspect [--png DIR [--side N]] FILE...\n       inspect --found FILE...\n",
               stderr);
    return 2;
  }
  ScanOptions options;
  options.thumbs.reset();
  options.side = 0;
  ActivityLog log;
  auto put_found = [](const Found& record) {
    std::string line;
    write_found(line, record);
    std::puts(line.c_str());
  };
  if (found) {
    for (const auto& f : files) {
      if (is_zip_job(f))
        for (const Found& record : inspect_zip(f, options, log))
          put_found(record);
      else
        put_found(inspect_file(f, options, log));
    }
    return 0;
  }
  if (pictures) {
    if (side) pictures->side = *side;
    std::error_code ec;
    std::filesystem::create_directories(pictures->dir, ec);
  }
  int status = 0;
  for (const auto& f : files) {
    if (is_zip_job(f)) {
      for (const Found& record : inspect_zip(f, options, log))
        put_found(record);
      continue;
    }
    std::puts(describe(f).c_str());
    if (pictures && !write_picture(f, *pictures)) status = 1;
  }
  return status;
}
