// Placeholder until this module is built; the dispatcher links against it.
#include "app/src/main/commands.h"

namespace skein {
Result<std::string> unzip_here(const AppHandle&, const std::string&) { return fail("not built yet"); }
void show_in_folder(const AppHandle&, const std::string&) {}
Result<void> open_doc(const AppHandle&, const std::string&, const std::string&) { return fail("not built yet"); }
}  // namespace skein
