// Corvane Skeinview: finds embroidery designs in the folders you add and shows them.
#include <string>
#include <vector>

#include "scan/libraries.h"
#include "shell/application.h"

int main(int argc, char** argv) {
  // Before any thread: a task drawing a picture may meet these libraries before the first scan.
  skein::prepare_libraries();
  return skein::run_shell(std::vector<std::string>(argv, argv + argc));
}
