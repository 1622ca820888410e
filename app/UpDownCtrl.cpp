// The up-down control: arrows, auto-repeat, keys and what assistive technology sees of it.
#include "app/UpDownCtrl.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>

namespace {
// Turns clicks, held presses, the edit's Up and Down keys and accessibility actions into steps of
// a number shown in a line edit. These inputs meet in Step, which reads through GetPos and writes
// through SetPos; the edit's text is the value, and pos_ stands in when that text is no integer. A
// press sets pressed_ and starts repeatTimer_; release or disabling clears both. SetBuddy places
// the control once, so its width and the edit's geometry must be set before.
constexpr int kFirstRepeatMs = 400;
constexpr int kRepeatMs = 80;

// What assistive technology sees of the arrows: a spin button whose value is the buddy's
// number, stepped by the increase and decrease actions as a click on an arrow steps it.
class CUpDownAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit CUpDownAccessible(CUpDownCtrl* control)
        : QAccessibleWidget(control, QAccessible::SpinBox) {}

    // The value interface has to be handed out here, as the base class does not know of it. With
    // two base classes its part lies at its own address, so a bare `this` returned as void* would
    // point at the wrong one.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) {
            return static_cast<QAccessibleValueInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QVariant currentValue() const override { return Control()->GetPos(); }
    void setCurrentValue(const QVariant& value) override {
        if (Usable()) {
            Control()->SetPos(value.toInt());
        }
    }
    QVariant minimumValue() const override {
        return std::min(Control()->Lower(), Control()->Upper());
    }
    QVariant maximumValue() const override {
        return std::max(Control()->Lower(), Control()->Upper());
    }
    QVariant minimumStepSize() const override { return 1; }

    QStringList actionNames() const override {
        return QStringList{increaseAction(), decreaseAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name == increaseAction()) {
            Control()->Step(1);
        } else if (name == decreaseAction()) {
            Control()->Step(-1);
        } else {
            QAccessibleWidget::doAction(name);
        }
    }

private:
    CUpDownCtrl* Control() const { return static_cast<CUpDownCtrl*>(widget()); }
    // As for a click: a disabled control or a read-only buddy takes no step.
    bool Usable() const {
        const QLineEdit* buddy = Control()->GetBuddy();
        return Control()->isEnabled() && !(buddy && buddy->isReadOnly());
    }
};

// Null leaves the object to the other factories. The name check is what makes the static_cast
// valid.
QAccessibleInterface* UpDownAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("CUpDownCtrl")) {
        return new CUpDownAccessible(static_cast<CUpDownCtrl*>(object));
    }
    return nullptr;
}

}  // namespace

void InstallUpDownAccessible() {
    static const bool installed = [] {
        QAccessible::installFactory(&UpDownAccessibleFactory);
        return true;
    }();
    (void)installed;
}

CUpDownCtrl::CUpDownCtrl(QWidget* parent) : QWidget(parent) {
    InstallUpDownAccessible();
    // Clicking the arrows never takes the focus from their edit: typing goes on there.
    setFocusPolicy(Qt::NoFocus);
}

void CUpDownCtrl::SetBuddy(QLineEdit* buddy) {
    if (buddy_) {
        buddy_->removeEventFilter(this);
    }
    buddy_ = buddy;
    if (!buddy_) {
        return;
    }
    buddy_->installEventFilter(this);
    // right() is the last column inside the edit, hence the + 1 below: an edit at x 10, 50 wide,
    // has right() 59, and the control starts at 60.
    const QRect r = buddy_->geometry();
    // At the edit's trailing edge: its left one when laid out right to left.
    setGeometry(isRightToLeft() ? r.left() - width() : r.right() + 1, r.top(), width(), r.height());
    bool ok = false;
    const int value = buddy_->text().toInt(&ok);
    if (ok) {
        pos_ = value;
    }
}

// The ends may come reversed, so they are sorted for the clamp. Only pos_ is clamped: the buddy
// keeps its text, and GetPos may return a number outside the range until the next Step or SetPos.
void CUpDownCtrl::SetRange(int lower, int upper) {
    lower_ = lower;
    upper_ = upper;
    pos_ = std::clamp(pos_, std::min(lower_, upper_), std::max(lower_, upper_));
}

int CUpDownCtrl::GetPos() const {
    if (buddy_) {
        bool ok = false;
        const int value = buddy_->text().toInt(&ok);
        if (ok) {
            return value;
        }
    }
    return pos_;
}

void CUpDownCtrl::SetPos(int pos) {
    pos_ = std::clamp(pos, std::min(lower_, upper_), std::max(lower_, upper_));
    if (buddy_) {
        buddy_->setText(QString::number(pos_));
    }
}

void CUpDownCtrl::Step(int delta) {
    if (!isEnabled()) {
        return;
    }
    const int lo = std::min(lower_, upper_);
    const int hi = std::max(lower_, upper_);
    // A buddy showing something out of range first snaps into it.
    const long long current = std::clamp<long long>(GetPos(), lo, hi);
    // With reversed ends an up step lowers the number: in a range of 100 to 0, 40 becomes 39.
    const int direction = lower_ <= upper_ ? delta : -delta;
    // In a range of 0 to 100 with 250 in the buddy, up gives 100 and down 99. The sum is a long
    // long, so a step up from INT_MAX is clamped instead of overflowing.
    SetPos(static_cast<int>(std::clamp<long long>(current + direction, lo, hi)));
}

void CUpDownCtrl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int half = height() / 2;
    const QRect upper(0, 0, width(), half);
    const QRect lower(0, half, width(), height() - half);
    auto drawHalf = [&](const QRect& r, bool down, QStyle::PrimitiveElement arrow) {
        QStyleOptionButton button;
        button.initFrom(this);
        button.rect = r;
        button.state |= down ? QStyle::State_Sunken : QStyle::State_Raised;
        style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &button, &p, this);
        QStyleOption arrowOption;
        arrowOption.initFrom(this);
        arrowOption.rect = r.adjusted(2, 1, -2, -1);
        style()->drawPrimitive(arrow, &arrowOption, &p, this);
    };
    drawHalf(upper, pressed_ > 0, QStyle::PE_IndicatorArrowUp);
    drawHalf(lower, pressed_ < 0, QStyle::PE_IndicatorArrowDown);
}

void CUpDownCtrl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Split at the same row as in paintEvent: at height 21, the upper 10 rows step up and the
    // other 11 down.
    pressed_ = event->position().y() < height() / 2 ? 1 : -1;
    Step(pressed_);
    StopRepeat();
    repeatTimer_ = startTimer(kFirstRepeatMs);
    update();
}

void CUpDownCtrl::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressed_ = 0;
        StopRepeat();
        update();
    }
    QWidget::mouseReleaseEvent(event);
}

void CUpDownCtrl::timerEvent(QTimerEvent* event) {
    if (event->timerId() != repeatTimer_) {
        return;
    }
    // Each tick ends its timer and starts another, so the first wait can differ from the rest: a
    // press held for 600 ms steps at about 0, 400, 480 and 560 ms.
    StopRepeat();
    // A handler of the text change made by Step may disable the control; changeEvent then clears
    // pressed_, yet a timer is still started after Step returns. This test ends that one.
    if (pressed_ == 0) {
        return;
    }
    Step(pressed_);
    repeatTimer_ = startTimer(kRepeatMs);
}

void CUpDownCtrl::changeEvent(QEvent* event) {
    // A disabled widget gets no mouse events, so the release that normally ends the repeat would
    // not arrive.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        pressed_ = 0;
        StopRepeat();
    }
    QWidget::changeEvent(event);
}

void CUpDownCtrl::StopRepeat() {
    if (repeatTimer_) {
        killTimer(repeatTimer_);
    }
    repeatTimer_ = 0;
}

bool CUpDownCtrl::eventFilter(QObject* watched, QEvent* event) {
    if (watched == buddy_ && event->type() == QEvent::KeyPress && isEnabled() &&
        !buddy_->isReadOnly()) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            Step(key->key() == Qt::Key_Up ? 1 : -1);
            // Swallows the key, so the edit does not act on it too.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
