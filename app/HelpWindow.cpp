// The guide's window: the players' README as the game ships it, read-only, offline.
#include "app/HelpWindow.h"

#include <QDialog>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeySequence>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The README is laid out in lines of at most this many characters.
constexpr int kGuideColumns = 80;
constexpr int kGuideRows = 40;

}  // namespace

QString GuideText() {
    QFile file(QStringLiteral(":/quintarra/README"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

CHelpWindow::CHelpWindow(QWidget* owner) : QWidget(owner, Qt::Window) {
    setObjectName(QStringLiteral("help"));
    setWindowTitle(QStringLiteral("Quintarra Help"));
    browser_ = new QTextBrowser(this);
    browser_->setOpenLinks(false);
    // The guide is plain text laid out in columns: shown as written, in a fixed-width face.
    browser_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    browser_->setLineWrapMode(QTextEdit::NoWrap);
    browser_->setPlainText(GuideText());
    browser_->setAccessibleName(QStringLiteral("Quintarra guide"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);

    // Room for the guide's widest line, and as many lines as the screen takes.
    const QFontMetrics metrics(browser_->font());
    const int margins =
        2 * (browser_->frameWidth() + static_cast<int>(browser_->document()->documentMargin()));
    const QSize wanted(metrics.horizontalAdvance(QString(kGuideColumns, QLatin1Char('M'))) +
                           margins + browser_->verticalScrollBar()->sizeHint().width(),
                       metrics.lineSpacing() * kGuideRows + margins);
    const QSize room = owner->screen()->availableGeometry().size() * 9 / 10;
    resize(std::min(wanted.width(), room.width()), std::min(wanted.height(), room.height()));

    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
    // The guide belongs to the dialog it was opened from: it closes when the dialog ends.
    if (auto* dialog = qobject_cast<QDialog*>(owner)) {
        connect(dialog, &QDialog::finished, this, &QWidget::close);
    }
}

CHelpWindow* CHelpWindow::Of(QWidget* owner) {
    return owner->findChild<CHelpWindow*>(QStringLiteral("help"), Qt::FindDirectChildrenOnly);
}

CHelpWindow* CHelpWindow::Open(QWidget* owner) {
    CHelpWindow* help = Of(owner);
    if (!help) {
        help = new CHelpWindow(owner);
    }
    help->show();
    help->raise();
    help->activateWindow();
    return help;
}
