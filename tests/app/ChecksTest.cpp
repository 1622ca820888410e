// The data exchange's checks field by field, in their order, and the input filters of the
// edits (typed and pasted).
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <functional>

#include "DialogDriver.h"
#include "app/DataExchange.h"
#include "game/LotteryGame.h"
#include "res/Id.h"

namespace {

// Tests the checks on the bets dialog's input at two moments: when "OK" reads the fields, and when
// text enters an edit. Most dialog tests bring the dialog to a step, put text into a field, act on
// it, then look at the field, the game and the responder's log. That log is the shared evidence: a
// message adds a "tell: ..." entry and a refused input adds "beep", so tests clear it just before
// the action they judge. The constants are built from top to bottom, and the case table copies the
// ones above it.
const std::string kFortyDigits(40, '7');

TEST(ParseUInt32Test, AcceptsOnlyWholeNumbersThatFitIn32Bits) {
    struct Case {
        std::string text;
        bool ok;
        uint32_t value;
    };
    // The pair around the limit is 4294967295, which is 2^32 - 1 and fits, and 4294967296, which
    // does not. Leading zeros and outer spaces are accepted; an inner space, a sign or a letter
    // refuses the whole text.
    for (const Case& c : std::vector<Case>{{"0", true, 0},
                                           {"12", true, 12},
                                           {"007", true, 7},
                                           {" 42 ", true, 42},
                                           {"4294967295", true, 4294967295u},
                                           {"4294967296", false, 0},
                                           {"99999999999", false, 0},
                                           {kFortyDigits, false, 0},
                                           {"", false, 0},
                                           {"  ", false, 0},
                                           {"12a", false, 0},
                                           {"a12", false, 0},
                                           {"-1", false, 0},
                                           {"+1", false, 0},
                                           {"1 2", false, 0}}) {
        SCOPED_TRACE(c.text);
        // A marker that no row expects as its result: if it is still 123 after a refusal, the
        // parser left the output untouched.
        uint32_t value = 123;
        EXPECT_EQ(ParseUInt32(c.text, value), c.ok);
        EXPECT_EQ(value, c.ok ? c.value : 123u);
    }
}

// Covers text that is already too long when it is read, as can happen when a program sets it
// before a limit exists. The responder is created first so that its log receives the message.
TEST(DataExchangeTest, NameLongerThanTheLimitIsRefusedWhenRead) {
    msg::ScriptedResponder responder;
    QLineEdit edit;
    // One character over the limit of 20. The edit still has Qt's large default maximum length
    // here, so setText keeps all 21.
    edit.setText(QString(21, QLatin1Char('x')));
    std::string name = edit.text().toStdString();
    CDataExchange read(true);
    read.MaxChars(&edit, name, 20);
    EXPECT_TRUE(read.Failed());
    EXPECT_EQ(responder.log,
              (std::vector<std::string>{"tell: " + CDataExchange::TooLongMessage(20)}));
    // Writing sets the limit, so a 21st character cannot be typed.
    CDataExchange write(false);
    write.MaxChars(&edit, name, 20);
    EXPECT_EQ(edit.maxLength(), 20);
}

// Pins the wording itself. The field cases below build their expected texts with these same
// functions, so they would follow a changed wording without failing.
TEST(DataExchangeTest, MessagesNameTheConditionAndBothBounds) {
    EXPECT_EQ(CDataExchange::RangeMessage(1, 1000), "Please enter a whole number from 1 to 1000.");
    EXPECT_NE(CDataExchange::NotWholeNumberMessage().find("whole number"), std::string::npos);
    EXPECT_NE(CDataExchange::TooLongMessage(20).find("20 characters"), std::string::npos);
}

// When the fields are read: settings "OK" in the settings step, bet "OK" while betting.
enum class Step { kSettings, kBet3From16, kBet4From25 };

// One read of one field: the dialog is brought to the step, the text replaces that field's valid
// value, and the matching "OK" is clicked.
struct FieldCase {
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits and underscores.
    const char* label;
    Step step;
    int field;
    std::string text;
    std::string message;  // empty: the read succeeds
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in FieldCase's namespace.
// Without it, a failing case would be printed as raw bytes.
void PrintTo(const FieldCase& c, std::ostream* os) {
    *os << c.label;
}

std::string Range(uint32_t lo, uint32_t hi) {
    return CDataExchange::RangeMessage(lo, hi);
}
// Must stand above kFieldCases, whose rows copy it while the file's globals are being initialised,
// before main runs.
const std::string kNotWhole = CDataExchange::NotWholeNumberMessage();

// Rows sit on both sides of a bound, such as 0 and 1 or 1000 and 1001 for the stake. 4294967297 is
// 2^32 + 1: cut to 32 bits it would become 1, a valid stake, so this row catches a parser that
// wraps. 25 is refused as a third number in "3 from 16" but accepted as a first number in "4 from
// 25", which shows that the range follows the game.
const FieldCase kFieldCases[] = {
    {"stake0", Step::kSettings, id::kStake, "0", Range(1, 1000)},
    {"stake1", Step::kSettings, id::kStake, "1", ""},
    {"stake1000", Step::kSettings, id::kStake, "1000", ""},
    {"stake1001", Step::kSettings, id::kStake, "1001", Range(1, 1000)},
    {"stakeEmpty", Step::kSettings, id::kStake, "", kNotWhole},
    {"stake40Digits", Step::kSettings, id::kStake, kFortyDigits, kNotWhole},
    {"stakeJustPast32Bits", Step::kSettings, id::kStake, "4294967297", kNotWhole},
    {"percent0", Step::kSettings, id::kPercent, "0", Range(1, 100)},
    {"percent100", Step::kSettings, id::kPercent, "100", ""},
    {"percent101", Step::kSettings, id::kPercent, "101", Range(1, 100)},
    {"percentEmpty", Step::kSettings, id::kPercent, "", kNotWhole},
    {"first0", Step::kBet3From16, id::kNumber1, "0", Range(1, 16)},
    {"first16", Step::kBet3From16, id::kNumber1, "16", ""},
    {"first17", Step::kBet3From16, id::kNumber1, "17", Range(1, 16)},
    {"second17", Step::kBet3From16, id::kNumber2, "17", Range(1, 16)},
    {"third0", Step::kBet3From16, id::kNumber3, "0", Range(1, 16)},
    {"third25", Step::kBet3From16, id::kNumber3, "25", Range(1, 16)},
    {"secondEmpty", Step::kBet3From16, id::kNumber2, "", kNotWhole},
    {"third40Digits", Step::kBet3From16, id::kNumber3, kFortyDigits, kNotWhole},
    {"first25", Step::kBet4From25, id::kNumber1, "25", ""},
    {"first26", Step::kBet4From25, id::kNumber1, "26", Range(1, 25)},
    {"third26", Step::kBet4From25, id::kNumber3, "26", Range(1, 25)},
    {"fourth0", Step::kBet4From25, id::kNumber4, "0", Range(1, 25)},
    {"fourth25", Step::kBet4From25, id::kNumber4, "25", ""},
    {"fourth26", Step::kBet4From25, id::kNumber4, "26", Range(1, 25)},
    {"fourthEmpty", Step::kBet4From25, id::kNumber4, "", kNotWhole},
};

class FieldCheckTest : public DialogTest, public ::testing::WithParamInterface<FieldCase> {
protected:
    // Brings the dialog to the step and fills every field with a valid value.
    void Prepare(Step step) {
        // Has to come first: the dialog opens with the type list, the stake and the percentage
        // disabled.
        NewGame();
        // Stops before the settings are confirmed, because that click is what the test itself
        // judges.
        if (step == Step::kSettings) {
            ChooseType(GT_3_FROM_16);
            return;
        }
        Settings(step == Step::kBet4From25 ? GT_4_FROM_25 : GT_3_FROM_16);
        // A failed ASSERT leaves just this helper, not the test that called it; the test would run
        // on with the dialog in the wrong step.
        ASSERT_EQ(dlg->m_mode, DM_BETTING);
        Click(id::kAddBet);
        TypeText(W(id::kPlayerName), "Ann");
        // A fourth number is typed only for "4 from 25"; the other game hides that edit.
        TypeNumbers(step == Step::kBet4From25 ? std::vector<int>{1, 2, 3, 4}
                                              : std::vector<int>{1, 2, 3});
    }
};

// One body serves both outcomes. Since Prepare leaves the other fields valid, a refusal can be put
// down to the field under test.
TEST_P(FieldCheckTest, ReadRefusesOrAcceptsTheField) {
    const FieldCase& c = GetParam();
    Prepare(c.step);
    TypeInto(c.field, QString::fromStdString(c.text));
    // Makes sure the edit took the text unchanged. Otherwise an input filter could alter it, and
    // the case would judge a different value from the one it names.
    ASSERT_EQ(W<QLineEdit>(c.field)->text().toStdString(), c.text);
    // Drops what the preparation logged, so the comparisons below see just the messages of the
    // "OK" click.
    responder->log.clear();
    const bool settings = c.step == Step::kSettings;
    Click(settings ? id::kSettingsOk : id::kBetOk);
    if (c.message.empty()) {
        EXPECT_TRUE(responder->log.empty());
        if (settings) {
            EXPECT_EQ(dlg->m_mode, DM_BETTING);
        } else {
            EXPECT_EQ(theGame.bets.size(), 1u);
        }
        return;
    }
    // Compares the whole log, so a second message for the same click fails the case as well.
    EXPECT_EQ(responder->log, (std::vector<std::string>{"tell: " + c.message}));
    EXPECT_EQ(dlg->focusWidget(), W(c.field)) << "the focus goes back into the failing field";
    // The refused text is left in place and selected, so the next key typed replaces it.
    EXPECT_EQ(W<QLineEdit>(c.field)->selectedText().toStdString(), c.text);
    // Nothing else changes.
    if (settings) {
        EXPECT_EQ(dlg->m_mode, DM_SETUP);
        EXPECT_EQ(StateOf(id::kSettingsOk), "E");
        EXPECT_EQ(theGame.ballsToDraw, 0);
    } else {
        EXPECT_TRUE(theGame.bets.empty());
        EXPECT_EQ(StateOf(id::kBetOk), "E");
        EXPECT_EQ(FileText(), "<none>");
    }
}

// The lambda names the cases by label instead of by index, giving for example
// Fields/FieldCheckTest.ReadRefusesOrAcceptsTheField/stake0.
INSTANTIATE_TEST_SUITE_P(Fields, FieldCheckTest, ::testing::ValuesIn(kFieldCases),
                         [](const auto& info) { return std::string(info.param.label); });

class CheckOrderTest : public DialogTest {};

// Two reads in a row show the order stake, percentage, numbers. The first passes 20 and stops at
// the percentage; the second stops at the stake, so the corrected percentage is not picked up.
TEST_F(CheckOrderTest, ReadStopsAtTheFirstFailingFieldAndKeepsWhatItReadBefore) {
    NewGame();
    ChooseType(GT_3_FROM_16);
    TypeInto(id::kStake, "20");
    TypeInto(id::kPercent, "0");
    TypeInto(id::kNumber1, "");  // would fail too, but comes later
    Click(id::kSettingsOk);
    // The log is not cleared in this test, so the newest entry is the one to check. Had the read
    // gone on to the emptied kNumber1, that field's message would stand last.
    EXPECT_EQ(responder->log.back(), "tell: " + Range(1, 100));
    EXPECT_EQ(responder->log.size(), 2u);
    EXPECT_EQ(dlg->m_stake, 20u);  // read before the failure

    TypeInto(id::kStake, "1001");
    TypeInto(id::kPercent, "70");
    Click(id::kSettingsOk);
    EXPECT_EQ(responder->log.back(), "tell: " + Range(1, 1000));
    // The 0 comes from the refused read: a value is stored first and range-checked afterwards, so
    // a member can hold a number that failed its check.
    EXPECT_EQ(dlg->m_prizePercent, 0u);  // still the earlier read: 70 was never reached
    EXPECT_EQ(dlg->focusWidget(), W(id::kStake));
}

TEST_F(CheckOrderTest, NumbersAreRangeCheckedOnlyWhileBettingFirstToLast) {
    // In the settings step a number edit showing 0 passes.
    NewGame();
    Settings(GT_3_FROM_16);
    ASSERT_EQ(dlg->m_mode, DM_BETTING);
    Click(id::kAddBet);
    TypeText(W(id::kPlayerName), "Ann");
    TypeInto(id::kNumber1, "0");
    TypeInto(id::kNumber2, "5");
    TypeInto(id::kNumber3, "17");
    // Both the first number, 0, and the third, 17, are out of range for 1 to 16. The focus on
    // kNumber1 shows which of them was reported.
    Click(id::kBetOk);
    EXPECT_EQ(responder->log.back(), "tell: " + Range(1, 16));
    EXPECT_EQ(dlg->focusWidget(), W(id::kNumber1));
    // The hidden fourth number of a "3 from 16" game has no range test.
    TypeInto(id::kNumber1, "4");
    TypeInto(id::kNumber3, "6");
    // Confirms that the hidden edit really holds 0, a value that would fail a test against 1 to
    // 16. The bet taken below therefore proves that the field was skipped.
    EXPECT_EQ(W<QLineEdit>(id::kNumber4)->text(), "0");
    responder->log.clear();
    Click(id::kBetOk);
    EXPECT_TRUE(responder->log.empty());
    EXPECT_EQ(theGame.bets.size(), 1u);
}

// Starts its tests with a bet entry open in a "4 from 25" game, where the name and all four number
// edits take input. ExpectInputs then runs a table of inputs against one edit.
class InputFilterTest : public DialogTest {
protected:
    // The base set-up goes first, since the steps after it drive the dialog. Adding a bet comes
    // last because it is what opens the entry's edits.
    void SetUp() override {
        DialogTest::SetUp();
        NewGame();
        Settings(GT_4_FROM_25);
        Click(id::kAddBet);
    }
    QString Text(int field) { return W<QLineEdit>(field)->text(); }

    // Text typed or pasted into `field` holding `start`: what the edit then holds, and how
    // many beeps it gave.
    struct InputCase {
        const char* what;
        bool paste;
        QString start, input, result;
        // Typed text is judged character by character and can beep several times; a paste is
        // judged as one piece and beeps at most once.
        int beeps;
    };
    // Loads the starting text, clears the log and then feeds the input, so beeps from loading are
    // not counted.
    void ExpectInputs(int field, const std::vector<InputCase>& cases) {
        for (const InputCase& c : cases) {
            SCOPED_TRACE(c.what);
            TypeInto(field, c.start);
            ASSERT_EQ(Text(field), c.start);
            responder->log.clear();
            if (c.paste) {
                Paste(field, c.input);
            } else {
                TypeText(W(field), c.input);
            }
            EXPECT_EQ(Text(field), c.result);
            // Builds a list of exactly that many "beep" entries. Comparing it with the whole log
            // also fails if some other message turned up.
            EXPECT_EQ(responder->log,
                      std::vector<std::string>(static_cast<size_t>(c.beeps), "beep"));
        }
    }
};

// Typing "1a-2 b" keeps 1 and 2 and beeps for a, the minus, the space and b, hence 4. "305" passes
// although no game has such a number: the filter looks at characters, and the range waits for
// "OK". The last row is a decimal digit in Unicode but not one of 0 to 9, so testing for any
// Unicode digit would not be enough.
TEST_F(InputFilterTest, NumberEditsTakeDigitsOnlyTypedOrPastedAndBeepAtTheRest) {
    ExpectInputs(id::kNumber1,
                 {
                     {"typed letters, minus and space", false, "", "1a-2 b", "12", 4},
                     {"typed digits", false, "", "305", "305", 0},
                     {"pasted with a letter: refused whole", true, "12", "3x", "12", 1},
                     {"pasted minus", true, "12", "-4", "12", 1},
                     {"pasted digits", true, "", "21", "21", 0},
                     {"a digit of another script", false, "", "\u0663", "", 1},
                 });
}

// The euro sign matters here: Windows-1252 has it but Latin-1 does not, so a filter that stopped
// at U+00FF would refuse it.
TEST_F(InputFilterTest, NameEditTakesPrintableWindows1252TextUpToTwentyCharacters) {
    responder->log.clear();
    TypeText(W(id::kPlayerName), "Zo\u00eb M\u00fcller-\u20ac");
    EXPECT_EQ(Text(id::kPlayerName), QString::fromUtf8("Zo\u00eb M\u00fcller-\u20ac"));
    EXPECT_TRUE(responder->log.empty());
    TypeInto(id::kPlayerName, "");
    TypeText(W(id::kPlayerName), "ABCDEFGHIJKLMNOPQRSTU");  // 21 characters
    EXPECT_EQ(Text(id::kPlayerName), "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(responder->log, (std::vector<std::string>{"beep"}));  // for the 21st
}

// Whatever the edit refuses is refused whole and with the beep: nothing is cut or thinned out.
TEST_F(InputFilterTest, NameEditRefusesWithABeepAndNeverTakesAMangledPart) {
    // "Ann Lee Smithson" has 16 characters, so "-Ray" brings it to exactly 20 and is taken, while
    // "-Rays" would make 21 and is refused whole. Typed text differs: its characters arrive one by
    // one, so the typed name loses its first letter with one beep and keeps "ukasz".
    ExpectInputs(
        id::kPlayerName,
        {
            {"paste of 25 into an empty edit", true, "", "abcdefghijklmnopqrstuvwxy", "", 1},
            {"paste that would pass 20", true, "Ann Lee Smithson", "-Rays", "Ann Lee Smithson", 1},
            {"paste that just fits", true, "Ann Lee Smithson", "-Ray", "Ann Lee Smithson-Ray", 0},
            {"paste with a line break", true, "Ann", "\nBo", "Ann", 1},
            {"paste with a tab", true, "Ann", "\tBo", "Ann", 1},
            {"paste outside Windows-1252", true, "Ann", QString::fromUtf8("\u03a9mega"), "Ann", 1},
            {"paste of an emoji", true, "Ann", QString::fromUtf8("\U0001F600"), "Ann", 1},
            {"paste with a right-to-left mark", true, "Ann", QString::fromUtf8("\u200fBo"), "Ann",
             1},
            {"typed letter outside Windows-1252", false, "", QString::fromUtf8("\u0141ukasz"),
             "ukasz", 1},
            {"typed emoji", false, "Ann", QString::fromUtf8("\U0001F600"), "Ann", 1},
            {"typed CJK", false, "", QString::fromUtf8("Li\u674e"), "Li", 1},
            {"typed right-to-left mark", false, "Ann", QString::fromUtf8("\u200f"), "Ann", 1},
        });
}

// Text from an input method is judged as typed text is.
TEST_F(InputFilterTest, InputMethodTextIsTakenWholeOrRefusedWithTheBeep) {
    auto* edit = W<QLineEdit>(id::kPlayerName);
    edit->setFocus(Qt::OtherFocusReason);
    responder->log.clear();
    // Sends the commit event straight to the edit, the way an input method delivers finished text,
    // with no key presses. The string arrives as one piece, which is why the two refused
    // characters below give a single beep.
    const auto commit = [edit](const QString& text) {
        QInputMethodEvent event;
        event.setCommitString(text);
        QApplication::sendEvent(edit, &event);
    };
    commit(QString::fromUtf8("Zo\u00eb"));
    EXPECT_EQ(Text(id::kPlayerName), QString::fromUtf8("Zo\u00eb"));
    EXPECT_TRUE(responder->log.empty());
    commit(QString::fromUtf8("\u674e\u5a1c"));
    EXPECT_EQ(Text(id::kPlayerName), QString::fromUtf8("Zo\u00eb"));
    EXPECT_EQ(responder->log, (std::vector<std::string>{"beep"}));
}

// A paste that replaces the selection is judged on what the text would become.
TEST_F(InputFilterTest, PasteOverASelectionThatFitsIsTaken) {
    TypeInto(id::kPlayerName, "ABCDEFGHIJKLMNOPQRST");
    auto* edit = W<QLineEdit>(id::kPlayerName);
    // The edit is full at 20 characters. Replacing 5 of them with 3 gives 20 - 5 + 3 = 18, so a
    // check that added the pasted length to the present one would wrongly refuse this.
    edit->setSelection(0, 5);
    responder->log.clear();
    QApplication::clipboard()->setText(QStringLiteral("Zed"));
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Text(id::kPlayerName), "ZedFGHIJKLMNOPQRST");
    EXPECT_TRUE(responder->log.empty());
}

// The other ways in: Shift+Insert, the context menu's Paste and the middle button.
TEST_F(InputFilterTest, EveryWayOfPastingTakesTextWholeOrBeeps) {
    auto* edit = W<QLineEdit>(id::kPlayerName);
    const auto contextPaste = [edit] {
        bool found = false;
        // Queued before the event is sent, because the callback must run while the menu is open.
        // It writes to found by reference, and found is read as soon as sendEvent returns.
        QTimer::singleShot(0, [&found] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // This ASSERT leaves just the callback. found then stays false, so the expectation
            // after sendEvent fails too.
            ASSERT_NE(menu, nullptr);
            for (QAction* action : menu->actions()) {
                // Recognises the entry by its object name or by Qt's translated label. The label
                // is compared by its beginning because a shortcut text may follow it.
                if (action->objectName() == QLatin1String("edit-paste") ||
                    action->text().startsWith(QLineEdit::tr("&Paste"))) {
                    found = true;
                    action->trigger();
                }
            }
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, edit->rect().center(),
                                edit->mapToGlobal(edit->rect().center()));
        QApplication::sendEvent(edit, &event);
        EXPECT_TRUE(found);
    };
    struct Way {
        const char* name;
        std::function<void(const QString&)> paste;
    };
    const std::vector<Way> ways = {
        {"Shift+Insert",
         [edit](const QString& text) {
             QApplication::clipboard()->setText(text);
             QTest::keyClick(edit, Qt::Key_Insert, Qt::ShiftModifier);
         }},
        {"context menu",
         [contextPaste](const QString& text) {
             QApplication::clipboard()->setText(text);
             contextPaste();
         }},
        {"middle button",
         [edit](const QString& text) {
             // The middle button pastes from the selection, a buffer separate from the ordinary
             // clipboard, so the text has to be put there.
             QApplication::clipboard()->setText(text, QClipboard::Selection);
             // A middle click also places the cursor. Clicking 3 pixels from the right edge puts
             // it behind the short text, so " Bo" lands after "Ann".
             QTest::mouseClick(edit, Qt::MiddleButton, Qt::NoModifier,
                               QPoint(edit->width() - 3, edit->height() / 2));
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // Platforms such as Windows have no selection buffer, so this way of pasting is passed
        // over there.
        if (std::string(way.name) == "middle button" &&
            !QApplication::clipboard()->supportsSelection()) {
            continue;
        }
        TypeInto(id::kPlayerName, "Ann");
        responder->log.clear();
        // The leading space would be acceptable by itself. That "Ann" stays without it shows the
        // paste was dropped as a whole, not thinned out.
        way.paste(QString::fromUtf8(" \u0141ukasz"));
        EXPECT_EQ(Text(id::kPlayerName), "Ann");
        EXPECT_EQ(responder->log, (std::vector<std::string>{"beep"}));
        responder->log.clear();
        way.paste(QStringLiteral(" Bo"));
        EXPECT_EQ(Text(id::kPlayerName), "Ann Bo");
        EXPECT_TRUE(responder->log.empty());
    }
}

TEST_F(InputFilterTest, TwentyCharacterNameIsTakenAndWrittenWhole) {
    TypeText(W(id::kPlayerName), QString::fromUtf8("\u00c5sa Bj\u00f6rkstr\u00f6m-Lindqv"));
    ASSERT_EQ(Text(id::kPlayerName).size(), 20);
    FinishBet({1, 2, 3, 4});
    ASSERT_EQ(theGame.bets.size(), 1u);
    // Windows-1252 in the file: one byte per character, so the line is 32 bytes and CR LF.
    const std::string file = FileText();
    // The first 14 bytes come before the bet's line, which takes 32 bytes plus CR LF, 34 together.
    // In UTF-8 the three accented letters would take two bytes each and make the file 3 bytes
    // longer.
    EXPECT_EQ(file.size(), 14u + 34u);
    EXPECT_EQ(file.substr(14, 1), "\xc5");
}

// A letter and its combining mark are one letter of the name: composed before they are judged,
// counted against the limit and written, however they come in.
TEST_F(InputFilterTest, ALetterWithACombiningMarkIsTakenAsTheLetterItSpells) {
    // Spelled with the single code point for the last letter. QString compares code units, so a
    // result that still held a letter and a separate mark would not be equal.
    const QString zoe = QString::fromUtf8("Zo\u00eb");
    struct Case {
        const char* what;
        enum { kTyped, kPasted, kInputMethod } way;
        QString start, input, result;
        int beeps;
    };
    // "ABCDEFGHIJKLMNOPQRSe" already fills the 20 places; the mark would be a 21st code point, but
    // it merges with the e and the length stays 20. A limit applied before composing would refuse
    // it. A dot below gives a letter outside Windows-1252, so the typed mark is refused and "Zoe"
    // keeps its plain e.
    const Case cases[] = {
        {"typed mark after its letter", Case::kTyped, "Zoe", "\u0308", zoe, 0},
        {"pasted letter and mark", Case::kPasted, "", "Zoe\u0308", zoe, 0},
        {"pasted mark alone after its letter", Case::kPasted, "Zoe", "\u0308", zoe, 0},
        {"pasted into the middle", Case::kPasted, "Ren Smith", "e\u0301",
         QString::fromUtf8("Ren\u00e9 Smith"), 0},
        {"input method's mark", Case::kInputMethod, "Zoe", "\u0308", zoe, 0},
        // Twenty letters once composed, twenty-one code points before.
        {"typed mark on the twentieth letter", Case::kTyped, "ABCDEFGHIJKLMNOPQRSe", "\u0308",
         QString::fromUtf8("ABCDEFGHIJKLMNOPQRS\u00eb"), 0},
        {"pasted name of twenty letters", Case::kPasted, "", "A\u030angstr\u00f6m-Bj\u00f6rklundqv",
         QString::fromUtf8("\u00c5ngstr\u00f6m-Bj\u00f6rklundqv"), 0},
        // Composed, these are letters the bet file cannot hold.
        {"typed mark that makes no letter of the bet file", Case::kTyped, "Zoe", "\u0323", "Zoe",
         1},
        {"pasted mark that makes no letter of the bet file", Case::kPasted, "Ann", " Zoe\u0323",
         "Ann", 1},
        {"mark with no letter before it", Case::kPasted, "", "\u0308", "", 1},
    };
    auto* edit = W<QLineEdit>(id::kPlayerName);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TypeInto(id::kPlayerName, c.start);
        ASSERT_EQ(Text(id::kPlayerName), c.start);
        responder->log.clear();
        switch (c.way) {
            case Case::kTyped:
                TypeText(edit, c.input);
                break;
            case Case::kPasted:
                // The one case that pastes inside the text: with the cursor at 3, the letter lands
                // between "Ren" and " Smith".
                if (c.start == "Ren Smith") {
                    QApplication::clipboard()->setText(c.input);
                    edit->setCursorPosition(3);
                    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
                } else {
                    Paste(id::kPlayerName, c.input);
                }
                break;
            case Case::kInputMethod: {
                QInputMethodEvent event;
                event.setCommitString(c.input);
                QApplication::sendEvent(edit, &event);
                break;
            }
        }
        EXPECT_EQ(Text(id::kPlayerName), c.result);
        EXPECT_EQ(responder->log, std::vector<std::string>(static_cast<size_t>(c.beeps), "beep"));
    }
    // The cursor stands after the composed letter, so typing goes on from there.
    TypeInto(id::kPlayerName, "Zoe");
    TypeText(edit, QString::fromUtf8("\u0308y"));
    EXPECT_EQ(Text(id::kPlayerName), QString::fromUtf8("Zo\u00eby"));
}

TEST_F(InputFilterTest, APastedNameWithACombiningMarkIsWrittenAsItsLetter) {
    Paste(id::kPlayerName, QString::fromUtf8("Zoe\u0308"));
    FinishBet({1, 2, 3, 4});
    ASSERT_EQ(theGame.bets.size(), 1u);
    // The name's column starts after 14 bytes, is 20 wide and is padded on the left: 17 spaces and
    // 3 letters. The byte 0xEB is the composed letter in Windows-1252, which has no combining
    // marks, so an uncomposed name could not be written this way.
    EXPECT_EQ(FileText().substr(14, 20), std::string(17, ' ') + "Zo\xeb");
}

}  // namespace
