// The application shell and the real message boxes: the exit question answered on a real
// QMessageBox, and the program's start running the dialog as its only window.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "DialogDriver.h"
#include "app/QuintarraApp.h"
#include "game/LotteryGame.h"
#include "res/Id.h"

namespace {

// Clicks `button` on the next QMessageBox that opens and records its text.
void AnswerNextMessageBox(QMessageBox::StandardButton button, QString* text) {
    // The poll has to be started before the click that opens the box: a modal box holds that click
    // until it is answered, and the timer fires from the box's own event loop.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, button, text] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Stopped before the click, so a later tick cannot answer a second box. The timer is
        // inside its own timeout here, so its deletion is left to the event loop.
        timer->stop();
        timer->deleteLater();
        *text = box->text();
        QAbstractButton* b = box->button(button);
        // A failed assertion leaves only this handler, not the test that armed it.
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton);
    });
    timer->start(10);
}

class RealMessageBoxTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        responder.reset();  // the real message boxes
    }
};

TEST_F(RealMessageBoxTest, ExitQuestionAnsweredNoThenYes) {
    QString asked;
    AnswerNextMessageBox(QMessageBox::No, &asked);
    Click(id::kQuit);
    EXPECT_EQ(asked, "Exit. Are you sure?");
    EXPECT_TRUE(dlg->isVisible());

    // Emptied so that the second check cannot pass on the text left from the first question.
    asked.clear();
    AnswerNextMessageBox(QMessageBox::Yes, &asked);
    Click(id::kQuit);
    EXPECT_EQ(asked, "Exit. Are you sure?");
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
}

TEST_F(RealMessageBoxTest, MessageWaitsForItsOkBeforeTheDialogGoesOn) {
    QString asked, told;
    AnswerNextMessageBox(QMessageBox::Yes, &asked);
    Click(id::kNewGame);
    EXPECT_EQ(asked, "Clear all bets and start a new game?");
    EXPECT_EQ(dlg->m_mode, DM_SETUP);
    // Each call answers one box, so the message needs a poll of its own.
    AnswerNextMessageBox(QMessageBox::Ok, &told);
    Click(id::kSettingsOk);  // no type chosen
    EXPECT_EQ(told, "Please select a game type");
    EXPECT_EQ(dlg->m_mode, DM_SETUP);
}

TEST(QuintarraAppTest, RunsTheDialogAsTheOnlyWindowAndEndsWhenQuitIsConfirmed) {
    msg::ScriptedResponder responder;
    responder.answers = {true};
    CQuintarraApp app;
    QWidget* seenMain = nullptr;
    int topLevelsDuring = 0;
    QWidget* modalDuring = nullptr;
    auto* timer = new QTimer;
    // Runs while InitInstance is still busy below. It only records what it sees, since the main
    // window pointer is null again by the time the checks run.
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
        auto* dlg = qobject_cast<CQuintarraDlg*>(app.m_pMainWnd);
        if (!dlg || !dlg->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        seenMain = app.m_pMainWnd;
        // Not modal: the machine window it opens must take the operator's keys.
        modalDuring = QApplication::activeModalWidget();
        // A visible window adds 1 and a hidden one 0, so the dialog alone gives 1.
        for (QWidget* w : QApplication::topLevelWidgets())
            topLevelsDuring += w->isVisible();
        QTest::mouseClick(dlg->findChild<QWidget*>(QString::number(id::kQuit)), Qt::LeftButton);
    });
    timer->start(10);
    // Returns only once the handler's click on Quit has been confirmed by the scripted yes.
    EXPECT_FALSE(app.InitInstance(nullptr));
    EXPECT_NE(seenMain, nullptr);
    EXPECT_EQ(modalDuring, nullptr);
    EXPECT_EQ(topLevelsDuring, 1);
    EXPECT_EQ(app.m_pMainWnd, nullptr);
    EXPECT_EQ(responder.log, (std::vector<std::string>{"ask: Exit. Are you sure?"}));
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible());
}

}  // namespace
