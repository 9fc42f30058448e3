// Placeholder until this module is built; the dispatcher links against it.
#include "app/src/main/commands.h"

namespace skein {
Result<std::vector<std::uint8_t>> picture(const AppHandle&, const std::string&, const std::optional<std::string>&, std::uint32_t) { return fail("not built yet"); }
Result<std::optional<std::string>> save_picture(const AppHandle&, const std::string&, const std::optional<std::string>&) { return fail("not built yet"); }
}  // namespace skein
