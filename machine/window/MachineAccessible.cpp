// The machine window's accessible interface and the announcements of a run's catches.
#include "machine/window/MachineAccessible.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QGuiApplication>
#include <QStringList>
#include <algorithm>

#include "machine/window/MachineWindow.h"
#include "platform/ScreenReaderKeys.h"
#include "platform/SpokenNotice.h"

namespace {

// Turns a lottery run into text and events for a screen reader. Follow compares the machine with
// what it remembered from the step before, stores the new numbers and state, and reports which
// texts changed. SendMachineChanges then raises the matching events, and a reader that answers
// them reaches MachineWindowAccessible, which builds name and description afresh from the window's
// announcer. Follow must therefore run before the events are sent.
constexpr const char* kKeys =
    "Enter catches the next ball; when all are caught, Enter ends the draw. "
    "Esc ends a test run.";

class MachineWindowAccessible : public QAccessibleObject {
public:
    explicit MachineWindowAccessible(MachineWindow* window) : QAccessibleObject(window) {}
    // The cast holds because the constructor accepts nothing but a MachineWindow.
    MachineWindow* machineWindow() const { return static_cast<MachineWindow*>(object()); }
    QWindow* window() const override { return machineWindow(); }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(QGuiApplication::instance());
    }
    // One child: the notice that speaks each catch.
    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? machineWindow()->Notice().Interface() : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // A null argument is ruled out first, so it gives -1 and cannot match a null interface.
        return child && child == machineWindow()->Notice().Interface() ? 0 : -1;
    }
    QAccessible::Role role() const override { return QAccessible::Window; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.active = window()->isActive();
        // The window takes the keys itself, so being active counts as having the focus.
        s.focused = s.active;
        s.invisible = !window()->isVisible();
        return s;
    }
    QRect rect() const override { return window()->frameGeometry(); }
    QString text(QAccessible::Text t) const override {
        switch (t) {
            case QAccessible::Name:
                return machineWindow()->Announcer().Name();
            case QAccessible::Description:
                return machineWindow()->Announcer().Description();
            default:
                return {};
        }
    }
};

// Qt offers a factory the class names from the object's meta-object. MachineWindow declares no
// Q_OBJECT, so it goes by "QWindow", and the dynamic_cast tells it from other windows. Null leaves
// the object to Qt's other factories.
QAccessibleInterface* MachineWindowAccessibleFactory(const QString& className, QObject* object) {
    auto* window = dynamic_cast<MachineWindow*>(object);
    if (window && className == QLatin1String("QWindow")) {
        return new MachineWindowAccessible(window);
    }
    return nullptr;
}

// The states a screen reader is told apart: the description changes only between these.
int PhaseOf(MachineState state) {
    // MS_CATCHING and MS_DROPPING share 2, so passing from one to the other changes no
    // description. The result also indexes kPhases in Description, so a new phase needs an entry
    // there.
    switch (state) {
        case MS_MIXING:
            return 1;
        case MS_CATCHING:
        case MS_DROPPING:
            return 2;
        case MS_DONE:
            return 3;
        case MS_START:
        case MS_FILLING:
        default:
            return 0;
    }
}

}  // namespace

// Gets its result by difference: a second call with an unchanged machine returns an empty Change.
// Numbers are only ever added to caught_, so one announcer serves one run. With 7 already known
// and ball 12 newly caught, the name changes and the notice is "Caught 12."
MachineAnnouncer::Change MachineAnnouncer::Follow(const CLotteryMachine& machine) {
    Change change;
    // At most one ball is parked per step; should several be, they are told bottom up, the
    // order of the column.
    std::vector<const CBall*> parked;
    // The clamp keeps the slots read between 0 and kMaxBalls - 1.
    const int32_t released = std::clamp<int32_t>(machine.ballsReleased, 0, kMaxBalls);
    for (int32_t slot = 0; slot < released; ++slot) {
        const CBall* ball = machine.balls[static_cast<size_t>(slot)].get();
        // Balls are recognised by number, so one that stays caught is told only once.
        if (ball && ball->caught &&
            std::find(caught_.begin(), caught_.end(), ball->number) == caught_.end()) {
            parked.push_back(ball);
        }
    }
    std::sort(parked.begin(), parked.end(),
              [](const CBall* a, const CBall* b) { return a->position.y < b->position.y; });
    for (const CBall* ball : parked) {
        caught_.push_back(ball->number);
    }
    // Compared by state, so that a step that changes nothing builds no text.
    const MachineState before = state_;
    state_ = machine.state;
    testRun_ = machine.escAllowed;
    // The name holds the numbers and the "draw complete" ending, so it changes with a new ball or
    // when MS_DONE is entered or left.
    change.name = !parked.empty() || (state_ == MS_DONE) != (before == MS_DONE);
    change.description = PhaseOf(state_) != PhaseOf(before);

    // Spoken: each catch with its number, the end of the draw, and the prompt whenever the
    // next Enter will be taken (one given while a ball is caught is ignored without a sound).
    QStringList notice;
    for (const CBall* ball : parked) {
        notice << QStringLiteral("Caught %1.").arg(ball->number);
    }
    // The prompt follows the catches: if ball 3 is parked in the step that reaches MS_DONE, the
    // notice reads "Caught 3. Draw complete." and then the Enter prompt. Phases 0 and 2 add no
    // prompt.
    if (change.description) {
        switch (PhaseOf(state_)) {
            case 1:
                notice << QStringLiteral("Press ENTER to catch a ball.");
                break;
            case 3:
                notice << (testRun_
                               ? QStringLiteral("Draw complete. Press ENTER to end the test.")
                               : QStringLiteral("Draw complete. Press ENTER to calculate prizes."));
                break;
            default:
                break;
        }
    }
    change.notice = notice.join(QLatin1Char(' '));
    return change;
}

QString MachineAnnouncer::Name() const {
    QString name = QStringLiteral("Lottery machine");
    if (!caught_.empty()) {
        QStringList numbers;
        for (const int32_t number : caught_) {
            numbers << QString::number(number);
        }
        name += QStringLiteral(": caught ") + numbers.join(QStringLiteral(", "));
    }
    if (state_ == MS_DONE) {
        name += QStringLiteral("; draw complete");
    }
    return name;
}

QString MachineAnnouncer::Description() const {
    // What the caption on the picture says, where it says something, then the keys.
    static constexpr const char* kPhases[] = {
        "Releasing the balls.", "Ready: press Enter to catch a ball.", "Catching a ball.",
        "All balls caught: press Enter to calculate prizes."};
    // Only the last phase has a wording of its own for a test run; the others share kPhases.
    const char* phase = testRun_ && PhaseOf(state_) == 3
                            ? "All balls caught: press Enter to end the test."
                            : kPhases[PhaseOf(state_)];
    return QLatin1String(phase) + QLatin1Char(' ') + QLatin1String(kKeys);
}

void InstallMachineAccessible() {
    // The static's initialiser runs once, so further windows do not register the factory again,
    // while the key guard below is called each time.
    static const bool installed = [] {
        QAccessible::installFactory(&MachineWindowAccessibleFactory);
        return true;
    }();
    (void)installed;
    GuardScreenReaderKeys();
}

// The events carry no text, only the kind of change, so the announcer must already hold the new
// state. The notice goes last, and an empty one is not spoken.
void SendMachineChanges(QWindow* window, SpokenNotice& notice,
                        const MachineAnnouncer::Change& change) {
    if (change.name) {
        QAccessibleEvent event(window, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
    if (change.description) {
        QAccessibleEvent event(window, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&event);
    }
    if (!change.notice.isEmpty()) {
        notice.Say(change.notice);
    }
}
