#pragma once
// The page's calls: script messages with replies, handed to the command table.

#include <webkit2/webkit2.h>

#include "shell/program.h"

namespace skein {

// Opens the channel the bridge script posts its calls to. False when the web view refuses it.
bool open_page_calls(WebKitUserContentManager* content, Program& program);

}  // namespace skein
