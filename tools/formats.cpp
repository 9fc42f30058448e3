// Prints the machine-file extensions the engine reads, one a line, in the engine's order; the
// fuzz seeds of build_design name an extension by its position in this list.
//   formats
#include <cstdio>

#include <fmt/format.h>

#include "machfile/dispatch.h"

int main() {
  for (std::string_view ext : skein::machine_extensions())
    fmt::print("{}\n", ext);
  return 0;
}
