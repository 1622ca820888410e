// The templates of the bets dialog and the About box.
#include "res/DialogTemplates.h"

#include <array>
#include <string>

#include "res/Id.h"
#include "res/Product.h"

namespace res {
namespace {

using K = ControlKind;

// Holds two dialog layouts as static tables and hands them out by id. A caller passes an id to the
// lookup at the end, gets a template, and walks its span of control rows. The bets tables are
// compile-time constants, while the About rows take pointers from strings built at start-up, so
// the definitions there must keep their order. Styles are bit flags joined with |, as in this
// number edit set, to which the bets rows add kDisabled.
constexpr uint32_t kNumberEdit = kDigitsOnly | kAlignRight | kBorder | kAutoHScroll;

// The kType row keeps a span into this array instead of a copy, so it needs static storage. That
// row is also kSorted, and the entries already stand in sorted order, so an index means the same
// entry here and in a sorted list.
constexpr std::array<const char*, 2> kGameTypes = {"3 from 16", "4 from 25"};

// The bets dialog, in the template's order.
constexpr std::array<ControlTemplate, 31> kBetsControls = {{
    {id::kNewGame, K::kPushButton, "New Game", 12, 9, 43, 16, kStyleNone, {}},
    {id::kType, K::kDropDownList, nullptr, 86, 12, 50, 30, kDisabled | kSorted | kVScroll,
     kGameTypes},
    {id::kStake, K::kEdit, nullptr, 160, 12, 27, 11, kDisabled | kNumberEdit, {}},
    {id::kStakeSpin, K::kUpDown, nullptr, 187, 10, 7, 14, kDisabled, {}},
    {id::kPercent, K::kEdit, nullptr, 234, 12, 28, 11, kDisabled | kNumberEdit, {}},
    {id::kPercentSpin, K::kUpDown, nullptr, 262, 11, 7, 14, kDisabled, {}},
    {id::kSettingsOk, K::kPushButton, "OK", 275, 9, 29, 16, kDisabled, {}},
    {id::kBetList, K::kListView, nullptr, 11, 41, 294, 103, kDisabled | kBorder, {}},
    {id::kAddBet, K::kPushButton, "Add Bet", 15, 149, 34, 13, kDisabled, {}},
    {id::kPlayerName, K::kEdit, nullptr, 83, 150, 63, 12, kDisabled | kBorder | kAutoHScroll, {}},
    {id::kNumber1, K::kEdit, nullptr, 185, 150, 18, 12, kDisabled | kNumberEdit, {}},
    {id::kNumber2, K::kEdit, nullptr, 205, 150, 18, 12, kDisabled | kNumberEdit, {}},
    {id::kNumber3, K::kEdit, nullptr, 225, 150, 18, 12, kDisabled | kNumberEdit, {}},
    {id::kNumber4, K::kEdit, nullptr, 245, 150, 18, 12, kDisabled | kNumberEdit, {}},
    {id::kBetOk, K::kPushButton, "OK", 270, 149, 30, 13, kDisabled, {}},
    {id::kPrizePaid, K::kPushButton, "Prize Paid", 243, 154, 54, 13, kHidden, {}},
    {id::kTest, K::kPushButton, "Test", 7, 177, 30, 12, kStyleNone, {}},
    {id::kAbout, K::kIconButton, nullptr, 40, 176, 15, 15, kStyleNone, {}},
    {id::kNoMoreBets, K::kPushButton, "No More Bets", 99, 174, 57, 19, kDisabled, {}},
    {id::kStartMachine, K::kPushButton, "Start Machine", 161, 174, 57, 19, kDisabled, {}},
    {id::kHelp, K::kPushButton, "&Help", 247, 177, 30, 12, kStyleNone, {}},
    {id::kQuit, K::kPushButton, "Quit", 280, 177, 30, 12, kStyleNone, {}},
    {id::kNone, K::kGroupBox, " Bets ", 7, 32, 303, 138, kStyleNone, {}},
    {id::kNone, K::kGroupBox, nullptr, 7, 0, 303, 31, kStyleNone, {}},
    {id::kNone, K::kStatic, "Bet:", 136, 13, 21, 8, kAlignRight, {}},
    {id::kNone, K::kStatic, "Type:", 58, 14, 26, 8, kAlignRight, {}},
    {id::kPlayerLabel, K::kStatic, "Player:", 49, 152, 31, 8, kAlignRight, {}},
    {id::kNone, K::kStatic, "Prizes %:", 195, 13, 35, 8, kAlignRight, {}},
    {id::kBetFrame, K::kGroupBox, nullptr, 11, 141, 294, 25, kStyleNone, {}},
    {id::kNumbersLabel, K::kStatic, "Numbers:", 147, 152, 35, 8, kAlignRight, {}},
    {id::kResults, K::kStatic, nullptr, 56, 156, 175, 9, kAlignCenter | kHidden, {}},
}};

// The control array converts to a span, so the row count follows the array. The layout keeps a
// margin of 7 units on the right: kQuit ends at 280 + 30 = 310 of 317.
constexpr DialogTemplate kBetsDialog = {
    id::kBetsDialog, "Quintarra", "Times New Roman", 14, 317, 199, kBetsControls};

// A named string with static storage, because the About row keeps the bare c_str() pointer. It
// must stand above kAboutControls, since initialisation within a source file runs from top to
// bottom.
const std::string kWebLine = std::string("Web:\n") + product::kWebAddress;
const std::string kEmailLine = std::string("E-mail:\n") + product::kEmail;

// Not constexpr, as two rows point into strings built at start-up. Those rows are 18 units high
// with kWordWrap to fit a heading and a value parted by a line break; the one-line texts take 8.
const std::array<ControlTemplate, 10> kAboutControls = {{
    {id::kNone, K::kStaticIcon, nullptr, 11, 17, 20, 20, kStyleNone, {}},
    {id::kNone, K::kStatic, product::kVersionLine, 43, 10, 119, 8, kNoPrefix, {}},
    {id::kNone, K::kStatic, kWebLine.c_str(), 43, 24, 191, 18, kWordWrap, {}},
    {id::kNone, K::kStatic, kEmailLine.c_str(), 43, 44, 191, 18, kWordWrap, {}},
    {id::kNone, K::kStatic, product::kMakerName, 43, 66, 119, 8, kNoPrefix, {}},
    {id::kNone, K::kStatic, product::kMakerAddress, 52, 75, 119, 8, kNoPrefix, {}},
    {id::kNone, K::kStatic, product::kRightsLine, 43, 84, 119, 8, kNoPrefix, {}},
    {id::kNone, K::kEtchedLine, nullptr, 7, 100, 244, 2, kStyleNone, {}},
    {id::kAboutExtra, K::kStatic, nullptr, 7, 107, 244, 8, kAlignCenter, {}},
    {id::kAboutOk, K::kDefPushButton, "OK", 103, 124, 50, 14, kStyleNone, {}},
}};

// Const for the same reason as its rows. The separator ends at 7 + 244 = 251 and the button at 124
// + 14 = 138, both 7 units inside 258 x 145.
const DialogTemplate kAboutDialog = {
    id::kAboutDialog, "About Quintarra", "MS Sans Serif", 8, 258, 145, kAboutControls};

}  // namespace

// The result points at static data, so the caller must not delete it and may keep it.
const DialogTemplate* FindDialogTemplate(int dialogId) {
    switch (dialogId) {
        case id::kBetsDialog:
            return &kBetsDialog;
        case id::kAboutDialog:
            return &kAboutDialog;
        default:
            return nullptr;
    }
}

}  // namespace res
