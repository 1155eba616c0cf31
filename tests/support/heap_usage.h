#pragma once

#include <cstddef>

namespace vorla::testing {

// Bytes the process has allocated and not freed: the sanitizer's count under AddressSanitizer or
// ThreadSanitizer, glibc's (chunks and mapped blocks) otherwise. For growth over many runs of a thing.
size_t heapBytesInUse();

}  // namespace vorla::testing
