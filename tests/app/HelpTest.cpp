// "&Help" and F1: the player's guide in a window of the game's own, with the text the package
// installs as the players' README, closed when the dialog ends.
#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>

#include "DialogDriver.h"
#include "app/HelpWindow.h"
#include "res/Id.h"

namespace {

// The README as it lies in the source tree, the file the install puts in the documents.
QString InstalledGuide() {
    QFile file(QStringLiteral(QUINTARRA_GUIDE_FILE));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << QUINTARRA_GUIDE_FILE;
    return QString::fromUtf8(file.readAll());
}

}  // namespace

class HelpTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        clicksThroughWindow = true;  // clicks and keys as the window system delivers them
    }

    // The guide's window once it is shown and has drawn itself.
    CHelpWindow* ShownHelp() {
        CHelpWindow* help = CHelpWindow::Of(dlg.get());
        if (!help)
            return nullptr;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(help));
        return help;
    }

    void ExpectTheGuide(CHelpWindow* help) {
        ASSERT_NE(help, nullptr);
        EXPECT_TRUE(help->isVisible());
        EXPECT_TRUE(help->isWindow());
        EXPECT_EQ(help->windowTitle(), "Quintarra Help");
        const QString guide = InstalledGuide();
        ASSERT_TRUE(guide.contains("How to play"));
        EXPECT_EQ(help->Browser()->toPlainText(), guide);
        EXPECT_TRUE(help->Browser()->isReadOnly());
        // It stands beside the dialog, not over its controls: a window of its own.
        EXPECT_NE(help->windowHandle(), dlg->windowHandle());
    }
};

TEST_F(HelpTest, GuideIsTheInstalledReadme) {
    EXPECT_EQ(GuideText(), InstalledGuide());
}

TEST_F(HelpTest, HelpButtonOpensTheGuide) {
    auto* button = W<QPushButton>(id::kHelp);
    EXPECT_EQ(button->text(), "&Help");
    EXPECT_NE(button->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(CHelpWindow::Of(dlg.get()), nullptr);
    Click(id::kHelp);
    ExpectTheGuide(ShownHelp());
    EXPECT_TRUE(responder->log.empty());  // no question, no beep
    // A second press shows the same window again, closed or not.
    CHelpWindow* first = CHelpWindow::Of(dlg.get());
    first->close();
    Click(id::kHelp);
    EXPECT_EQ(CHelpWindow::Of(dlg.get()), first);
    EXPECT_TRUE(first->isVisible());
    first->grab().save(QStringLiteral(QUINTARRA_SCREENSHOT_DIR "/help-window.png"));
}

TEST_F(HelpTest, F1OpensTheGuideFromAnyControl) {
    // The key as the window system delivers it to the dialog, with the focus on a control.
    ASSERT_EQ(dlg->focusWidget(), W(id::kNewGame));
    QTest::keyClick(dlg->windowHandle(), Qt::Key_F1);
    ExpectTheGuide(ShownHelp());
}

TEST_F(HelpTest, GuideClosesWithTheDialog) {
    Click(id::kHelp);
    CHelpWindow* help = ShownHelp();
    ASSERT_NE(help, nullptr);
    ASSERT_TRUE(help->isVisible());
    responder->answers.push_back(true);  // "Exit. Are you sure?"
    dlg->activateWindow();
    Click(id::kQuit);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_FALSE(help->isVisible());
}

TEST_F(HelpTest, GuideStaysWhenTheQuitQuestionIsAnsweredNo) {
    Click(id::kHelp);
    CHelpWindow* help = ShownHelp();
    ASSERT_NE(help, nullptr);
    responder->answers.push_back(false);
    dlg->activateWindow();
    Click(id::kQuit);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(help->isVisible());
}
