#pragma once
// The most heap memory held at once while a scope runs, counted through AddressSanitizer's
// allocation hooks, which see the C libraries' allocations as well as ours. Only a build with
// AddressSanitizer has them (the project's checks always do): elsewhere SKEIN_HEAP_PEAK is 0 and
// the tests that measure the heap are not built.

#if defined(__SANITIZE_ADDRESS__)
#define SKEIN_HEAP_PEAK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SKEIN_HEAP_PEAK 1
#endif
#endif
#ifndef SKEIN_HEAP_PEAK
#define SKEIN_HEAP_PEAK 0
#endif

#if SKEIN_HEAP_PEAK
#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <atomic>
#include <cstddef>

namespace skein::test {

namespace heap_detail {
inline std::atomic<std::size_t> held{0};
inline std::atomic<std::size_t> most{0};
inline void on_malloc(const volatile void*, std::size_t size) {
  const std::size_t now = held.fetch_add(size) + size;
  std::size_t seen = most.load();
  while (now > seen && !most.compare_exchange_weak(seen, now)) {
  }
}
inline void on_free(const volatile void* ptr) {
  held.fetch_sub(std::min(held.load(), __sanitizer_get_allocated_size(const_cast<void*>(ptr))));
}
}  // namespace heap_detail

// The peak is what was held above the start of the scope, by every thread.
class HeapPeak {
 public:
  HeapPeak() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(
                                      heap_detail::on_malloc, heap_detail::on_free) != 0;
    (void)installed;
    start_ = heap_detail::held.load();
    heap_detail::most.store(start_);
  }
  std::size_t peak() const { return heap_detail::most.load() - start_; }

 private:
  std::size_t start_ = 0;
};

}  // namespace skein::test

#endif
