#pragma once
// The program on GTK and WebKitGTK. The only code that knows either toolkit lives in this
// folder.

#include <string>
#include <vector>

namespace skein {

// Runs the program to its end and answers its exit status. The arguments are the process's,
// its own path first; set-up reads "--place" pairs from them and the toolkit reads none.
//
// One program runs per data folder. The first start on a folder takes its lock and owns it for
// its life; a later start while it runs writes nothing there: it hands its arguments to the
// owner over the session bus and ends, and when it can't reach the owner it says so and ends
// with status 1.
int run_shell(std::vector<std::string> args);

}  // namespace skein
