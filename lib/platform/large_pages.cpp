#include "platform/large_pages.h"

#include <sys/mman.h>

#include <cstdint>

#include "common/sizes.h"

namespace skein {

namespace {
// The size of the system's large pages, and the least buffer worth them.
constexpr std::uintptr_t kLargePage = 2 * kMiB;
constexpr std::size_t kWorthIt = 4 * kMiB;
}  // namespace

void prefer_large_pages(void* data, std::size_t bytes) {
  if (bytes < kWorthIt) return;
  // Only whole large pages inside the buffer can be had.
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t end = (start + bytes) & ~(kLargePage - 1);
  if (first >= end) return;
  (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

void take_pages_now(void* data, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  constexpr std::uintptr_t kPage = 4 * kKiB;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t end = (start + bytes) & ~(kPage - 1);
  if (first >= end) return;
  (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace skein
