/*
 * Turns a path's native bytes into display text; file_name_text splits off the name before
 * decoding, so the split sees the original bytes.
 */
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

}  // namespace skein
