// The accessible interfaces of the drop-down list and the About box.
#include "app/DialogAccessible.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLabel>
#include <QPixmap>
#include <algorithm>

#include "app/AboutDlg.h"
#include "app/QuintarraDlg.h"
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

// The About box with its controls in reading order, top to bottom and left to right; a text
// left empty (the line under the separator) says nothing and is left out.
class AboutBoxAccessible : public QAccessibleWidget {
public:
    explicit AboutBoxAccessible(QWidget* about) : QAccessibleWidget(about, QAccessible::Dialog) {}

    int childCount() const override { return static_cast<int>(Children().size()); }
    QAccessibleInterface* child(int index) const override {
        const QList<QWidget*> children = Children();
        return index >= 0 && index < children.size()
                   ? QAccessible::queryAccessibleInterface(children[index])
                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child) {
            return -1;
        }
        return static_cast<int>(Children().indexOf(qobject_cast<QWidget*>(child->object())));
    }

private:
    QList<QWidget*> Children() const {
        QList<QWidget*> children;
        for (QWidget* w : widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (w->isWindow()) {
                continue;
            }
            if (auto* label = qobject_cast<QLabel*>(w);
                label && label->text().isEmpty() && label->pixmap().isNull()) {
                continue;
            }
            children.push_back(w);
        }
        std::stable_sort(children.begin(), children.end(), [](QWidget* a, QWidget* b) {
            return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
        });
        return children;
    }
};

// The bets dialog with its notice (what is spoken at once) as its last child.
class BetsDialogAccessible : public QAccessibleWidget {
public:
    explicit BetsDialogAccessible(CQuintarraDlg* dialog)
        : QAccessibleWidget(
              dialog, qobject_cast<QDialog*>(dialog) ? QAccessible::Dialog : QAccessible::Window) {}

    int childCount() const override { return QAccessibleWidget::childCount() + 1; }
    QAccessibleInterface* child(int index) const override {
        return index == QAccessibleWidget::childCount() ? Notice()
                                                        : QAccessibleWidget::child(index);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && child == Notice() ? QAccessibleWidget::childCount()
                                          : QAccessibleWidget::indexOfChild(child);
    }

private:
    QAccessibleInterface* Notice() const {
        return static_cast<CQuintarraDlg*>(widget())->Notice().Interface();
    }
};

QAccessibleInterface* DialogAccessibleFactory(const QString& className, QObject* object) {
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
        QAccessible::installFactory(&DialogAccessibleFactory);
        return true;
    }();
    (void)installed;
    GuardScreenReaderKeys();
}
