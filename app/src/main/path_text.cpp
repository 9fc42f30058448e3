#include "app/src/main/path_text.h"

#include "engine/src/common/text.h"
#include "platform/paths.h"

namespace skein {

std::string path_text(const std::filesystem::path& path) {
  return decode_lossy(path.native());
}

std::optional<std::string> file_name_text(const std::filesystem::path& path) {
  auto name = path_file_name(path.native());
  if (!name) return std::nullopt;
  return decode_lossy(*name);
}

namespace {

bool ignorable(std::string_view component) {
  return component.empty() || component == ".";
}

}  // namespace

std::string_view path_parent(std::string_view path) {
  // Past the trailing separators and "." components, then past the last component itself.
  std::size_t end = path.size();
  for (;;) {
    while (end > 0 && path[end - 1] == '/')
      --end;
    std::size_t start = path.rfind('/', end == 0 ? 0 : end - 1);
    start = (start == std::string_view::npos || end == 0) ? 0 : start + 1;
    std::string_view component = path.substr(start, end - start);
    if (component.empty()) return {};
    if (ignorable(component)) {
      end = start;
      continue;
    }
    end = start;
    break;
  }
  while (end > 0 && path[end - 1] == '/')
    --end;
  if (end == 0) return path.starts_with('/') ? path.substr(0, 1) : std::string_view{};
  return path.substr(0, end);
}

std::string parent_text(const std::filesystem::path& path) {
  return decode_lossy(path_parent(path.native()));
}

}  // namespace skein
