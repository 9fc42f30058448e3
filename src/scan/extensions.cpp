/*
 * Looks an extension up in the shared table, whose entries carry no dot.
 */
#include "src/scan/extensions.h"

#include <algorithm>

namespace skein {

bool is_design_extension(std::string_view lowered) {
  return std::find(kDesignExtensions.begin(), kDesignExtensions.end(), lowered) !=
         kDesignExtensions.end();
}

}  // namespace skein
