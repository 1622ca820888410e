#pragma once
// The bets dialog.
#include <QDialog>
#include <QIcon>
#include <cstdint>
#include <string>

#include "app/MachineRunner.h"
#include "platform/SpokenNotice.h"

struct CBet;
class CBetListCtrl;
class CDataExchange;
class CUpDownCtrl;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

// Which mode the bets dialog is in; it decides whether the number fields get their range test.
enum DialogMode : int32_t { DM_START = 0, DM_SETUP = 1, DM_BETTING = 2 };

// Where the game stands, as far as the dialog's controls go. Each phase gives every control
// its state from one table; the handlers change the game and the phase.
enum DialogPhase : int32_t {
    DP_OPENED = 0,      // before the first new game
    DP_SETUP,           // the settings row is open
    DP_BETTING,         // settings fixed, no bet taken yet
    DP_FIRST_ENTRY,     // the entry of the first bet is open
    DP_BET_TAKEN,       // a bet taken, the entry closed
    DP_NEXT_ENTRY,      // the entry of a further bet is open
    DP_CLOSED,          // no more bets: the draw may start
    DP_CLOSED_ENTRY,    // no more bets, but an entry opened before is still open
    DP_LATE_BET_TAKEN,  // a bet taken from that entry
    DP_LATE_ENTRY,      // another entry opened after it
    DP_DRAWN,           // after the draw, until the next new game
    DP_COUNT
};

// The mode the data exchange uses in a phase.
DialogMode ModeOf(DialogPhase phase);

// The bets dialog (template 102): the program's only main window.
class CQuintarraDlg : public QDialog {
    Q_OBJECT
public:
    // `runner` runs a prepared machine record; an empty one runs nothing.
    explicit CQuintarraDlg(MachineRunner runner, QWidget* parent = nullptr);
    ~CQuintarraDlg() override;

    // Shows the dialog and returns when it ends, with its result. The dialog is the program's
    // only main window and is not modal, so the machine window it opens takes the operator's
    // keys while the dialog takes clicks and keys of its own.
    int DoModal();

    // Members exchanged with the controls.
    uint32_t m_stake = 10;
    uint32_t m_prizePercent = 50;
    uint32_t m_number1 = 0;
    uint32_t m_number2 = 0;
    uint32_t m_number3 = 0;
    uint32_t m_number4 = 0;
    std::string m_playerName;
    std::string m_results;
    QIcon m_icon;
    DialogMode m_mode = DM_START;
    DialogPhase m_phase = DP_OPENED;

    // Reads (true) or writes (false) every member; false when a field failed its check.
    bool UpdateData(bool saveAndValidate = true);

    // Handlers.
    void OnNewGame();
    void OnSettingsOk();
    void OnAddBet();
    void OnBetOk();
    void OnNoMoreBets();
    void OnStartMachine();
    void OnTest();
    void OnPrizePaid();
    void OnQuit();
    virtual void OnCancel();
    void OnOK() {}
    void OnAbout();
    void OnHelp();
    void OnSysCommand(int command);

    // Moves to `phase` and gives every control the state the phase has in the table.
    void SetPhase(DialogPhase phase);

    void RefreshBetList(bool withPrizes);
    void ShowBetEntry(bool show);
    CBet* GetSelectedBet();

    // The bets list's bottom edge in pixels while the bet entry is shown, and while the
    // results line is (20 pixels lower, less in a layout made smaller for a small screen).
    int ListBottomWithEntry() const { return listBottomEntry_; }
    int ListBottomWithResults() const { return listBottomEntry_ + resultsDrop_; }

    // The window menu: reachable from the context menu and Alt+Space.
    QMenu* SystemMenu() const { return systemMenu_; }

    // What a screen reader is told at once: a bet taken or refused, the chosen game type, the
    // results of a draw. The dialog's last accessible child.
    SpokenNotice& Notice() { return notice_; }

protected:
    virtual void DoDataExchange(CDataExchange& dx);
    void OnInitDialog();

    void accept() override;
    void reject() override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Which run is in progress, if any.
    enum RunKind { RK_NONE, RK_TEST, RK_REAL };

    // Runs the machine; false when the dialog was told to end during the run, which has then
    // ended and left the dialog to end.
    bool RunMachine(CLotteryMachine& machine, RunKind kind);
    void MoveListBottom(int bottom);
    // Saves the bets the file lacks; false, once the operator has been told, when it cannot.
    bool SaveBetsNotWritten();
    void FocusAfterDraw(bool complete);
    void ApplyPhase();
    void NameControls();
    void SayBetRefused(bool inRange);

    MachineRunner runner_;
    int listBottomEntry_ = 0;
    int resultsDrop_ = 20;
    int lastCaught_ = 0;  // balls caught in the last real run
    RunKind run_ = RK_NONE;
    // Counts confirmed new games, so the end of a real run can tell that its game was renewed.
    uint64_t gameCount_ = 0;
    // Quit was confirmed during a run: the dialog ends once the run has.
    bool endAfterRun_ = false;
    // The bet whose save failed, while it is the last bet of the game: the same entry given
    // again is saved again rather than taken twice.
    int32_t unsavedBet_ = 0;
    // The bets the bet file holds, the first of the game's; those after failed to save.
    size_t savedBets_ = 0;
    QMenu* systemMenu_ = nullptr;
    QWidget* previousOwner_ = nullptr;  // the message boxes' owner before this dialog
    SpokenNotice notice_{this};

    // Control objects, one per control with an id (except "&Help" and "Quit").
    QPushButton* m_newGame = nullptr;
    QComboBox* m_type = nullptr;
    QLineEdit* m_stakeEdit = nullptr;
    CUpDownCtrl* m_stakeSpin = nullptr;
    QLineEdit* m_percentEdit = nullptr;
    CUpDownCtrl* m_percentSpin = nullptr;
    QPushButton* m_settingsOk = nullptr;
    CBetListCtrl* m_betList = nullptr;
    QPushButton* m_addBet = nullptr;
    QLineEdit* m_nameEdit = nullptr;
    QLineEdit* m_numberEdit1 = nullptr;
    QLineEdit* m_numberEdit2 = nullptr;
    QLineEdit* m_numberEdit3 = nullptr;
    QLineEdit* m_numberEdit4 = nullptr;
    QPushButton* m_betOk = nullptr;
    QPushButton* m_prizePaid = nullptr;
    QPushButton* m_test = nullptr;
    QPushButton* m_about = nullptr;
    QPushButton* m_noMoreBets = nullptr;
    QPushButton* m_startMachine = nullptr;
    QGroupBox* m_betFrame = nullptr;
    QLabel* m_playerLabel = nullptr;
    QLabel* m_numbersLabel = nullptr;
    QLabel* m_resultsLine = nullptr;
};
