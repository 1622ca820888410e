// The bets dialog: its controls, its phases and the handlers of its buttons.
#include "app/QuintarraDlg.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStringList>
#include <QStyle>
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <vector>

#include "app/AboutDlg.h"
#include "app/AppIcon.h"
#include "app/BetListCtrl.h"
#include "app/DataExchange.h"
#include "app/DialogAccessible.h"
#include "app/DialogLayout.h"
#include "app/HelpWindow.h"
#include "app/InputFilters.h"
#include "app/UpDownCtrl.h"
#include "game/LotteryGame.h"
#include "machine/CaughtNumbers.h"
#include "machine/LotteryMachine.h"
#include "machine/MachineServices.h"
#include "platform/Msg.h"
#include "res/DialogTemplates.h"
#include "res/Id.h"
#include "res/Strings.h"

namespace {

constexpr int kMaxNameChars = 20;

template <typename T>
T* Control(QWidget* dialog, int controlId) {
    return dialog->findChild<T*>(QString::number(controlId), Qt::FindDirectChildrenOnly);
}

int HighestNumber() {
    return theGame.type == GT_4_FROM_25 ? 25 : 16;
}

QString Format(const char* format, int value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, value);
    return QString::fromLatin1(buffer);
}

// "%9.2f" as in the C locale, whatever the user's locale: to_chars never uses a comma.
QString FormatPrize(float prize) {
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(prize),
                                   std::chars_format::fixed, 2)
                         .ptr;
    return QString::fromLatin1(buffer, end - buffer).rightJustified(9);
}

// A control's state in one phase.
struct ControlState {
    bool enabled;
    bool shown;
    bool readOnly;      // edits only: enabled, text selectable, not editable
    bool onlyWithFour;  // shown only when the game draws four numbers
};

constexpr ControlState E{true, true, false, false};
constexpr ControlState D{false, true, false, false};
constexpr ControlState RO{true, true, true, false};
// Hidden controls are left enabled, as the template leaves its hidden ones: hidden, they
// cannot be used anyway.
constexpr ControlState H{true, false, false, false};
constexpr ControlState E4{true, true, false, true};
constexpr ControlState D4{false, true, false, true};

struct ControlRow {
    int id;
    std::array<ControlState, DP_COUNT> states;
};

// Every control's state in each phase, in the order of DialogPhase:
// opened, setup, betting, first entry, bet taken, next entry, closed, closed with an entry,
// late bet taken, late entry, drawn. A run in progress disables a few more (kWhileRunning).
constexpr std::array<ControlRow, 24> kControlStates = {{
    {id::kNewGame, {E, E, E, E, E, E, E, E, E, E, E}},
    {id::kType, {D, E, D, D, D, D, D, D, D, D, D}},
    {id::kStake, {D, E, RO, RO, RO, RO, RO, RO, RO, RO, RO}},
    {id::kStakeSpin, {D, E, D, D, D, D, D, D, D, D, D}},
    {id::kPercent, {D, E, RO, RO, RO, RO, RO, RO, RO, RO, RO}},
    {id::kPercentSpin, {D, E, D, D, D, D, D, D, D, D, D}},
    {id::kSettingsOk, {D, E, D, D, D, D, D, D, D, D, D}},
    {id::kBetList, {D, D, E, E, E, E, E, E, E, E, E}},
    {id::kAddBet, {D, D, E, D, E, D, D, D, E, D, H}},
    {id::kPlayerName, {D, D, D, E, D, E, D, E, D, E, H}},
    {id::kNumber1, {D, D, D, E, D, E, D, E, D, E, H}},
    {id::kNumber2, {D, D, D, E, D, E, D, E, D, E, H}},
    {id::kNumber3, {D, D, D, E, D, E, D, E, D, E, H}},
    {id::kNumber4, {D, D, D4, E4, D4, E4, D4, E4, D4, E4, H}},
    {id::kBetOk, {D, D, D, E, D, E, D, E, D, E, H}},
    {id::kBetFrame, {E, E, E, E, E, E, E, E, E, E, H}},
    {id::kPlayerLabel, {E, E, E, E, E, E, E, E, E, E, H}},
    {id::kNumbersLabel, {E, E, E, E, E, E, E, E, E, E, H}},
    {id::kResults, {H, H, H, H, H, H, H, H, H, H, E}},
    {id::kPrizePaid, {H, H, H, H, H, H, H, H, H, H, E}},
    {id::kNoMoreBets, {D, D, D, D, E, E, D, D, E, E, D}},
    {id::kStartMachine, {D, D, D, D, D, D, E, E, E, E, D}},
    {id::kTest, {E, E, E, E, E, E, E, E, E, E, E}},
    {id::kAbout, {E, E, E, E, E, E, E, E, E, E, E}},
}};

// What a run in progress disables on top of its phase: either run disables both run buttons,
// so no second run can start; the real run disables the entry's "OK" too, since no bet is
// taken once the draw has begun. Every other control keeps the state its phase gives.
struct RunRow {
    int id;
    bool inTestRun;
    bool inRealRun;
};

constexpr std::array<RunRow, 3> kWhileRunning = {{
    {id::kStartMachine, true, true},
    {id::kTest, true, true},
    {id::kBetOk, false, true},
}};

// "Add Bet": the phase with the entry open, or the same phase when there is none to open.
DialogPhase EntryOpened(DialogPhase phase) {
    switch (phase) {
        case DP_BETTING:
            return DP_FIRST_ENTRY;
        case DP_BET_TAKEN:
            return DP_NEXT_ENTRY;
        case DP_LATE_BET_TAKEN:
            return DP_LATE_ENTRY;
        default:
            return phase;
    }
}

// The bet entry's "OK" took a bet.
DialogPhase BetTaken(DialogPhase phase) {
    switch (phase) {
        case DP_FIRST_ENTRY:
        case DP_NEXT_ENTRY:
            return DP_BET_TAKEN;
        case DP_CLOSED_ENTRY:
        case DP_LATE_ENTRY:
            return DP_LATE_BET_TAKEN;
        default:
            return phase;
    }
}

// "No More Bets": an open entry stays open.
DialogPhase BetsClosed(DialogPhase phase) {
    switch (phase) {
        case DP_BET_TAKEN:
        case DP_LATE_BET_TAKEN:
            return DP_CLOSED;
        case DP_NEXT_ENTRY:
        case DP_LATE_ENTRY:
            return DP_CLOSED_ENTRY;
        default:
            return phase;
    }
}

}  // namespace

DialogMode ModeOf(DialogPhase phase) {
    switch (phase) {
        case DP_OPENED:
            return DM_START;
        case DP_SETUP:
            return DM_SETUP;
        default:
            return DM_BETTING;
    }
}

CQuintarraDlg::CQuintarraDlg(MachineRunner runner, QWidget* parent)
    : QDialog(parent), runner_(std::move(runner)) {
    InstallDialogAccessibles();
    m_icon = AppIcon();
    const res::DialogTemplate* tmpl = res::FindDialogTemplate(id::kBetsDialog);
    DialogUnits units;
    BuildDialog(*this, *tmpl, &units);
    // The program's main window, with a taskbar button of its own: an ordinary top-level window
    // with the template's frame. A parentless dialog would be transient for the application's
    // window group, and window managers keep such a window above every window of the group, the
    // maximised machine window included.
    setWindowFlags((windowFlags() & ~Qt::WindowType_Mask) | Qt::Window);
    for (const res::ControlTemplate& c : tmpl->controls) {
        if (c.id == id::kBetList) {
            listBottomEntry_ = units.Y(c.y + c.cy);
        }
    }
    resultsDrop_ = units.Pixels(20);

    m_newGame = Control<QPushButton>(this, id::kNewGame);
    m_type = Control<QComboBox>(this, id::kType);
    m_stakeEdit = Control<QLineEdit>(this, id::kStake);
    m_stakeSpin = Control<CUpDownCtrl>(this, id::kStakeSpin);
    m_percentEdit = Control<QLineEdit>(this, id::kPercent);
    m_percentSpin = Control<CUpDownCtrl>(this, id::kPercentSpin);
    m_settingsOk = Control<QPushButton>(this, id::kSettingsOk);
    m_betList = Control<CBetListCtrl>(this, id::kBetList);
    m_addBet = Control<QPushButton>(this, id::kAddBet);
    m_nameEdit = Control<QLineEdit>(this, id::kPlayerName);
    m_numberEdit1 = Control<QLineEdit>(this, id::kNumber1);
    m_numberEdit2 = Control<QLineEdit>(this, id::kNumber2);
    m_numberEdit3 = Control<QLineEdit>(this, id::kNumber3);
    m_numberEdit4 = Control<QLineEdit>(this, id::kNumber4);
    m_betOk = Control<QPushButton>(this, id::kBetOk);
    m_prizePaid = Control<QPushButton>(this, id::kPrizePaid);
    m_test = Control<QPushButton>(this, id::kTest);
    m_about = Control<QPushButton>(this, id::kAbout);
    m_noMoreBets = Control<QPushButton>(this, id::kNoMoreBets);
    m_startMachine = Control<QPushButton>(this, id::kStartMachine);
    m_betFrame = Control<QGroupBox>(this, id::kBetFrame);
    m_playerLabel = Control<QLabel>(this, id::kPlayerLabel);
    m_numbersLabel = Control<QLabel>(this, id::kNumbersLabel);
    m_resultsLine = Control<QLabel>(this, id::kResults);

    m_nameEdit->setValidator(new CNameValidator(m_nameEdit));
    m_betList->ScaleColumns(units.reduced);
    NameControls();
    // The dialog's message boxes belong to it, also while the machine window is the active one.
    previousOwner_ = msg::SetOwner(this);
    msg::SetQuestionIcon(QuestionIcon());

    connect(m_newGame, &QPushButton::clicked, this, &CQuintarraDlg::OnNewGame);
    connect(m_settingsOk, &QPushButton::clicked, this, &CQuintarraDlg::OnSettingsOk);
    connect(m_addBet, &QPushButton::clicked, this, &CQuintarraDlg::OnAddBet);
    connect(m_betOk, &QPushButton::clicked, this, &CQuintarraDlg::OnBetOk);
    connect(m_noMoreBets, &QPushButton::clicked, this, &CQuintarraDlg::OnNoMoreBets);
    connect(m_startMachine, &QPushButton::clicked, this, &CQuintarraDlg::OnStartMachine);
    connect(m_test, &QPushButton::clicked, this, &CQuintarraDlg::OnTest);
    connect(m_prizePaid, &QPushButton::clicked, this, &CQuintarraDlg::OnPrizePaid);
    connect(m_about, &QPushButton::clicked, this, &CQuintarraDlg::OnAbout);
    // A closed drop-down list changed with the arrow keys says nothing of its own.
    connect(m_type, &QComboBox::activated, this, [this] { notice_.Say(m_type->currentText()); });
    if (auto* quit = Control<QPushButton>(this, id::kQuit)) {
        connect(quit, &QPushButton::clicked, this, &CQuintarraDlg::OnQuit);
    }
    // "&Help" and F1 open the player's guide.
    if (auto* help = Control<QPushButton>(this, id::kHelp)) {
        connect(help, &QPushButton::clicked, this, &CQuintarraDlg::OnHelp);
    }
    connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, this,
            &CQuintarraDlg::OnHelp);

    OnInitDialog();
}

CQuintarraDlg::~CQuintarraDlg() {
    msg::SetOwner(previousOwner_);
}

int CQuintarraDlg::DoModal() {
    QEventLoop loop;
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    setResult(0);
    show();
    loop.exec(QEventLoop::DialogExec);
    return result();
}

// Assistive technology hears each control by its label: the labels are linked to their fields
// (so a label's mnemonic would lead there too), and every control gets a name that tells it
// from the others, the two "OK" buttons included.
void CQuintarraDlg::NameControls() {
    const auto labelOf = [this](const char* caption) -> QLabel* {
        for (QLabel* label : findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
            if (label->text() == QLatin1String(caption)) {
                return label;
            }
        }
        return nullptr;
    };
    struct Link {
        const char* label;
        QWidget* field;
        const char* name;
    };
    for (const Link& link :
         {Link{"Type:", m_type, "Type"}, Link{"Bet:", m_stakeEdit, "Bet"},
          Link{"Prizes %:", m_percentEdit, "Prizes %"}, Link{"Player:", m_nameEdit, "Player"},
          Link{"Numbers:", m_numberEdit1, "Number 1"}}) {
        if (QLabel* label = labelOf(link.label)) {
            label->setBuddy(link.field);
        }
        link.field->setAccessibleName(QString::fromLatin1(link.name));
    }
    m_numberEdit2->setAccessibleName(QStringLiteral("Number 2"));
    m_numberEdit3->setAccessibleName(QStringLiteral("Number 3"));
    m_numberEdit4->setAccessibleName(QStringLiteral("Number 4"));
    m_stakeSpin->setAccessibleName(QStringLiteral("Bet up-down"));
    m_stakeSpin->setAccessibleDescription(QStringLiteral("Steps the bet from 1 to 1000"));
    m_percentSpin->setAccessibleName(QStringLiteral("Prizes % up-down"));
    m_percentSpin->setAccessibleDescription(
        QStringLiteral("Steps the prize percentage from 1 to 100"));
    m_settingsOk->setAccessibleName(QStringLiteral("Settings OK"));
    m_settingsOk->setAccessibleDescription(QStringLiteral("Fixes the game type, bet and prizes"));
    m_betOk->setAccessibleName(QStringLiteral("Bet OK"));
    m_betOk->setAccessibleDescription(QStringLiteral("Takes the bet"));
    m_betList->setAccessibleName(QStringLiteral("Bets"));
    // The frames without a caption group the settings and the bet entry.
    m_betFrame->setAccessibleName(QStringLiteral("Bet entry"));
    QGroupBox* settingsFrame = nullptr;
    QGroupBox* betsFrame = nullptr;
    for (QGroupBox* frame : findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly)) {
        if (frame->accessibleName().isEmpty()) {
            frame->setAccessibleName(QStringLiteral("Game settings"));
            settingsFrame = frame;
        } else if (frame != m_betFrame) {
            betsFrame = frame;
        }
    }
    // A screen reader finds each control inside the frame drawn around it, and names the frame
    // as the focus moves into it.
    if (settingsFrame) {
        PresentInFrame(settingsFrame, {m_newGame, labelOf("Type:"), m_type, labelOf("Bet:"),
                                       m_stakeEdit, m_stakeSpin, labelOf("Prizes %:"),
                                       m_percentEdit, m_percentSpin, m_settingsOk});
    }
    if (betsFrame) {
        PresentInFrame(betsFrame, {m_betList, m_betFrame, m_prizePaid, m_resultsLine});
    }
    PresentInFrame(m_betFrame, {m_addBet, m_playerLabel, m_nameEdit, m_numbersLabel, m_numberEdit1,
                                m_numberEdit2, m_numberEdit3, m_numberEdit4, m_betOk});
    m_about->setAccessibleName(QStringLiteral("About Quintarra"));
}

void CQuintarraDlg::OnInitDialog() {
    UpdateData(false);

    // Linux window managers give no window menu to extend, so the dialog keeps its own,
    // opened from the context menu and Alt+Space.
    systemMenu_ = new QMenu(this);
    systemMenu_->setSeparatorsCollapsible(false);
    QAction* close = systemMenu_->addAction(QStringLiteral("&Close"));
    close->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    connect(close, &QAction::triggered, this, [this] { this->close(); });
    const std::string aboutText = res::LoadString(id::kAboutString);
    if (!aboutText.empty()) {
        systemMenu_->addSeparator();
        QAction* about = systemMenu_->addAction(QString::fromStdString(aboutText));
        about->setData(id::kAboutCommand);
        connect(about, &QAction::triggered, this, [this] { OnSysCommand(id::kAboutCommand); });
    }
    auto* menuKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this);
    connect(menuKey, &QShortcut::activated, this,
            [this] { systemMenu_->popup(mapToGlobal(QPoint(0, 0))); });

    setWindowIcon(m_icon);
    m_about->setIcon(QuestionIcon());
    m_about->setIconSize(m_about->size() - QSize(6, 6));

    m_stakeSpin->SetRange(1, 1000);
    m_percentSpin->SetRange(1, 100);
    // Full-row selection is the list's own setting (CBetListCtrl).

    SetPhase(DP_OPENED);
    m_newGame->setFocus(Qt::OtherFocusReason);
}

void CQuintarraDlg::DoDataExchange(CDataExchange& dx) {
    dx.Text(m_stakeEdit, m_stake);
    dx.MinMaxUInt(m_stakeEdit, m_stake, 1, 1000);
    dx.Text(m_percentEdit, m_prizePercent);
    dx.MinMaxUInt(m_percentEdit, m_prizePercent, 1, 100);
    dx.Text(m_numberEdit1, m_number1);
    dx.Text(m_numberEdit2, m_number2);
    dx.Text(m_numberEdit3, m_number3);
    dx.Text(m_numberEdit4, m_number4);
    dx.Text(m_nameEdit, m_playerName);
    dx.MaxChars(m_nameEdit, m_playerName, kMaxNameChars);
    dx.Text(m_resultsLine, m_results);
    if (m_mode == DM_BETTING) {
        const uint32_t highest = static_cast<uint32_t>(HighestNumber());
        dx.MinMaxUInt(m_numberEdit1, m_number1, 1, highest);
        dx.MinMaxUInt(m_numberEdit2, m_number2, 1, highest);
        dx.MinMaxUInt(m_numberEdit3, m_number3, 1, highest);
        if (theGame.type == GT_4_FROM_25) {
            dx.MinMaxUInt(m_numberEdit4, m_number4, 1, 25);
        }
    }
}

bool CQuintarraDlg::UpdateData(bool saveAndValidate) {
    CDataExchange dx(saveAndValidate);
    DoDataExchange(dx);
    return !dx.Failed();
}

void CQuintarraDlg::SetPhase(DialogPhase phase) {
    m_phase = phase;
    m_mode = ModeOf(phase);
    ApplyPhase();
}

void CQuintarraDlg::ApplyPhase() {
    const bool fourNumbers = theGame.type == GT_4_FROM_25;
    for (const ControlRow& row : kControlStates) {
        QWidget* w = Control<QWidget>(this, row.id);
        if (!w) {
            continue;
        }
        const ControlState& state = row.states[static_cast<size_t>(m_phase)];
        const bool shown = state.shown && (!state.onlyWithFour || fourNumbers);
        bool enabled = state.enabled;
        for (const RunRow& run : kWhileRunning) {
            if (run.id == row.id &&
                ((run_ == RK_TEST && run.inTestRun) || (run_ == RK_REAL && run.inRealRun))) {
                enabled = false;
            }
        }
        w->setHidden(!shown);
        w->setEnabled(enabled);
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            edit->setReadOnly(state.readOnly);
        }
    }
}

void CQuintarraDlg::OnNewGame() {
    if (!msg::Ask("Clear all bets and start a new game?")) {
        return;
    }
    theGame.ClearBets();
    ++gameCount_;
    unsavedBet_ = 0;
    savedBets_ = 0;
    RefreshBetList(false);
    ShowBetEntry(true);
    SetPhase(DP_SETUP);
    m_type->setFocus(Qt::OtherFocusReason);
}

void CQuintarraDlg::OnSettingsOk() {
    if (m_phase != DP_SETUP || !UpdateData(true)) {
        return;
    }
    const int selected = m_type->currentIndex();
    theGame.type = static_cast<GameType>(selected >= 0 ? selected : -1);
    theGame.stake = m_stake;
    theGame.prizePercent = m_prizePercent;
    if (selected < 0) {
        msg::Tell("Please select a game type");
        return;
    }
    const GameType type = static_cast<GameType>(selected);

    m_betList->DeleteAllColumns();
    m_betList->InsertColumn(QStringLiteral("#"), Qt::AlignRight, 30);
    m_betList->InsertColumn(QStringLiteral("Person"), Qt::AlignLeft, 120);
    m_betList->InsertColumn(QStringLiteral("Number1"), Qt::AlignRight, 85);
    m_betList->InsertColumn(QStringLiteral("Number2"), Qt::AlignRight, 85);
    m_betList->InsertColumn(QStringLiteral("Number3"), Qt::AlignRight, 85);
    if (type == GT_4_FROM_25) {
        m_betList->InsertColumn(QStringLiteral("Number4"), Qt::AlignRight, 85);
    }
    m_betList->InsertColumn(QStringLiteral("Guessed"), Qt::AlignRight, 80);
    m_betList->InsertColumn(QStringLiteral("Prize"), Qt::AlignRight, 90);
    m_betList->InsertColumn(QStringLiteral("Paid"), Qt::AlignRight, 50);

    theGame.FixSettings(type, m_stake, m_prizePercent);
    SetPhase(DP_BETTING);
    m_addBet->setFocus(Qt::OtherFocusReason);
}

void CQuintarraDlg::OnAddBet() {
    const DialogPhase next = EntryOpened(m_phase);
    if (next == m_phase) {
        return;
    }
    m_playerName.clear();
    m_number1 = m_number2 = m_number3 = m_number4 = 0;
    SetPhase(next);
    UpdateData(false);
    m_nameEdit->setFocus(Qt::OtherFocusReason);
}

// Said beside the beep or the message, so that the operator hears why the entry stays open.
void CQuintarraDlg::SayBetRefused(bool inRange) {
    QString why;
    if (!inRange) {
        why = QStringLiteral("a number out of range, 1 to %1").arg(HighestNumber());
    } else if (m_playerName.empty()) {
        why = QStringLiteral("no name");
    } else {
        why = QStringLiteral("a number given twice");
    }
    notice_.Say(QStringLiteral("Bet refused: ") + why + QLatin1Char('.'));
}

void CQuintarraDlg::OnBetOk() {
    const DialogPhase next = BetTaken(m_phase);
    if (run_ == RK_REAL || next == m_phase) {
        return;
    }
    if (!UpdateData(true)) {
        SayBetRefused(false);
        return;
    }
    const auto n1 = static_cast<int32_t>(m_number1), n2 = static_cast<int32_t>(m_number2),
               n3 = static_cast<int32_t>(m_number3), n4 = static_cast<int32_t>(m_number4);
    if (!theGame.CheckBet(m_playerName, n1, n2, n3, n4)) {
        msg::Beep();
        SayBetRefused(true);
        return;
    }
    // The entry of the bet whose save failed, given again as it was, saves that bet again:
    // it is in the game already. A changed entry is a bet of its own.
    const CBet* unsaved = theGame.bets.empty() ? nullptr : &theGame.bets.back();
    const bool retry = unsaved && unsavedBet_ != 0 && unsaved->betNumber == unsavedBet_ &&
                       unsaved->playerName == m_playerName && unsaved->numbers[0] == n1 &&
                       unsaved->numbers[1] == n2 && unsaved->numbers[2] == n3 &&
                       unsaved->numbers[3] == n4;
    if (!retry) {
        theGame.AddBet(m_playerName, n1, n2, n3, n4);
    }
    if (const Outcome saved = theGame.SaveBets(); !saved) {
        // The bet stays in the game under its number, and the entry stays open with it.
        unsavedBet_ = theGame.bets.back().betNumber;
        RefreshBetList(false);
        msg::Explain(saved.Why());
        msg::Tell("Some problems occured when saving the bet.");
        return;
    }
    unsavedBet_ = 0;
    savedBets_ = theGame.bets.size();
    SetPhase(next);
    m_addBet->setFocus(Qt::OtherFocusReason);
    RefreshBetList(false);
    const CBet& taken = theGame.bets.back();
    QStringList numbers;
    for (int n = 0; n < (theGame.type == GT_4_FROM_25 ? 4 : 3); ++n) {
        numbers << QString::number(taken.numbers[n]);
    }
    notice_.Say(
        QStringLiteral("Bet %1 taken: %2, %3.")
            .arg(taken.betNumber)
            .arg(QString::fromStdString(taken.playerName), numbers.join(QStringLiteral(", "))));
}

// The bet file is the record of the bets taken: a bet whose save failed is saved again before
// the betting closes or the balls are drawn, and while it cannot be, neither happens.
bool CQuintarraDlg::SaveBetsNotWritten() {
    if (savedBets_ >= theGame.bets.size()) {
        return true;
    }
    if (const Outcome saved = theGame.SaveBets(); !saved) {
        msg::Explain(saved.Why());
        msg::Tell("Some problems occured when saving the bet.");
        return false;
    }
    savedBets_ = theGame.bets.size();
    RefreshBetList(false);
    return true;
}

void CQuintarraDlg::OnNoMoreBets() {
    const DialogPhase next = BetsClosed(m_phase);
    if (next == m_phase || !SaveBetsNotWritten()) {
        return;
    }
    SetPhase(next);
    m_startMachine->setFocus(Qt::OtherFocusReason);
}

bool CQuintarraDlg::RunMachine(CLotteryMachine& machine, RunKind kind) {
    run_ = kind;
    ApplyPhase();
    if (runner_) {
        runner_(machine, kind == RK_TEST, m_icon);
    }
    run_ = RK_NONE;
    if (endAfterRun_) {
        QDialog::reject();
        return false;
    }
    return true;
}

void CQuintarraDlg::OnStartMachine() {
    if (run_ != RK_NONE || !SaveBetsNotWritten()) {
        return;
    }
    const uint64_t game = gameCount_;
    bool complete = false;
    {
        CLotteryMachine machine;
        const bool small = theGame.type == GT_3_FROM_16;
        machine.Prepare(small ? 16 : 25, small ? 3 : 4);
        if (!RunMachine(machine, RK_REAL)) {
            return;
        }
        if (gameCount_ != game) {
            // A new game was started while the balls were drawn: they were not drawn for it,
            // so it keeps its phase and gets no numbers, prizes or results line.
            ApplyPhase();
            return;
        }

        const std::vector<int32_t> caught = CaughtNumbers(machine);
        const size_t written = std::min<size_t>(caught.size(), 4);
        for (size_t n = 0; n < written; ++n) {
            theGame.drawnNumbers[n] = caught[n];
        }
        lastCaught_ = static_cast<int>(written);
        complete = static_cast<int32_t>(caught.size()) == theGame.ballsToDraw;
    }
    if (complete) {
        theGame.CalculatePrizes();
    }
    ShowBetEntry(false);
    SetPhase(DP_DRAWN);
    RefreshBetList(complete);
    FocusAfterDraw(complete);
    notice_.Say(QString::fromStdString(m_results).simplified());
}

// The button that started the run is gone, and the operator's next step is paying prizes: the
// list takes the focus on the first bet whose prize is due, so that Space selects it and Tab
// and Enter pay it. Nothing is selected (or paid) by this alone.
void CQuintarraDlg::FocusAfterDraw(bool complete) {
    int row = 0;
    if (complete) {
        const auto due =
            std::find_if(theGame.bets.begin(), theGame.bets.end(),
                         [](const CBet& bet) { return bet.prize > 0.0f && !bet.paid; });
        if (due != theGame.bets.end()) {
            row = static_cast<int>(std::distance(theGame.bets.begin(), due));
        }
    }
    m_betList->SetCurrentRow(row);
    m_betList->setFocus(Qt::OtherFocusReason);
}

void CQuintarraDlg::OnTest() {
    if (run_ != RK_NONE) {
        return;
    }
    const QPointer<QWidget> focusBefore = focusWidget();
    {
        CLotteryMachine machine;
        machine.Prepare(theGame.type == GT_3_FROM_16 ? 16 : 25, 5);
        if (!RunMachine(machine, RK_TEST)) {
            return;
        }
    }
    // "Start Machine" as the phase now gives it: commands given during the run count.
    ApplyPhase();
    if (focusBefore && focusBefore->isEnabled() && focusBefore->isVisibleTo(this)) {
        focusBefore->setFocus(Qt::OtherFocusReason);
    }
}

void CQuintarraDlg::OnPrizePaid() {
    CBet* bet = GetSelectedBet();
    if (!bet) {
        return;
    }
    if (theGame.MarkPaid(*bet)) {
        // The rows are rebuilt; the keyboard stays on the row it was on.
        const int current = m_betList->CurrentRow();
        RefreshBetList(true);
        m_betList->SetCurrentRow(current);
    }
}

void CQuintarraDlg::OnQuit() {
    OnCancel();
}

void CQuintarraDlg::OnCancel() {
    if (endAfterRun_ || !msg::Ask("Exit. Are you sure?")) {
        return;
    }
    if (run_ != RK_NONE) {
        // The run ends as if its window were closed; the dialog ends when it has returned.
        endAfterRun_ = true;
        Services().RequestClose();
        return;
    }
    QDialog::reject();
}

void CQuintarraDlg::OnAbout() {
    CAboutDlg about(m_icon, this);
    about.DoModal();
}

void CQuintarraDlg::OnHelp() {
    CHelpWindow::Open(this);
}

void CQuintarraDlg::OnSysCommand(int command) {
    if ((command & 0xFFF0) == id::kAboutCommand) {
        OnAbout();
    }
}

void CQuintarraDlg::RefreshBetList(bool withPrizes) {
    m_betList->DeleteAllItems();
    size_t index = 0;
    for (const CBet& bet : theGame.bets) {
        std::vector<QString> texts;
        texts.push_back(Format("%d", bet.betNumber));
        texts.push_back(QString::fromStdString(bet.playerName));
        texts.push_back(Format("%d", bet.numbers[0]));
        texts.push_back(Format("%d", bet.numbers[1]));
        texts.push_back(Format("%d", bet.numbers[2]));
        if (theGame.ballsToDraw >= 4) {
            texts.push_back(Format("%d", bet.numbers[3]));
        }
        if (withPrizes) {
            texts.push_back(Format("%d", bet.guessed));
            texts.push_back(FormatPrize(bet.prize));
            texts.push_back(bet.paid ? QStringLiteral("Yes") : QString());
        }
        m_betList->InsertItem(texts, bet.betNumber);
        if (index++ >= savedBets_) {
            // A bet the file lacks is marked in its "Person" cell, its texts as they are.
            m_betList->MarkItem(m_betList->ItemCount() - 1, 1, QStringLiteral("not saved"));
        }
    }
}

// Which of the two strips is shown follows the phase; this fills the results line and moves
// the list's bottom edge to match.
void CQuintarraDlg::ShowBetEntry(bool show) {
    if (show) {
        m_results.clear();
    } else {
        // Places the last run did not draw show dashes rather than an earlier game's numbers.
        const int count = theGame.ballsToDraw >= 4 ? 4 : 3;
        std::string line = "Results:";
        for (int i = 0; i < count; ++i) {
            char cell[16];
            if (i < lastCaught_) {
                std::snprintf(cell, sizeof cell, "%s%2d", i ? ", " : " ", theGame.drawnNumbers[i]);
            } else {
                std::snprintf(cell, sizeof cell, "%s--", i ? ", " : " ");
            }
            line += cell;
        }
        m_results = line;
    }
    UpdateData(false);
    MoveListBottom(show ? ListBottomWithEntry() : ListBottomWithResults());
}

void CQuintarraDlg::MoveListBottom(int bottom) {
    QRect r = m_betList->geometry();
    r.setBottom(bottom - 1);
    m_betList->setGeometry(r);
    m_betList->update();
}

CBet* CQuintarraDlg::GetSelectedBet() {
    const int row = m_betList->FirstSelectedItem();
    if (row < 0) {
        return nullptr;
    }
    return theGame.FindBet(m_betList->ItemData(row));
}

void CQuintarraDlg::accept() {
    OnOK();
}

void CQuintarraDlg::reject() {
    OnCancel();
}

// No button is the default: Enter presses the push button that has the focus and does
// nothing anywhere else, so it can never fix the settings or take a bet by surprise.
void CQuintarraDlg::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (enter && mods == Qt::NoModifier) {
        auto* button = qobject_cast<QPushButton*>(focusWidget());
        if (button && button->window() == this && button->isEnabled() &&
            button->isVisibleTo(this)) {
            button->click();
        }
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CQuintarraDlg::paintEvent(QPaintEvent* event) {
    if (isMinimized()) {
        QPainter p(this);
        const int size = style()->pixelMetric(QStyle::PM_LargeIconSize);
        const int x = (width() - size + 1) / 2;
        const int y = (height() - size + 1) / 2;
        p.fillRect(x, y, size, size, palette().window());
        p.drawPixmap(x, y, m_icon.pixmap(size, size));
        return;
    }
    QDialog::paintEvent(event);
}

void CQuintarraDlg::contextMenuEvent(QContextMenuEvent* event) {
    systemMenu_->popup(event->globalPos());
    event->accept();
}
