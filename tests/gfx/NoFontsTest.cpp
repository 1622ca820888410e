// The OpenGL backend's captions in a process that finds no font at all (its font configuration
// names no font folder): they may come out as boxes, but their memory stays bounded.
#include <gtest/gtest.h>
#include <QFont>
#include <QFontInfo>
#include <QImage>
#include <fstream>
#include <string>

#include "gfx/Gfx.h"
#include "gfx/OpenGL.h"
#include "gfx/Ref.h"

namespace {

// The process's peak resident size so far, in KiB.
long PeakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

TEST(NoFonts, CaptionsKeepMemoryBounded) {
    ASSERT_TRUE(QFontInfo(QFont(QStringLiteral("Arial"))).family().isEmpty())
        << "a font was found: this process must run with FONTCONFIG_FILE naming no fonts";
    gfx::Ref<gfx::System> system(gfx::CreateOpenGLSystem());
    ASSERT_NE(system, nullptr);
    gfx::PresentParameters params;
    params.backBufferWidth = 800;
    params.backBufferHeight = 600;
    gfx::Ref<gfx::Device> device;
    ASSERT_EQ(system->CreateDevice(nullptr, params, device.put()), gfx::kOk);
    gfx::Ref<gfx::Font> large, small;
    ASSERT_EQ(device->CreateFont(36, 700, "Arial", large.put()), gfx::kOk);
    ASSERT_EQ(device->CreateFont(24, 700, "Arial", small.put()), gfx::kOk);

    const long before = PeakResidentKiB();
    ASSERT_GT(before, 0);
    for (int frame = 0; frame < 3; ++frame) {
        device->Clear(gfx::kClearTarget | gfx::kClearZBuffer, 0xFF00004B, 1.0f, 0);
        ASSERT_EQ(device->BeginScene(), gfx::kOk);
        large->DrawText("Press ENTER to catch a ball", 50, 40, 0xFFFFFFFF);
        small->DrawText("Press Esc to exit", 20, 450, 0xFFFFFFFF);
        small->DrawText("www.quintarra.example", 20, 10, 0xFF66FF66);
        device->EndScene();
        device->Present();
    }
    QImage frame;
    ASSERT_TRUE(gfx::ReadBackBuffer(device.get(), &frame));
    EXPECT_EQ(frame.pixel(790, 590), qRgb(0, 0, 75));
    // Each glyph image is at most 4 MiB and a font keeps at most 32 MiB of them; the rest is
    // the driver's own.
    EXPECT_LT(PeakResidentKiB() - before, 128 * 1024) << "peak before " << before << " KiB";
}

}  // namespace
