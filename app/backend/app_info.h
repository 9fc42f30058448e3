#pragma once
// The fixed description of the application: names, version and the page's security policy.

#include <string_view>

#include "build_settings.h"

namespace skein {

inline constexpr std::string_view product_name = "Corvane Skeinview";
inline constexpr std::string_view product_version = build_version;
// Names the data folder and the desktop's application identity.
inline constexpr std::string_view app_identifier = "com.corvane.skeinview";

inline constexpr std::string_view content_security_policy =
    "default-src 'self'; img-src 'self' thumb: http://thumb.localhost data: blob:; style-src "
    "'self' 'unsafe-inline'; script-src 'self'; connect-src ipc: http://ipc.localhost";

// The program's own page is served under this scheme and host; nothing else may call commands.
inline constexpr std::string_view page_scheme = "skeinview";
inline constexpr std::string_view page_origin = "skeinview://localhost";

// The start-up failure line, before the reason.
inline constexpr std::string_view start_failure = "Corvane Skeinview couldn't start: ";

}  // namespace skein
