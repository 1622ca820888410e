#pragma once
// The bets dialog over the real machine window, with the pictures in the play folder.
#include <gtest/gtest.h>

#include <QString>
#include <QTest>
#include <memory>

#include "DialogDriver.h"
#include "app/MachineRunner.h"
#include "app/QuintarraDlg.h"
#include "tools/make-pictures/Pictures.h"

class RealMachineDialogTest : public DialogTest {
public:
    void SetUp() override {
        DialogTest::SetUp();
        QString error;
        ASSERT_TRUE(pictures::WriteAll(dir->path(), &error)) << error.toStdString();
        dlg.reset();
        dlg = std::make_unique<CQuintarraDlg>(DefaultMachineRunner());
        dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    }
};
