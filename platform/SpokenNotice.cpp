// The notification child that screen readers speak on each new text.
#include "platform/SpokenNotice.h"

#include <QAccessibleInterface>
#include <QObject>
#include <QWindow>

// Presents the notice to screen readers as a childless element with no QObject of its own. It
// keeps no copy of anything: text and visibility are read from the notice, window and rectangle
// from the owner's interface, at each query.
class NoticeInterface : public QAccessibleInterface {
public:
    explicit NoticeInterface(SpokenNotice& notice) : notice_(notice) {}

    bool isValid() const override { return !notice_.owner_.isNull(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        QAccessibleInterface* owner = parent();
        return owner ? owner->window() : nullptr;
    }
    QAccessibleInterface* parent() const override {
        return notice_.owner_ ? QAccessible::queryAccessibleInterface(notice_.owner_.data())
                              : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? notice_.text_ : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        QAccessibleInterface* owner = parent();
        return owner ? owner->rect() : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override {
        QAccessible::State s;
        // Follows `shown_` directly, so Say sets that flag before it sends the matching event.
        s.invisible = !notice_.shown_;
        s.readOnly = true;
        return s;
    }

private:
    // The notice must outlive this object, which its destructor ensures by deleting the interface.
    SpokenNotice& notice_;
};

SpokenNotice::SpokenNotice(QObject* owner) : owner_(owner) {
    // Qt's registry takes over the new object; `id_` is the handle to find it and delete it by.
    id_ = QAccessible::registerAccessibleInterface(new NoticeInterface(*this));
}

SpokenNotice::~SpokenNotice() {
    QAccessible::deleteAccessibleInterface(id_);
}

QAccessibleInterface* SpokenNotice::Interface() const {
    return QAccessible::accessibleInterface(id_);
}

// Hides a notice still showing, renames it, then shows it again, so saying the same text twice
// still produces a new show event. An empty text stops after the renaming and leaves the notice
// hidden.
void SpokenNotice::Say(const QString& text) {
    QAccessibleInterface* iface = Interface();
    if (shown_) {
        shown_ = false;
        QAccessibleEvent hide(iface, QAccessible::ObjectHide);
        QAccessible::updateAccessibility(&hide);
    }
    // Stored before the event goes out, so a reader that asks for the name in response gets the
    // new text.
    text_ = text;
    QAccessibleEvent renamed(iface, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&renamed);
    if (!text.isEmpty()) {
        shown_ = true;
        QAccessibleEvent show(iface, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&show);
    }
}
