#pragma once
// The page's interface to the program, put into the top frame before any of its scripts run.

#include <string_view>

namespace skein {

// The script-message handler the bridge posts calls to.
inline constexpr const char* bridge_handler = "skein";

// Defines window.skein: invoke(cmd, args) → Promise of the answer (an ArrayBuffer for raw
// bytes; rejected with the command's error text), listen(event, handler) → unlisten function,
// the handler getting {event, payload}. The shell delivers events through __skeinEvent.
extern const std::string_view bridge_script;

}  // namespace skein
