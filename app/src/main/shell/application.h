#pragma once
// The program on GTK and WebKitGTK. The only code that knows either toolkit lives in this
// folder.

#include <string>
#include <vector>

namespace skein {

// Runs the program to its end and answers its exit status. The arguments are the process's,
// its own path first; set-up reads "--place" pairs from them and the toolkit reads none.
int run_shell(std::vector<std::string> args);

}  // namespace skein
