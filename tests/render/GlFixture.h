#pragma once
// A machine run on the real OpenGL backend: its own folder of pictures as the current folder,
// a window of its own, a scripted clock and scripted message boxes.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QWindow>
#include <memory>

#include "machine/LotteryMachine.h"
#include "machine/ScriptedServices.h"
#include "platform/MessageBox.h"
#include "platform/gfx/Gfx.h"
#include "platform/gfx/OpenGL.h"
#include "render/MachineResources.h"

class GlRun : public ::testing::Test {
protected:
    GlRun() : scopedServices_(services) {}

    void SetUp() override {
        liveBefore_ = gfx::LiveObjectCount();
        previousFactory_ = gfx::SetSystemFactory(&gfx::CreateOpenGLSystem);
        ASSERT_TRUE(folder.isValid());
        previousFolder_ = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(folder.path()));
    }

    void TearDown() override {
        machine.ReleaseResources();
        window.reset();
        EXPECT_EQ(gfx::LiveObjectCount(), liveBefore_) << "graphics objects left alive";
        QDir::setCurrent(previousFolder_);
        gfx::SetSystemFactory(previousFactory_);
    }

    // A window of the given client size, made but not shown, as the run makes its own.
    QWindow* MakeWindow(int width, int height) {
        window = std::make_unique<QWindow>();
        window->setSurfaceType(QSurface::OpenGLSurface);
        window->resize(width, height);
        window->create();
        machine.hWnd = window.get();
        machine.clientRect = {0, 0, width, height};
        return window.get();
    }

    // Writes a picture of one colour into the current folder.
    static void WritePicture(const QString& name, QRgb colour, int width = 64, int height = 32) {
        QImage picture(width, height, QImage::Format_RGB888);
        picture.fill(colour);
        ASSERT_TRUE(picture.save(name, "BMP")) << name.toStdString();
    }

    int32_t SetUpAll() {
        int32_t r = machine.SetUpDevice(window.get());
        if (r < 0) {
            return r;
        }
        r = machine.BuildGeometry();
        if (r < 0) {
            return r;
        }
        return machine.LoadTextures();
    }

    QImage Frame() {
        QImage image;
        EXPECT_TRUE(gfx::ReadBackBuffer(theResources.device.get(), &image));
        return image;
    }

    void AddBall(int number, Vector3 position) {
        auto ball = std::make_unique<CBall>();
        ball->number = number;
        ball->position = position;
        machine.balls[machine.ballsReleased++] = std::move(ball);
    }

    int liveBefore_ = 0;
    ScriptedServices services;
    msg::ScriptedResponder responder;
    QTemporaryDir folder;
    std::unique_ptr<QWindow> window;
    CLotteryMachine machine;

private:
    ScopedServices scopedServices_;
    gfx::SystemFactory previousFactory_ = nullptr;
    QString previousFolder_;
};
