// Placeholder until this module is built; the dispatcher links against it.
#include "app/src/main/commands.h"

namespace skein {
Result<void> open_site(const AppHandle&, const std::string&) { return fail("not built yet"); }
std::string activity_json(const AppHandle&) { return "[]"; }
std::string_view program_version() { return "0.1.0"; }
bool is_developer_build() { return false; }
}  // namespace skein
