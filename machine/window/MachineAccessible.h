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
// which key does what in the run's present state.
class MachineAnnouncer {
public:
    struct Change {
        bool name = false;
        bool description = false;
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
};

// Makes the machine window known to the accessibility framework (once per process): a child of
// the application with the announcer's texts.
void InstallMachineAccessible();

// Sends the change events a screen reader listens for.
void SendMachineChanges(QWindow* window, MachineAnnouncer::Change change);
