#include "src/scan/extensions.h"

#include <algorithm>

#include "engine/src/common/text.h"
#include "platform/paths.h"

namespace skein {

bool is_design_extension(std::string_view lowered) {
  return std::find(kDesignExtensions.begin(), kDesignExtensions.end(), lowered) !=
         kDesignExtensions.end();
}

std::optional<std::string> lowered_extension(std::string_view path) {
  auto name = path_file_name(path);
  if (!name) return std::nullopt;
  auto ext = name_extension(*name);
  if (!ext || !is_valid_utf8(*ext)) return std::nullopt;
  return ascii_lowered(*ext);
}

}  // namespace skein
