// The application object: the bets dialog as the main window.
#include "app/QuintarraApp.h"

#include <QApplication>

#include "app/AppIcon.h"
#include "app/QuintarraDlg.h"

bool CQuintarraApp::InitInstance(MachineRunner runner) {
    QApplication::setWindowIcon(AppIcon());
    {
        CQuintarraDlg dlg(std::move(runner));
        m_pMainWnd = &dlg;
        dlg.DoModal();
        m_pMainWnd = nullptr;
    }
    return false;
}
