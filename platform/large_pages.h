#pragma once

#include <cstddef>

namespace skein {

// Asks the system to back a large buffer that is about to be filled for the first time with
// large pages: memory is handed over a page at a time as it is first touched, and on some
// machines each of those hand-overs costs more than filling the page. Buffers under a few
// megabytes are left as they are; failures are ignored, the filling is only slower.
void prefer_large_pages(void* data, std::size_t bytes);

}  // namespace skein
