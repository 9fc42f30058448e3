// Placeholder until this module is built; the dispatcher links against it.
#include "app/src/main/commands.h"

namespace skein {
void rescan(const AppHandle& app) { start_scan(app); }
Result<std::optional<std::string>> add_place(const AppHandle&) { return std::optional<std::string>(); }
void remove_place(const AppHandle&, const std::string&) {}
}  // namespace skein
