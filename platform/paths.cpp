#include "platform/paths.h"

namespace skein {

std::optional<std::string_view> path_file_name(std::string_view path) {
  while (!path.empty()) {
    std::size_t end = path.size();
    while (end > 0 && path[end - 1] == '/')
      --end;
    if (end == 0) return std::nullopt;
    std::size_t start = path.rfind('/', end - 1);
    start = start == std::string_view::npos ? 0 : start + 1;
    std::string_view name = path.substr(start, end - start);
    if (name == "..") return std::nullopt;
    if (name != ".") return name;
    path = path.substr(0, start);
  }
  return std::nullopt;
}

std::optional<std::string_view> name_extension(std::string_view name) {
  if (name == "..") return std::nullopt;
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

}  // namespace skein
