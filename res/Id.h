#pragma once
// Numeric identifiers of the dialogs, strings, icon, controls and commands. Tests and the
// dialog find controls by these numbers (each control's object name is its id).
namespace id {

// Resources.
inline constexpr int kAboutDialog = 100;
inline constexpr int kAboutString = 101;
inline constexpr int kBetsDialog = 102;
inline constexpr int kAppIcon = 128;

// Commands of the window menu: 16 to 31 open the About box.
inline constexpr int kAboutCommand = 16;

// Bets dialog.
inline constexpr int kSettingsOk = 3;
inline constexpr int kQuit = 8;
inline constexpr int kNewGame = 1000;
inline constexpr int kBetList = 1001;
inline constexpr int kStartMachine = 1002;
inline constexpr int kType = 1003;
inline constexpr int kStake = 1004;
inline constexpr int kAddBet = 1005;
inline constexpr int kPlayerName = 1006;
inline constexpr int kNumber1 = 1007;
inline constexpr int kBetOk = 1008;
inline constexpr int kNumber2 = 1009;
inline constexpr int kNumber3 = 1010;
inline constexpr int kNumber4 = 1011;
inline constexpr int kTest = 1012;
inline constexpr int kPercent = 1013;
inline constexpr int kNoMoreBets = 1014;
inline constexpr int kStakeSpin = 1015;
inline constexpr int kPercentSpin = 1016;
inline constexpr int kBetFrame = 1017;
inline constexpr int kPlayerLabel = 1018;
inline constexpr int kNumbersLabel = 1019;
inline constexpr int kResults = 1020;
inline constexpr int kPrizePaid = 1021;
inline constexpr int kAbout = 1022;
inline constexpr int kHelp = 57670;

// About box.
inline constexpr int kAboutOk = 1;
inline constexpr int kAboutExtra = 1023;

// A control without an identifier of its own.
inline constexpr int kNone = -1;

}  // namespace id
