/*
 * Fixes glibc's mmap threshold at 256 KiB; setting it explicitly also turns off its automatic
 * growth.
 */
#include "platform/runtime/process_memory.h"

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vireon {

void ConfigureProcessMemory() {
#if defined(__GLIBC__)
    constexpr int kMmapThreshold = 256 * 1024;
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
#endif
}

}  // namespace vireon
