// Build step: turns the page's files into a C++ source that holds them Brotli-compressed, with
// the SHA-256 digests of the page's script modules, or the window icon's PNGs as they are.
//   pack_files page  OUT.cpp ROOT FILE...   (FILE relative to ROOT)
//   pack_files icons OUT.cpp ROOT FILE...   (each FILE named by its pixel size, "48.png")

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Replaces what `out` held with the raw bytes. An empty file succeeds and gives empty data, while
// one that can't be opened gives false and leaves `out` as it was.
bool read_file(const fs::path& path, Bytes& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

Bytes compress(const Bytes& data) {
  // The buffer starts at the encoder's worst-case bound plus a little room. `size` goes in as that
  // capacity and comes back as the count of bytes written, which the resize below trims to.
  Bytes out(BrotliEncoderMaxCompressedSize(data.size()) + 16);
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             data.size(), data.data(), &size, out.data())) {
    std::fprintf(stderr, "pack_files: brotli failed\n");
    std::exit(1);
  }
  out.resize(size);
  return out;
}

// The digest a policy names a script by, taken over the text with CR LF turned into LF.
std::string script_digest(const Bytes& script) {
  Bytes text;
  for (std::size_t i = 0; i < script.size(); ++i) {
    // Drops a CR only when an LF follows: "a\r\nb" is hashed as "a\nb", while a lone CR stays in
    // the text.
    if (script[i] == '\r' && i + 1 < script.size() && script[i + 1] == '\n') continue;
    text.push_back(script[i]);
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string b64;
  // Base64 by hand: three bytes make a 24-bit number, cut into four 6-bit indexes. The 32 digest
  // bytes give ten full groups and a last one of two bytes, so the text is 44 characters and ends
  // in a single "=".
  for (unsigned int i = 0; i < length; i += 3) {
    unsigned int n = digest[i] << 16;
    if (i + 1 < length) n |= digest[i + 1] << 8;
    if (i + 2 < length) n |= digest[i + 2];
    b64 += alphabet[(n >> 18) & 63];
    b64 += alphabet[(n >> 12) & 63];
    b64 += i + 1 < length ? alphabet[(n >> 6) & 63] : '=';
    b64 += i + 2 < length ? alphabet[n & 63] : '=';
  }
  // The single quotes belong to the hash's form in a content security policy, so they are part of
  // the string.
  return "'sha256-" + b64 + "'";
}

void write_array(std::string& out, const std::string& name, const Bytes& data) {
  out += "alignas(16) const std::uint8_t " + name + "[] = {";
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i % 24 == 0) out += "\n";
    out += std::to_string(data[i]);
    out += ',';
  }
  // An array needs at least one element in C++, so empty data is written as a single 0, and
  // `sizeof` gives 1 for it.
  if (data.empty()) out += "0";
  out += "\n};\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: pack_files page|icons OUT.cpp ROOT FILE...\n");
    return 2;
  }
  std::string kind = argv[1];
  fs::path out_path = argv[2];
  fs::path root = argv[3];
  bool page = kind == "page";

  std::string out = "// Made by pack_files when the program is built.\n";
  out += page ? "#include \"backend/page_files.h\"\n" : "#include \"shell/icons.h\"\n";
  out += "#include <cstdint>\n#include <string_view>\nnamespace skein {\nnamespace {\n";
  // The arrays go straight into `out` while their table rows gather here, since each array must be
  // declared before the table that names it.
  std::string entries;
  std::string digests;
  std::vector<std::string> names;
  for (int i = 4; i < argc; ++i)
    names.emplace_back(argv[i]);
  for (std::size_t i = 0; i < names.size(); ++i) {
    Bytes data;
    if (!read_file(root / names[i], data)) {
      std::fprintf(stderr, "pack_files: can't read %s\n", (root / names[i]).c_str());
      return 1;
    }
    // Named by position, as file names hold dots and slashes that an identifier can't.
    std::string array = "file" + std::to_string(i);
    if (page) {
      write_array(out, array, compress(data));
      // The `sizeof` counts the compressed bytes, and the last number is the size before
      // compression. With "app.js" given first, the row reads {"/app.js", {file0, sizeof file0},
      // N}.
      entries += "  {\"/" + names[i] + "\", {" + array + ", sizeof " + array + "}, " +
                 std::to_string(data.size()) + "},\n";
    } else {
      write_array(out, array, data);
      // The pixel size comes from the file's name, not from the image: "48.png" gives {48, {file0,
      // sizeof file0}} when it is first.
      entries += "  {" + std::to_string(std::stoi(fs::path(names[i]).stem().string())) + ", {" +
                 array + ", sizeof " + array + "}},\n";
    }
  }
  if (page) {
    // Every script of the page, each one a module: the page script's digest first, then the
    // notes script's, then the other modules' in the order they were given.
    std::vector<std::string> scripts;
    // Names are matched whole, so the two count only when given directly under ROOT. The files
    // "b.js", "notes.js", "app.js" give the digests in the order app.js, notes.js, b.js.
    for (const char* first : {"app.js", "notes.js"})
      if (std::find(names.begin(), names.end(), first) != names.end()) scripts.emplace_back(first);
    for (const std::string& name : names)
      if (name.ends_with(".js") && std::find(scripts.begin(), scripts.end(), name) == scripts.end())
        scripts.push_back(name);
    for (const std::string& script : scripts) {
      Bytes data;
      if (!read_file(root / script, data)) {
        std::fprintf(stderr, "pack_files: can't read %s\n", (root / script).c_str());
        return 1;
      }
      // Taken over the file as read, not over its compressed form, because a browser hashes the
      // decoded script.
      digests += "  \"" + script_digest(data) + "\",\n";
    }
    out += "const PageFileEntry entries[] = {\n" + entries + "};\n";
    if (digests.empty()) {
      out += "const std::span<const std::string_view> digests{};\n";
    } else {
      out += "const std::string_view digest_list[] = {\n" + digests + "};\n";
      out += "const std::span<const std::string_view> digests{digest_list};\n";
    }
    // The unnamed namespace ends before the accessor is written: the arrays stay private to the
    // made source, while the function can be linked from elsewhere.
    out += "}  // namespace\n";
    out +=
        "const PageFiles& embedded_page_files() {\n  static const PageFiles files{entries, "
        "digests};\n  return files;\n}\n";
  } else {
    out += "const WindowIcon icons[] = {\n" + entries + "};\n}  // namespace\n";
    out += "std::span<const WindowIcon> window_icons() { return icons; }\n";
  }
  out += "}  // namespace skein\n";

  // Written beside the target and then renamed over it, so a failed write leaves the earlier
  // OUT.cpp in place. The inner block closes the stream before the rename.
  fs::path temp = out_path;
  temp += ".tmp";
  {
    std::ofstream file(temp, std::ios::binary);
    file << out;
    if (!file) return 1;
  }
  fs::rename(temp, out_path);
  return 0;
}
