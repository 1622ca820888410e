#pragma once
// The memory limit of the process's control group (cgroup v2 memory.max, v1
// memory.limit_in_bytes), which the kernel enforces by killing the process, so a step is
// refused beforehand when the room left under it is too small.
#include <cstdint>
#include <string>

namespace room {

// Where the kernel tells the process's groups and where their files lie; a test points both
// into a folder of its own.
struct GroupFiles {
    std::string membership = "/proc/self/cgroup";
    std::string root = "/sys/fs/cgroup";  // v2 groups here, v1 memory groups under memory/
};
// Installs the places for every later reading; returns those set before.
GroupFiles SetGroupFiles(GroupFiles files);

// The limit, of the process's group or one above it, that leaves the least room.
struct GroupLimit {
    bool found = false;  // false: no group limits the memory
    uint64_t limit = 0;  // bytes
    uint64_t used = 0;   // bytes in use, less the file cache the kernel can take back
    std::string group;   // the group's path, as /proc/self/cgroup names it
    std::string file;    // "memory.max" or "memory.limit_in_bytes"

    uint64_t Room() const { return limit > used ? limit - used : 0; }
};
GroupLimit TightestMemoryLimit();

}  // namespace room
