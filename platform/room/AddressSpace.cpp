// The address-space check before a step that the toolkit or the driver cannot fail cleanly.
#include "platform/room/AddressSpace.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <QThread>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/Msg.h"
#include "platform/room/MemoryGroup.h"

namespace room {
namespace {

constexpr size_t kMiB = 1024 * 1024;

// The probe's threads wait here until every one has been made.
struct Gate {
    // Guards open, which is the condition the waiting threads test.
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
};

void* WaitAtGate(void* arg) {
    auto* gate = static_cast<Gate*>(arg);
    std::unique_lock<std::mutex> lock(gate->mutex);
    // The predicate covers a thread that arrives after the gate was opened, and wake-ups without
    // cause.
    gate->opened.wait(lock, [gate] { return gate->open; });
    return nullptr;
}

// The address-space limit in MiB; 0 when there is none.
size_t LimitMiB() {
    rlimit limit{};
    // A failed query is treated like no limit, so the caller then reports the system error
    // instead.
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return 0;
    }
    return limit.rlim_cur / kMiB;
}

// Under a memory control group's limit the kernel kills the process that passes it, in the
// middle of the step; the room left is compared before.
Outcome MemoryRoom(const Need& need) {
    // A need that states no resident memory skips the search for a group.
    if (need.residentBytes == 0) {
        return {};
    }
    const GroupLimit group = TightestMemoryLimit();
    if (!group.found || group.Room() >= need.residentBytes) {
        return {};
    }
    return Outcome::Failure(std::string("not enough memory for ") + need.what +
                            ": the memory limit of " + std::to_string(group.limit / kMiB) +
                            " MiB of the control group " + group.group + " (" + group.file + ", " +
                            std::to_string(group.used / kMiB) + " MiB in use) leaves no room for " +
                            std::to_string(need.residentBytes / kMiB) + " MiB");
}

}  // namespace

Need DialogNeed() {
    // The thread count follows the processors of the machine, so the room asked for grows with
    // them.
    return {QThread::idealThreadCount(), 128 * kMiB, "the bets dialog", 4 * kMiB};
}

Need MachineNeed() {
    return {QThread::idealThreadCount(), 320 * kMiB, "the machine window", 34 * kMiB};
}

// Tries the need out: it reserves the margin, starts all the threads and keeps them alive
// together, so that their stacks and the margin must fit at the same time. Everything is given
// back before the answer.
Outcome HaveRoom(const Need& need) {
    void* margin = MAP_FAILED;
    if (need.marginBytes > 0) {
        // Without access rights or reserve the mapping takes up addresses but no memory.
        margin = mmap(nullptr, need.marginBytes, PROT_NONE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    }
    // errno is saved at once, before later calls can change it.
    int error = need.marginBytes == 0 || margin != MAP_FAILED ? 0 : errno;
    Gate gate;
    std::vector<pthread_t> threads;
    for (int i = 0; error == 0 && i < need.threads; ++i) {
        pthread_t thread;
        // Returns its error number directly and does not report through errno. The first failure
        // ends the loop, so the list holds only threads that exist.
        error = pthread_create(&thread, nullptr, WaitAtGate, &gate);
        if (error == 0) {
            threads.push_back(thread);
        }
    }
    {
        // Done after a failure too, otherwise the threads already made would wait for ever and the
        // joins below would hang.
        const std::lock_guard<std::mutex> lock(gate.mutex);
        gate.open = true;
    }
    gate.opened.notify_all();
    for (const pthread_t thread : threads) {
        // The threads use the gate on this function's stack, so all must have ended before it
        // returns.
        pthread_join(thread, nullptr);
    }
    if (margin != MAP_FAILED) {
        munmap(margin, need.marginBytes);
    }
    if (error == 0) {
        // The control group is looked at only when the address space suffices.
        return MemoryRoom(need);
    }
    const std::string room = std::to_string(need.threads) + " drawing threads and " +
                             std::to_string(need.marginBytes / kMiB) + " MiB";
    const size_t limit = LimitMiB();
    // The limit is blamed whenever one is set; otherwise the system's own error text is given.
    return Outcome::Failure(limit > 0
                                ? std::string("not enough address space for ") + need.what +
                                      ": the address-space limit of " + std::to_string(limit) +
                                      " MiB (ulimit -v) leaves no room for " + room
                                : std::string("cannot make room for ") + need.what + " (" + room +
                                      "): " + std::strerror(error));
}

bool HaveRoomOrSay(const Need& need) {
    const Outcome room = HaveRoom(need);
    if (!room) {
        msg::Explain(room.Why());
    }
    return room.Ok();
}

}  // namespace room
