#pragma once
// What assistive technology hears of the dialogs where the toolkit's own interfaces fall short:
// a drop-down list keeps its name when an entry is chosen, the About box's texts come in
// reading order with no empty label among them, and the bets dialog lists its notice (what is
// spoken at once) among its children, and its frames as groupings of the controls they frame.
#include <initializer_list>

class QGroupBox;
class QWidget;

// Installs the interfaces (once per process); every dialog calls it before it is shown.
void InstallDialogAccessibles();

// Presents `members`, controls of the bets dialog beside `frame`, to assistive technology as
// the frame's contents: the frame is a grouping named as the frame, and their accessible
// parent. As widgets they stay the dialog's children, placed in its coordinates and tab order.
void PresentInFrame(QGroupBox* frame, std::initializer_list<QWidget*> members);
