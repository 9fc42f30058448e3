#pragma once
// The page's web process: when it ends, the window shows the page again, or says it can't.

#include <gtk/gtk.h>

#include <string>

#include "shell/program.h"

namespace skein {

// Watches the web process of the program's view, which `holder` shows. When the process ends (a
// crash of the engine or of the graphics driver, or the system ending it for memory) the end is
// logged and `start` is loaded again, so that the page starts as it does at every start. When it
// ends a third time within a minute, `holder` shows a message instead and nothing more is loaded,
// until bring_page_back. Call once the program's handle is there.
void watch_page_process(Program& program, GtkStack* holder, std::string start);

// When the page was given up, puts the view back in the message's place and loads the page
// again, the ends before no longer counted; otherwise does nothing. A later start calls it: the
// message tells the user to start the program again.
void bring_page_back(Program& program);

}  // namespace skein
