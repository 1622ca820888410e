// The About box, built from its template.
#include "app/AboutDlg.h"

#include <QLabel>
#include <QPushButton>

#include "app/DataExchange.h"
#include "app/DialogAccessible.h"
#include "app/DialogLayout.h"
#include "res/DialogTemplates.h"
#include "res/Id.h"

// Builds the About box's controls from a template, puts the application icon into its icon label
// and sets up the OK button. UpdateData() gives a fresh CDataExchange to DoDataExchange(), which
// copies m_extra to or from its label. The constructor does this while m_extra is still empty, so
// text assigned later shows only after another UpdateData(false).
CAboutDlg::CAboutDlg(const QIcon& icon, QWidget* parent) : QDialog(parent) {
    InstallDialogAccessibles();
    const res::DialogTemplate* tmpl = res::FindDialogTemplate(id::kAboutDialog);
    const std::vector<QWidget*> controls = BuildDialog(*this, *tmpl);
    // Index i must mean the same control in both lists: the template's kind is what justifies the
    // cast to QLabel.
    for (size_t i = 0; i < controls.size(); ++i) {
        if (tmpl->controls[i].kind == res::ControlKind::kStaticIcon) {
            auto* label = static_cast<QLabel*>(controls[i]);
            // At the screen's own resolution: at scale 2 from the 64-pixel picture.
            label->setPixmap(icon.pixmap(QSize(32, 32), label->devicePixelRatioF()));
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setAccessibleName(QStringLiteral("Quintarra icon"));
        }
    }
    m_extraLine = findChild<QLabel*>(QString::number(id::kAboutExtra));
    if (auto* ok = findChild<QPushButton*>(QString::number(id::kAboutOk))) {
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        ok->setAccessibleDescription(QStringLiteral("Closes the About box"));
        ok->setFocus(Qt::OtherFocusReason);
    }
    UpdateData(false);
}

void CAboutDlg::DoDataExchange(CDataExchange& dx) {
    dx.Text(m_extraLine, m_extra);
}

bool CAboutDlg::UpdateData(bool saveAndValidate) {
    CDataExchange dx(saveAndValidate);
    DoDataExchange(dx);
    return !dx.Failed();
}
