// Placeholder until this module is built; the dispatcher links against it.
#include "app/src/main/commands.h"

namespace skein {
std::string state_json(const AppHandle&) { return R"({"places":[],"designs":[],"not_shown":0,"scanning":false})"; }
}  // namespace skein
