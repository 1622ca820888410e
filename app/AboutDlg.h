#pragma once
// The About box.
#include <QDialog>
#include <QIcon>
#include <string>

class CDataExchange;
class QLabel;

// The About box (template 100): icon, product line, web, e-mail and maker lines, OK.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(const QIcon& icon, QWidget* parent = nullptr);

    int DoModal() { return exec(); }
    bool UpdateData(bool saveAndValidate = true);

    // Bound to static 1023: an empty line under the separator.
    std::string m_extra;

protected:
    virtual void DoDataExchange(CDataExchange& dx);

private:
    QLabel* m_extraLine = nullptr;
};
