#pragma once
// Drives whole machine runs on screen: a virtual clock through the machine's services, keys and
// closes sent to the real machine window as real Qt and X events, pictures in a folder of the
// test's own.
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "machine/LotteryMachine.h"
#include "machine/ScriptedServices.h"
#include "platform/Msg.h"

class QWindow;

// A virtual clock that advances a few milliseconds at every reading (the step reads it once,
// the lights of a frame a few times), and a hook called at every reading while a run is on, from
// which a test decides what to do next. The hook must not deliver anything itself: it queues.
class RunDriver : public ScriptedServices {
public:
    uint32_t tickMs = 7;
    int64_t reads = 0;
    // Readings of the clock when the first end of the loop was requested; -1 before.
    int64_t readsAtEnd = -1;
    // "close" and "end" in the order the run asked for them.
    std::vector<std::string> requests;
    std::function<void()> onTick;

    uint32_t Now() override;
    void RequestClose() override;
    void EndLoop() override;

    // Clock readings after the end request: a step or a frame drawn after it reads the clock.
    int64_t ReadsAfterEnd() const { return readsAtEnd < 0 ? 0 : reads - readsAtEnd; }

private:
    bool inTick_ = false;
};

// The pictures a run loads, written into a temporary folder that is the current directory for
// the harness's lifetime.
class PictureFolder {
public:
    PictureFolder();
    ~PictureFolder();
    PictureFolder(const PictureFolder&) = delete;
    PictureFolder& operator=(const PictureFolder&) = delete;

    bool Remove(const QString& fileName);
    QString Path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QString previous_;
};

// A step of a run steered from the clock's readings: tried at each reading until it returns
// true, when it has acted; the next step takes over from the next reading.
using RunStep = std::function<bool()>;

class RunHarness {
public:
    RunHarness();
    ~RunHarness();

    RunDriver driver;
    msg::ScriptedResponder responder;
    PictureFolder pictures;

    // Runs `machine` from inside an event loop of the caller's, as the dialog does from its
    // button handler, and checks that the run's end did not end the caller's loop.
    void RunFromEventLoop(CLotteryMachine& machine, bool escAllowed, const QIcon& icon = {});

    // RunFromEventLoop steered by `steps`, one after another: at every reading of the clock
    // `each` is called, and the step at hand is tried only when it returns true. Returns how
    // many steps were taken.
    size_t RunInSteps(CLotteryMachine& machine, bool escAllowed, std::function<bool()> each,
                      const std::vector<RunStep>& steps);

    // Queues an action for the event loop; at most one key action is pending at a time.
    static void Queue(std::function<void()> action);
    // A key click delivered through Qt's input path to the machine window.
    void Click(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // A key press posted to the machine window as a QKeyEvent; `autoRepeat` as a held key.
    void PostPress(int key, bool autoRepeat, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    bool KeyPending() const { return keyPending_; }

    // Presses Enter whenever the run waits in MS_MIXING, until `catches` catches were started.
    // Returns true while it is still steering.
    bool CatchUpTo(int catches);
    int CatchesStarted() const { return catchesStarted_; }
    // Steers the run with CatchUpTo(catches) and is true once that many catches were started,
    // no key is pending and the run is in `state`: the moment to act in that state.
    bool ReachedAfterCatches(MachineState state, int catches);

    // Ends the run in a hurry if it has not ended after this much virtual time.
    uint32_t virtualLimitMs = 10 * 60 * 1000;

    // Where what a frame shows does not matter, a small window keeps the hundreds of frames of
    // a run cheap on a software renderer: the shown window is made this size (0: left alone).
    int smallWindowWidth = 0;
    void UseSmallWindow() { smallWindowWidth = 200; }

private:
    bool resized_ = false;
    bool keyPending_ = false;
    int catchesStarted_ = 0;
    ScopedServices scope_;
};

// The window manager's Close: the WM_DELETE_WINDOW protocol message from another X client.
void SendWindowManagerClose(QWindow* window);

// The window unmapped or mapped again by another X client, as a window manager hides a
// minimised window or one on another desktop, and shows it again.
void SetMappedFromOutside(QWindow* window, bool mapped);

// The window resized by another X client, which no size hint of the window's holds back.
void ResizeFromOutside(QWindow* window, uint32_t width, uint32_t height);

// What the display shows in the window, read by another X client; null when it cannot be read.
QImage WindowContentFromOutside(QWindow* window);

// True when every reference of the presentation is empty.
bool PresentationEmpty(const CLotteryMachine& machine);

// What every run leaves behind: no graphics object, an empty presentation, no window, the claim
// given back, the record still theMachine.
void ExpectCleanEnd(const CLotteryMachine& machine);

// A one-ball test run ended by Esc: what must still work after any run.
void ExpectAnotherRunWorks();
