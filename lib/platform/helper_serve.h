#pragma once
// The helper's own side of a helper process (platform/helper_process.h).

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace skein {

// Makes the answer to one request. A std::bad_alloc it throws is told to the caller as the
// helper running out of memory, and ends the helper.
using HelperAnswer = std::function<std::vector<std::uint8_t>(std::span<const std::uint8_t>)>;

// The helper program's whole work: limits its memory as its command line says, then answers
// the requests on its standard input until that closes. The program's exit status.
int serve_helper(int argc, char** argv, const HelperAnswer& answer);

}  // namespace skein
