#pragma once
// What assistive technology hears of the machine window: its name, role and keys, each ball as
// it is parked and the end of the draw.
#include <QString>
#include <cstdint>
#include <vector>

#include "machine/LotteryMachine.h"

class QWindow;

// Follows a run from step to step and says what a screen reader should hear of it: the name
// lists the numbers parked so far, in the order they were parked, and the description tells
// which key does what in the run's present state. What is to be spoken at once (a catch, the
// end of the draw, the prompt for the next Enter) comes as the step's notice.
class MachineAnnouncer {
public:
    struct Change {
        bool name = false;
        bool description = false;
        // Empty when the step gives nothing to speak.
        QString notice;
    };

    // Takes what the last step changed; says which of the two texts changed with it.
    Change Follow(const CLotteryMachine& machine);

    // "Lottery machine", then "Lottery machine: caught 7, 12", and at the end
    // "Lottery machine: caught 7, 12, 3; draw complete".
    QString Name() const;
    QString Description() const;

private:
    std::vector<int32_t> caught_;
    MachineState state_ = MS_START;
    // A test run: its end calculates no prizes, and no text says it does.
    bool testRun_ = false;
};

// Makes the machine window known to the accessibility framework (once per process): a child of
// the application with the announcer's texts.
void InstallMachineAccessible();

class SpokenNotice;

// Sends the change events a screen reader listens for, and speaks the step's notice.
void SendMachineChanges(QWindow* window, SpokenNotice& notice,
                        const MachineAnnouncer::Change& change);
