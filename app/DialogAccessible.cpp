// The accessible interfaces of the drop-down list and the About box.
#include "app/DialogAccessible.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QFocusFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QVariant>
#include <algorithm>

#include "app/AboutDlg.h"
#include "app/QuintarraDlg.h"
#include "app/UpDownCtrl.h"
#include "platform/ScreenReaderKeys.h"

namespace {

// A drop-down list that says what it is for: its name is its own (or its label's), and the
// chosen entry is its value. The toolkit's interface on this platform gives the chosen entry as
// the name, so a screen reader would read "3 from 16" where it should read "Type".
class DropDownAccessible : public QAccessibleWidget {
public:
    explicit DropDownAccessible(QComboBox* combo)
        : QAccessibleWidget(combo, QAccessible::ComboBox) {}

    QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) {
            return combo()->currentText();
        }
        return QAccessibleWidget::text(t);
    }

    // The list of entries, as the toolkit's own interface has it.
    int childCount() const override { return combo()->view() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 && combo()->view()
                   ? QAccessible::queryAccessibleInterface(combo()->view())
                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && combo()->view() && child->object() == combo()->view() ? 0 : -1;
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = combo()->view() && combo()->view()->isVisible();
        return s;
    }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString& actionName) override {
        if (actionName != showMenuAction() && actionName != pressAction()) {
            return;
        }
        if (combo()->view() && combo()->view()->isVisible()) {
            combo()->hidePopup();
        } else {
            combo()->showPopup();
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

int IndexIn(const QList<QAccessibleInterface*>& children, const QAccessibleInterface* child) {
    if (!child) {
        return -1;
    }
    for (int i = 0; i < children.size(); ++i) {
        if (children[i] == child || (child->object() && children[i]->object() == child->object())) {
            return i;
        }
    }
    return -1;
}

// A widget whose accessible children are the list its Children() gives, not its child widgets.
class ListedChildrenAccessible : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;

    int childCount() const override { return static_cast<int>(Children().size()); }
    QAccessibleInterface* child(int index) const override {
        const QList<QAccessibleInterface*> children = Children();
        return index >= 0 && index < children.size() ? children[index] : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return IndexIn(Children(), child);
    }

protected:
    virtual QList<QAccessibleInterface*> Children() const = 0;
};

// The About box with its controls in reading order, top to bottom and left to right; a text
// left empty (the line under the separator) says nothing and is left out.
class AboutBoxAccessible : public ListedChildrenAccessible {
public:
    explicit AboutBoxAccessible(QWidget* about)
        : ListedChildrenAccessible(about, QAccessible::Dialog) {}

private:
    QList<QAccessibleInterface*> Children() const override {
        QList<QWidget*> widgets;
        for (QWidget* w : widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (w->isWindow()) {
                continue;
            }
            if (auto* label = qobject_cast<QLabel*>(w);
                label && label->text().isEmpty() && label->pixmap().isNull()) {
                continue;
            }
            widgets.push_back(w);
        }
        std::stable_sort(widgets.begin(), widgets.end(), [](QWidget* a, QWidget* b) {
            return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
        });
        QList<QAccessibleInterface*> children;
        for (QWidget* w : widgets) {
            if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w)) {
                children.push_back(iface);
            }
        }
        return children;
    }
};

// The frame a control of the bets dialog is presented in, kept with the control.
constexpr char kFrameProperty[] = "accessibleFrame";

QGroupBox* FrameOf(const QObject* object) {
    if (!object) {
        return nullptr;
    }
    const QVariant frame = object->property(kFrameProperty);
    return frame.isValid() ? qobject_cast<QGroupBox*>(frame.value<QPointer<QObject>>().data())
                           : nullptr;
}

bool IsBetsDialog(const QObject* object) {
    return qobject_cast<const CQuintarraDlg*>(object) != nullptr;
}

// The dialog's controls, as the toolkit lists a widget's accessible children (frames and labels
// first: they were lowered beneath the controls).
QList<QWidget*> DialogControls(const QObject* dialog) {
    QList<QWidget*> controls;
    for (QObject* o : dialog->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w && !w->isWindow() && !qobject_cast<QMenu*>(w) && !qobject_cast<QFocusFrame*>(w)) {
            controls.push_back(w);
        }
    }
    return controls;
}

// Controls of one dialog in reading order: line by line from the top, and along each line in
// the dialog's direction. A control whose top half starts within a line belongs to it.
void SortForReading(QList<QWidget*>& controls, bool rightToLeft) {
    std::stable_sort(controls.begin(), controls.end(),
                     [](const QWidget* a, const QWidget* b) { return a->y() < b->y(); });
    for (auto line = controls.begin(); line != controls.end();) {
        const int bottom = (*line)->geometry().bottom();
        auto end = std::find_if(line, controls.end(), [bottom](const QWidget* w) {
            return w->geometry().center().y() > bottom;
        });
        std::stable_sort(line, end, [rightToLeft](const QWidget* a, const QWidget* b) {
            return rightToLeft ? a->geometry().right() > b->geometry().right() : a->x() < b->x();
        });
        line = end;
    }
}

// The accessible children of `container` in the bets dialog (a frame, or the dialog itself for
// nullptr), in reading order: each control presented directly in it, and each frame inside it.
QList<QAccessibleInterface*> ChildrenIn(const QWidget* dialog, const QGroupBox* container) {
    // Frames are the dialog's children too: a frame inside the container comes on its own turn.
    QList<QWidget*> standIns;
    for (QWidget* control : DialogControls(dialog)) {
        if (FrameOf(control) == container) {
            standIns.push_back(control);
        }
    }
    SortForReading(standIns, dialog->isRightToLeft());
    QList<QAccessibleInterface*> children;
    for (QWidget* standIn : standIns) {
        if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(standIn)) {
            children.push_back(iface);
        }
    }
    return children;
}

// A frame of the bets dialog as a grouping named as the frame, with the controls it frames.
class FrameAccessible : public ListedChildrenAccessible {
public:
    explicit FrameAccessible(QGroupBox* frame)
        : ListedChildrenAccessible(frame, QAccessible::Grouping) {}

    QString text(QAccessible::Text t) const override {
        QString text = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && text.isEmpty()) {
            text = static_cast<QGroupBox*>(widget())->title().trimmed();
        }
        return text;
    }

private:
    QList<QAccessibleInterface*> Children() const override {
        const QWidget* dialog = widget()->parentWidget();
        return dialog ? ChildrenIn(dialog, static_cast<QGroupBox*>(widget()))
                      : QList<QAccessibleInterface*>{};
    }
};

// A control of the bets dialog as the toolkit presents it, with the frame it is presented in as
// its parent. The toolkit takes a widget's accessible parent from its parent widget, and every
// control is the dialog's child.
class FramedAccessible : public QAccessibleInterface {
public:
    explicit FramedAccessible(QAccessibleInterface* own)
        : own_(own), ownId_(QAccessible::uniqueId(own)) {}
    // The toolkit's interface goes with this one (while it is still the one of that id).
    ~FramedAccessible() override {
        if (QAccessible::accessibleInterface(ownId_) == own_) {
            QAccessible::deleteAccessibleInterface(ownId_);
        }
    }
    FramedAccessible(const FramedAccessible&) = delete;
    FramedAccessible& operator=(const FramedAccessible&) = delete;

    QAccessibleInterface* parent() const override {
        if (QGroupBox* frame = FrameOf(object())) {
            return QAccessible::queryAccessibleInterface(frame);
        }
        return own_->parent();
    }

    bool isValid() const override { return own_->isValid(); }
    QObject* object() const override { return own_->object(); }
    QWindow* window() const override { return own_->window(); }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match) const override {
        return own_->relations(match);
    }
    QAccessibleInterface* focusChild() const override { return own_->focusChild(); }
    QAccessibleInterface* childAt(int x, int y) const override { return own_->childAt(x, y); }
    QAccessibleInterface* child(int index) const override { return own_->child(index); }
    int childCount() const override { return own_->childCount(); }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return own_->indexOfChild(child);
    }
    QString text(QAccessible::Text t) const override { return own_->text(t); }
    void setText(QAccessible::Text t, const QString& text) override { own_->setText(t, text); }
    QRect rect() const override { return own_->rect(); }
    QAccessible::Role role() const override { return own_->role(); }
    QAccessible::State state() const override { return own_->state(); }
    QColor foregroundColor() const override { return own_->foregroundColor(); }
    QColor backgroundColor() const override { return own_->backgroundColor(); }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return own_->interface_cast(type);
    }
    void virtual_hook(int id, void* data) override { own_->virtual_hook(id, data); }

private:
    QAccessibleInterface* own_;
    QAccessible::Id ownId_;
};

// The bets dialog with its frames, the controls outside them and its notice (what is spoken at
// once) as its last child.
class BetsDialogAccessible : public ListedChildrenAccessible {
public:
    explicit BetsDialogAccessible(CQuintarraDlg* dialog)
        : ListedChildrenAccessible(
              dialog, qobject_cast<QDialog*>(dialog) ? QAccessible::Dialog : QAccessible::Window) {}

private:
    QList<QAccessibleInterface*> Children() const override {
        QList<QAccessibleInterface*> children = ChildrenIn(widget(), nullptr);
        if (QAccessibleInterface* notice =
                static_cast<CQuintarraDlg*>(widget())->Notice().Interface()) {
            children.push_back(notice);
        }
        return children;
    }
};

// The controls whose own interfaces are being made, each to be given a frame as its parent.
QList<QObject*>& Unframed() {
    static QList<QObject*> objects;
    return objects;
}

QAccessibleInterface* DialogAccessibleFactory(const QString& className, QObject* object) {
    // Every control of the bets dialog may be presented in a frame (the frames are made after
    // the controls they frame, and a screen reader may ask for a control while it is made): it
    // gets the interface the toolkit or this factory gives it, with its frame as its parent.
    if (object && object->isWidgetType() && !static_cast<QWidget*>(object)->isWindow() &&
        IsBetsDialog(object->parent()) && !Unframed().contains(object)) {
        Unframed().push_back(object);
        QAccessibleInterface* own = QAccessible::queryAccessibleInterface(object);
        Unframed().removeOne(object);
        return own ? new FramedAccessible(own) : nullptr;
    }
    if (className == QLatin1String("QGroupBox")) {
        if (auto* frame = qobject_cast<QGroupBox*>(object);
            frame && !frame->isCheckable() && IsBetsDialog(frame->parent())) {
            return new FrameAccessible(frame);
        }
    }
    if (className == QLatin1String("QComboBox")) {
        if (auto* combo = qobject_cast<QComboBox*>(object); combo && !combo->isEditable()) {
            return new DropDownAccessible(combo);
        }
    }
    if (className == QLatin1String("CAboutDlg")) {
        if (auto* about = qobject_cast<CAboutDlg*>(object)) {
            return new AboutBoxAccessible(about);
        }
    }
    if (className == QLatin1String("CQuintarraDlg")) {
        if (auto* dialog = qobject_cast<CQuintarraDlg*>(object)) {
            return new BetsDialogAccessible(dialog);
        }
    }
    return nullptr;
}

}  // namespace

void InstallDialogAccessibles() {
    static const bool installed = [] {
        // Factories installed later are asked first: this one, which gives the up-down
        // control its frame as its parent, comes after the up-down's own.
        InstallUpDownAccessible();
        QAccessible::installFactory(&DialogAccessibleFactory);
        return true;
    }();
    (void)installed;
    GuardScreenReaderKeys();
}

void PresentInFrame(QGroupBox* frame, std::initializer_list<QWidget*> members) {
    for (QWidget* member : members) {
        if (member && member != frame && member->parent() == frame->parent()) {
            member->setProperty(kFrameProperty, QVariant::fromValue(QPointer<QObject>(frame)));
        }
    }
}
