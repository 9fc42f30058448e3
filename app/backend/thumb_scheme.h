#pragma once
// Answers the page's requests for cached pictures, "thumb://localhost/{name}" or
// "http://thumb.localhost/{name}", from the thumbs folder of the data folder.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/shared.h"

namespace skein {

struct SchemeReply {
  int status = 404;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
};

// Reads nothing of the request but its address; holds the state lock only to copy the folder.
SchemeReply serve_thumb(Shared& shared, std::string_view address);

}  // namespace skein
