// The edits' filters: digits, names the bet file can hold, text taken whole or beeped at.
#include "app/InputFilters.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPalette>
#include <algorithm>
#include <memory>

#include "game/Cp1252.h"
#include "platform/Msg.h"

// Lets a line edit change only when the text that would result can be kept. Typing, paste,
// middle-click and input-method commits share one path: Edit() works out the outcome without
// touching the widget, and Keeps() tests it against the length limit and the validator. Then the
// whole change goes in, or msg::Beep() sounds and the old text stays. The validators here never
// answer Intermediate, so a rejected text is refused at once.
QValidator::State CDigitsValidator::validate(QString& input, int&) const {
    for (const QChar c : input) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return Invalid;
        }
    }
    // Empty input gets here too, so a digits edit can be cleared.
    return Acceptable;
}

QValidator::State CNameValidator::validate(QString& input, int&) const {
    return IsWritableName(input.toStdString()) ? Acceptable : Invalid;
}

CEdit::CEdit(QWidget* parent) : QLineEdit(parent) {
    // A dropped text would be inserted by the toolkit without passing through Edit() and Keeps().
    setAcceptDrops(false);
}

// Replaces the selection, or inserts at the cursor, in a copy of the text, then composes it. With
// "cafe", the cursor at 4 and a combining acute inserted, the result has 5 units and composes to
// 4, so composed is true and the cursor is 4, not 5.
CEdit::Edited CEdit::Edit(const QString& inserted) const {
    QString result = text();
    const int start = hasSelectedText() ? selectionStart() : cursorPosition();
    const int length = hasSelectedText() ? selectionLength() : 0;
    result.replace(start, length, inserted);
    const qsizetype end = start + inserted.size();
    Edited edited;
    edited.text = result.normalized(QString::NormalizationForm_C);
    edited.composed = edited.text != result;
    edited.cursor = static_cast<int>(
        edited.composed ? std::min(result.left(end).normalized(QString::NormalizationForm_C).size(),
                                   edited.text.size())
                        : end);
    return edited;
}

// The length is that of the composed text, so an accent that merges with its letter still fits a
// full edit. The validator gets copies, as it may alter its arguments.
bool CEdit::Keeps(const Edited& edited) const {
    if (edited.text.size() > maxLength()) {
        return false;
    }
    if (const QValidator* filter = validator()) {
        QString text = edited.text;
        int pos = edited.cursor;
        if (filter->validate(text, pos) == QValidator::Invalid) {
            return false;
        }
    }
    return true;
}

bool CEdit::Accepts(const QString& inserted) const {
    return Keeps(Edit(inserted));
}

void CEdit::Replace(const Edited& edited) {
    // Inserting over a full selection keeps the undo history, which setText() would clear. The
    // cursor is set last because insert() leaves it at the end.
    selectAll();
    insert(edited.text);
    setCursorPosition(edited.cursor);
}

void CEdit::InsertWhole(const QString& text) {
    if (isReadOnly()) {
        return;
    }
    // Empty text over a selection goes on and deletes the selection; without one there is nothing
    // to do, and no beep.
    if (text.isEmpty() && !hasSelectedText()) {
        return;
    }
    const Edited edited = Edit(text);
    if (!Keeps(edited)) {
        msg::Beep();
        return;
    }
    if (edited.composed) {
        Replace(edited);
    } else {
        insert(text);
    }
}

void CEdit::PasteWhole() {
    InsertWhole(QApplication::clipboard()->text(QClipboard::Clipboard));
}

bool CEdit::event(QEvent* event) {
    const bool handled = QLineEdit::event(event);
    if (event->type() == QEvent::ReadOnlyChange) {
        ShowReadOnly();
    }
    return handled;
}

void CEdit::ShowReadOnly() {
    if (isReadOnly()) {
        QPalette face = palette();
        face.setColor(QPalette::Base, face.color(QPalette::Window));
        setPalette(face);
    } else {
        // Back to the palette the dialog gives every control.
        setPalette(QPalette());
    }
}

void CEdit::keyPressEvent(QKeyEvent* event) {
    if (!isReadOnly()) {
        if (event->matches(QKeySequence::Paste)) {
            PasteWhole();
            event->accept();
            return;
        }
        const Qt::KeyboardModifiers commands =
            event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        // A key that types a character (control keys give control codes) is refused with the
        // beep when the edit would not keep it; the toolkit drops some of those silently.
        const QString typed = event->text();
        // Shift is not among the commands, so capitals are checked here. Backspace and Enter carry
        // control codes and go on to the toolkit.
        if (commands == Qt::NoModifier && !typed.isEmpty() &&
            typed.front().category() != QChar::Other_Control) {
            const Edited edited = Edit(typed);
            if (!QChar::isPrint(typed.toUcs4().front()) || !Keeps(edited)) {
                msg::Beep();
                // Accepted although refused, so that the key does not travel on to the parent
                // widget.
                event->accept();
                return;
            }
            // A combining mark typed after its letter: the toolkit would insert it as it
            // is, and refuse it at the length limit.
            if (edited.composed) {
                Replace(edited);
                event->accept();
                return;
            }
        }
    }
    QLineEdit::keyPressEvent(event);
}

void CEdit::inputMethodEvent(QInputMethodEvent* event) {
    // A commit that also replaces text around the cursor is left to the toolkit's own check.
    const QString commit = event->commitString();
    if (!isReadOnly() && !commit.isEmpty() && event->replacementLength() == 0) {
        const Edited edited = Edit(commit);
        const bool kept = Keeps(edited);
        if (!kept || edited.composed) {
            if (kept) {
                Replace(edited);
            } else {
                msg::Beep();
            }
            // The preedit must still reach the toolkit, but without the commit, which would
            // otherwise be inserted after being refused or already placed by Replace().
            QInputMethodEvent withoutCommit(event->preeditString(), event->attributes());
            QLineEdit::inputMethodEvent(&withoutCommit);
            event->accept();
            return;
        }
    }
    QLineEdit::inputMethodEvent(event);
}

void CEdit::mouseReleaseEvent(QMouseEvent* event) {
    QClipboard* clipboard = QApplication::clipboard();
    if (event->button() == Qt::MiddleButton && !isReadOnly() && clipboard->supportsSelection()) {
        // With the selection dropped, Edit() inserts at the cursor instead of replacing the
        // selected text.
        deselect();
        InsertWhole(clipboard->text(QClipboard::Selection));
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void CEdit::contextMenuEvent(QContextMenuEvent* event) {
    // The caller owns this menu; exec() blocks, so it lives until a choice is made.
    const std::unique_ptr<QMenu> menu(createStandardContextMenu());
    for (QAction* action : menu->actions()) {
        // Newer toolkits name the action; older ones are known by their own caption.
        if (action->objectName() == QLatin1String("edit-paste") ||
            action->text().startsWith(QLineEdit::tr("&Paste"))) {
            // The toolkit's own paste must go first, or one click would paste twice, once
            // unchecked.
            QObject::disconnect(action, &QAction::triggered, this, nullptr);
            connect(action, &QAction::triggered, this, &CEdit::PasteWhole);
        }
    }
    menu->exec(event->globalPos());
    event->accept();
}
