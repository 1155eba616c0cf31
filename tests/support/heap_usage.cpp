/*
 * Reports the heap bytes still allocated. Builds with AddressSanitizer or ThreadSanitizer read the
 * sanitizer runtime's own counter; other builds ask glibc's mallinfo2.
 */
#include "tests/support/heap_usage.h"

#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VORLA_HEAP_IS_SANITIZERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VORLA_HEAP_IS_SANITIZERS 1
#endif
#endif

#ifdef VORLA_HEAP_IS_SANITIZERS
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace vorla::testing {

size_t heapBytesInUse() {
#ifdef VORLA_HEAP_IS_SANITIZERS
  return __sanitizer_get_current_allocated_bytes();
#else
  const auto heap = ::mallinfo2();
  // uordblks is the bytes in use in arena chunks, and hblkhd is the bytes in separately mapped
  // blocks.
  return heap.uordblks + heap.hblkhd;
#endif
}

}  // namespace vorla::testing
