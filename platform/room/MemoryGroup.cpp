// The memory limit of the process's control group, read from the kernel's files.
#include "platform/room/MemoryGroup.h"

#include <fstream>
#include <sstream>
#include <utility>

#include "base/WholeNumber.h"

namespace room {
namespace {

GroupFiles& Places() {
    static GroupFiles places;
    return places;
}

// A limit this large is the kernel's way of saying there is none (v1 gives 2^63 less a page).
constexpr uint64_t kNoLimit = uint64_t{1} << 60;

// The whole number on the first line of a file; false for "max", a missing file or anything
// else.
bool ReadNumber(const std::string& path, uint64_t& value) {
    std::ifstream in(path);
    std::string line;
    return std::getline(in, line) && ParseWholeNumber(line, value);
}

// The value of `key` in a memory.stat file; 0 when it is not there.
uint64_t StatValue(const std::string& path, const std::string& key) {
    std::ifstream in(path);
    std::string name;
    uint64_t value = 0;
    while (in >> name >> value) {
        if (name == key) {
            return value;
        }
    }
    return 0;
}

struct Layout {
    std::string folder;  // where the hierarchy's groups lie
    const char* limit;
    const char* usage;
    const char* reclaimable;  // the key in memory.stat
};

// Walks from the group up to the hierarchy's top, keeping the limit that leaves least room. A
// group whose folder is not there (a container shows its own group as the top) is passed by.
void Tightest(const Layout& layout, std::string group, GroupLimit& best) {
    while (true) {
        const std::string folder = layout.folder + (group == "/" ? "" : group) + "/";
        uint64_t limit = 0, usage = 0;
        if (ReadNumber(folder + layout.limit, limit) && limit < kNoLimit &&
            ReadNumber(folder + layout.usage, usage)) {
            const uint64_t cache = StatValue(folder + "memory.stat", layout.reclaimable);
            GroupLimit here{true, limit, usage > cache ? usage - cache : 0, group, layout.limit};
            if (!best.found || here.Room() < best.Room()) {
                best = std::move(here);
            }
        }
        if (group.empty() || group == "/") {
            return;
        }
        const size_t slash = group.rfind('/');
        group = slash == 0 || slash == std::string::npos ? "/" : group.substr(0, slash);
    }
}

}  // namespace

GroupFiles SetGroupFiles(GroupFiles files) {
    return std::exchange(Places(), std::move(files));
}

GroupLimit TightestMemoryLimit() {
    const GroupFiles& places = Places();
    GroupLimit best;
    std::ifstream in(places.membership);
    std::string line;
    // Lines "ID:CONTROLLERS:PATH": "0::PATH" is the v2 group, a v1 line lists "memory".
    while (std::getline(in, line)) {
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) {
            continue;
        }
        const std::string id = line.substr(0, first);
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string group = line.substr(second + 1);
        if (id == "0" && controllers.empty()) {
            Tightest({places.root, "memory.max", "memory.current", "inactive_file"}, group, best);
        }
        std::istringstream list(controllers);
        for (std::string name; std::getline(list, name, ',');) {
            if (name == "memory") {
                Tightest({places.root + "/memory", "memory.limit_in_bytes", "memory.usage_in_bytes",
                          "total_inactive_file"},
                         group, best);
            }
        }
    }
    return best;
}

}  // namespace room
