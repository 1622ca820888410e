#pragma once
// What assistive technology hears of the dialogs where the toolkit's own interfaces fall short:
// a drop-down list keeps its name when an entry is chosen, the About box's texts come in
// reading order with no empty label among them, and the bets dialog lists its notice (what is
// spoken at once) among its children.

// Installs the interfaces (once per process); every dialog calls it before it is shown.
void InstallDialogAccessibles();
