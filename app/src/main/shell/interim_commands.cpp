// Stands in for the command table until it lands: answers `version` only.
#include "app/src/main/app_info.h"
#include "app/src/main/command.h"

namespace skein {

bool handle_command(const AppHandle&, Call call) {
  if (call.name != "version") return false;
  call.reply->value("\"" + std::string(product_version) + "\"");
  return true;
}

}  // namespace skein
