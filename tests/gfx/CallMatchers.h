#pragma once
// Matchers over the recording device's log, which describe calls as CallMatches does: a bare
// name, an exact entry, or a beginning followed by "...".
//   EXPECT_THAT(log, CallsInOrder({"Clear", "BeginScene()", "DrawPrimitive(TriangleStrip, ...",
//                                  "Present()"}));
//   EXPECT_THAT(log, CallTimes("DrawPrimitive(TriangleStrip, 0, 1858)", 25));
//   EXPECT_THAT(log, ElementsAre(IsCall("SetTransform(World, ..."), IsCall("Present")));
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "gfx/Recording.h"

namespace gfx::recording {

// One log entry is the call, for ElementsAre and the like.
MATCHER_P(IsCall, call,
          std::string(negation ? "is not" : "is") + " the call " +
              ::testing::PrintToString(std::string(call))) {
    return CallMatches(arg, call);
}

// The calls appear in this order; other entries may lie between them.
MATCHER_P(HasCallsInOrder, calls,
          std::string(negation ? "lacks" : "has") + " the calls " +
              ::testing::PrintToString(calls) + " in this order") {
    size_t next = 0;
    for (size_t i = 0; i < arg.size() && next < calls.size(); ++i) {
        if (CallMatches(arg[i], calls[next])) {
            ++next;
        }
    }
    if (next == calls.size()) {
        return true;
    }
    *result_listener << "no entry matches " << ::testing::PrintToString(calls[next]);
    if (next > 0) {
        *result_listener << " after one that matches " << ::testing::PrintToString(calls[next - 1]);
    }
    return false;
}

inline auto CallsInOrder(std::vector<std::string> calls) {
    return HasCallsInOrder(std::move(calls));
}

// The call appears exactly times times.
MATCHER_P2(CallTimes, call, times,
           std::string(negation ? "does not have" : "has") + " " +
               ::testing::PrintToString(std::string(call)) + " " + ::testing::PrintToString(times) +
               " times") {
    size_t found = 0;
    for (const std::string& entry : arg) {
        found += CallMatches(entry, call) ? 1 : 0;
    }
    *result_listener << "it appears " << found << " times";
    return found == static_cast<size_t>(times);
}

// The entries' call names in order, without their arguments.
inline std::vector<std::string> CallNames(const std::vector<std::string>& log) {
    std::vector<std::string> names;
    for (const std::string& entry : log) {
        names.push_back(entry.substr(0, entry.find('(')));
    }
    return names;
}

}  // namespace gfx::recording
