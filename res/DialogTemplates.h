#pragma once
// Dialog templates as data.
#include <cstdint>
#include <span>

// Dialog templates as data: each control's id, kind, caption, position in dialog units and
// initial state, in the template's order (which is also the tab order).
namespace res {

enum class ControlKind {
    kPushButton,
    kDefPushButton,  // the default push button of a dialog
    kIconButton,     // a push button showing an icon instead of a caption
    kDropDownList,   // a drop-down list without an edit field
    kEdit,
    kUpDown,    // steps the edit before it in the template's order
    kListView,  // rows in columns under a header
    kGroupBox,
    kStatic,
    kStaticIcon,  // shows the application icon
    kEtchedLine,  // a horizontal etched separator
};

enum ControlStyle : uint32_t {
    kStyleNone = 0,
    kDisabled = 1u << 0,
    kHidden = 1u << 1,
    kAlignRight = 1u << 2,
    kAlignCenter = 1u << 3,
    kDigitsOnly = 1u << 4,
    kBorder = 1u << 5,
    kAutoHScroll = 1u << 6,
    kNoPrefix = 1u << 7,  // '&' is shown, not taken as a mnemonic
    kWordWrap = 1u << 8,  // the text may take several lines
    kSorted = 1u << 9,
    kVScroll = 1u << 10,
};

struct ControlTemplate {
    int id;  // id::kNone when the control has none
    ControlKind kind;
    const char* caption;  // nullptr: none
    int x, y, cx, cy;     // dialog units
    uint32_t style;
    std::span<const char* const> items;  // entries of a drop-down list, in order
};

struct DialogTemplate {
    int id;
    const char* caption;
    const char* fontFace;
    int pointSize;
    int cx, cy;  // client size, dialog units
    std::span<const ControlTemplate> controls;
};

// Templates by resource id (id::kBetsDialog, id::kAboutDialog); nullptr for an unknown id.
const DialogTemplate* FindDialogTemplate(int dialogId);

}  // namespace res
