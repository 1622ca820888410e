// The machine window's key rules, every state and key against a written-out table.
#include <gtest/gtest.h>

#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "MachineTesting.h"

namespace {

// Checks what a key press does in each machine state, for real runs and test runs. Each KeyCase
// row drives one parameterised test: the machine is forced into the row's state, the key is
// pressed, and the outcome, next state and catch clock are compared with the row. TableGaps guards
// the table itself by counting rows per combination, and has its own test with a damaged copy.
// PrintTo supplies the wording for both test failures and gap messages.
struct KeyCase {
    MachineState state;
    MachineKey key;
    bool escAllowed;
    KeyAction action;
    bool handled;
    MachineState after;
};

// GoogleTest finds this by overload, and TableGaps uses it through PrintToString. Its wording is
// compared word for word in NamesTheCaseMissingAndTheCaseDoubled, so change both together.
void PrintTo(const KeyCase& c, std::ostream* os) {
    // Indexed by the key's enum value, so the order must follow MachineKey.
    static const char* const kKeys[] = {"Enter", "Esc", "other key"};
    *os << "state " << c.state << ", " << kKeys[c.key]
        << (c.escAllowed ? ", test run" : ", real run");
}

// MachineTest already brings the GoogleTest base class, so the parameter comes from
// WithParamInterface; TestWithParam would bring in that base a second time.
class KeyRulesTest : public MachineTest, public testing::WithParamInterface<KeyCase> {};

TEST_P(KeyRulesTest, AppliesTheRuleOfTheStateAndKey) {
    const KeyCase c = GetParam();
    ASSERT_TRUE(m.Prepare(16, 3));
    // The state is forced, not reached by play, so a row needs no steps and no balls in motion.
    m.state = c.state;
    m.escAllowed = c.escAllowed;
    // A marker unlike the press time 123456: a clock left alone reads 77 and a stamped one 123456,
    // so a wrong stamp shows in either direction.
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

// What keeps a table of key rules from holding every state x key x run kind exactly once: one
// line for each case missing or written more than once, and for each row outside the enums.
std::vector<std::string> TableGaps(const std::vector<KeyCase>& table) {
    // Both sizes rely on MS_DONE and MK_OTHER being the last values of their enums. A value added
    // after them must be taken in here, or its rows are reported as outside.
    constexpr int kStates = MS_DONE + 1;
    constexpr int kKeys = MK_OTHER + 1;
    int seen[kStates][kKeys][2] = {};
    std::vector<std::string> gaps;
    for (const KeyCase& c : table) {
        // Has to come before the count below, which uses state and key as array indexes.
        if (c.state < MS_START || c.state > MS_DONE || c.key < MK_ENTER || c.key > MK_OTHER) {
            gaps.push_back("a row outside the states and keys: " + testing::PrintToString(c));
            continue;
        }
        ++seen[c.state][c.key][c.escAllowed ? 1 : 0];
    }
    // Walks in enum order, so gaps are listed by state, then key, then real before test run,
    // whatever the order of the rows. Rows outside the enums were added earlier and so stand
    // first.
    for (int state = MS_START; state <= MS_DONE; ++state) {
        for (int key = MK_ENTER; key <= MK_OTHER; ++key) {
            for (const bool test : {false, true}) {
                const int count = seen[state][key][test ? 1 : 0];
                if (count == 1) {
                    continue;
                }
                // The last three values are fillers; PrintTo shows just the state, key and run
                // kind.
                const KeyCase c = {static_cast<MachineState>(state),
                                   static_cast<MachineKey>(key),
                                   test,
                                   KA_NONE,
                                   false,
                                   MS_START};
                gaps.push_back((count == 0 ? std::string("no row for ")
                                           : std::to_string(count) + " rows for ") +
                               testing::PrintToString(c));
            }
        }
    }
    return gaps;
}

TEST(KeyRulesTableTest, HoldsEveryStateKeyAndRunKindOnce) {
    const std::vector<std::string> gaps =
        TableGaps(std::vector<KeyCase>(std::begin(kKeyRules), std::end(kKeyRules)));
    EXPECT_TRUE(gaps.empty()) << testing::PrintToString(gaps);
}

TEST(KeyRulesTableTest, NamesTheCaseMissingAndTheCaseDoubled) {
    std::vector<KeyCase> table(std::begin(kKeyRules), std::end(kKeyRules));
    // Six rows per state, real run first: state 2 starts at row 12, and Esc in a test run is the
    // fifth of its six, so 12 + 4 = 16. Reordering the table moves this index.
    table.erase(table.begin() + 16);  // MS_MIXING, Esc, test run
    table.push_back(table.front());   // MS_START, Enter, real run
    EXPECT_EQ(TableGaps(table), (std::vector<std::string>{"2 rows for state 0, Enter, real run",
                                                          "no row for state 2, Esc, test run"}));
    // States run from 0 to 5, so 6 is the first value outside.
    table.push_back({static_cast<MachineState>(6), MK_ENTER, false, KA_NONE, false, MS_START});
    // The two earlier gaps are still in the list, behind this one.
    EXPECT_EQ(TableGaps(table).front(),
              "a row outside the states and keys: state 6, Enter, real run");
}

TEST_F(MachineTest, OnePressNeverBothStartsACatchAndEndsTheRun) {
    ASSERT_TRUE(m.Prepare(16, 3));
    m.state = MS_MIXING;
    EXPECT_EQ(KeyAt(MK_ENTER, 10).action, KA_CATCH_STARTED);
    EXPECT_EQ(m.state, MS_CATCHING);
    EXPECT_EQ(KeyAt(MK_ENTER, 20).action, KA_NONE);  // a repeat while catching does nothing
    // Still the time of the first press; the repeat at 20 did not restart the catch clock.
    EXPECT_EQ(m.catchStartTime, 10u);
}

}  // namespace
