#pragma once
// The custom schemes of the web view: the page's own files, and the picture cache's "thumb".

#include <webkit2/webkit2.h>

#include "shell/program.h"

namespace skein {

// The page's files answer at once from memory; a cached picture is read on a thread of its own
// and its request finished on the main loop. Both are secure and CORS-enabled schemes.
void register_schemes(WebKitWebContext* context, const Program& program);

}  // namespace skein
