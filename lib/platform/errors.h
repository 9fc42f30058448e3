#pragma once
// The system's words for an operating-system error.

#include <string>

namespace skein {

// "{message} (os error {code})", e.g. "No such file or directory (os error 2)".
std::string system_error_text(int code);

struct SystemError {
  int code = 0;
  std::string text() const { return system_error_text(code); }
};

}  // namespace skein
