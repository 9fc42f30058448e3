#pragma once
// The web view shows the program's own page and nothing else.

#include <webkit2/webkit2.h>

namespace skein {

// An address of the program's own page: its scheme and host, then a path.
bool is_own_page(const char* uri);

// Refuses every navigation away from the own page (links, dropped files, scripts) and every new
// window.
void keep_to_own_page(WebKitWebView* view);

}  // namespace skein
