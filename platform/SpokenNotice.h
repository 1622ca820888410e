#pragma once
// A line a screen reader speaks the moment it changes, whatever has the focus.
#include <QAccessible>
#include <QPointer>
#include <QString>

class QAccessibleInterface;
class QObject;

// An accessible child of role Notification, listed last among its owner's accessible
// children. Each Say() hides it, renames it and shows it again: screen readers speak a
// notification as it is shown, with its name, while a changed name alone goes unheard
// (the toolkit's bridge on Linux sends no text with it).
class SpokenNotice {
public:
    // `owner` is the object whose accessible interface lists Interface() as its last child.
    explicit SpokenNotice(QObject* owner);
    ~SpokenNotice();
    SpokenNotice(const SpokenNotice&) = delete;
    SpokenNotice& operator=(const SpokenNotice&) = delete;

    // Speaks `text` now; an empty text only hides the notice.
    void Say(const QString& text);
    // The last text said; empty before the first.
    QString Text() const { return text_; }
    bool Shown() const { return shown_; }

    QAccessibleInterface* Interface() const;

private:
    QPointer<QObject> owner_;
    QAccessible::Id id_ = 0;
    QString text_;
    bool shown_ = false;
    friend class NoticeInterface;
};
