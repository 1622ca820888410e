// Feeds arbitrary bytes, as a shard file, through the shard reader. It must never crash, leak or
// read what was not there; a file it takes must write back to a file that reads the same, and
// a whole study's one shard must print.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "Fairness.h"

namespace {

std::string Written(const Shard& s) {
    std::ostringstream out;
    WriteShard(s, out);
    return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    Shard s;
    const Outcome read = ReadShard(in, s);
    if (!read) {
        if (read.Why().rfind("line ", 0) != 0) {
            std::abort();  // every refusal names its line
        }
        return 0;
    }
    const std::string text = Written(s);
    std::istringstream again(text);
    Shard t;
    if (!ReadShard(again, t) || Written(t) != text) {
        std::abort();
    }
    if (s.shards == 1) {
        StudyReport report(s.study);
        for (size_t i = 0; i < s.draws.size(); ++i) {
            report.Add(static_cast<int64_t>(i), s.draws[i]);
        }
        std::ostringstream study;
        PrintStudy(report, s.seconds, study);
    }
    return 0;
}
