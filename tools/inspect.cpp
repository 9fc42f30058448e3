// Prints one JSON line per file: what the system makes of it.
//   inspect FILE...
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "engine/src/common/text.h"
#include "platform/file.h"
#include "src/art.h"
#include "src/design.h"

namespace {

using namespace skein;

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20)
          out += fmt::format("\\u{:04x}", c);
        else
          out += ch;
    }
  }
  out += '"';
}

std::string format_of(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  return ascii_lowered(ext);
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
  append_json_string(out, decode_lossy(path.string()));
  std::string format = format_of(path);
  out += ",\"format\":";
  append_json_string(out, format);

  auto refusal = [&](const ReadError& e) {
    out += ",\"ok\":false,\"error_key\":";
    append_json_string(out, error_key(e.kind));
    out += ",\"error_detail\":";
    append_json_string(out, e.stored_detail());
    out += '}';
    return out;
  };

  auto bytes = read_file_capped(path, UINT64_MAX);
  if (!bytes) return refusal(ReadError::unreadable(bytes.error().text()));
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
    append_json_string(out, decode_lossy(t.name));
    out += fmt::format(",\"stitches\":{},\"stand_in\":{}}}", t.stitches, t.stand_in);
  }
  out += "]}";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i)
    files.emplace_back(argv[i]);
  if (files.empty()) {
    std::fputs("usage: inspect FILE...\n", stderr);
    return 2;
  }
  for (const auto& f : files)
    std::puts(describe(f).c_str());
  return 0;
}
