// Placeholder until this module is built; the dispatcher links against it.
#include "app/src/main/commands.h"

namespace skein {
Result<std::string> open_in_corvane(const AppHandle&, const std::vector<std::string>&, bool) { return fail("not built yet"); }
}  // namespace skein
