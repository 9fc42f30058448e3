#pragma once
// The custom schemes of the web view: the page's own files, and the picture cache's "thumb".

#include <webkit2/webkit2.h>

#include <memory>

#include "backend/shared.h"

namespace skein {

// The page's files answer at once from memory; a cached picture is read on one of a few threads
// that live as long as the context, and its request finished on the main loop. Both are secure
// and CORS-enabled schemes.
void register_schemes(WebKitWebContext* context, std::shared_ptr<Shared> shared);

}  // namespace skein
