// quintarra-machine: opens one test run of the machine window (25 balls, 5 catches, Esc
// allowed), as the bets dialog's "Test" button does, in the current directory, which must hold
// WallPaper.bmp and 1.bmp to 25.bmp. Prints the caught numbers when the window is gone.
#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <cstdio>
#include <string>
#include <vector>

#include "app/StartUp.h"
#include "machine/CaughtNumbers.h"
#include "machine/LotteryMachine.h"
#include "platform/Cli.h"
#include "platform/Heap.h"
#include "res/Icon.h"
#include "res/Product.h"

namespace {

// The application's icon drawn from its description: the balls, back to front.
QIcon MachineIcon() {
    QIcon icon;
    for (const int size : {16, 32, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(size / 32.0, size / 32.0);
        for (const res::IconBall& ball : res::kIconBalls) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(QRgb(ball.rgb)));
            painter.drawEllipse(QPointF(ball.cx, ball.cy), ball.radius, ball.radius);
            if (ball.number > 0) {
                painter.setBrush(Qt::white);
                painter.drawEllipse(QPointF(ball.cx, ball.cy), ball.labelRadius, ball.labelRadius);
            }
        }
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace

int main(int argc, char** argv) {
    KeepFreedMemoryInHeap();  // as the game does
    const cli::Program program{
        "quintarra-machine",
        product::VersionLine("quintarra-machine"),
        QStringLiteral("Opens one test run of the machine window (25 balls, 5 caught, Esc ends "
                       "it) in the current folder,\nwhich must hold WallPaper.bmp and 1.bmp to "
                       "25.bmp, and prints the caught numbers when the\nwindow is closed."),
        QStringLiteral("Exit status: 0 when the window was closed, 1 without a desktop session, 2 "
                       "for a wrong argument.\n"),
        0,
        true};
    QCommandLineParser parser;
    if (const int status = cli::Parse(parser, program, argc, argv); status >= 0) {
        return status;
    }
    if (!HaveDesktopSession(argc, argv)) {
        return 1;
    }
    const auto app = StartApplication<QApplication>(argc, argv);
    if (const int status = RefuseOptionsNotTaken(program.name, argc, argv); status >= 0) {
        return status;
    }
    CLotteryMachine machine;
    machine.Prepare(25, 5);
    machine.Run(true, MachineIcon());

    const std::vector<int32_t> caught = CaughtNumbers(machine);
    std::printf("released %d, caught %zu:", machine.ballsReleased, caught.size());
    for (const int32_t number : caught) {
        std::printf(" %d", number);
    }
    std::printf("\n");
    return 0;
}
