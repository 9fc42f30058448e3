// Each line of the input is the name of one stored member (its content is the name again). The
// members are unpacked into a scratch folder; anything that appears beside that folder, or any
// link inside it, means a name got out, and a file left under a temporary name means a member
// was lost on the way to its own.
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/unzip.h"
#include "common/sizes.h"

namespace {

namespace fs = std::filesystem;

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
void put_text(std::vector<std::uint8_t>& out, std::string_view s) {
  out.insert(out.end(), s.begin(), s.end());
}

std::vector<std::uint8_t> stored_zip(const std::vector<std::string_view>& names) {
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> directory;
  for (std::string_view name : names) {
    auto crc = static_cast<std::uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(name.data()), static_cast<uInt>(name.size())));
    auto offset = static_cast<std::uint32_t>(out.size());
    auto len = static_cast<std::uint32_t>(name.size());
    put32(out, 0x04034b50);
    put16(out, 20), put16(out, 0), put16(out, 0), put16(out, 0), put16(out, 0);
    put32(out, crc), put32(out, len), put32(out, len);
    put16(out, len), put16(out, 0);
    put_text(out, name);
    put_text(out, name);

    put32(directory, 0x02014b50);
    put16(directory, 20), put16(directory, 20), put16(directory, 0), put16(directory, 0);
    put16(directory, 0), put16(directory, 0);
    put32(directory, crc), put32(directory, len), put32(directory, len);
    put16(directory, len), put16(directory, 0), put16(directory, 0), put16(directory, 0);
    put16(directory, 0), put32(directory, 0), put32(directory, offset);
    put_text(directory, name);
  }
  auto directory_at = static_cast<std::uint32_t>(out.size());
  out.insert(out.end(), directory.begin(), directory.end());
  put32(out, 0x06054b50);
  put16(out, 0), put16(out, 0);
  put16(out, static_cast<std::uint32_t>(names.size()));
  put16(out, static_cast<std::uint32_t>(names.size()));
  put32(out, static_cast<std::uint32_t>(directory.size())), put32(out, directory_at);
  put16(out, 0);
  return out;
}

// Made once per process and removed at its end; in memory where the system has a folder for it,
// since every member is flushed to its disk before it takes its name, and a memory file system
// makes that free.
struct Sandbox {
  fs::path root;
  Sandbox() {
    std::error_code error;
    const fs::path base =
        fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "skein-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
  }
  ~Sandbox() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

const fs::path& sandbox() {
  static const Sandbox box;
  return box.root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> names;
  for (std::size_t begin = 0; begin <= input.size() && names.size() < 64;) {
    std::size_t end = input.find('\n', begin);
    if (end == std::string_view::npos) end = input.size();
    if (end - begin <= 0xFFFF) names.push_back(input.substr(begin, end - begin));
    begin = end + 1;
  }
  auto bytes = stored_zip(names);
  auto zip = skein::ZipArchive::open(skein::memory_zip_source(bytes));
  if (!zip.ok()) return 0;

  const fs::path inside = sandbox() / "inside";
  fs::create_directory(inside);
  (void)skein::unpack_entries(*zip, inside, skein::kMiB);

  for (const auto& entry : fs::directory_iterator(sandbox()))
    if (entry.path() != inside) std::abort();
  for (const auto& entry : fs::recursive_directory_iterator(inside)) {
    if (entry.is_symlink()) std::abort();
    // A member written under a temporary name that never took its own: each member holds its
    // own name, which a member that is itself named so ends with.
    const std::string name = entry.path().filename().string();
    constexpr std::string_view kTemporary = "._unpacking.";
    const bool temporary = name.size() == kTemporary.size() + 6 && name.starts_with(kTemporary) &&
                           std::all_of(name.begin() + kTemporary.size(), name.end(),
                                       [](unsigned char c) { return std::isalnum(c) != 0; });
    if (entry.is_regular_file() && temporary) {
      std::string content(entry.file_size(), '\0');
      if (FILE* f = std::fopen(entry.path().c_str(), "rb")) {
        content.resize(std::fread(content.data(), 1, content.size(), f));
        std::fclose(f);
      }
      if (!content.ends_with(name)) std::abort();
    }
  }
  fs::remove_all(inside);
  return 0;
}
