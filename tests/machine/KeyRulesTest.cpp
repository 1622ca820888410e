// The machine's key rules, state by state.
#include <gtest/gtest.h>

#include <ostream>

#include "MachineTesting.h"

namespace {

struct KeyCase {
    MachineState state;
    MachineKey key;
    bool escAllowed;
    KeyAction action;
    bool handled;
    MachineState after;
};

void PrintTo(const KeyCase& c, std::ostream* os) {
    static const char* const kKeys[] = {"Enter", "Esc", "other key"};
    *os << "state " << c.state << ", " << kKeys[c.key]
        << (c.escAllowed ? ", test run" : ", real run");
}

class KeyRulesTest : public MachineTest, public testing::WithParamInterface<KeyCase> {};

TEST_P(KeyRulesTest, AppliesTheRuleOfTheStateAndKey) {
    const KeyCase c = GetParam();
    ASSERT_TRUE(m.Prepare(16, 3));
    m.state = c.state;
    m.escAllowed = c.escAllowed;
    m.catchStartTime = 77;
    const KeyOutcome outcome = KeyAt(c.key, 123456);
    EXPECT_EQ(outcome.action, c.action);
    EXPECT_EQ(outcome.handled, c.handled);
    EXPECT_EQ(m.state, c.after);
    EXPECT_EQ(m.catchStartTime, c.action == KA_CATCH_STARTED ? 123456u : 77u);
    // The key rules only report an end; the caller carries it out.
    EXPECT_EQ(services.closeRequests, 0);
    EXPECT_EQ(services.endRequests, 0);
}

std::vector<KeyCase> AllCases() {
    std::vector<KeyCase> cases;
    for (MachineState s : {MS_START, MS_FILLING, MS_MIXING, MS_CATCHING, MS_DROPPING, MS_DONE}) {
        for (bool esc : {false, true}) {
            if (s == MS_MIXING) {
                cases.push_back({s, MK_ENTER, esc, KA_CATCH_STARTED, false, MS_CATCHING});
            } else if (s == MS_DONE) {
                cases.push_back({s, MK_ENTER, esc, KA_END_RUN, false, s});
            } else {
                cases.push_back({s, MK_ENTER, esc, KA_NONE, false, s});
            }
            if (esc) {
                cases.push_back({s, MK_ESCAPE, esc, KA_END_RUN, true, s});
            } else {
                cases.push_back({s, MK_ESCAPE, esc, KA_NONE, false, s});
            }
            cases.push_back({s, MK_OTHER, esc, KA_NONE, false, s});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryState, KeyRulesTest, testing::ValuesIn(AllCases()));

TEST_F(MachineTest, OnePressNeverBothStartsACatchAndEndsTheRun) {
    ASSERT_TRUE(m.Prepare(16, 3));
    m.state = MS_MIXING;
    EXPECT_EQ(KeyAt(MK_ENTER, 10).action, KA_CATCH_STARTED);
    EXPECT_EQ(m.state, MS_CATCHING);
    EXPECT_EQ(KeyAt(MK_ENTER, 20).action, KA_NONE);  // a repeat while catching does nothing
    EXPECT_EQ(m.catchStartTime, 10u);
}

}  // namespace
