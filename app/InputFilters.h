#pragma once
// The edits' input filters: digits only, names the bet file can hold, taken whole or refused.
#include <QLineEdit>
#include <QValidator>

// The number edits take digits only, typed or pasted; anything else is refused whole.
class CDigitsValidator : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

// The name edit takes only printable characters that the bet file's Windows-1252 can hold,
// typed or pasted (the edit's length limit caps the count).
class CNameValidator : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

// The dialogs' edit. Input its filter or its length limit refuses is refused with the default
// beep, so nothing vanishes without a sign: a typed character, a paste (from the keys, the
// context menu or the middle button) or an input method's text is taken whole or not at all,
// never cut or thinned out. What it would make is
// composed first (Unicode NFC), so a letter followed by a combining mark is judged, counted and
// kept as the one letter it spells. Text cannot be dropped in. A read-only edit shows the
// dialog's face colour behind its text.
class CEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CEdit(QWidget* parent = nullptr);

    // Whether `inserted`, put in place of the selection (or at the cursor), would be kept.
    bool Accepts(const QString& inserted) const;
    // Pastes the clipboard's text whole, or beeps and leaves the text as it is.
    void PasteWhole();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The text with `inserted` in place of the selection (or at the cursor), composed, and the
    // cursor's place after it.
    struct Edited {
        QString text;
        int cursor = 0;
        bool composed = false;  // composing changed it
    };
    Edited Edit(const QString& inserted) const;
    bool Keeps(const Edited& edited) const;
    // Puts a composed result in, as one step that undo takes back.
    void Replace(const Edited& edited);
    void InsertWhole(const QString& text);
    void ShowReadOnly();
};
