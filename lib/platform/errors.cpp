#include "platform/errors.h"

#include <cstring>

#include <fmt/format.h>

namespace skein {

std::string system_error_text(int code) {
  char buffer[256];
  // The GNU strerror_r returns the message, which may or may not live in the buffer.
  const char* message = strerror_r(code, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", message, code);
}

}  // namespace skein
