// Without a GUI application there is no window to make: the run says so and gives back its
// claim, so nothing is left half done.
#include <gtest/gtest.h>

#include <QIcon>

#include "gfx/Gfx.h"
#include "machine/LotteryMachine.h"
#include "machine/window/MachineWindow.h"
#include "platform/Msg.h"

TEST(MachineRunWithoutApplication, CannotCreateTheWindowAndCanTryAgain) {
    msg::ScriptedResponder responder;
    for (size_t attempt = 1; attempt <= 2; ++attempt) {
        CLotteryMachine machine;
        ASSERT_TRUE(machine.Prepare(16, 3));
        machine.Run(false, QIcon());
        ASSERT_EQ(responder.log.size(), attempt);
        EXPECT_EQ(responder.log.back(), "tell: Can't create window.");
        EXPECT_EQ(machine.ballsReleased, 0);
        EXPECT_EQ(machine.state, MS_START);
        EXPECT_EQ(machine.hWnd, nullptr);
        EXPECT_FALSE(MachineRunInProgress());
        EXPECT_EQ(gfx::LiveObjectCount(), 0);
    }
}
