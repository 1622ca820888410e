// The heap's thresholds for giving memory back to the system.
#include "platform/Heap.h"

#include <malloc.h>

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
