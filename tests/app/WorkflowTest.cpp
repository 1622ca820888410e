// The bets dialog's workflow driven with real input: a whole game column by column of the
// control-state table, its questions and messages, the draw, prizes paid and test runs.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QAccessible>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "DialogDriver.h"
#include "app/BetListCtrl.h"
#include "game/LotteryGame.h"
#include "machine/LotteryMachine.h"
#include "res/Id.h"

namespace {

using States = std::map<int, std::string>;

// The controls of the table (3 from 16), in its row order.
const std::vector<int> kTableRows = {
    id::kNewGame,     id::kType,         id::kStake,        id::kPercent, id::kStakeSpin,
    id::kPercentSpin, id::kSettingsOk,   id::kBetList,      id::kAddBet,  id::kPlayerName,
    id::kNumber1,     id::kNumber2,      id::kNumber3,      id::kNumber4, id::kBetOk,
    id::kBetFrame,    id::kPlayerLabel,  id::kNumbersLabel, id::kResults, id::kPrizePaid,
    id::kNoMoreBets,  id::kStartMachine, id::kTest,         id::kAbout,   id::kHelp,
    id::kQuit};

// One column of the table: every row's state. `focusGiven` says whether the column names the
// control with the focus; where it does not, focus marks are not compared.
struct Column {
    const char* name;
    bool focusGiven;
    States states;
};

States Base(const States& changes) {
    States s = {{id::kNewGame, "E"},      {id::kType, "D"},        {id::kStake, "D"},
                {id::kPercent, "D"},      {id::kStakeSpin, "D"},   {id::kPercentSpin, "D"},
                {id::kSettingsOk, "D"},   {id::kBetList, "D"},     {id::kAddBet, "D"},
                {id::kPlayerName, "D"},   {id::kNumber1, "D"},     {id::kNumber2, "D"},
                {id::kNumber3, "D"},      {id::kNumber4, "D"},     {id::kBetOk, "D"},
                {id::kBetFrame, "S"},     {id::kPlayerLabel, "S"}, {id::kNumbersLabel, "S"},
                {id::kResults, "H"},      {id::kPrizePaid, "H"},   {id::kNoMoreBets, "D"},
                {id::kStartMachine, "D"}, {id::kTest, "E"},        {id::kAbout, "E"},
                {id::kHelp, "E"},         {id::kQuit, "E"}};
    for (const auto& [control, state] : changes)
        s[control] = state;
    return s;
}

const States kLocked = {
    {id::kStake, "RO"}, {id::kPercent, "RO"}, {id::kBetList, "E"}, {id::kNumber4, "H"}};

States Locked(States changes) {
    States s = kLocked;
    for (const auto& [control, state] : changes)
        s[control] = state;
    return Base(s);
}

const Column kOpened = {"opened", true, Base({{id::kNewGame, "E,F"}})};
const Column kAfterNewGame = {"after New Game", true,
                              Base({{id::kType, "E,F"},
                                    {id::kStake, "E"},
                                    {id::kPercent, "E"},
                                    {id::kStakeSpin, "E"},
                                    {id::kPercentSpin, "E"},
                                    {id::kSettingsOk, "E"}})};
const Column kAfterSettings = {"after settings OK", true, Locked({{id::kAddBet, "E,F"}})};
const Column kEntryOpen = {"entry open", true,
                           Locked({{id::kPlayerName, "E,F"},
                                   {id::kNumber1, "E"},
                                   {id::kNumber2, "E"},
                                   {id::kNumber3, "E"},
                                   {id::kBetOk, "E"}})};
const Column kBetTaken = {"bet taken", true,
                          Locked({{id::kAddBet, "E,F"}, {id::kNoMoreBets, "E"}})};
const Column kAfterNoMoreBets = {"after No More Bets", true, Locked({{id::kStartMachine, "E,F"}})};
const Column kAfterDraw = {"after the draw", false,
                           Locked({{id::kAddBet, "H"},
                                   {id::kPlayerName, "H"},
                                   {id::kNumber1, "H"},
                                   {id::kNumber2, "H"},
                                   {id::kNumber3, "H"},
                                   {id::kBetOk, "H"},
                                   {id::kBetFrame, "H"},
                                   {id::kPlayerLabel, "H"},
                                   {id::kNumbersLabel, "H"},
                                   {id::kResults, "S"},
                                   {id::kPrizePaid, "E"}})};

class WorkflowTest : public DialogTest {
protected:
    void ExpectColumn(const Column& column) {
        for (int control : kTableRows) {
            std::string actual = StateOf(control);
            std::string expected = column.states.at(control);
            if (!column.focusGiven) {
                if (actual.ends_with(",F"))
                    actual.resize(actual.size() - 2);
                if (expected.ends_with(",F"))
                    expected.resize(expected.size() - 2);
            }
            EXPECT_EQ(actual, expected) << column.name << ": control " << control;
        }
    }

    // A "3 from 16" game with stake 10 and percentage 50 up to the taking of bets.
    void ThreeFromSixteen() {
        NewGame();
        Settings(GT_3_FROM_16);
        ASSERT_EQ(dlg->m_mode, DM_BETTING);
    }

    // Three bets, each with one number of the draw 1, 14, 15, and that draw.
    void DrawThreeWinners() {
        ThreeFromSixteen();
        EnterBet("Ann", {1, 2, 3});
        EnterBet("Bo", {1, 5, 6});
        EnterBet("Cy", {1, 8, 9});
        Click(id::kNoMoreBets);
        run.catchNumbers = {1, 14, 15};
        Click(id::kStartMachine);
    }

    // What a screen reader reads in a row's "Person" cell, with " [sign]" when the cell shows
    // a sign beside its text.
    std::string PersonAsRead(int row) {
        auto* list = W<CBetListCtrl>(id::kBetList);
        list->doItemsLayout();  // as the next paint would, before a reader asks
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
        QAccessibleTableInterface* table = iface ? iface->tableInterface() : nullptr;
        QAccessibleInterface* cell = table ? table->cellAt(row, 1) : nullptr;
        if (!cell || !list->topLevelItem(row)) {
            return "<no cell>";
        }
        std::string text = cell->text(QAccessible::Name).toStdString();
        if (!list->topLevelItem(row)->icon(1).isNull()) {
            text += " [sign]";
        }
        return text;
    }

    // Makes every later save fail until Unblock: a folder takes the bet file's name.
    void BlockSaves() {
        ASSERT_TRUE(QFile::rename(QStringLiteral("Quintarra.dat"), QStringLiteral("saved.dat")));
        ASSERT_TRUE(QDir().mkdir(QStringLiteral("Quintarra.dat")));
    }
    void UnblockSaves() { ASSERT_TRUE(QDir().rmdir(QStringLiteral("Quintarra.dat"))); }

    std::string Cell(int row, int column) {
        return W<CBetListCtrl>(id::kBetList)->ItemText(row, column).toStdString();
    }
    std::string ResultsLine() { return W<QLabel>(id::kResults)->text().toStdString(); }

    // Every row's state as the operator sees it now, focus included.
    States Snapshot() const {
        States s;
        for (int control : kTableRows)
            s[control] = StateOf(control);
        return s;
    }
};

TEST_F(WorkflowTest, WholeGameFollowsTheControlStateTableColumnByColumn) {
    ExpectColumn(kOpened);
    NewGame();
    EXPECT_EQ(responder->log,
              (std::vector<std::string>{"ask: Clear all bets and start a new game?"}));
    EXPECT_EQ(dlg->m_mode, DM_SETUP);
    ExpectColumn(kAfterNewGame);
    Screenshot("dialog-settings");

    ChooseType(GT_3_FROM_16);
    Click(id::kSettingsOk);
    EXPECT_EQ(dlg->m_mode, DM_BETTING);
    ExpectColumn(kAfterSettings);
    EXPECT_EQ(theGame.type, GT_3_FROM_16);
    EXPECT_EQ(theGame.stake, 10u);
    EXPECT_EQ(theGame.prizePercent, 50u);
    EXPECT_EQ(theGame.ballsToDraw, 3);
    auto* list = W<CBetListCtrl>(id::kBetList);
    ASSERT_EQ(list->ColumnCount(), 8);
    EXPECT_EQ(list->ColumnTitle(5), "Guessed");

    Click(id::kAddBet);
    ExpectColumn(kEntryOpen);
    for (int n : {id::kNumber1, id::kNumber2, id::kNumber3}) {
        EXPECT_EQ(W<QLineEdit>(n)->text(), "0");
    }
    QTest::keyClicks(W(id::kPlayerName), "Ann");
    TypeNumbers({3, 12, 7});
    Screenshot("dialog-bet-entry");
    Click(id::kBetOk);
    ExpectColumn(kBetTaken);
    EXPECT_EQ(FileText(), " 0    10  50\r\n                 Ann  3 12  7  0\r\n");

    // From the second bet on, "No More Bets" stays enabled while the entry is open.
    Click(id::kAddBet);
    Column second = kEntryOpen;
    second.states[id::kNoMoreBets] = "E";
    ExpectColumn(second);
    QTest::keyClicks(W(id::kPlayerName), "Peter Smith");
    FinishBet({9, 1, 16});
    ExpectColumn(kBetTaken);
    EnterBet("Bo", {2, 4, 6});
    ExpectColumn(kBetTaken);
    ASSERT_EQ(list->ItemCount(), 3);
    EXPECT_EQ(Cell(0, 0), "1");
    EXPECT_EQ(Cell(1, 0), "2");
    EXPECT_EQ(Cell(2, 0), "3");
    EXPECT_EQ(Cell(1, 1), "Peter Smith");
    EXPECT_EQ(Cell(1, 4), "16");
    EXPECT_EQ(Cell(1, 5), "");  // no guessed count before the draw
    EXPECT_EQ(FileText(),
              " 0    10  50\r\n"
              "                 Ann  3 12  7  0\r\n"
              "         Peter Smith  9  1 16  0\r\n"
              "                  Bo  2  4  6  0\r\n");

    Click(id::kNoMoreBets);
    ExpectColumn(kAfterNoMoreBets);

    run.catchNumbers = {12, 3, 9};
    Click(id::kStartMachine);
    ASSERT_EQ(run.calls.size(), 1u);
    EXPECT_EQ(run.calls[0].ballsInGame, 16);
    EXPECT_EQ(run.calls[0].ballsToCatch, 3);
    EXPECT_FALSE(run.calls[0].escAllowed);
    ExpectColumn(kAfterDraw);
    // Caught in slot order 12, 9, 3: stored ascending.
    EXPECT_EQ(theGame.drawnNumbers[0], 3);
    EXPECT_EQ(theGame.drawnNumbers[1], 9);
    EXPECT_EQ(theGame.drawnNumbers[2], 12);
    EXPECT_EQ(ResultsLine(), "Results:  3,  9, 12");
    const QRect r = list->geometry();
    EXPECT_EQ(r.y() + r.height(), dlg->ListBottomWithResults());
    // Ann has 3 and 12, Peter 9, Bo none: prizes as the model has them, "%9.2f".
    int row = 0;
    for (const CBet& bet : theGame.bets) {
        char prize[32];
        std::snprintf(prize, sizeof prize, "%9.2f", static_cast<double>(bet.prize));
        EXPECT_EQ(Cell(row, 5), std::to_string(bet.guessed));
        EXPECT_EQ(Cell(row, 6), prize);
        EXPECT_EQ(Cell(row, 7), "");
        ++row;
    }
    EXPECT_EQ(Cell(0, 5), "2");
    EXPECT_EQ(Cell(1, 5), "1");
    EXPECT_EQ(Cell(2, 5), "0");
    EXPECT_EQ(Cell(2, 6), "     0.00");
    Screenshot("dialog-results");

    SelectRows({0});
    Click(id::kPrizePaid);
    EXPECT_EQ(Cell(0, 7), "Yes");
    EXPECT_TRUE(theGame.bets.front().paid);
    Screenshot("dialog-prize-paid");
}

TEST_F(WorkflowTest, FourFromTwentyFiveHasNineColumnsAndTheFourthNumber) {
    NewGame();
    Settings(GT_4_FROM_25, "25", "80");
    ASSERT_EQ(dlg->m_mode, DM_BETTING);
    auto* list = W<CBetListCtrl>(id::kBetList);
    ASSERT_EQ(list->ColumnCount(), 9);
    const char* titles[] = {"#",       "Person",  "Number1", "Number2", "Number3",
                            "Number4", "Guessed", "Prize",   "Paid"};
    const int widths[] = {30, 120, 85, 85, 85, 85, 80, 90, 50};
    for (int c = 0; c < 9; ++c) {
        EXPECT_EQ(list->ColumnTitle(c), titles[c]);
        EXPECT_EQ(list->columnWidth(c), widths[c]);
    }
    EXPECT_EQ(StateOf(id::kNumber4), "D");
    EXPECT_EQ(theGame.ballsToDraw, 4);
    EXPECT_EQ(theGame.stake, 25u);
    EXPECT_EQ(theGame.prizePercent, 80u);

    EnterBet("Ann", {3, 12, 25, 7});
    ASSERT_EQ(theGame.bets.size(), 1u);
    EXPECT_EQ(theGame.bets.front().numbers[3], 7);
    EXPECT_EQ(FileText(), " 1    25  80\r\n                 Ann  3 12 25  7\r\n");
    Click(id::kNoMoreBets);
    run.catchNumbers = {25, 12, 7, 3};
    Click(id::kStartMachine);
    ASSERT_EQ(run.calls.size(), 1u);
    EXPECT_EQ(run.calls[0].ballsInGame, 25);
    EXPECT_EQ(run.calls[0].ballsToCatch, 4);
    EXPECT_EQ(ResultsLine(), "Results:  3,  7, 12, 25");
    EXPECT_EQ(list->ItemText(0, 6).toStdString(), "4");
    // The single winner takes the whole fund: 25 * 80 / 100.
    EXPECT_EQ(list->ItemText(0, 7).toStdString(), "    20.00");
}

TEST_F(WorkflowTest, NewGameAnsweredNoChangesNothingAlsoAfterADraw) {
    responder->answers.push_back(false);
    Click(id::kNewGame);
    EXPECT_EQ(responder->log,
              (std::vector<std::string>{"ask: Clear all bets and start a new game?"}));
    ExpectColumn(kOpened);
    EXPECT_EQ(dlg->m_mode, DM_START);

    ThreeFromSixteen();
    EnterBet("Ann", {1, 2, 3});
    Click(id::kNoMoreBets);
    run.catchNumbers = {1, 5, 9};
    Click(id::kStartMachine);
    const std::string file = FileText();
    responder->answers.push_back(false);
    Click(id::kNewGame);
    ExpectColumn(kAfterDraw);
    EXPECT_EQ(theGame.bets.size(), 1u);
    EXPECT_EQ(W<CBetListCtrl>(id::kBetList)->ItemCount(), 1);

    // Yes then clears the bets and the list, reopens the entry strip, keeps the bet file.
    NewGame();
    EXPECT_TRUE(theGame.bets.empty());
    EXPECT_EQ(W<CBetListCtrl>(id::kBetList)->ItemCount(), 0);
    EXPECT_EQ(dlg->m_mode, DM_SETUP);
    Column afterNewGame = kAfterNewGame;
    afterNewGame.states[id::kNumber4] = "D";  // shown again with the strip
    ExpectColumn(afterNewGame);
    EXPECT_EQ(FileText(), file);
    const QRect r = W(id::kBetList)->geometry();
    EXPECT_EQ(r.y() + r.height(), dlg->ListBottomWithEntry());
}

TEST_F(WorkflowTest, SettingsWithoutTypeAskForOneAndATestRunThenHasTwentyFiveBalls) {
    NewGame();
    TypeInto(id::kStake, "7");
    TypeInto(id::kPercent, "33");
    Click(id::kSettingsOk);
    EXPECT_EQ(responder->log.back(), "tell: Please select a game type");
    EXPECT_EQ(dlg->m_mode, DM_SETUP);
    EXPECT_EQ(static_cast<int>(theGame.type), -1);
    EXPECT_EQ(theGame.stake, 7u);
    EXPECT_EQ(theGame.prizePercent, 33u);
    Column unchanged = kAfterNewGame;
    unchanged.focusGiven = false;
    ExpectColumn(unchanged);

    Click(id::kTest);
    ASSERT_EQ(run.calls.size(), 1u);
    EXPECT_EQ(run.calls[0].ballsInGame, 25);
    EXPECT_EQ(run.calls[0].ballsToCatch, 5);
    EXPECT_TRUE(run.calls[0].escAllowed);
}

TEST_F(WorkflowTest, SettingsWithTheLowestStakeAndPercentageAreFixed) {
    NewGame();
    Settings(GT_3_FROM_16, "1", "1");
    EXPECT_EQ(dlg->m_mode, DM_BETTING);
    EXPECT_EQ(theGame.stake, 1u);
    EXPECT_EQ(theGame.prizePercent, 1u);
}

TEST_F(WorkflowTest, RefusedBetsBeepAndLeaveTheEntryOpen) {
    ThreeFromSixteen();
    struct Case {
        const char* name;
        std::vector<int> numbers;
    };
    for (const Case& c : {Case{"Ann", {4, 4, 9}}, Case{"", {1, 2, 3}}, Case{"Bo", {5, 9, 5}}}) {
        SCOPED_TRACE(c.name);
        responder->log.clear();
        EnterBet(c.name, c.numbers);
        EXPECT_EQ(responder->log, (std::vector<std::string>{"beep"}));
        EXPECT_TRUE(theGame.bets.empty());
        EXPECT_EQ(StateOf(id::kBetOk).substr(0, 1), "E");
        EXPECT_EQ(W<QLineEdit>(id::kPlayerName)->text(), c.name);
        EXPECT_EQ(W<QLineEdit>(id::kNumber3)->text(), QString::number(c.numbers[2]));
        // The next Add Bet would clear it; close it the operator's way instead.
        TypeInto(id::kPlayerName, "X");
        FinishBet({1, 2, 3});
        ASSERT_EQ(theGame.bets.size(), 1u);
        theGame.ClearBets();
    }
    EXPECT_EQ(FileText().substr(0, 14), " 0    10  50\r\n");
}

TEST_F(WorkflowTest, EnterInTheNameEditDoesNothing) {
    ThreeFromSixteen();
    Click(id::kAddBet);
    QTest::keyClicks(W(id::kPlayerName), "Ann");
    TypeNumbers({1, 2, 3});
    W(id::kPlayerName)->setFocus();
    PressKey(W(id::kPlayerName), Qt::Key_Return);
    PressKey(W(id::kPlayerName), Qt::Key_Enter);
    EXPECT_TRUE(theGame.bets.empty());
    EXPECT_EQ(responder->log,
              (std::vector<std::string>{"ask: Clear all bets and start a new game?"}));
    EXPECT_TRUE(dlg->isVisible());
    ExpectColumn({"entry still open", true,
                  Locked({{id::kPlayerName, "E,F"},
                          {id::kNumber1, "E"},
                          {id::kNumber2, "E"},
                          {id::kNumber3, "E"},
                          {id::kBetOk, "E"}})});
    // Enter on the focused OK button presses it.
    W(id::kBetOk)->setFocus();
    PressKey(W(id::kBetOk), Qt::Key_Return);
    EXPECT_EQ(theGame.bets.size(), 1u);
}

// A small filesystem of its own, mounted for the test and full once Fill has run. Root ignores
// folder permissions, so a full disk is the way to make a save fail for it.
class SmallDisk {
public:
    explicit SmallDisk(const QString& path) : path_(path.toStdString()) {
        QDir().mkpath(path);
        mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                           "size=64k,mode=0700") == 0;
        if (!mounted_)
            why_ = std::strerror(errno);
    }
    ~SmallDisk() {
        if (mounted_)
            ::umount2(path_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Why() const { return why_; }

    // Writes a filler file until the disk has no room left.
    void Fill() {
        const std::string filler = path_ + "/filler";
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        const std::string block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        EXPECT_EQ(errno, ENOSPC);
        ::close(fd);
    }
    void MakeRoom() { ASSERT_EQ(::unlink((path_ + "/filler").c_str()), 0); }

private:
    std::string path_;
    bool mounted_ = false;
    std::string why_;
};

// A bet whose save fails stays in the game under its number; the entry stays open with it. Once
// the disk is mended, the same entry only saves again: one bet, in the list and in the file. A
// changed entry is a bet of its own, and the save writes both.
TEST_F(WorkflowTest, FailedSaveKeepsTheBetAndTheRetrySavesItOnce) {
    enum class Cause { kFolderRemoved, kDiskFull };
    struct Case {
        const char* name;
        Cause cause;
        const char* retryName;
        std::vector<std::string> rows;  // "#" and "Person" of every row after the retry
        std::string file;
    };
    const std::string header = " 0    10  50\r\n";
    const std::string ann = "                 Ann  3 12  7  0\r\n";
    const std::string bo = "                  Bo  9  1 16  0\r\n";
    const std::string boSmith = "            Bo Smith  9  1 16  0\r\n";
    const Case cases[] = {
        {"folder removed, same entry",
         Cause::kFolderRemoved,
         "Bo",
         {"1 Ann", "2 Bo"},
         header + ann + bo},
        {"disk full, same entry", Cause::kDiskFull, "Bo", {"1 Ann", "2 Bo"}, header + ann + bo},
        {"disk full, changed entry",
         Cause::kDiskFull,
         "Bo Smith",
         {"1 Ann", "2 Bo", "3 Bo Smith"},
         header + ann + bo + boSmith},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir doomed;
        std::unique_ptr<SmallDisk> disk;
        if (c.cause == Cause::kDiskFull) {
            disk = std::make_unique<SmallDisk>(dir->filePath(QStringLiteral("disk")));
            if (!disk->Mounted()) {
                std::printf("skipped %s: cannot mount a small filesystem (%s)\n", c.name,
                            disk->Why().c_str());
                continue;
            }
            ASSERT_TRUE(QDir::setCurrent(dir->filePath(QStringLiteral("disk"))));
        } else {
            ASSERT_TRUE(QDir::setCurrent(doomed.path()));
        }
        ThreeFromSixteen();
        EnterBet("Ann", {3, 12, 7});
        ASSERT_EQ(FileText(), header + ann);
        if (c.cause == Cause::kDiskFull) {
            disk->Fill();
        } else {
            ASSERT_EQ(::rmdir(doomed.path().toLocal8Bit().constData()), -1);  // not empty
            ASSERT_TRUE(QFile::rename(doomed.filePath(QStringLiteral("Quintarra.dat")),
                                      dir->filePath(QStringLiteral("Quintarra.dat"))));
            ASSERT_EQ(::rmdir(doomed.path().toLocal8Bit().constData()), 0);
        }
        responder->log.clear();
        testing::internal::CaptureStderr();
        EnterBet("Bo", {9, 1, 16});
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(responder->log,
                  std::vector<std::string>{"tell: Some problems occured when saving the bet."});
        // Beside the message box, one line says which file and why.
        EXPECT_NE(err.find(": could not save the bets to "), std::string::npos) << err;
        ASSERT_EQ(theGame.bets.size(), 2u);
        EXPECT_EQ(theGame.bets.back().betNumber, 2);
        EXPECT_EQ(theGame.bets.back().playerName, "Bo");
        // Shown at once, marked as the file lacks it; the saved row as it was.
        ASSERT_EQ(W<CBetListCtrl>(id::kBetList)->ItemCount(), 2);
        EXPECT_EQ(Cell(1, 0) + " " + Cell(1, 1), "2 Bo");
        EXPECT_EQ(PersonAsRead(0), "Person Ann");
        EXPECT_EQ(PersonAsRead(1), "Person Bo, not saved [sign]");
        ExpectColumn({"entry kept", false,
                      Locked({{id::kPlayerName, "E"},
                              {id::kNumber1, "E"},
                              {id::kNumber2, "E"},
                              {id::kNumber3, "E"},
                              {id::kBetOk, "E"},
                              {id::kNoMoreBets, "E"}})});
        EXPECT_EQ(W<QLineEdit>(id::kPlayerName)->text(), "Bo");
        EXPECT_EQ(W<QLineEdit>(id::kNumber3)->text(), "16");

        // The operator mends the disk and presses the entry's OK again.
        if (c.cause == Cause::kDiskFull) {
            disk->MakeRoom();
        } else {
            ASSERT_TRUE(QDir::setCurrent(dir->path()));
        }
        if (std::string(c.retryName) != "Bo")
            TypeInto(id::kPlayerName, c.retryName);
        Click(id::kBetOk);
        std::vector<std::string> rows;
        for (int row = 0; row < W<CBetListCtrl>(id::kBetList)->ItemCount(); ++row)
            rows.push_back(Cell(row, 0) + " " + Cell(row, 1));
        EXPECT_EQ(rows, c.rows);
        for (int row = 0; row < W<CBetListCtrl>(id::kBetList)->ItemCount(); ++row)
            EXPECT_EQ(PersonAsRead(row), "Person " + Cell(row, 1));
        EXPECT_EQ(theGame.bets.size(), c.rows.size());
        EXPECT_EQ(FileText(), c.file);
        ExpectColumn(kBetTaken);
        // The fund counts each stake once.
        int32_t count = 0;
        float takings = 0;
        theGame.GetTakings(count, takings);
        EXPECT_EQ(count, static_cast<int32_t>(c.rows.size()));
        EXPECT_EQ(takings, 10.0f * static_cast<float>(c.rows.size()));
        ASSERT_TRUE(QDir::setCurrent(dir->path()));
    }
}

// A bet whose save failed is never drawn while the file lacks it: the betting closes, and the
// machine starts, only once it is saved. The entry left open still saves it once, not twice.
TEST_F(WorkflowTest, ABetTheFileLacksIsSavedBeforeTheBettingClosesOrTheDraw) {
    const std::string file =
        " 0    10  50\r\n"
        "                 Ann  3 12  7  0\r\n"
        "                  Bo  9  1 16  0\r\n";
    for (const int closer : {id::kNoMoreBets, id::kStartMachine}) {
        SCOPED_TRACE(closer == id::kNoMoreBets ? "No More Bets" : "Start Machine");
        ThreeFromSixteen();
        EnterBet("Ann", {3, 12, 7});
        Click(id::kAddBet);
        if (closer == id::kStartMachine)
            Click(id::kNoMoreBets);  // the entry stays open, and its bet is taken late
        BlockSaves();
        QTest::keyClicks(W(id::kPlayerName), "Bo");
        FinishBet({9, 1, 16});
        responder->log.clear();
        run.calls.clear();

        testing::internal::CaptureStderr();
        Click(closer);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(responder->log,
                  std::vector<std::string>{"tell: Some problems occured when saving the bet."});
        EXPECT_NE(err.find(": could not save the bets to "), std::string::npos) << err;
        EXPECT_TRUE(run.calls.empty());
        EXPECT_EQ(StateOf(closer), "E,F");  // still there to press once the disk is mended
        if (closer == id::kNoMoreBets) {
            EXPECT_EQ(StateOf(id::kStartMachine), "D");
        }
        EXPECT_EQ(StateOf(id::kBetOk), "E");
        EXPECT_EQ(PersonAsRead(1), "Person Bo, not saved [sign]");

        UnblockSaves();
        responder->log.clear();
        run.catchNumbers = {1, 9, 16};
        Click(closer);
        EXPECT_TRUE(responder->log.empty());
        EXPECT_EQ(FileText(), file);
        EXPECT_EQ(PersonAsRead(1), "Person Bo");
        if (closer == id::kNoMoreBets) {
            EXPECT_EQ(StateOf(id::kStartMachine), "E,F");
            // The entry still open gives the same bet: saved again, not taken twice.
            Click(id::kBetOk);
            EXPECT_TRUE(responder->log.empty());
            EXPECT_EQ(theGame.bets.size(), 2u);
            EXPECT_EQ(FileText(), file);
            Click(id::kStartMachine);
        }
        EXPECT_EQ(run.calls.size(), 1u);
        EXPECT_EQ(theGame.bets.size(), 2u);
        EXPECT_EQ(theGame.bets.back().guessed, 3);
        ASSERT_TRUE(QFile::remove(QStringLiteral("saved.dat")));
    }
}

TEST_F(WorkflowTest, BetEntryOpenBeforeNoMoreBetsCanStillBeTaken) {
    ThreeFromSixteen();
    EnterBet("Ann", {1, 2, 3});
    Click(id::kAddBet);
    Click(id::kNoMoreBets);
    EXPECT_EQ(StateOf(id::kBetOk), "E");
    QTest::keyClicks(W(id::kPlayerName), "Bo");
    FinishBet({4, 5, 6});
    EXPECT_EQ(theGame.bets.size(), 2u);
    EXPECT_EQ(StateOf(id::kAddBet), "E,F");
    EXPECT_EQ(StateOf(id::kNoMoreBets), "E");
    EXPECT_EQ(StateOf(id::kStartMachine), "E");
}

TEST_F(WorkflowTest, RunEndedEarlyShowsNoPrizesAndAllowsNoSecondDraw) {
    ThreeFromSixteen();
    EnterBet("Ann", {5, 6, 7});
    Click(id::kNoMoreBets);
    run.catchNumbers = {5};
    Click(id::kStartMachine);
    ExpectColumn(kAfterDraw);
    EXPECT_EQ(ResultsLine(), "Results:  5, --, --");
    for (int c : {5, 6, 7})
        EXPECT_EQ(Cell(0, c), "");
    EXPECT_EQ(theGame.bets.front().prize, 0.0f);
    SelectRows({0});
    Click(id::kPrizePaid);
    EXPECT_FALSE(theGame.bets.front().paid);
    EXPECT_EQ(Cell(0, 7), "");
    EXPECT_EQ(StateOf(id::kStartMachine), "D");
}

TEST_F(WorkflowTest, DrawWithNoWinnerShowsZeroPrizesThatCannotBePaid) {
    ThreeFromSixteen();
    EnterBet("Ann", {1, 2, 3});
    EnterBet("Bo", {4, 5, 6});
    Click(id::kNoMoreBets);
    run.catchNumbers = {10, 11, 12};
    Click(id::kStartMachine);
    EXPECT_EQ(Cell(0, 6), "     0.00");
    EXPECT_EQ(Cell(1, 6), "     0.00");
    SelectRows({1});
    Click(id::kPrizePaid);
    EXPECT_EQ(Cell(1, 7), "");
    EXPECT_EQ(W<CBetListCtrl>(id::kBetList)->FirstSelectedItem(), 1);  // nothing rebuilt
}

TEST_F(WorkflowTest, PrizePaidWithNoneOneAndSeveralRowsSelected) {
    DrawThreeWinners();
    auto* list = W<CBetListCtrl>(id::kBetList);

    Click(id::kPrizePaid);  // none selected
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(Cell(row, 8 - 1), "");
    for (const CBet& bet : theGame.bets)
        EXPECT_FALSE(bet.paid);

    SelectRows({1});  // one
    Click(id::kPrizePaid);
    EXPECT_EQ(Cell(1, 7), "Yes");
    EXPECT_EQ(list->FirstSelectedItem(), -1);  // rebuilt: nothing stays selected

    SelectRows({2, 0});  // several: the topmost is marked
    Click(id::kPrizePaid);
    EXPECT_EQ(Cell(0, 7), "Yes");
    EXPECT_EQ(Cell(2, 7), "");

    SelectRows({1});  // already paid: stays paid
    Click(id::kPrizePaid);
    EXPECT_EQ(Cell(1, 7), "Yes");
    EXPECT_TRUE(responder->log.size() >= 1u);  // only the New Game question
    EXPECT_EQ(responder->log.size(), 1u);
}

// The row says which bet it shows, whatever its "#" cell reads: a cell showing another bet's
// number, or no number at all, still pays the row's own bet.
TEST_F(WorkflowTest, PrizePaidPaysTheRowsBetWhateverItsNumberCellShows) {
    DrawThreeWinners();
    auto* list = W<CBetListCtrl>(id::kBetList);
    struct Case {
        int row;
        const char* cell;
    };
    std::set<int32_t> paid;
    for (const Case& c : {Case{1, "3"}, Case{2, "Bet"}, Case{0, ""}}) {
        SCOPED_TRACE(c.cell);
        list->topLevelItem(c.row)->setText(0, QString::fromLatin1(c.cell));
        SelectRows({c.row});
        Click(id::kPrizePaid);
        paid.insert(c.row + 1);  // the rows list the bets in order
        EXPECT_EQ(Cell(c.row, 7), "Yes");
        for (const CBet& bet : theGame.bets) {
            EXPECT_EQ(bet.paid, paid.count(bet.betNumber) == 1) << bet.betNumber;
        }
    }
    EXPECT_EQ(list->ItemData(0), 1);
    EXPECT_EQ(list->ItemData(2), 3);
    EXPECT_EQ(list->ItemData(3), 0);
}

TEST_F(WorkflowTest, TestRunLeavesStartMachineAsItWasAndTheGameUntouched) {
    struct Case {
        const char* name;
        bool readyToDraw;
    };
    for (const Case& c : {Case{"before the draw is allowed", false}, Case{"ready to draw", true}}) {
        SCOPED_TRACE(c.name);
        run.calls.clear();
        ThreeFromSixteen();
        EnterBet("Ann", {1, 2, 3});
        if (c.readyToDraw)
            Click(id::kNoMoreBets);
        const std::string before = StateOf(id::kStartMachine);
        bool buttonsDisabledDuring = false;
        int nested = 0;
        run.during = [&](CLotteryMachine&) {
            buttonsDisabledDuring =
                !W(id::kTest)->isEnabled() && !W(id::kStartMachine)->isEnabled();
            // The dialog stays live during a run, but neither run button can be pressed.
            const size_t calls = run.calls.size();
            Click(id::kTest);
            Click(id::kStartMachine);
            nested += static_cast<int>(run.calls.size() - calls);
        };
        run.catchNumbers = {1, 2, 3, 4, 5};
        Click(id::kTest);
        run.during = nullptr;
        ASSERT_EQ(run.calls.size(), 1u);
        EXPECT_TRUE(run.calls[0].escAllowed);
        EXPECT_EQ(run.calls[0].ballsInGame, 16);
        EXPECT_EQ(run.calls[0].ballsToCatch, 5);
        EXPECT_TRUE(buttonsDisabledDuring);
        EXPECT_EQ(nested, 0);
        EXPECT_EQ(StateOf(id::kStartMachine).substr(0, 1), before.substr(0, 1));
        EXPECT_EQ(StateOf(id::kTest).substr(0, 1), "E");
        EXPECT_EQ(theGame.drawnNumbers[0], 0);
        EXPECT_EQ(theGame.bets.front().guessed, 0);
        EXPECT_EQ(StateOf(id::kResults), "H");
    }
}

TEST_F(WorkflowTest, RealRunKeepsBothRunButtonsDisabledWhileItRuns) {
    ThreeFromSixteen();
    EnterBet("Ann", {1, 2, 3});
    Click(id::kNoMoreBets);
    bool disabled = false;
    run.during = [&](CLotteryMachine&) {
        disabled = !W(id::kTest)->isEnabled() && !W(id::kStartMachine)->isEnabled();
    };
    run.catchNumbers = {1, 2, 3};
    Click(id::kStartMachine);
    EXPECT_TRUE(disabled);
    EXPECT_EQ(StateOf(id::kStartMachine), "D");
    EXPECT_EQ(StateOf(id::kTest).substr(0, 1), "E");
    EXPECT_EQ(Cell(0, 5), "3");
}

TEST_F(WorkflowTest, TestBeforeAnyGameHasSixteenBalls) {
    Click(id::kTest);
    ASSERT_EQ(run.calls.size(), 1u);
    EXPECT_EQ(run.calls[0].ballsInGame, 16);
    Column unchanged = kOpened;
    unchanged.focusGiven = false;
    ExpectColumn(unchanged);
}

TEST_F(WorkflowTest, EscCloseBoxAndQuitAllAskBeforeEnding) {
    struct Case {
        const char* how;
        std::function<void(DialogTest&)> act;
    };
    const std::vector<Case> cases = {
        {"Quit", [](DialogTest& t) { t.Click(id::kQuit); }},
        {"Esc", [](DialogTest& t) { QTest::keyClick(t.dlg.get(), Qt::Key_Escape); }},
        {"close box", [](DialogTest& t) { t.dlg->close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        responder->log.clear();
        responder->answers = {false};
        c.act(*this);
        EXPECT_EQ(responder->log, (std::vector<std::string>{"ask: Exit. Are you sure?"}));
        EXPECT_TRUE(dlg->isVisible());
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        dlg->show();
        responder->answers = {true};
        c.act(*this);
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_EQ(dlg->result(), QDialog::Rejected);
    }
}

// After "No More Bets" an entry opened before stays open; a bet taken from it opens the
// taking of bets again while the draw stays allowed.
TEST_F(WorkflowTest, EntryLeftOpenPastNoMoreBetsFollowsTheTable) {
    ThreeFromSixteen();
    EnterBet("Ann", {1, 2, 3});
    Click(id::kAddBet);
    Click(id::kNoMoreBets);
    const Column closedWithEntry = {"no more bets, entry open", true,
                                    Locked({{id::kPlayerName, "E"},
                                            {id::kNumber1, "E"},
                                            {id::kNumber2, "E"},
                                            {id::kNumber3, "E"},
                                            {id::kBetOk, "E"},
                                            {id::kStartMachine, "E,F"}})};
    ExpectColumn(closedWithEntry);

    TypeText(W(id::kPlayerName), "Bo");
    FinishBet({4, 5, 6});
    const Column lateBetTaken = {
        "late bet taken", true,
        Locked({{id::kAddBet, "E,F"}, {id::kNoMoreBets, "E"}, {id::kStartMachine, "E"}})};
    ExpectColumn(lateBetTaken);

    Click(id::kAddBet);
    const Column lateEntry = {"late entry", true,
                              Locked({{id::kPlayerName, "E,F"},
                                      {id::kNumber1, "E"},
                                      {id::kNumber2, "E"},
                                      {id::kNumber3, "E"},
                                      {id::kBetOk, "E"},
                                      {id::kNoMoreBets, "E"},
                                      {id::kStartMachine, "E"}})};
    ExpectColumn(lateEntry);
    Click(id::kNoMoreBets);
    ExpectColumn(closedWithEntry);

    TypeText(W(id::kPlayerName), "Cy");
    FinishBet({7, 8, 9});
    ExpectColumn(lateBetTaken);
    Click(id::kNoMoreBets);
    ExpectColumn(kAfterNoMoreBets);
    EXPECT_EQ(theGame.bets.size(), 3u);
}

// The places the game passes through, each reached from the one before with real input.
struct Stop {
    const char* name;
    std::function<void(WorkflowTest&)> reach;
};

class PhaseWalkTest : public WorkflowTest {
protected:
    std::vector<Stop> Stops() {
        return {
            {"opened", [](WorkflowTest&) {}},
            {"settings open", [](WorkflowTest& t) { t.NewGame(); }},
            {"settings fixed",
             [](WorkflowTest& t) {
                 t.ChooseType(GT_4_FROM_25);
                 t.Click(id::kSettingsOk);
             }},
            {"first entry open", [](WorkflowTest& t) { t.Click(id::kAddBet); }},
            {"bet taken",
             [](WorkflowTest& t) {
                 t.TypeText(t.W(id::kPlayerName), "Ann");
                 t.FinishBet({1, 2, 3, 4});
             }},
            {"next entry open", [](WorkflowTest& t) { t.Click(id::kAddBet); }},
            {"no more bets, entry open", [](WorkflowTest& t) { t.Click(id::kNoMoreBets); }},
            {"late bet taken",
             [](WorkflowTest& t) {
                 t.TypeText(t.W(id::kPlayerName), "Bo");
                 t.FinishBet({5, 6, 7, 8});
             }},
            {"late entry open", [](WorkflowTest& t) { t.Click(id::kAddBet); }},
            {"no more bets",
             [](WorkflowTest& t) {
                 t.Click(id::kNoMoreBets);
                 t.TypeText(t.W(id::kPlayerName), "Cy");
                 t.FinishBet({9, 10, 11, 12});
                 t.Click(id::kNoMoreBets);
             }},
            {"drawn",
             [](WorkflowTest& t) {
                 t.run.catchNumbers = {1, 2, 3, 4};
                 t.Click(id::kStartMachine);
             }},
        };
    }

    // Counts the clicks of every push button of the dialog.
    void CountClicks() {
        for (QPushButton* b : dlg->findChildren<QPushButton*>()) {
            QObject::connect(b, &QPushButton::clicked,
                             [this, b] { clicked.push_back(b->objectName()); });
        }
    }
    QStringList clicked;
};

// Enter in an edit, the type list or the bets list presses no button, in every phase; on a
// focused push button it presses that button.
TEST_F(PhaseWalkTest, EnterInAnEditOrTheTypeListDoesNothingInEveryPhase) {
    CountClicks();
    const int fields[] = {id::kType,    id::kStake,   id::kPercent, id::kPlayerName, id::kNumber1,
                          id::kNumber2, id::kNumber3, id::kNumber4, id::kBetList};
    int pressedIn = 0;
    for (const Stop& stop : Stops()) {
        SCOPED_TRACE(stop.name);
        stop.reach(*this);
        for (int field : fields) {
            QWidget* w = W(field);
            if (!w->isEnabled() || !w->isVisibleTo(dlg.get()))
                continue;
            SCOPED_TRACE(field);
            w->setFocus(Qt::TabFocusReason);
            ASSERT_EQ(dlg->focusWidget(), w);
            const States before = Snapshot();
            const size_t messages = responder->log.size();
            const size_t bets = theGame.bets.size();
            const DialogMode mode = dlg->m_mode;
            clicked.clear();
            for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
                QTest::keyClick(dlg->focusWidget(), key,
                                key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            }
            EXPECT_TRUE(clicked.isEmpty()) << clicked.join(',').toStdString();
            EXPECT_EQ(Snapshot(), before);
            EXPECT_EQ(responder->log.size(), messages);
            EXPECT_EQ(theGame.bets.size(), bets);
            EXPECT_EQ(dlg->m_mode, mode);
            ++pressedIn;
        }
    }
    // The walk reached every field that can hold the focus: 3 in the settings, the two locked
    // edits and the list in each of the 9 later phases, and 5 more in each of the 4 with an
    // entry open.
    EXPECT_EQ(pressedIn, 3 + 3 * 9 + 5 * 4);

    // On a focused button Enter presses it.
    clicked.clear();
    W(id::kHelp)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(dlg->focusWidget(), Qt::Key_Return);
    EXPECT_EQ(clicked, QStringList{QString::number(id::kHelp)});
}

// The keyboard path that once fixed the settings: New Game, Yes, Down, Down, Enter.
TEST_F(PhaseWalkTest, EnterAfterChoosingATypeByKeysLeavesTheSettingsOpen) {
    responder->answers.push_back(true);
    W(id::kNewGame)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(dlg->focusWidget(), Qt::Key_Return);
    ASSERT_EQ(dlg->m_mode, DM_SETUP);
    ASSERT_EQ(dlg->focusWidget(), W(id::kType));
    QTest::keyClick(dlg->focusWidget(), Qt::Key_Down);
    QTest::keyClick(dlg->focusWidget(), Qt::Key_Down);
    QTest::keyClick(dlg->focusWidget(), Qt::Key_Return);
    EXPECT_EQ(dlg->m_mode, DM_SETUP);
    EXPECT_EQ(theGame.ballsToDraw, 0);
    ExpectColumn(kAfterNewGame);
    EXPECT_EQ(W<QComboBox>(id::kType)->currentIndex(), GT_4_FROM_25);
}

// A test run from any phase gives every control its state back, the focus included.
TEST_F(PhaseWalkTest, TestRunLeavesEveryControlAndTheFocusAsTheyWere) {
    for (const Stop& stop : Stops()) {
        SCOPED_TRACE(stop.name);
        stop.reach(*this);
        for (bool byKey : {false, true}) {
            SCOPED_TRACE(byKey ? "by Enter" : "by click");
            QWidget* from = dlg->focusWidget();
            if (byKey) {
                W(id::kTest)->setFocus(Qt::TabFocusReason);
            }
            const States before = Snapshot();
            run.calls.clear();
            if (byKey) {
                QTest::keyClick(dlg->focusWidget(), Qt::Key_Return);
            } else {
                Click(id::kTest);
            }
            ASSERT_EQ(run.calls.size(), 1u);
            States expected = before;
            if (!byKey) {
                // A click gives the button the focus before it runs.
                for (auto& [control, state] : expected) {
                    if (state.ends_with(",F"))
                        state.resize(state.size() - 2);
                }
                expected[id::kTest] += ",F";
            }
            EXPECT_EQ(Snapshot(), expected);
            if (from)
                from->setFocus(Qt::TabFocusReason);
        }
    }
}

// The dialog stays live during a test run: bets closed then leave the draw allowed after it.
TEST_F(WorkflowTest, NoMoreBetsDuringATestRunLeavesTheDrawAllowed) {
    ThreeFromSixteen();
    EnterBet("Ann", {1, 2, 3});
    run.during = [this](CLotteryMachine&) {
        EXPECT_EQ(StateOf(id::kStartMachine), "D");
        Click(id::kNoMoreBets);
        EXPECT_EQ(StateOf(id::kStartMachine).substr(0, 1), "D");  // still running
    };
    Click(id::kTest);
    run.during = nullptr;
    EXPECT_EQ(StateOf(id::kStartMachine).substr(0, 1), "E");
    EXPECT_EQ(StateOf(id::kAddBet), "D");
    EXPECT_EQ(StateOf(id::kNoMoreBets), "D");
}

// After the draw the focus goes where the operator goes next: the bets list, on the first bet
// whose prize is due (the first bet when none is), with nothing selected or paid by that.
TEST_F(WorkflowTest, FocusAfterTheDrawIsOnTheListAtTheFirstPrizeDue) {
    struct Case {
        const char* name;
        std::vector<int> caught;
        int currentRow;
    };
    for (const Case& c : {Case{"the first bet wins", {1, 2, 9}, 0},
                          Case{"a later bet is the first to win", {4, 14, 15}, 1},
                          Case{"no winner", {10, 11, 12}, 0}, Case{"run ended early", {4}, 0}}) {
        SCOPED_TRACE(c.name);
        ThreeFromSixteen();
        EnterBet("Ann", {1, 2, 3});
        EnterBet("Bo", {4, 5, 6});
        EnterBet("Cy", {4, 7, 8});
        Click(id::kNoMoreBets);
        run.catchNumbers = c.caught;
        Click(id::kStartMachine);
        Column drawn = kAfterDraw;
        drawn.focusGiven = true;
        drawn.states[id::kBetList] += ",F";
        ExpectColumn(drawn);
        auto* list = W<CBetListCtrl>(id::kBetList);
        EXPECT_EQ(list->CurrentRow(), c.currentRow);
        EXPECT_EQ(list->FirstSelectedItem(), -1);
        for (const CBet& bet : theGame.bets)
            EXPECT_FALSE(bet.paid);
    }
}

// From the draw on, keys alone pay every prize: Space selects the row the list is on, Tab leads
// to "Prize Paid" and Enter presses it; the list stays on the paid row, so Shift+Tab and an
// arrow lead to the next.
TEST_F(WorkflowTest, AfterTheDrawSpaceTabAndEnterPayThePrizesOneByOne) {
    ThreeFromSixteen();
    EnterBet("Ann", {1, 2, 3});
    EnterBet("Bo", {4, 5, 6});
    EnterBet("Cy", {4, 7, 8});
    Click(id::kNoMoreBets);
    run.catchNumbers = {4, 14, 15};
    Click(id::kStartMachine);
    auto* list = W<CBetListCtrl>(id::kBetList);
    QWidget* prizePaid = W(id::kPrizePaid);
    ASSERT_EQ(dlg->focusWidget(), list);

    PressKey(list, Qt::Key_Space);
    EXPECT_EQ(list->FirstSelectedItem(), 1);
    PressKey(list, Qt::Key_Tab);
    ASSERT_EQ(dlg->focusWidget(), prizePaid);
    PressKey(prizePaid, Qt::Key_Return);
    EXPECT_EQ(Cell(1, 7), "Yes");
    EXPECT_EQ(list->CurrentRow(), 1);

    PressKey(prizePaid, Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(dlg->focusWidget(), list);
    PressKey(list, Qt::Key_Down);
    EXPECT_EQ(list->FirstSelectedItem(), 2);
    PressKey(list, Qt::Key_Tab);
    PressKey(prizePaid, Qt::Key_Return);
    EXPECT_EQ(Cell(2, 7), "Yes");
    EXPECT_EQ(list->CurrentRow(), 2);

    EXPECT_EQ(Cell(0, 7), "");
    std::vector<bool> paid;
    for (const CBet& bet : theGame.bets)
        paid.push_back(bet.paid);
    EXPECT_EQ(paid, (std::vector<bool>{false, true, true}));
}

}  // namespace
