// The machine record's text form: known texts read and written, and real runs written then read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <sstream>

#include "machine/MachineDump.h"
#include "tests/machine/MachineTesting.h"

using ::testing::HasSubstr;

namespace {

// Tests the text form of a machine record: one state line followed by a line per released ball.
// Fixed texts pin the format in both directions, and a played run is written, read back and
// written again to show that nothing is lost. ExpectSameBall does the exact comparison for both
// round trips. The last table feeds malformed texts to ReadLastDumpRecord and expects each to be
// refused with a message that says why. This sample holds two records of different size and state,
// so a reader that kept the first or mixed them would be noticed.
const char* const kTwoRecords =
    "state MS_FILLING released 1 caught 0 catchStart 0 lastStep 16 ended 0\n"
    "ball 1 pos 6 9.89999962 4.5 vel 0 0 0 spin 0.1 0 axis 0.5 0 0 caught 0\n"
    "\n"
    "state MS_DONE released 2 caught 1 catchStart 900 lastStep 5000 ended 1\n"
    "ball 4 pos 1.5 2.25 3 vel 0.01 -0.02 0.03 spin -0.05 12.5 axis 0.1 -0.2 0.3 caught 0\n"
    "ball 9 pos 13.8000002 0 1.98000002 vel 0 0 0 spin 0.02 3 axis 0 0.5 0 caught 1\n";

// Every field, bit for bit (so that -0 and 0 differ).
void ExpectSameBall(const CBall& a, const CBall& b) {
    const auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
    EXPECT_EQ(a.number, b.number);
    // Both lists must name the same fields in the same order, as they are compared by position. A
    // float added to CBall has to go into both, or a loss of it in the text passes unnoticed.
    const float* fa[] = {&a.position.x, &a.position.y, &a.position.z, &a.velocity.x,
                         &a.velocity.y, &a.velocity.z, &a.spinSpeed,  &a.spinAngle,
                         &a.spinAxis.x, &a.spinAxis.y, &a.spinAxis.z};
    const float* fb[] = {&b.position.x, &b.position.y, &b.position.z, &b.velocity.x,
                         &b.velocity.y, &b.velocity.z, &b.spinSpeed,  &b.spinAngle,
                         &b.spinAxis.x, &b.spinAxis.y, &b.spinAxis.z};
    for (size_t k = 0; k < std::size(fa); ++k) {
        // The index tells the field: 0 to 2 position, 3 to 5 velocity, 6 spin speed, 7 spin angle,
        // 8 to 10 axis.
        EXPECT_EQ(bits(*fa[k]), bits(*fb[k])) << "value " << k << " of ball " << a.number;
    }
    EXPECT_EQ(a.caught, b.caught);
}

}  // namespace

// The records differ in every state field, and the last has a second ball, so values left over
// from the first record would fail here.
TEST(MachineDumpTest, KeepsTheLastRecord) {
    std::istringstream in(kTwoRecords);
    DumpRecord record;
    const Outcome read = ReadLastDumpRecord(in, &record);
    ASSERT_TRUE(read) << read;
    EXPECT_EQ(record.state.state, MS_DONE);
    EXPECT_EQ(record.state.released, 2);
    EXPECT_EQ(record.state.caught, 1);
    EXPECT_EQ(record.state.catchStart, 900u);
    EXPECT_EQ(record.state.lastStep, 5000u);
    EXPECT_TRUE(record.state.ended);
    EXPECT_EQ(record.balls[0].number, 4);
    EXPECT_EQ(record.balls[0].position.y, 2.25f);
    // Exact equality is meant: the decimal text must be read as the same nearest float that the
    // compiler takes for 0.03f.
    EXPECT_EQ(record.balls[0].velocity.z, 0.03f);
    EXPECT_EQ(record.balls[0].spinSpeed, -0.05f);
    EXPECT_EQ(record.balls[0].spinAngle, 12.5f);
    EXPECT_EQ(record.balls[0].spinAxis.z, 0.3f);
    EXPECT_FALSE(record.balls[0].caught);
    EXPECT_EQ(record.balls[1].position.x, 13.8000002f);
    EXPECT_TRUE(record.balls[1].caught);
}

TEST(MachineDumpTest, WritesKnownValuesAsPrintfWould) {
    DumpRecord record;
    // In order: state, released, caught, catch start, last step, ended. 4294967295 is the largest
    // 32-bit clock reading and would turn up as -1 if written as signed.
    record.state = {MS_CATCHING, 1, 0, 4294967295u, 17, false};
    CBall& b = record.balls[0];
    b.number = 35;
    // Negative zero must keep its sign, written as -0.
    b.position = {6.0f, 9.89949799f, -0.0f};
    // Picked for the switch between plain and exponent form. As with printf's %.9g,
    // -0.000313600001 stays plain because its exponent is -4, 1e-10 goes to exponent form, and
    // 123456792 just fits nine digits.
    b.velocity = {1e-10f, -0.000313600001f, 123456792.0f};
    // The largest finite float and, on the next line, the smallest above zero: the two ends of
    // what the text must carry.
    b.spinSpeed = std::numeric_limits<float>::max();
    b.spinAngle = std::numeric_limits<float>::denorm_min();
    b.spinAxis = {0.5f, -0.5f, 0.1f};
    b.caught = true;
    std::string text;
    AppendDumpRecord(record, text);
    // Nine significant digits are enough to bring back any 32-bit float exactly, which is why 0.1f
    // appears as 0.100000001 while 0.5 needs no more digits.
    EXPECT_EQ(text,
              "state MS_CATCHING released 1 caught 0 catchStart 4294967295 lastStep 17 ended 0\n"
              "ball 35 pos 6 9.89949799 -0 vel 1.00000001e-10 -0.000313600001 123456792 spin "
              "3.40282347e+38 1.40129846e-45 axis 0.5 -0.5 0.100000001 caught 1\n");

    std::istringstream in(text);
    DumpRecord back;
    const Outcome read = ReadLastDumpRecord(in, &back);
    ASSERT_TRUE(read) << read;
    ExpectSameBall(back.balls[0], b);
    EXPECT_EQ(back.state.catchStart, 4294967295u);
}

// A real run with a caught ball and one sinking, written from the machine and read back.
class MachineDumpRunTest : public MachineTest {};

TEST_F(MachineDumpRunTest, ARealRunReadsBackBitForBit) {
    services.SeedRandom(7);
    ASSERT_TRUE(m.Prepare(25, 4));
    uint32_t t = 1000;
    // Enter is pressed on each step spent mixing, so catches follow one another quickly. The limit
    // of 9000 steps is 144 s of machine time; the check after the loop fails if two catches did
    // not fit.
    for (int s = 0; s < 9000 && m.caughtCount < 2; ++s, t += 16) {
        if (m.state == MS_MIXING) {
            KeyAt(MK_ENTER, t);
        }
        StepAt(t);
    }
    ASSERT_EQ(m.caughtCount, 2);
    // Goes on for at most 300 steps, 4.8 s, and stops as soon as a third ball is dropping, before
    // it can count as caught.
    for (int s = 0; s < 300 && m.state != MS_DROPPING; ++s, t += 16) {
        if (m.state == MS_MIXING) {
            KeyAt(MK_ENTER, t);
        }
        StepAt(t);
    }

    std::string text;
    // Writes straight from the machine, state line first, since the reader refuses a ball line
    // that has no state line before it.
    AppendDumpState(DumpStateOf(m, lastStepTime, false), text);
    // Slot order matters: the reader stores balls in the order of their lines, and the comparison
    // below pairs record and machine by index.
    for (int32_t k = 0; k < m.ballsReleased; ++k) {
        AppendDumpBall(*m.balls[k], text);
    }
    std::istringstream in(text);
    DumpRecord record;
    const Outcome read = ReadLastDumpRecord(in, &record);
    ASSERT_TRUE(read) << read;
    EXPECT_EQ(record.state.state, m.state);
    EXPECT_EQ(record.state.released, 25);
    EXPECT_EQ(record.state.caught, 2);
    EXPECT_EQ(record.state.catchStart, m.catchStartTime);
    EXPECT_EQ(record.state.lastStep, lastStepTime);
    for (int32_t k = 0; k < m.ballsReleased; ++k) {
        ExpectSameBall(record.balls[k], *m.balls[k]);
    }
    std::string again;
    AppendDumpRecord(record, again);
    // The record writer must give the same text as the separate state and ball writers used above,
    // so this ties the two ways of writing together as well as checking the reading.
    EXPECT_EQ(again, text);
}

namespace {

// A malformed text and a part of the message it must bring. The name labels the test and, through
// PrintTo, stands in for the long text in failure output.
struct BadDump {
    const char* name;
    const char* text;
    const char* error;
};
void PrintTo(const BadDump& c, std::ostream* os) {
    *os << c.name;
}

}  // namespace

class BadDumpTest : public ::testing::TestWithParam<BadDump> {};

TEST_P(BadDumpTest, IsRefusedNamingTheLine) {
    std::istringstream in(GetParam().text);
    DumpRecord record;
    const Outcome read = ReadLastDumpRecord(in, &record);
    EXPECT_FALSE(read);
    // Matches a part of the message, so the rest of its wording may change without touching the
    // table.
    EXPECT_THAT(read.Why(), HasSubstr(GetParam().error));
}

// Limits are tested just past the edge: 36 balls, ball number 36, clock 4294967296, which is one
// more than 32 bits hold. The count 4294967297 would wrap to a believable 1 if cut to 32 bits, so
// it has to be refused before any narrowing. Bad clocks and a bad ended flag share one message.
// MissingBall expects counts instead of a line number, as a shortage shows up when the record ends
// and not on any one line.
INSTANTIATE_TEST_SUITE_P(
    , BadDumpTest,
    ::testing::Values(
        BadDump{"Empty", "", "no record"},
        BadDump{"UnknownLine",
                "state MS_DONE released 0 caught 0 catchStart 0 lastStep 0 "
                "ended 0\nhello\n",
                "line 2: neither"},
        BadDump{"UnknownState",
                "state MS_DANCING released 0 caught 0 catchStart 0 lastStep 0 ended 0\n",
                "line 1: unknown state"},
        BadDump{"TooManyBalls",
                "state MS_MIXING released 36 caught 0 catchStart 0 lastStep 0 ended 0\n",
                "line 1: ball counts"},
        BadDump{"CaughtMoreThanReleased",
                "state MS_MIXING released 1 caught 2 catchStart 0 lastStep 0 ended 0\n",
                "line 1: ball counts"},
        BadDump{"ClockTooLarge",
                "state MS_MIXING released 0 caught 0 catchStart 4294967296 lastStep 0 ended 0\n",
                "line 1: clock readings"},
        BadDump{"ClockSigned",
                "state MS_MIXING released 0 caught 0 catchStart 0 lastStep -1 ended 0\n",
                "line 1: clock readings"},
        BadDump{"EndedNotAFlag",
                "state MS_MIXING released 0 caught 0 catchStart 0 lastStep 0 ended 2\n",
                "line 1: clock readings"},
        BadDump{"BallBeforeState", "ball 1 pos 0 0 0 vel 0 0 0 spin 0 0 axis 0 0 0 caught 0\n",
                "line 1: a ball line before"},
        BadDump{"MissingBall",
                "state MS_MIXING released 2 caught 0 catchStart 0 lastStep 0 ended 0\n"
                "ball 1 pos 0 0 0 vel 0 0 0 spin 0 0 axis 0 0 0 caught 0\n",
                "1 ball lines, its state line says 2"},
        BadDump{"ExtraBall",
                "state MS_MIXING released 0 caught 0 catchStart 0 lastStep 0 ended 0\n"
                "ball 1 pos 0 0 0 vel 0 0 0 spin 0 0 axis 0 0 0 caught 0\n",
                "line 2: more ball lines"},
        BadDump{"NumberOutOfRange",
                "state MS_MIXING released 1 caught 0 catchStart 0 lastStep 0 ended 0\n"
                "ball 36 pos 0 0 0 vel 0 0 0 spin 0 0 axis 0 0 0 caught 0\n",
                "line 2: ball number"},
        BadDump{"NotANumber",
                "state MS_MIXING released 1 caught 0 catchStart 0 lastStep 0 ended 0\n"
                "ball 1 pos 0 nan 0 vel 0 0 0 spin 0 0 axis 0 0 0 caught 0\n",
                "line 2: a ball value"},
        // Counts, ball numbers and flags are written without a sign; one with a sign, or one
        // too large for any count, is refused as the other readers of the program's numbers
        // refuse it.
        BadDump{"CountWithAPlus",
                "state MS_MIXING released +1 caught 0 catchStart 0 lastStep 0 ended 0\n",
                "line 1: ball counts"},
        BadDump{"CountNegativeZero",
                "state MS_MIXING released 0 caught -0 catchStart 0 lastStep 0 ended 0\n",
                "line 1: ball counts"},
        BadDump{"CountOverflowing",
                "state MS_MIXING released 4294967297 caught 0 catchStart 0 lastStep 0 ended 0\n",
                "line 1: ball counts"},
        BadDump{"EndedWithAPlus",
                "state MS_MIXING released 0 caught 0 catchStart 0 lastStep 0 ended +1\n",
                "line 1: clock readings"},
        BadDump{"BallNumberWithAPlus",
                "state MS_MIXING released 1 caught 0 catchStart 0 lastStep 0 ended 0\n"
                "ball +3 pos 0 0 0 vel 0 0 0 spin 0 0 axis 0 0 0 caught 0\n",
                "line 2: ball number"},
        BadDump{"CaughtFlagNegative",
                "state MS_MIXING released 1 caught 0 catchStart 0 lastStep 0 ended 0\n"
                "ball 3 pos 0 0 0 vel 0 0 0 spin 0 0 axis 0 0 0 caught -0\n",
                "line 2: a ball value"},
        BadDump{"ShortBallLine",
                "state MS_MIXING released 1 caught 0 catchStart 0 lastStep 0 ended 0\n"
                "ball 1 pos 0 0 0\n",
                "line 2: a ball line reads"}),
    [](const auto& info) { return std::string(info.param.name); });
