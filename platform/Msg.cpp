// Message boxes, the beep and their scripted and error-stream responders.
#include "platform/Msg.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStyle>
#include <cerrno>
#include <cstdio>
#include <utility>

namespace msg {
namespace {

const QString kTitle = QStringLiteral("Quintarra");

// A QPointer becomes null when its window is destroyed, so no box is given a dangling parent.
QPointer<QWidget> owner;
QIcon questionIcon;

// A hidden or destroyed owner is passed over for the active window. That may be null too, and the
// box then has no parent.
QWidget* Parent() {
    if (owner && owner->isVisible()) {
        return owner;
    }
    return QApplication::activeWindow();
}

class RealResponder : public Responder {
public:
    void Tell(const std::string& text) override {
        QMessageBox::information(Parent(), kTitle, QString::fromStdString(text), QMessageBox::Ok);
    }
    bool Ask(const std::string& text) override {
        QMessageBox box(QMessageBox::Question, kTitle, QString::fromStdString(text),
                        QMessageBox::Yes | QMessageBox::No, Parent());
        if (!questionIcon.isNull()) {
            // As large as the style's own icon would stand, at the screen's own resolution.
            const int side = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
            // The size the style's icon really has within the square: a 32-pixel picture in a side
            // of 48 gives 32 by 32. An empty result falls back to the full square.
            const QSize stock = box.style()
                                    ->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, &box)
                                    .actualSize(QSize(side, side));
            box.setIconPixmap(questionIcon.pixmap(stock.isEmpty() ? QSize(side, side) : stock,
                                                  box.devicePixelRatioF()));
        }
        // Anything but Yes counts as No, including closing the box.
        return box.exec() == QMessageBox::Yes;
    }
    void Beep() override { QApplication::beep(); }
};

RealResponder realResponder;
// Never null, since SetResponder puts realResponder in place of nullptr; the forwarding functions
// below therefore call it unchecked.
Responder* current = &realResponder;

}  // namespace

void Tell(const std::string& text) {
    current->Tell(text);
}
bool Ask(const std::string& text) {
    return current->Ask(text);
}
// Does not go through `current`, so the line reaches standard error whichever responder is
// installed, and a script's log does not show it.
void Explain(const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, why.c_str());
    std::fflush(stderr);
}
void Beep() {
    current->Beep();
}

QWidget* SetOwner(QWidget* newOwner) {
    QWidget* previous = owner;
    owner = newOwner;
    return previous;
}

QIcon SetQuestionIcon(const QIcon& icon) {
    return std::exchange(questionIcon, icon);
}

Responder* SetResponder(Responder* responder) {
    Responder* previous = current;
    current = responder ? responder : &realResponder;
    return previous;
}

// The constructor keeps the responder it replaces and the destructor puts it back. Nested
// responders must therefore end in reverse order, or a destroyed one could be installed again.
ScriptedResponder::ScriptedResponder() : previous_(SetResponder(this)) {}
ScriptedResponder::~ScriptedResponder() {
    SetResponder(previous_);
}

void ScriptedResponder::Tell(const std::string& text) {
    log.push_back("tell: " + text);
}
bool ScriptedResponder::Ask(const std::string& text) {
    log.push_back("ask: " + text);
    if (answers.empty()) {
        return false;
    }
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
}
void ScriptedResponder::Beep() {
    log.push_back("beep");
}

// Installs and restores itself as ScriptedResponder does, with the same rule of nesting.
ErrorStreamResponder::ErrorStreamResponder(std::string prefix)
    : prefix_(std::move(prefix)), previous_(SetResponder(this)) {}
ErrorStreamResponder::~ErrorStreamResponder() {
    SetResponder(previous_);
}

void ErrorStreamResponder::Tell(const std::string& text) {
    std::fprintf(stderr, "%s%s\n", prefix_.c_str(), text.c_str());
}
bool ErrorStreamResponder::Ask(const std::string& text) {
    // Sent through Tell so that the question gets the prefix as well.
    Tell(text);
    return false;
}

}  // namespace msg
