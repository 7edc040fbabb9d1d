#include "platform/process/freed_memory.h"

// Defines __GLIBC__ where the C library is glibc.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kalvora::platform {

void keep_freed_memory() {
#if defined(__GLIBC__)
  // By default glibc maps every block of 128 KiB or more on its own and
  // trims the heap's top as soon as it is free. Each save of links.ini
  // handles the whole file several times over, so a long list paid for
  // hundreds of fresh pages on every append (page faults were a quarter of
  // its processor time). Blocks below 32 MiB now come from the heap, which
  // keeps up to 64 MiB free for reuse.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

}  // namespace kalvora::platform
