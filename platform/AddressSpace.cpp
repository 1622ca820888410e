// The address-space check before a step that the toolkit or the driver cannot fail cleanly.
#include "platform/AddressSpace.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <QThread>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/MessageBox.h"

namespace room {
namespace {

// Finds out by trial whether the process has address space left for a large step. HaveRoom takes
// the margin and the threads a Need names, gives them all back and reports whether they fitted;
// HaveRoomOrSay also shows the reason. The answer holds only for that moment, as nothing stays
// reserved.
constexpr size_t kMiB = 1024 * 1024;

// The probe's threads wait here until every one has been made.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
};

void* WaitAtGate(void* arg) {
    auto* gate = static_cast<Gate*>(arg);
    std::unique_lock<std::mutex> lock(gate->mutex);
    // The predicate covers false wakeups and a thread that arrives after the gate has opened.
    gate->opened.wait(lock, [gate] { return gate->open; });
    return nullptr;
}

std::string LimitText() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return "the system";
    }
    // A limit of 4294967296 bytes is shown as 4096 MiB.
    return "the address-space limit of " + std::to_string(limit.rlim_cur / kMiB) +
           " MiB (ulimit -v)";
}

}  // namespace

void ShareOneHeapUnderLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        // Otherwise glibc gives threads heaps of their own, each reserving address space.
        mallopt(M_ARENA_MAX, 1);
    }
}

Need DialogNeed() {
    return {QThread::idealThreadCount(), 128 * kMiB, "the bets dialog"};
}

Need MachineNeed() {
    return {QThread::idealThreadCount(), 320 * kMiB, "the machine window"};
}

bool HaveRoom(const Need& need, std::string* why) {
    void* margin = MAP_FAILED;
    if (need.marginBytes > 0) {
        // PROT_NONE claims addresses without using memory, and the claim is held while the threads
        // start, so both must fit together.
        margin = mmap(nullptr, need.marginBytes, PROT_NONE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    }
    const bool reserved = need.marginBytes == 0 || margin != MAP_FAILED;
    Gate gate;
    std::vector<pthread_t> threads;
    bool made = reserved;
    for (int i = 0; made && i < need.threads; ++i) {
        pthread_t thread;
        made = pthread_create(&thread, nullptr, WaitAtGate, &gate) == 0;
        if (made) {
            threads.push_back(thread);
        }
    }
    {
        const std::lock_guard<std::mutex> lock(gate.mutex);
        // Opened after a failure too, or the joins below would wait forever. The joins must finish
        // before gate goes out of scope.
        gate.open = true;
    }
    gate.opened.notify_all();
    for (const pthread_t thread : threads) {
        pthread_join(thread, nullptr);
    }
    if (margin != MAP_FAILED) {
        munmap(margin, need.marginBytes);
    }
    if (made) {
        return true;
    }
    if (why) {
        *why = std::string("not enough address space for ") + need.what + ": " + LimitText() +
               " leaves no room for " + std::to_string(need.threads) + " drawing threads and " +
               std::to_string(need.marginBytes / kMiB) + " MiB";
    }
    return false;
}

bool HaveRoomOrSay(const Need& need) {
    std::string why;
    if (HaveRoom(need, &why)) {
        return true;
    }
    msg::Explain(why);
    return false;
}

}  // namespace room
