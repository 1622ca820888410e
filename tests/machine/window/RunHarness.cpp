// The harness for machine runs on screen.
#include "tests/machine/window/RunHarness.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <cstring>

#include "gfx/Gfx.h"
#include "machine/window/MachineWindow.h"
#include "render/MachineResources.h"
#include "tools/make-pictures/Pictures.h"

// Virtual time moves only by being read: each call adds tickMs and counts one read, so a run's
// timing depends on how often it looks at the clock and not on how fast the machine is. The test's
// onTick runs inside the reading, which lets it watch the run between any two of its actions.
uint32_t RunDriver::Now() {
    now += tickMs;
    ++reads;
    // A callback that reads the clock itself still advances now and reads, but the flag keeps it
    // from being entered again, which would otherwise recurse without end.
    if (onTick && !inTick_) {
        inTick_ = true;
        onTick();
        inTick_ = false;
    }
    return now;
}

void RunDriver::RequestClose() {
    ScriptedServices::RequestClose();
    requests.push_back("close");
}

void RunDriver::EndLoop() {
    ScriptedServices::EndLoop();
    requests.push_back("end");
    // A negative readsAtEnd means no end was asked for yet. Only the first EndLoop() records the
    // count, so in a run logging close, end, end the second end does not hide readings made
    // between the two.
    if (readsAtEnd < 0) {
        readsAtEnd = reads;
    }
}

// The current directory belongs to the whole process, so the old one is kept for the destructor to
// put back.
PictureFolder::PictureFolder() : previous_(QDir::currentPath()) {
    QString error;
    EXPECT_TRUE(dir_.isValid());
    EXPECT_TRUE(pictures::WriteAll(dir_.path(), &error)) << error.toStdString();
    QDir::setCurrent(dir_.path());
}

// The body runs before the members are destroyed, so the process has left the folder by the time
// dir_ goes.
PictureFolder::~PictureFolder() {
    QDir::setCurrent(previous_);
}

bool PictureFolder::Remove(const QString& fileName) {
    return QDir(dir_.path()).remove(fileName);
}

// RunFromEventLoop() calls the callback without checking it, and calling an empty std::function
// throws, so the default is one that does nothing.
RunHarness::RunHarness() : scope_(driver) {
    driver.onTick = [] {};
}

// Tests set callbacks that refer to their own locals; Now() skips an empty onTick, so none is
// called once the harness is gone.
RunHarness::~RunHarness() {
    driver.onTick = nullptr;
}

// Wraps the test's onTick with the small-window resize and the time limit, then starts the run
// from inside an event loop, as a caller with a loop of its own would.
void RunHarness::RunFromEventLoop(CLotteryMachine& machine, bool escAllowed, const QIcon& icon) {
    // A run that goes astray is closed rather than left to hang the test.
    std::function<void()> steer = driver.onTick;
    // Reset for each run, so a harness used twice resizes the second window too.
    resized_ = false;
    driver.onTick = [this, steer] {
        if (smallWindowWidth > 0 && !resized_ && theMachine && theMachine->hWnd &&
            theMachine->hWnd->isVisible()) {
            resized_ = true;
            const int width = smallWindowWidth;
            // This code is inside a clock reading, in the middle of the run's work, so the resize
            // waits for the event loop. The window may be gone by then, hence the second check. A
            // width of 240 gives 240 by 180.
            Queue([width] {
                if (theMachine && theMachine->hWnd) {
                    theMachine->hWnd->resize(width, width * 3 / 4);
                }
            });
        }
        if (driver.now > virtualLimitMs && theMachine && theMachine->hWnd) {
            ADD_FAILURE() << "the run did not end in " << virtualLimitMs << " virtual ms, state "
                          << theMachine->state;
            // With the limit at its maximum, the failure is reported and the close queued once,
            // not at every later reading.
            virtualLimitMs = UINT32_MAX;
            Queue([] {
                if (theMachine && theMachine->hWnd) {
                    theMachine->hWnd->close();
                }
            });
        }
        steer();
    };
    constexpr int kCallersCode = 7;
    QEventLoop callers;
    QTimer::singleShot(0, &callers, [&] {
        machine.Run(escAllowed, icon);
        // This timer can fire only when control is back in the caller's loop. If the run's end had
        // also quit that loop, exec() would return another code, such as the 0 of a plain quit,
        // instead of 7.
        QTimer::singleShot(0, &callers, [&] { callers.exit(kCallersCode); });
    });
    EXPECT_EQ(callers.exec(), kCallersCode) << "the run's end reached the caller's event loop";
    driver.onTick = steer;
}

// Takes the steps in order, at most one per clock reading; a step that returns false is tried
// again at the next. The result is how many succeeded, so a run that stalls at the third step
// returns 2.
size_t RunHarness::RunInSteps(CLotteryMachine& machine, bool escAllowed, std::function<bool()> each,
                              const std::vector<RunStep>& steps) {
    size_t taken = 0;
    const std::function<void()> previous = driver.onTick;
    driver.onTick = [&] {
        // each() comes first because callers count or note things in it, which must go on at every
        // reading, even after the last step. When it returns false no step runs, so steps can rely
        // on what it checks, such as a window being there.
        if (each() && taken < steps.size() && steps[taken]()) {
            ++taken;
        }
    };
    RunFromEventLoop(machine, escAllowed);
    driver.onTick = previous;
    return taken;
}

// A queued call runs from the event loop even when made on the same thread, so the action never
// runs inside the clock reading that asked for it.
void RunHarness::Queue(std::function<void()> action) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(action),
                              Qt::QueuedConnection);
}

void RunHarness::Click(int key, Qt::KeyboardModifiers modifiers) {
    keyPending_ = true;
    Queue([this, key, modifiers] {
        // Cleared even if the window has gone, so nothing waits for a lost key, and before the
        // click, so readings made while the key is handled see none pending.
        keyPending_ = false;
        if (theMachine && theMachine->hWnd) {
            QTest::keyClick(theMachine->hWnd, static_cast<Qt::Key>(key), modifiers);
        }
    });
}

// Unlike Click(), sends a press with no release and can mark it as auto-repeat. The event is
// posted, so KeyPending() turns false shortly before the window gets the key.
void RunHarness::PostPress(int key, bool autoRepeat, Qt::KeyboardModifiers modifiers) {
    keyPending_ = true;
    Queue([this, key, autoRepeat, modifiers] {
        keyPending_ = false;
        if (theMachine && theMachine->hWnd) {
            const QString text = key == Qt::Key_Return || key == Qt::Key_Enter ? "\r"
                                 : key == Qt::Key_Escape                       ? "\x1b"
                                                                               : "";
            // The event queue takes ownership of the event, so it must come from new and is not
            // deleted here.
            QCoreApplication::postEvent(
                theMachine->hWnd,
                new QKeyEvent(QEvent::KeyPress, key, modifiers, text, autoRepeat));
        }
    });
}

// Meant to be called at every reading. With catches at 1, the first reading in MS_MIXING queues
// Return and gives true; the next gives false. The count is of keys asked for, not of catches
// finished.
bool RunHarness::CatchUpTo(int catches) {
    if (catchesStarted_ >= catches) {
        return false;
    }
    if (!keyPending_ && theMachine && theMachine->state == MS_MIXING) {
        ++catchesStarted_;
        Click(Qt::Key_Return);
    }
    return true;
}

bool RunHarness::ReachedAfterCatches(MachineState state, int catches) {
    CatchUpTo(catches);
    // Without the pending check, MS_MIXING would count as reached while the last Return was still
    // waiting to be delivered.
    return catchesStarted_ >= catches && !keyPending_ && theMachine && theMachine->state == state;
}

void SendWindowManagerClose(QWindow* window) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(connection), 0);
    // The zero asks the server to create the atom if it doesn't exist. xcb replies are allocated
    // with malloc and are the caller's to free; freeing a null one does nothing.
    const auto atom = [connection](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return result;
    };
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    // The data is sent as 32-bit items, the form WM_PROTOCOLS messages take: the protocol's atom
    // first, then a timestamp.
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window->winId());
    message.type = atom("WM_PROTOCOLS");
    message.data.data32[0] = atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    // Checked, so the server has taken the message before this client goes away.
    xcb_generic_error_t* error = xcb_request_check(
        connection, xcb_send_event_checked(connection, 0, message.window, XCB_EVENT_MASK_NO_EVENT,
                                           reinterpret_cast<const char*>(&message)));
    EXPECT_EQ(error, nullptr);
    std::free(error);
    xcb_disconnect(connection);
}

// The server has carried out the request on return, but Qt learns of it only from later events, so
// callers must wait for isExposed() to change.
void SetMappedFromOutside(QWindow* window, bool mapped) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(connection), 0);
    const auto id = static_cast<xcb_window_t>(window->winId());
    xcb_generic_error_t* error =
        xcb_request_check(connection, mapped ? xcb_map_window_checked(connection, id)
                                             : xcb_unmap_window_checked(connection, id));
    EXPECT_EQ(error, nullptr);
    std::free(error);
    xcb_disconnect(connection);
}

// The size is in X pixels, whereas QWindow::resize() takes units scaled by the device pixel ratio.
void ResizeFromOutside(QWindow* window, uint32_t width, uint32_t height) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(connection), 0);
    const uint32_t values[] = {width, height};
    xcb_generic_error_t* error = xcb_request_check(
        connection,
        xcb_configure_window_checked(connection, static_cast<xcb_window_t>(window->winId()),
                                     XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values));
    EXPECT_EQ(error, nullptr);
    std::free(error);
    xcb_disconnect(connection);
}

// Gives a null image if the connection or a reply fails, the depth is not 24 or the data has an
// unexpected length.
QImage WindowContentFromOutside(QWindow* window) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return {};
    }
    const auto id = static_cast<xcb_window_t>(window->winId());
    QImage image;
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr);
    if (geometry && geometry->depth == 24) {
        xcb_get_image_reply_t* reply =
            xcb_get_image_reply(connection,
                                xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, id, 0, 0,
                                              geometry->width, geometry->height, UINT32_MAX),
                                nullptr);
        // A 24-bit visual comes as 32 bits a pixel, rows unpadded.
        if (reply && xcb_get_image_data_length(reply) ==
                         4 * static_cast<int>(geometry->width) * geometry->height) {
            // QImage only points into the reply's memory here, so the copy must be made before the
            // reply is freed.
            image = QImage(xcb_get_image_data(reply), geometry->width, geometry->height,
                           QImage::Format_RGB32)
                        .copy();
        }
        std::free(reply);
    }
    std::free(geometry);
    xcb_disconnect(connection);
    return image;
}

bool PresentationEmpty(const CLotteryMachine& machine) {
    bool empty = true;
    theResources.ForEachRef(machine.wallVertexBuffer,
                            [&](const auto& ref) { empty = empty && !ref; });
    return empty;
}

// Call it while the machine still exists: theMachine is expected to go on pointing to it after the
// run, though its window is gone.
void ExpectCleanEnd(const CLotteryMachine& machine) {
    EXPECT_EQ(gfx::LiveObjectCount(), 0);
    EXPECT_TRUE(PresentationEmpty(machine));
    EXPECT_EQ(machine.hWnd, nullptr);
    EXPECT_FALSE(MachineRunInProgress());
    EXPECT_EQ(theMachine, &machine);
}

// Shows that an earlier run left nothing behind that stops a new one, using a fresh harness and a
// one-ball machine closed by Escape once it is mixing.
void ExpectAnotherRunWorks() {
    SCOPED_TRACE("the run after");
    RunHarness harness;
    CLotteryMachine machine;
    ASSERT_TRUE(machine.Prepare(1, 1));
    harness.driver.onTick = [&] {
        if (machine.state == MS_MIXING && !harness.KeyPending()) {
            harness.Click(Qt::Key_Escape);
        }
    };
    harness.RunFromEventLoop(machine, true);
    EXPECT_EQ(machine.ballsReleased, 1);
    EXPECT_EQ(machine.state, MS_MIXING);
    EXPECT_TRUE(harness.responder.log.empty());
    EXPECT_EQ(harness.driver.requests, (std::vector<std::string>{"close", "end", "end"}));
    EXPECT_EQ(harness.driver.ReadsAfterEnd(), 0);
    ExpectCleanEnd(machine);
}
