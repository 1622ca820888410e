// How a run ends other than by its keys, how its set-up fails, and what the frame loop owes the
// rest of the program while it runs.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <string>
#include <vector>

#include "gfx/Gfx.h"
#include "gfx/OpenGL.h"
#include "machine/CaughtNumbers.h"
#include "machine/LotteryMachine.h"
#include "machine/MachineServices.h"
#include "machine/window/MachineWindow.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "render/MachineResources.h"
#include "tests/machine/window/RunHarness.h"

namespace {

using Requests = std::vector<std::string>;

class ShowWatch : public QObject {
public:
    ShowWatch() { QCoreApplication::instance()->installEventFilter(this); }
    ~ShowWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
    int machineWindowsShown = 0;
    bool eventFilter(QObject* object, QEvent* event) override {
        if ((event->type() == QEvent::Show || event->type() == QEvent::Expose) &&
            dynamic_cast<MachineWindow*>(object)) {
            ++machineWindowsShown;
        }
        return QObject::eventFilter(object, event);
    }
};

// The window closed from outside, or its device lost, in a given state.
enum class Closer { kWindowManager, kQtClose, kDeviceLost };

struct CloseCase {
    Closer closer;
    MachineState state;
    int catches;
    int expectCaught;
};

std::string CloserName(Closer closer) {
    switch (closer) {
        case Closer::kWindowManager:
            return "WindowManagerClose";
        case Closer::kQtClose:
            return "QtClose";
        case Closer::kDeviceLost:
            return "DeviceLost";
    }
    return "";
}

class ClosedFromOutside : public ::testing::TestWithParam<CloseCase> {};

TEST_P(ClosedFromOutside, EndsTheRunWithWhatWasCaught) {
    const CloseCase c = GetParam();
    RunHarness harness;
    CLotteryMachine machine;
    harness.UseSmallWindow();
    // Done after the last of the catches asked for, else room for one more.
    ASSERT_TRUE(machine.Prepare(16, c.state == MS_DONE ? c.catches : c.catches + 1));
    bool closed = false;
    harness.driver.onTick = [&] {
        if (closed || !machine.hWnd) {
            return;
        }
        if (!harness.ReachedAfterCatches(c.state, c.catches)) {
            return;
        }
        closed = true;
        // Time stands still until the close has come through, so the state holds.
        harness.driver.tickMs = 0;
        switch (c.closer) {
            case Closer::kWindowManager:
                SendWindowManagerClose(machine.hWnd);
                break;
            case Closer::kQtClose:
                RunHarness::Queue([] {
                    if (theMachine && theMachine->hWnd) {
                        theMachine->hWnd->close();
                    }
                });
                break;
            case Closer::kDeviceLost:
                RunHarness::Queue([] { gfx::SimulateDeviceLost(theResources.device.get()); });
                break;
        }
    };
    harness.RunFromEventLoop(machine, false);

    ASSERT_TRUE(closed);
    EXPECT_EQ(machine.state, c.state);
    EXPECT_EQ(machine.caughtCount, c.expectCaught);
    EXPECT_EQ(static_cast<int>(CaughtNumbers(machine).size()), c.expectCaught);
    if (c.state == MS_DROPPING) {
        ASSERT_NE(machine.droppingBall, nullptr);
        EXPECT_FALSE(machine.droppingBall->caught);
        EXPECT_EQ(machine.caughtCount, harness.CatchesStarted() - 1);
    }
    const Requests expected =
        c.closer == Closer::kDeviceLost ? Requests{"close", "end"} : Requests{"end"};
    EXPECT_EQ(harness.driver.requests, expected);
    EXPECT_EQ(harness.driver.ReadsAfterEnd(), 0);
    EXPECT_TRUE(harness.responder.log.empty());
    ExpectCleanEnd(machine);
    ExpectAnotherRunWorks();
}

INSTANTIATE_TEST_SUITE_P(Closes, ClosedFromOutside,
                         ::testing::Values(CloseCase{Closer::kWindowManager, MS_FILLING, 0, 0},
                                           CloseCase{Closer::kWindowManager, MS_MIXING, 1, 1},
                                           CloseCase{Closer::kWindowManager, MS_CATCHING, 1, 0},
                                           CloseCase{Closer::kWindowManager, MS_DROPPING, 1, 0},
                                           CloseCase{Closer::kWindowManager, MS_DROPPING, 2, 1},
                                           CloseCase{Closer::kWindowManager, MS_DONE, 1, 1},
                                           CloseCase{Closer::kQtClose, MS_MIXING, 0, 0},
                                           CloseCase{Closer::kDeviceLost, MS_FILLING, 0, 0},
                                           CloseCase{Closer::kDeviceLost, MS_DROPPING, 1, 0}),
                         [](const auto& info) {
                             return CloserName(info.param.closer) + "InState" +
                                    std::to_string(info.param.state) + "After" +
                                    std::to_string(info.param.catches) + "Catches";
                         });

// A set-up step fails: its message once, no window shown, everything given back, no ball.
struct SetUpCase {
    const char* name;
    const char* missingFile;  // or null
    bool noSystem;
    int ballsInGame;
    const char* message;
};

class SetUpFails : public ::testing::TestWithParam<SetUpCase> {};

gfx::System* NoSystem() {
    return nullptr;
}

TEST_P(SetUpFails, ShowsItsMessageAndNoWindow) {
    const SetUpCase c = GetParam();
    {
        RunHarness harness;
        if (c.missingFile) {
            ASSERT_TRUE(harness.pictures.Remove(c.missingFile));
        }
        gfx::SystemFactory previous = nullptr;
        if (c.noSystem) {
            previous = gfx::SetSystemFactory(&NoSystem);
        }
        ShowWatch shows;
        CLotteryMachine machine;
        ASSERT_TRUE(machine.Prepare(c.ballsInGame, 3));
        harness.RunFromEventLoop(machine, true);
        if (c.noSystem) {
            gfx::SetSystemFactory(previous);
        }

        EXPECT_EQ(harness.responder.log,
                  (std::vector<std::string>{std::string("tell: ") + c.message}));
        EXPECT_EQ(shows.machineWindowsShown, 0);
        EXPECT_EQ(machine.ballsReleased, 0);
        EXPECT_EQ(machine.state, MS_START);
        // The window's destruction gives back what was acquired and asks for the end of a loop
        // that never ran.
        EXPECT_EQ(harness.driver.requests, (Requests{"end"}));
        EXPECT_EQ(harness.driver.ReadsAfterEnd(), 0);
        ExpectCleanEnd(machine);
    }
    ExpectAnotherRunWorks();
}

INSTANTIATE_TEST_SUITE_P(
    Failures, SetUpFails,
    ::testing::Values(
        SetUpCase{"MissingBallPicture", "7.bmp", false, 16, "Texture loading failed."},
        SetUpCase{"MissingLastBallPicture", "25.bmp", false, 25, "Texture loading failed."},
        SetUpCase{"MissingWallpaper", "WallPaper.bmp", false, 16, "Texture loading failed."},
        SetUpCase{"NoGraphicsSystem", nullptr, true, 16, "Can't create the DirectX object."}),
    [](const auto& info) { return std::string(info.param.name); });

// With no services installed, a run's clock and random source are the default services' own:
// the run seeds the default generator from a reading of the monotonic clock, and the numbers
// the default services give afterwards go on from that seed. A set-up that fails on a missing
// picture ends the run right after the seeding.
TEST(MachineRun, WithNoServicesInstalledTheDefaultClockAndGeneratorServeTheRun) {
    PictureFolder pictures;
    ASSERT_TRUE(pictures.Remove("WallPaper.bmp"));
    msg::ScriptedResponder responder;
    ASSERT_EQ(SetServices(nullptr), nullptr);
    // Far from any reading the run can take, so an untouched generator cannot pass for it (bit
    // 31 of the seed never shows in the numbers; bit 30 does).
    Services().SeedRandom(MonotonicMilliseconds() + 0x40000000u);
    CLotteryMachine machine;
    ASSERT_TRUE(machine.Prepare(16, 3));
    const uint32_t before = MonotonicMilliseconds();
    machine.Run(true, QIcon());
    const uint32_t after = MonotonicMilliseconds();
    EXPECT_EQ(responder.log, (std::vector<std::string>{"tell: Texture loading failed."}));
    EXPECT_EQ(SetServices(nullptr), nullptr);

    std::vector<int32_t> next;
    for (int k = 0; k < 4; ++k) {
        next.push_back(Services().Random());
    }
    bool seededFromTheClock = false;
    for (uint32_t seed = before; !seededFromTheClock && seed - before <= after - before; ++seed) {
        CRandom random(seed);
        seededFromTheClock = std::all_of(next.begin(), next.end(),
                                         [&](int32_t value) { return random.Next() == value; });
    }
    EXPECT_TRUE(seededFromTheClock);
    ExpectCleanEnd(machine);
}

TEST(MachineRun, PictureBeyondTheGameIsNotNeeded) {
    RunHarness harness;
    ASSERT_TRUE(harness.pictures.Remove("17.bmp"));
    CLotteryMachine machine;
    ASSERT_TRUE(machine.Prepare(16, 1));
    harness.driver.onTick = [&] {
        if (machine.state == MS_FILLING && !harness.KeyPending()) {
            harness.Click(Qt::Key_Escape);
        }
    };
    harness.RunFromEventLoop(machine, true);
    EXPECT_TRUE(harness.responder.log.empty());
    EXPECT_EQ(machine.state, MS_FILLING);
    ExpectCleanEnd(machine);
}

TEST(MachineRun, SecondRunWhileOneIsInProgressFailsAndLeavesTheFirstAlone) {
    RunHarness harness;
    CLotteryMachine machine;
    harness.UseSmallWindow();
    ASSERT_TRUE(machine.Prepare(8, 2));
    bool tried = false;
    CLotteryMachine other;
    ASSERT_TRUE(other.Prepare(25, 5));
    int64_t readsDuringSecond = -1;
    bool inProgressDuring = false;
    CLotteryMachine* machineDuring = nullptr;
    harness.driver.onTick = [&] {
        if (harness.KeyPending()) {
            return;
        }
        if (!tried && machine.state == MS_MIXING) {
            tried = true;
            RunHarness::Queue([&] {
                const int64_t before = harness.driver.reads;
                other.Run(true, QIcon());
                readsDuringSecond = harness.driver.reads - before;
                inProgressDuring = MachineRunInProgress();
                machineDuring = theMachine;
            });
            harness.Click(Qt::Key_Return);
        } else if (tried && machine.state == MS_MIXING) {
            harness.Click(Qt::Key_Escape);
        }
    };
    harness.RunFromEventLoop(machine, true);

    EXPECT_EQ(harness.responder.log,
              (std::vector<std::string>{"tell: Can't register window class."}));
    EXPECT_EQ(readsDuringSecond, 0);
    EXPECT_TRUE(inProgressDuring);
    EXPECT_EQ(machineDuring, &machine);
    EXPECT_EQ(other.ballsReleased, 0);
    EXPECT_EQ(other.hWnd, nullptr);
    // The first run went on: it caught the ball its Enter asked for, then ended on Esc.
    EXPECT_EQ(machine.caughtCount, 1);
    EXPECT_EQ(machine.ballsReleased, 8);
    ExpectCleanEnd(machine);
    ExpectAnotherRunWorks();
}

// Events posted while the run is on, also by handlers of such events, are all taken before
// the next step.
TEST(MachineRun, QueuedEventsComeBeforeTheNextFrame) {
    RunHarness harness;
    CLotteryMachine machine;
    harness.UseSmallWindow();
    ASSERT_TRUE(machine.Prepare(4, 1));
    constexpr int kChain = 20;
    std::vector<int64_t> readsSeen;
    std::function<void()> link = [&] {
        readsSeen.push_back(harness.driver.reads);
        if (static_cast<int>(readsSeen.size()) < kChain) {
            RunHarness::Queue(link);
        }
    };
    bool posted = false;
    harness.driver.onTick = [&] {
        if (harness.KeyPending()) {
            return;
        }
        if (!posted && machine.state == MS_MIXING) {
            posted = true;
            RunHarness::Queue(link);
        } else if (posted && static_cast<int>(readsSeen.size()) == kChain) {
            harness.Click(Qt::Key_Escape);
        }
    };
    harness.RunFromEventLoop(machine, true);
    ASSERT_EQ(static_cast<int>(readsSeen.size()), kChain);
    for (int64_t reads : readsSeen) {
        EXPECT_EQ(reads, readsSeen.front());
    }
    ExpectCleanEnd(machine);
}

// The machine window is an ordinary window of its own: while it runs, the operator's keys,
// coming the way the keyboard's do, reach the machine, and the caller's window takes clicks
// and is painted.
TEST(MachineRun, KeysReachTheMachineWhileTheCallersWindowStaysLive) {
    RunHarness harness;
    QWidget dialog;
    auto* button = new QPushButton(QStringLiteral("Press"), &dialog);
    button->setGeometry(10, 10, 100, 30);
    int pressed = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++pressed; });
    dialog.resize(300, 200);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    class PaintCounter : public QObject {
    public:
        int paints = 0;
        bool eventFilter(QObject* object, QEvent* event) override {
            if (event->type() == QEvent::Paint) {
                ++paints;
            }
            return QObject::eventFilter(object, event);
        }
    } painted;
    dialog.installEventFilter(&painted);

    harness.UseSmallWindow();
    CLotteryMachine machine;
    ASSERT_TRUE(machine.Prepare(4, 1));
    bool clicked = false;
    harness.driver.onTick = [&] {
        if (harness.KeyPending()) {
            return;
        }
        if (harness.CatchUpTo(1)) {
            if (!clicked && machine.state == MS_FILLING) {
                clicked = true;
                dialog.update();
                // Through the window system, as the mouse's clicks come.
                RunHarness::Queue([&] {
                    QTest::mouseClick(dialog.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                                      button->geometry().center());
                });
            }
            return;
        }
        if (machine.state == MS_DONE) {
            harness.Click(Qt::Key_Return);
        }
    };
    harness.RunFromEventLoop(machine, false);

    EXPECT_EQ(machine.state, MS_DONE);
    EXPECT_EQ(machine.caughtCount, 1);
    EXPECT_EQ(pressed, 1);
    EXPECT_GE(painted.paints, 1);
    EXPECT_TRUE(dialog.isVisible());
    ExpectCleanEnd(machine);
}

// Enter held down from MS_MIXING: each repeat in MS_MIXING starts the next catch, and the one
// that comes in MS_DONE ends the run.
TEST(MachineRun, HeldEnterCatchesEveryBallAndEndsTheRun) {
    RunHarness harness;
    CLotteryMachine machine;
    harness.UseSmallWindow();
    ASSERT_TRUE(machine.Prepare(8, 2));
    int presses = 0;
    harness.driver.onTick = [&] {
        if (harness.KeyPending()) {
            return;
        }
        if (presses == 0 && machine.state != MS_MIXING) {
            return;
        }
        harness.PostPress(Qt::Key_Return, presses > 0);
        ++presses;
    };
    harness.RunFromEventLoop(machine, false);
    EXPECT_GT(presses, 2);
    EXPECT_EQ(machine.state, MS_DONE);
    EXPECT_EQ(machine.caughtCount, 2);
    EXPECT_EQ(harness.driver.requests, (Requests{"close", "end", "end"}));
    EXPECT_EQ(harness.driver.ReadsAfterEnd(), 0);
    ExpectCleanEnd(machine);
}

// Objects given to deleteLater, by the caller just before the run or by anything during it,
// wait for an event loop that may delete them; they must not keep the frame loop from drawing.
TEST(MachineRun, PendingDeferredDeletesLeaveTheFramesGoing) {
    RunHarness harness;
    harness.UseSmallWindow();
    CLotteryMachine machine;
    ASSERT_TRUE(machine.Prepare(4, 1));
    QPointer<QObject> before = new QObject;
    QPointer<QObject> during;
    before->deleteLater();
    harness.driver.onTick = [&] {
        if (harness.KeyPending()) {
            return;
        }
        if (!during && machine.state == MS_FILLING) {
            during = new QObject;
            RunHarness::Queue([&] { during->deleteLater(); });
        }
        if (machine.state == MS_MIXING) {
            harness.Click(Qt::Key_Escape);
        }
    };
    harness.RunFromEventLoop(machine, true);
    EXPECT_EQ(machine.state, MS_MIXING);
    EXPECT_EQ(machine.ballsReleased, 4);
    ExpectCleanEnd(machine);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete during.data();
    delete before.data();
}

// Made as large as X allows by another client: the run neither aborts nor makes a back buffer
// past the largest, and the window is brought back to the largest size, where it is drawn.
TEST(MachineRun, WindowMadeHugeFromOutsideIsBroughtBackAndDrawn) {
    RunHarness harness;
    CLotteryMachine machine;
    ASSERT_TRUE(machine.Prepare(4, 1));
    QSize largestBackBuffer;
    QSize windowAtEnd;
    MachineWindow* window = nullptr;
    QSize devicePixels;
    const auto each = [&] {
        window = static_cast<MachineWindow*>(machine.hWnd);
        if (!window || !theResources.device) {
            return false;
        }
        largestBackBuffer =
            largestBackBuffer.expandedTo(gfx::BackBufferSize(theResources.device.get()));
        const qreal ratio = window->devicePixelRatio();
        devicePixels = QSize(qRound(window->width() * ratio), qRound(window->height() * ratio));
        return true;
    };
    const std::vector<RunStep> steps = {
        [&] {
            if (machine.state != MS_FILLING || !window->isExposed()) {
                return false;
            }
            // No frame until the window knows: another client's resize reaches it only through
            // the display's events, and with no window manager to hold the window to its
            // largest size, a frame drawn before would be drawn at the display's 32767 x 32767.
            RunHarness::Queue([] {
                auto* huge = static_cast<MachineWindow*>(theMachine->hWnd);
                ResizeFromOutside(huge, 32767, 32767);
                QElapsedTimer waited;
                waited.start();
                while (huge->size() != huge->LargestSize() && waited.elapsed() < 5000) {
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                }
            });
            return true;
        },
        // Grown from 800 x 600 by the resize only, and held at the largest size: drawn there
        // once the back buffer has followed.
        [&] {
            if (window->size() != window->LargestSize() ||
                gfx::BackBufferSize(theResources.device.get()) != devicePixels) {
                return false;
            }
            windowAtEnd = window->size();
            harness.Click(Qt::Key_Escape);
            return true;
        },
    };
    ASSERT_EQ(harness.RunInSteps(machine, true, each, steps), steps.size());
    EXPECT_LE(largestBackBuffer.width(), static_cast<int>(gfx::kMaxBackBufferSide));
    EXPECT_LE(largestBackBuffer.height(), static_cast<int>(gfx::kMaxBackBufferSide));
    EXPECT_LE(windowAtEnd.width(), static_cast<int>(gfx::kMaxBackBufferSide));
    EXPECT_EQ(harness.driver.requests, (Requests{"close", "end", "end"}));
    ExpectCleanEnd(machine);
}

}  // namespace

// Another X client gives the window sizes no device can show, the frame loop going on all the
// while: each frame presented while the window does not yet know its size is presented at the
// display's size. The run survives every try, and shows its picture again at a normal size.
TEST(MachineRun, ResizedFromOutsideToAnySizeSurvivesAndDrawsAgain) {
    RunHarness harness;
    CLotteryMachine machine;
    ASSERT_TRUE(machine.Prepare(4, 1));
    const QSize kExtremes[] = {{32767, 32767}, {20000, 1}, {1, 20000}};
    constexpr int kTries = 21;
    // Frames drawn while the display holds the extreme size, the first before the window knows.
    constexpr int kExtremeFrames = 2;
    const QSize normal(240, 180);
    enum { kNormal, kExtreme, kBack, kEnding } phase = kNormal;
    int tries = 0;
    int framesInPhase = 0;
    uint64_t shownWhenBack = 0;
    QSize askedBack;
    uint32_t seenStep = 0;
    QImage onDisplay;
    QImage drawn;
    harness.driver.onTick = [&] {
        auto* window = static_cast<MachineWindow*>(machine.hWnd);
        gfx::Device* device = theResources.device.get();
        // The first reading after a step is its frame's lights: the frame is yet to be shown.
        if (lastStepTime == seenStep || !window || !device || harness.KeyPending()) {
            return;
        }
        seenStep = lastStepTime;
        const qreal ratio = window->devicePixelRatio();
        const QSize devicePixels(qRound(normal.width() * ratio), qRound(normal.height() * ratio));
        switch (phase) {
            case kNormal:
                if (machine.state != MS_START && window->isExposed() && window->size() == normal &&
                    gfx::BackBufferSize(device) == devicePixels) {
                    const QSize extreme = kExtremes[tries % 3];
                    ResizeFromOutside(window, extreme.width(), extreme.height());
                    phase = kExtreme;
                    framesInPhase = 0;
                } else if (machine.state != MS_START && window->isExposed() &&
                           window->size() != normal && askedBack != window->size()) {
                    askedBack = window->size();
                    ResizeFromOutside(window, normal.width(), normal.height());
                }
                break;
            case kExtreme:
                if (++framesInPhase == kExtremeFrames) {
                    ResizeFromOutside(window, normal.width(), normal.height());
                    askedBack = {};
                    phase = kBack;
                }
                break;
            case kBack:
                // The window bringing itself back to its largest size may come after the
                // resize to normal: then it is asked again.
                if (window->size() != normal) {
                    if (window->size() != askedBack) {
                        askedBack = window->size();
                        ResizeFromOutside(window, normal.width(), normal.height());
                    }
                    shownWhenBack = 0;
                } else if (gfx::BackBufferSize(device) == devicePixels) {
                    if (shownWhenBack == 0) {
                        shownWhenBack = gfx::ShownFrameCount(device) + 1;
                    } else if (gfx::ShownFrameCount(device) >= shownWhenBack + 2) {
                        if (++tries < kTries) {
                            phase = kNormal;
                            shownWhenBack = 0;
                        } else {
                            // Between two frames the last one is on the display as drawn.
                            phase = kEnding;
                            RunHarness::Queue([&] {
                                gfx::ReadBackBuffer(theResources.device.get(), &drawn);
                                onDisplay = WindowContentFromOutside(theMachine->hWnd);
                            });
                            harness.Click(Qt::Key_Escape);
                        }
                    }
                }
                break;
            case kEnding:
                break;
        }
    };
    harness.RunFromEventLoop(machine, true);
    ASSERT_EQ(phase, kEnding);
    EXPECT_EQ(tries, kTries);
    ASSERT_FALSE(drawn.isNull());
    ASSERT_FALSE(onDisplay.isNull());
    EXPECT_EQ(onDisplay.size(), drawn.size());
    EXPECT_TRUE(onDisplay == drawn) << "the display does not show the last frame drawn";
    EXPECT_EQ(harness.driver.requests, (Requests{"close", "end", "end"}));
    ExpectCleanEnd(machine);
}
