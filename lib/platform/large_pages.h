#pragma once

#include <cstddef>

namespace skein {

// Asks the system to back a large buffer that is about to be filled for the first time with
// large pages: memory is handed over a page at a time as it is first touched, and on some
// machines each of those hand-overs costs more than filling the page. Buffers under a few
// megabytes are left as they are; failures are ignored, the filling is only slower.
void prefer_large_pages(void* data, std::size_t bytes);

// Has the system hand over the whole pages of the first `bytes` of `data` now, where it can,
// so that the filling doesn't wait for them one by one later (for work done under a lock).
// Failures are ignored: the pages are then handed over as they are first touched.
void take_pages_now(void* data, std::size_t bytes);

}  // namespace skein
