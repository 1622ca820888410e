// The data exchange's checks field by field, in their order, and the input filters of the
// edits (typed and pasted).
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "DialogDriver.h"
#include "app/DataExchange.h"
#include "game/LotteryGame.h"
#include "res/Resource.h"

namespace {

const std::string kFortyDigits(40, '7');

TEST(ParseUInt32Test, AcceptsOnlyWholeNumbersThatFitIn32Bits) {
    struct Case {
        std::string text;
        bool ok;
        uint32_t value;
    };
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
        uint32_t value = 123;
        EXPECT_EQ(ParseUInt32(c.text, value), c.ok);
        EXPECT_EQ(value, c.ok ? c.value : 123u);
    }
}

TEST(DataExchangeTest, NameLongerThanTheLimitIsRefusedWhenRead) {
    msg::ScriptedResponder responder;
    QLineEdit edit;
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

TEST(DataExchangeTest, MessagesNameTheConditionAndBothBounds) {
    EXPECT_EQ(CDataExchange::RangeMessage(1, 1000), "Please enter a whole number from 1 to 1000.");
    EXPECT_NE(CDataExchange::NotWholeNumberMessage().find("whole number"), std::string::npos);
    EXPECT_NE(CDataExchange::TooLongMessage(20).find("20 characters"), std::string::npos);
}

// When the fields are read: settings "OK" in the settings step, bet "OK" while betting.
enum class Step { kSettings, kBet3From16, kBet4From25 };

struct FieldCase {
    const char* label;
    Step step;
    int field;
    std::string text;
    std::string message;  // empty: the read succeeds
};

void PrintTo(const FieldCase& c, std::ostream* os) {
    *os << c.label;
}

std::string Range(uint32_t lo, uint32_t hi) {
    return CDataExchange::RangeMessage(lo, hi);
}
const std::string kNotWhole = CDataExchange::NotWholeNumberMessage();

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
        NewGame();
        if (step == Step::kSettings) {
            ChooseType(GT_3_FROM_16);
            return;
        }
        Settings(step == Step::kBet4From25 ? GT_4_FROM_25 : GT_3_FROM_16);
        ASSERT_EQ(dlg->m_mode, DM_BETTING);
        Click(id::kAddBet);
        TypeText(W(id::kPlayerName), "Ann");
        TypeInto(id::kNumber1, "1");
        TypeInto(id::kNumber2, "2");
        TypeInto(id::kNumber3, "3");
        if (step == Step::kBet4From25)
            TypeInto(id::kNumber4, "4");
    }
};

TEST_P(FieldCheckTest, ReadRefusesOrAcceptsTheField) {
    const FieldCase& c = GetParam();
    Prepare(c.step);
    TypeInto(c.field, QString::fromStdString(c.text));
    ASSERT_EQ(W<QLineEdit>(c.field)->text().toStdString(), c.text);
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
    EXPECT_EQ(responder->log, (std::vector<std::string>{"tell: " + c.message}));
    EXPECT_EQ(dlg->focusWidget(), W(c.field)) << "the focus goes back into the failing field";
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

INSTANTIATE_TEST_SUITE_P(Fields, FieldCheckTest, ::testing::ValuesIn(kFieldCases),
                         [](const auto& info) { return std::string(info.param.label); });

class CheckOrderTest : public DialogTest {};

TEST_F(CheckOrderTest, ReadStopsAtTheFirstFailingFieldAndKeepsWhatItReadBefore) {
    NewGame();
    ChooseType(GT_3_FROM_16);
    TypeInto(id::kStake, "20");
    TypeInto(id::kPercent, "0");
    TypeInto(id::kNumber1, "");  // would fail too, but comes later
    Click(id::kSettingsOk);
    EXPECT_EQ(responder->log.back(), "tell: " + Range(1, 100));
    EXPECT_EQ(responder->log.size(), 2u);
    EXPECT_EQ(dlg->m_stake, 20u);  // read before the failure

    TypeInto(id::kStake, "1001");
    TypeInto(id::kPercent, "70");
    Click(id::kSettingsOk);
    EXPECT_EQ(responder->log.back(), "tell: " + Range(1, 1000));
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
    Click(id::kBetOk);
    EXPECT_EQ(responder->log.back(), "tell: " + Range(1, 16));
    EXPECT_EQ(dlg->focusWidget(), W(id::kNumber1));
    // The hidden fourth number of a "3 from 16" game has no range test.
    TypeInto(id::kNumber1, "4");
    TypeInto(id::kNumber3, "6");
    EXPECT_EQ(W<QLineEdit>(id::kNumber4)->text(), "0");
    responder->log.clear();
    Click(id::kBetOk);
    EXPECT_TRUE(responder->log.empty());
    EXPECT_EQ(theGame.bets.size(), 1u);
}

class InputFilterTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        NewGame();
        Settings(GT_4_FROM_25);
        Click(id::kAddBet);
    }
    QString Text(int field) { return W<QLineEdit>(field)->text(); }
};

TEST_F(InputFilterTest, NumberEditsTakeDigitsOnlyTypedOrPasted) {
    TypeInto(id::kNumber1, "1a-2 b");
    EXPECT_EQ(Text(id::kNumber1), "12");
    Paste(id::kNumber1, "3x");  // refused whole
    EXPECT_EQ(Text(id::kNumber1), "12");
    Paste(id::kNumber1, "-4");
    EXPECT_EQ(Text(id::kNumber1), "12");
    TypeInto(id::kNumber2, "");
    Paste(id::kNumber2, "21");
    EXPECT_EQ(Text(id::kNumber2), "21");
    TypeInto(id::kNumber4, "\u0663");  // a digit of another script is no decimal digit here
    EXPECT_EQ(Text(id::kNumber4), "");
}

TEST_F(InputFilterTest, NameEditTakesPrintableWindows1252TextUpToTwentyCharacters) {
    TypeText(W(id::kPlayerName), "Zo\u00eb M\u00fcller-\u20ac");
    EXPECT_EQ(Text(id::kPlayerName), QString::fromUtf8("Zo\u00eb M\u00fcller-\u20ac"));
    TypeInto(id::kPlayerName, "");
    TypeText(W(id::kPlayerName), "ABCDEFGHIJKLMNOPQRSTU");  // 21 characters
    EXPECT_EQ(Text(id::kPlayerName), "ABCDEFGHIJKLMNOPQRST");
    TypeInto(id::kPlayerName, "");
    Paste(id::kPlayerName, "abcdefghijklmnopqrstuvwxy");
    EXPECT_EQ(Text(id::kPlayerName).size(), 20);
    struct Refused {
        const char* what;
        QString text;
    };
    for (const Refused& r : {Refused{"line break", "Ann\nBo"}, Refused{"tab", "Ann\tBo"},
                             Refused{"outside Windows-1252", QString::fromUtf8("\u03a9mega")},
                             Refused{"emoji", QString::fromUtf8("\U0001F600")}}) {
        SCOPED_TRACE(r.what);
        TypeInto(id::kPlayerName, "Ann");
        Paste(id::kPlayerName, r.text);
        EXPECT_EQ(Text(id::kPlayerName), "Ann");
    }
    TypeInto(id::kPlayerName, "");
    TypeText(W(id::kPlayerName), QString::fromUtf8("\u03a9"));
    EXPECT_EQ(Text(id::kPlayerName), "");
}

TEST_F(InputFilterTest, TwentyCharacterNameIsTakenAndWrittenWhole) {
    TypeText(W(id::kPlayerName), QString::fromUtf8("\u00c5sa Bj\u00f6rkstr\u00f6m-Lindqv"));
    ASSERT_EQ(Text(id::kPlayerName).size(), 20);
    TypeInto(id::kNumber1, "1");
    TypeInto(id::kNumber2, "2");
    TypeInto(id::kNumber3, "3");
    TypeInto(id::kNumber4, "4");
    Click(id::kBetOk);
    ASSERT_EQ(theGame.bets.size(), 1u);
    // Windows-1252 in the file: one byte per character, so the line is 32 bytes and CR LF.
    const std::string file = FileText();
    EXPECT_EQ(file.size(), 14u + 34u);
    EXPECT_EQ(file.substr(14, 1), "\xc5");
}

}  // namespace
