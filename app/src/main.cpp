// Corvane Skeinview: finds embroidery designs in the folders you add and shows them.
#include <string>
#include <vector>

#include "app/src/main/shell/shell.h"

int main(int argc, char** argv) {
  return skein::run_shell(std::vector<std::string>(argv, argv + argc));
}
