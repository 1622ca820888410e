#pragma once
// The application object.
#include "app/MachineRunner.h"

class QWidget;

// The application object: runs the bets dialog as the only main window and ends the program
// when it closes.
class CQuintarraApp {
public:
    // Needs a QApplication. Returns false, so the program ends once the dialog has closed.
    bool InitInstance(MachineRunner runner);

    QWidget* m_pMainWnd = nullptr;
};
