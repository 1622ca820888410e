#pragma once
// The machine window: a top-level window of its own whose events go through MachineWndProc.
#include <QWindow>

#include "machine/window/MachineAccessible.h"
#include "platform/SpokenNotice.h"

class QEvent;

class MachineWindow : public QWindow {
public:
    MachineWindow();

    // QWindow's own handling of an event: what every event not handled by the machine gets.
    bool DefaultHandling(QEvent* event) { return QWindow::event(event); }

    // The largest the window may be: the largest back buffer the device makes, in the window's
    // own units. Beyond it the device could not show the picture.
    QSize LargestSize() const;

    // Takes what the last step changed and tells assistive technology of a parked ball or a
    // new state.
    void FollowRun(const CLotteryMachine& machine);
    const MachineAnnouncer& Announcer() const { return announcer_; }
    // The window's accessible child that speaks each catch.
    SpokenNotice& Notice() const { return notice_; }

    // The window's place among the application's accessible children.
    QAccessibleInterface* accessibleRoot() const override;

protected:
    bool event(QEvent* event) override;

private:
    MachineAnnouncer announcer_;
    mutable SpokenNotice notice_{this};
};

// The machine window's procedure over its events:
//   key press Enter/Return  the key rules; on the end of the run the end request; then the
//                           default handling, whose result is returned
//   key press Esc           with escAllowed the end request, handled (true); else the default
//   any other key           the default handling
//   the surface about to be destroyed (the window's destruction, also after a close)
//                           ReleaseResources(), the end of the frame loop; handled (true)
//   anything else, the close request included: the default handling (a close destroys the
//                           window)
// Keys with Alt held are system keys: default handling only. Auto-repeated presses count.
bool MachineWndProc(MachineWindow* hWnd, QEvent* event);

// True while a machine run is in progress in this process: only one may be at a time.
bool MachineRunInProgress();
