#pragma once
// The player's guide in a window of the game's own, from the text the package installs as the
// players' README.
#include <QString>
#include <QWidget>

class QTextBrowser;

// The guide's text, built into the program from the players' README.
QString GuideText();

// The guide's window: one to an owner, above it, and closed when the owner's dialog ends.
class CHelpWindow : public QWidget {
    Q_OBJECT
public:
    // Shows the owner's guide window, made on first use, and brings it to the front.
    static CHelpWindow* Open(QWidget* owner);
    // The owner's guide window, or nullptr when none has been opened.
    static CHelpWindow* Of(QWidget* owner);

    QTextBrowser* Browser() const { return browser_; }

private:
    explicit CHelpWindow(QWidget* owner);
    QTextBrowser* browser_ = nullptr;
};
