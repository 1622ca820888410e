#pragma once
// A machine run on the real OpenGL backend: its own folder of pictures as the current folder
// and a window of its own.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QWindow>
#include <memory>

#include "RunFixture.h"
#include "gfx/OpenGL.h"

class GlRun : public MachineRun {
protected:
    void SetUp() override {
        MachineRun::SetUp();
        previousFactory_ = gfx::SetSystemFactory(&gfx::CreateOpenGLSystem);
        ASSERT_TRUE(folder.isValid());
        previousFolder_ = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(folder.path()));
    }

    void TearDown() override {
        MachineRun::TearDown();
        window.reset();
        QDir::setCurrent(previousFolder_);
        gfx::SetSystemFactory(previousFactory_);
    }

    // A window of the given client size, made but not shown, as the run makes its own; the
    // set-up chain draws into it.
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

    QImage Frame() {
        QImage image;
        EXPECT_TRUE(gfx::ReadBackBuffer(theResources.device.get(), &image));
        return image;
    }

    QTemporaryDir folder;
    std::unique_ptr<QWindow> window;

private:
    gfx::SystemFactory previousFactory_ = nullptr;
    QString previousFolder_;
};
