// The allocator's settings: its thresholds for giving memory back, its heaps under a limit.
#include "platform/Heap.h"

#include <malloc.h>
#include <sys/resource.h>

namespace {

// Above this, a block is mapped on its own and given back when freed.
constexpr int kOwnMappingBytes = 32 << 20;
// Free memory at the top of the heap up to this stays for the next frame.
constexpr int kKeptTopBytes = 64 << 20;

}  // namespace

void KeepFreedMemoryInHeap() {
    mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
    mallopt(M_TRIM_THRESHOLD, kKeptTopBytes);
}

void ShareOneHeapUnderLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        mallopt(M_ARENA_MAX, 1);
    }
}
