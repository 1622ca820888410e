// The machine window's key rules, every state and key against a written-out table.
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

// Every state, key and run kind, written out: state, key, test run, action, handled, after.
constexpr KeyCase kKeyRules[] = {
    {MS_START, MK_ENTER, false, KA_NONE, false, MS_START},
    {MS_START, MK_ESCAPE, false, KA_NONE, false, MS_START},
    {MS_START, MK_OTHER, false, KA_NONE, false, MS_START},
    {MS_START, MK_ENTER, true, KA_NONE, false, MS_START},
    {MS_START, MK_ESCAPE, true, KA_END_RUN, true, MS_START},
    {MS_START, MK_OTHER, true, KA_NONE, false, MS_START},
    {MS_FILLING, MK_ENTER, false, KA_NONE, false, MS_FILLING},
    {MS_FILLING, MK_ESCAPE, false, KA_NONE, false, MS_FILLING},
    {MS_FILLING, MK_OTHER, false, KA_NONE, false, MS_FILLING},
    {MS_FILLING, MK_ENTER, true, KA_NONE, false, MS_FILLING},
    {MS_FILLING, MK_ESCAPE, true, KA_END_RUN, true, MS_FILLING},
    {MS_FILLING, MK_OTHER, true, KA_NONE, false, MS_FILLING},
    {MS_MIXING, MK_ENTER, false, KA_CATCH_STARTED, false, MS_CATCHING},
    {MS_MIXING, MK_ESCAPE, false, KA_NONE, false, MS_MIXING},
    {MS_MIXING, MK_OTHER, false, KA_NONE, false, MS_MIXING},
    {MS_MIXING, MK_ENTER, true, KA_CATCH_STARTED, false, MS_CATCHING},
    {MS_MIXING, MK_ESCAPE, true, KA_END_RUN, true, MS_MIXING},
    {MS_MIXING, MK_OTHER, true, KA_NONE, false, MS_MIXING},
    {MS_CATCHING, MK_ENTER, false, KA_NONE, false, MS_CATCHING},
    {MS_CATCHING, MK_ESCAPE, false, KA_NONE, false, MS_CATCHING},
    {MS_CATCHING, MK_OTHER, false, KA_NONE, false, MS_CATCHING},
    {MS_CATCHING, MK_ENTER, true, KA_NONE, false, MS_CATCHING},
    {MS_CATCHING, MK_ESCAPE, true, KA_END_RUN, true, MS_CATCHING},
    {MS_CATCHING, MK_OTHER, true, KA_NONE, false, MS_CATCHING},
    {MS_DROPPING, MK_ENTER, false, KA_NONE, false, MS_DROPPING},
    {MS_DROPPING, MK_ESCAPE, false, KA_NONE, false, MS_DROPPING},
    {MS_DROPPING, MK_OTHER, false, KA_NONE, false, MS_DROPPING},
    {MS_DROPPING, MK_ENTER, true, KA_NONE, false, MS_DROPPING},
    {MS_DROPPING, MK_ESCAPE, true, KA_END_RUN, true, MS_DROPPING},
    {MS_DROPPING, MK_OTHER, true, KA_NONE, false, MS_DROPPING},
    {MS_DONE, MK_ENTER, false, KA_END_RUN, false, MS_DONE},
    {MS_DONE, MK_ESCAPE, false, KA_NONE, false, MS_DONE},
    {MS_DONE, MK_OTHER, false, KA_NONE, false, MS_DONE},
    {MS_DONE, MK_ENTER, true, KA_END_RUN, false, MS_DONE},
    {MS_DONE, MK_ESCAPE, true, KA_END_RUN, true, MS_DONE},
    {MS_DONE, MK_OTHER, true, KA_NONE, false, MS_DONE},
};

INSTANTIATE_TEST_SUITE_P(EveryState, KeyRulesTest, testing::ValuesIn(kKeyRules));

TEST_F(MachineTest, OnePressNeverBothStartsACatchAndEndsTheRun) {
    ASSERT_TRUE(m.Prepare(16, 3));
    m.state = MS_MIXING;
    EXPECT_EQ(KeyAt(MK_ENTER, 10).action, KA_CATCH_STARTED);
    EXPECT_EQ(m.state, MS_CATCHING);
    EXPECT_EQ(KeyAt(MK_ENTER, 20).action, KA_NONE);  // a repeat while catching does nothing
    EXPECT_EQ(m.catchStartTime, 10u);
}

}  // namespace
