// What assistive technology finds in the bets dialog and the About box: every control's name,
// role and state, read through the toolkit's accessibility interfaces.
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <set>

#include "DialogDriver.h"
#include "app/AboutDlg.h"
#include "app/AppIcon.h"
#include "app/BetListCtrl.h"
#include "game/LotteryGame.h"
#include "res/Id.h"
#include "res/Product.h"

namespace {

struct Expected {
    int id;
    const char* name;
    QAccessible::Role role;
    const char* label;  // the label linked to the control, or nullptr
};

// Every control of the bets dialog that takes input or shows a state, as a screen reader
// should announce it.
const Expected kControls[] = {
    {id::kNewGame, "New Game", QAccessible::Button, nullptr},
    {id::kType, "Type", QAccessible::ComboBox, "Type:"},
    {id::kStake, "Bet", QAccessible::EditableText, "Bet:"},
    {id::kStakeSpin, "Bet up-down", QAccessible::SpinBox, nullptr},
    {id::kPercent, "Prizes %", QAccessible::EditableText, "Prizes %:"},
    {id::kPercentSpin, "Prizes % up-down", QAccessible::SpinBox, nullptr},
    {id::kSettingsOk, "Settings OK", QAccessible::Button, nullptr},
    {id::kBetList, "Bets", QAccessible::Tree, nullptr},
    {id::kAddBet, "Add Bet", QAccessible::Button, nullptr},
    {id::kPlayerName, "Player", QAccessible::EditableText, "Player:"},
    {id::kNumber1, "Number 1", QAccessible::EditableText, "Numbers:"},
    {id::kNumber2, "Number 2", QAccessible::EditableText, nullptr},
    {id::kNumber3, "Number 3", QAccessible::EditableText, nullptr},
    {id::kNumber4, "Number 4", QAccessible::EditableText, nullptr},
    {id::kBetOk, "Bet OK", QAccessible::Button, nullptr},
    {id::kPrizePaid, "Prize Paid", QAccessible::Button, nullptr},
    {id::kTest, "Test", QAccessible::Button, nullptr},
    {id::kAbout, "About Quintarra", QAccessible::Button, nullptr},
    {id::kNoMoreBets, "No More Bets", QAccessible::Button, nullptr},
    {id::kStartMachine, "Start Machine", QAccessible::Button, nullptr},
    {id::kHelp, "Help", QAccessible::Button, nullptr},
    {id::kQuit, "Quit", QAccessible::Button, nullptr},
};

QAccessibleInterface* Accessible(QObject* object) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    EXPECT_NE(iface, nullptr);
    return iface;
}

// The state letters the workflow tests use, read from the accessible state: D disabled,
// RO read-only, H invisible, E otherwise.
std::string StateLetters(QAccessibleInterface* iface) {
    const QAccessible::State s = iface->state();
    if (s.invisible)
        return "H";
    if (s.disabled)
        return "D";
    if (s.readOnly)
        return "RO";
    return "E";
}

class AccessibilityTest : public DialogTest {};

TEST_F(AccessibilityTest, EveryControlHasItsNameRoleAndLabel) {
    std::set<QString> names;
    for (const Expected& e : kControls) {
        SCOPED_TRACE(e.name);
        QWidget* w = W(e.id);
        QAccessibleInterface* iface = Accessible(w);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->text(QAccessible::Name), QString::fromUtf8(e.name));
        EXPECT_EQ(iface->role(), e.role);
        EXPECT_TRUE(names.insert(iface->text(QAccessible::Name)).second) << "name used twice";
        // The label is linked to its field, both ways.
        const auto labelled = iface->relations(QAccessible::Label);
        if (e.label) {
            ASSERT_EQ(labelled.size(), 1);
            QAccessibleInterface* label = labelled.front().first;
            EXPECT_EQ(label->text(QAccessible::Name), QString::fromUtf8(e.label));
            EXPECT_EQ(qobject_cast<QLabel*>(label->object())->buddy(), w);
        } else {
            EXPECT_TRUE(labelled.isEmpty());
        }
    }
    // The arrows say what they change.
    for (int spin : {id::kStakeSpin, id::kPercentSpin}) {
        EXPECT_FALSE(Accessible(W(spin))->text(QAccessible::Description).isEmpty());
    }
    EXPECT_TRUE(Accessible(W(id::kStakeSpin))
                    ->text(QAccessible::Description)
                    .contains(QStringLiteral("bet")));
    EXPECT_TRUE(Accessible(W(id::kPercentSpin))
                    ->text(QAccessible::Description)
                    .contains(QStringLiteral("percentage")));
}

// The accessible states follow the dialog's phases: here opened, and with a bet's entry open
// in a "3 from 16" game.
TEST_F(AccessibilityTest, StatesFollowThePhase) {
    struct Phase {
        const char* name;
        std::map<int, std::string> states;  // controls not named here are E
        int focus;
    };
    const std::map<int, std::string> opened = {
        {id::kType, "D"},       {id::kStake, "D"},       {id::kStakeSpin, "D"},
        {id::kPercent, "D"},    {id::kPercentSpin, "D"}, {id::kSettingsOk, "D"},
        {id::kBetList, "D"},    {id::kAddBet, "D"},      {id::kPlayerName, "D"},
        {id::kNumber1, "D"},    {id::kNumber2, "D"},     {id::kNumber3, "D"},
        {id::kNumber4, "D"},    {id::kBetOk, "D"},       {id::kPrizePaid, "H"},
        {id::kNoMoreBets, "D"}, {id::kStartMachine, "D"}};
    const std::map<int, std::string> entryOpen = {
        {id::kType, "D"},       {id::kStake, "RO"},      {id::kStakeSpin, "D"},
        {id::kPercent, "RO"},   {id::kPercentSpin, "D"}, {id::kSettingsOk, "D"},
        {id::kAddBet, "D"},     {id::kNumber4, "H"},     {id::kPrizePaid, "H"},
        {id::kNoMoreBets, "D"}, {id::kStartMachine, "D"}};
    const auto check = [&](const char* phase, const std::map<int, std::string>& states, int focus) {
        SCOPED_TRACE(phase);
        for (const Expected& e : kControls) {
            SCOPED_TRACE(e.name);
            QAccessibleInterface* iface = Accessible(W(e.id));
            const auto it = states.find(e.id);
            EXPECT_EQ(StateLetters(iface), it == states.end() ? "E" : it->second);
            EXPECT_EQ(static_cast<bool>(iface->state().focused), e.id == focus);
        }
    };
    check("opened", opened, id::kNewGame);
    NewGame();
    Settings(GT_3_FROM_16);
    Click(id::kAddBet);
    check("entry open", entryOpen, id::kPlayerName);
    // The value and the steps of the arrows reach the stake; locked, they reach nothing.
    auto* value = Accessible(W(id::kStakeSpin))->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toInt(), 10);
    EXPECT_EQ(value->minimumValue().toInt(), 1);
    EXPECT_EQ(value->maximumValue().toInt(), 1000);
    value->setCurrentValue(500);
    EXPECT_EQ(W<QLineEdit>(id::kStake)->text(), "10");
}

TEST_F(AccessibilityTest, ArrowsStepTheirEditThroughTheirActions) {
    NewGame();
    QAccessibleInterface* spin = Accessible(W(id::kPercentSpin));
    QAccessibleActionInterface* actions = spin->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::increaseAction()));
    actions->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(W<QLineEdit>(id::kPercent)->text(), "51");
    actions->doAction(QAccessibleActionInterface::decreaseAction());
    actions->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_EQ(W<QLineEdit>(id::kPercent)->text(), "49");
    spin->valueInterface()->setCurrentValue(100);
    EXPECT_EQ(W<QLineEdit>(id::kPercent)->text(), "100");
}

// The type list says what it is for whichever entry is chosen; the entry is its value.
TEST_F(AccessibilityTest, TypeListKeepsItsNameWhenAnEntryIsChosen) {
    NewGame();
    auto* combo = W<QComboBox>(id::kType);
    for (int index : {0, 1}) {
        SCOPED_TRACE(index);
        ChooseType(index);
        ASSERT_EQ(combo->currentIndex(), index);
        QAccessibleInterface* iface = Accessible(combo);
        EXPECT_EQ(iface->text(QAccessible::Name), "Type");
        EXPECT_EQ(iface->text(QAccessible::Value), combo->itemText(index));
        EXPECT_EQ(iface->role(), QAccessible::ComboBox);
        ASSERT_EQ(iface->childCount(), 1);
        EXPECT_EQ(iface->child(0)->childCount(), 2);
        EXPECT_EQ(iface->indexOfChild(iface->child(0)), 0);
    }
    // Its action opens the entries and closes them again.
    QAccessibleActionInterface* actions = Accessible(combo)->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
    actions->doAction(QAccessibleActionInterface::showMenuAction());
    EXPECT_TRUE(combo->view()->isVisible());
    EXPECT_TRUE(Accessible(combo)->state().expanded);
    actions->doAction(QAccessibleActionInterface::showMenuAction());
    EXPECT_FALSE(combo->view()->isVisible());
    EXPECT_EQ(Accessible(combo)->text(QAccessible::Name), "Type");
}

// Every frame of the dialog is a named group, its name without the caption's padding.
TEST_F(AccessibilityTest, EveryGroupOfTheDialogIsNamedWithoutPadding) {
    QAccessibleInterface* root = Accessible(dlg.get());
    ASSERT_NE(root, nullptr);
    QStringList groups;
    std::function<void(QAccessibleInterface*)> collect = [&](QAccessibleInterface* node) {
        for (int i = 0; i < node->childCount(); ++i) {
            QAccessibleInterface* child = node->child(i);
            ASSERT_NE(child, nullptr);
            if (child->role() == QAccessible::Grouping || child->role() == QAccessible::Pane) {
                groups << child->text(QAccessible::Name);
                collect(child);
            }
        }
    };
    collect(root);
    groups.sort();
    EXPECT_EQ(groups, (QStringList{"Bet entry", "Bets", "Game settings"}));
}

// Each frame is a grouping that holds the controls drawn inside it (the bet entry's frame inside
// the bets' frame), all in reading order; a screen reader names the frame as
// the focus moves into one of its controls. Every child knows its parent and its place, and the
// controls keep what they give a screen reader: text, table, value.
TEST_F(AccessibilityTest, FramesHoldTheControlsTheyFrame) {
    QAccessibleInterface* root = Accessible(dlg.get());
    ASSERT_NE(root, nullptr);
    std::set<QObject*> reached;
    std::function<std::string(QAccessibleInterface*)> outline = [&](QAccessibleInterface* node) {
        std::string text;
        for (int i = 0; i < node->childCount(); ++i) {
            QAccessibleInterface* child = node->child(i);
            if (!child) {
                ADD_FAILURE() << "no child " << i;
                continue;
            }
            EXPECT_EQ(child->parent(), node) << child->text(QAccessible::Name).toStdString();
            EXPECT_EQ(node->indexOfChild(child), i) << child->text(QAccessible::Name).toStdString();
            if (child->object()) {
                EXPECT_TRUE(reached.insert(child->object()).second) << "reached twice";
            }
            text += (i ? ", " : "") + child->text(QAccessible::Name).toStdString();
            if (child->role() == QAccessible::Grouping) {
                text += " [" + outline(child) + "]";
            }
        }
        return text;
    };
    EXPECT_EQ(outline(root),
              "Game settings [New Game, Type:, Type, Bet:, Bet, Bet up-down, Prizes %:, Prizes %, "
              "Prizes % up-down, Settings OK], "
              "Bets [Bets, Bet entry [Add Bet, Player:, Player, Numbers:, Number 1, Number 2, "
              "Number 3, Number 4, Bet OK], , Prize Paid], "
              "Test, About Quintarra, No More Bets, Start Machine, Help, Quit, ");
    for (const Expected& e : kControls) {
        EXPECT_TRUE(reached.count(W(e.id))) << e.name;
    }
    EXPECT_EQ(Accessible(W(id::kSettingsOk))->parent()->text(QAccessible::Name), "Game settings");
    EXPECT_EQ(Accessible(W(id::kNumber1))->parent()->parent()->parent(), root);
    // A control in a frame is the same control to a screen reader.
    NewGame();
    QAccessibleInterface* stake = Accessible(W(id::kStake));
    ASSERT_NE(stake->textInterface(), nullptr);
    EXPECT_EQ(stake->textInterface()->text(0, stake->textInterface()->characterCount()), "10");
    ASSERT_NE(stake->editableTextInterface(), nullptr);
    EXPECT_EQ(stake->rect(),
              QRect(W(id::kStake)->mapToGlobal(QPoint(0, 0)), W(id::kStake)->size()));
    EXPECT_NE(Accessible(W(id::kBetList))->tableInterface(), nullptr);
    EXPECT_EQ(root->childAt(stake->rect().center().x(), stake->rect().center().y())
                  ->text(QAccessible::Name),
              "Game settings");
}

// What the dialog's notification (its last accessible child) says at each step: a screen
// reader speaks it each time it is shown again with a new text.
TEST_F(AccessibilityTest, NoticeSpeaksTheTypeEachBetAndTheResults) {
    QAccessibleInterface* root = Accessible(dlg.get());
    ASSERT_NE(root, nullptr);
    QAccessibleInterface* notice = root->child(root->childCount() - 1);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->role(), QAccessible::Notification);
    EXPECT_EQ(notice->parent(), root);
    EXPECT_EQ(root->indexOfChild(notice), root->childCount() - 1);
    EXPECT_TRUE(notice->state().invisible);
    const auto said = [&] { return notice->text(QAccessible::Name).toStdString(); };

    NewGame();
    ChooseType(GT_4_FROM_25);
    EXPECT_EQ(said(), "4 from 25");
    EXPECT_FALSE(notice->state().invisible);
    ChooseType(GT_3_FROM_16);
    EXPECT_EQ(said(), "3 from 16");
    Click(id::kSettingsOk);

    struct Case {
        const char* name;
        std::vector<int> numbers;
        const char* spoken;
    };
    const Case cases[] = {
        {"", {3, 7, 12}, "Bet refused: no name."},
        {"Ann", {3, 7, 3}, "Bet refused: a number given twice."},
        {"Ann", {3, 17, 12}, "Bet refused: a number out of range, 1 to 16."},
        {"Ann", {3, 7, 12}, "Bet 1 taken: Ann, 3, 7, 12."},
        {"Bo", {16, 1, 2}, "Bet 2 taken: Bo, 16, 1, 2."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spoken);
        responder->log.clear();
        if (dlg->m_phase != DP_FIRST_ENTRY && dlg->m_phase != DP_NEXT_ENTRY) {
            Click(id::kAddBet);
        }
        TypeInto(id::kPlayerName, QString::fromUtf8(c.name));
        TypeNumbers(c.numbers);
        Click(id::kBetOk);
        EXPECT_EQ(said(), c.spoken);
    }
    EXPECT_EQ(theGame.bets.size(), 2u);

    Click(id::kNoMoreBets);
    run.catchNumbers = {3, 9, 16};
    Click(id::kStartMachine);
    EXPECT_EQ(said(), "Results: 3, 9, 16");
}

// Each cell of the bets list is read with its column's title; the cell's own text is unchanged.
TEST_F(AccessibilityTest, BetsListCellsAreReadWithTheirColumnsTitle) {
    NewGame();
    ChooseType(GT_3_FROM_16);
    Click(id::kSettingsOk);
    EnterBet("Ann", {3, 7, 12});
    Click(id::kNoMoreBets);
    run.catchNumbers = {3, 7, 12};
    Click(id::kStartMachine);

    QAccessibleInterface* list = Accessible(W<QWidget>(id::kBetList));
    ASSERT_NE(list, nullptr);
    QAccessibleTableInterface* table = list->tableInterface();
    ASSERT_NE(table, nullptr);
    std::vector<std::string> cells;
    for (int column = 0; column < table->columnCount(); ++column) {
        QAccessibleInterface* cell = table->cellAt(0, column);
        ASSERT_NE(cell, nullptr);
        cells.push_back(cell->text(QAccessible::Name).toStdString());
    }
    // One bet of 10 at 50 %: the whole fund of 5 is its prize, not yet paid.
    EXPECT_EQ(cells, (std::vector<std::string>{"# 1", "Person Ann", "Number1 3", "Number2 7",
                                               "Number3 12", "Guessed 3", "Prize 5.00", ""}));
    EXPECT_EQ(W<CBetListCtrl>(id::kBetList)->ItemText(0, 6), "     5.00");
}

// A screen reader reads the About box top to bottom, as it is seen, and meets no empty text.
TEST(AboutAccessibilityTest, TextsComeInReadingOrderWithNoEmptyLabel) {
    CAboutDlg about(AppIcon());
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    QAccessibleInterface* box = Accessible(&about);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->role(), QAccessible::Dialog);
    QStringList names;
    int lastTop = -1;
    for (int i = 0; i < box->childCount(); ++i) {
        QAccessibleInterface* child = box->child(i);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(box->indexOfChild(child), i);
        EXPECT_EQ(child->parent(), box);
        EXPECT_GE(child->rect().top(), lastTop) << "child " << i << " out of reading order";
        lastTop = child->rect().top();
        if (child->role() == QAccessible::Separator || child->role() == QAccessible::Border) {
            continue;  // the etched line is decoration
        }
        EXPECT_FALSE(child->text(QAccessible::Name).isEmpty()) << "child " << i;
        names << child->text(QAccessible::Name);
    }
    EXPECT_EQ(names.join(" | ").toStdString(),
              (QStringList{product::kVersionLine, "Quintarra icon",
                           QString("Web:\n") + product::kWebAddress,
                           QString("E-mail:\n") + product::kEmail, product::kMakerName,
                           product::kMakerAddress, product::kRightsLine, "OK"})
                  .join(" | ")
                  .toStdString());
}

TEST(AboutAccessibilityTest, EveryControlOfTheAboutBoxIsNamed) {
    CAboutDlg about(AppIcon());
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    QStringList names;
    for (QWidget* w : about.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w->objectName() == QString::number(id::kAboutExtra))
            continue;  // the empty line under the separator says nothing
        QAccessibleInterface* iface = Accessible(w);
        ASSERT_NE(iface, nullptr);
        if (iface->role() == QAccessible::Separator || iface->role() == QAccessible::Border)
            continue;  // the etched line is decoration
        const QString name = iface->text(QAccessible::Name);
        EXPECT_FALSE(name.isEmpty()) << w->metaObject()->className();
        names << name;
    }
    EXPECT_TRUE(names.contains("Quintarra icon"));
    EXPECT_TRUE(names.contains("Quintarra 1.0"));
    EXPECT_TRUE(names.contains("OK"));
    QAccessibleInterface* ok =
        Accessible(about.findChild<QPushButton*>(QString::number(id::kAboutOk)));
    EXPECT_EQ(ok->role(), QAccessible::Button);
    EXPECT_TRUE(ok->state().defaultButton);
}

}  // namespace
