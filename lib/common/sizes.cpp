/*
 * Formats byte counts by integer division; below one MiB gives "0 MiB".
 */
#include "common/sizes.h"

#include <fmt/format.h>

namespace skein {

std::string mib_text(std::uint64_t bytes) {
  return fmt::format("{} MiB", bytes / kMiB);
}

}  // namespace skein
