// The presentation's cost against plain baselines, measured in the same run:
//   frame:  a 25-ball frame at 1920 x 1080 drawn by DrawFrame on a shown window, against a
//           frame that only clears and presents, and against the floor of the picture: the
//           same draws with a shader that only writes the texel, and against the same frame
//           drawing the balls' hidden faces too; and the vertices shaded per frame, counted by
//           the driver.
// Presents are unpaced, as in the other benchmarks, so the times are the frames' own; the CPU
// milliseconds per frame (all threads, the driver's too) are printed beside them.
// The set-up is measured by bench_setup.
// Needs a display (xvfb-run -a -s "-screen 0 1920x1080x24" bench_render).
#include <sys/resource.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/common/LoadAverage.h"
#include "bench/common/PictureFolder.h"
#include "gfx/OpenGL.h"
#include "machine/LotteryMachine.h"
#include "machine/ScriptedServices.h"
#include "platform/Msg.h"
#include "render/MachineResources.h"
#include "render/Scene.h"

namespace {

using Clock = std::chrono::steady_clock;

// CPU time of the whole process so far, in milliseconds.
double CpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return 1000.0 * static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-3 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

}  // namespace

int main(int argc, char** argv) {
    // Capacity is measured: a paced present would make every frame take the refresh period.
    gfx::SetPacedPresents(false);
    QGuiApplication app(argc, argv);
    msg::ErrorStreamResponder responder;
    ScriptedServices services;
    ScopedServices scopedServices(services);

    const auto folder = bench::EnterPictureFolder("bench_render");
    if (!folder) {
        return 1;
    }

    constexpr int kBalls = 25;

    // --- A 25-ball frame against clear and present only, and against its floor ---
    // Shown, so that presenting copies the picture into the window and swaps, as in a run.
    QWindow window;
    window.setSurfaceType(QSurface::OpenGLSurface);
    window.resize(1920, 1080);
    window.create();
    window.show();
    for (int wait = 0; wait < 1000 && !window.isExposed(); ++wait) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    if (!window.isExposed()) {
        std::fprintf(stderr, "bench_render: the window was never shown\n");
        return 1;
    }
    CLotteryMachine machine;
    machine.Prepare(kBalls, 4);
    machine.hWnd = &window;
    machine.clientRect = {0, 0, 1920, 1080};
    if (gfx::Failed(machine.SetUpDevice(&window)) || gfx::Failed(machine.BuildGeometry()) ||
        gfx::Failed(machine.LoadTextures())) {
        std::fprintf(stderr, "bench_render: the set-up failed\n");
        return 1;
    }
    // The balls tumbling as the physics leaves them, all in the drum.
    services.SeedRandom(20261218);
    services.now = 100000;
    for (int step = 0; step < 20000 && machine.state != MS_MIXING; ++step) {
        services.now += 16;
        machine.Step();
    }
    for (int step = 0; step < 200; ++step) {
        services.now += 16;
        machine.Step();
    }
    gfx::Device* device = theResources.device.get();
    QImage sink;
    // Each timed batch ends by reading one frame back, so queued work is finished inside it.
    // The kinds of frame take turns, batch by batch, so that a load that comes and goes on a
    // shared machine weighs on each alike; each is given as the median of its batches.
    constexpr int kFrames = 20;
    constexpr int kFrameRounds = 5;
    struct Timing {
        double wallMs = 0;
        double cpuMs = 0;  // all threads, per frame
    };
    const auto batch = [&](const std::function<void()>& frame) {
        const double cpuBefore = CpuMs();
        const auto start = Clock::now();
        for (int f = 0; f < kFrames; ++f) {
            frame();
        }
        gfx::ReadBackBuffer(device, &sink);
        return Timing{
            std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kFrames,
            (CpuMs() - cpuBefore) / kFrames};
    };
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    const auto inTurns = [&](const std::vector<std::function<void()>>& frames) {
        std::vector<std::vector<double>> walls(frames.size());
        std::vector<std::vector<double>> cpus(frames.size());
        for (int round = 0; round < kFrameRounds; ++round) {
            for (size_t k = 0; k < frames.size(); ++k) {
                const Timing t = batch(frames[k]);
                walls[k].push_back(t.wallMs);
                cpus[k].push_back(t.cpuMs);
            }
        }
        std::vector<Timing> result;
        for (size_t k = 0; k < frames.size(); ++k) {
            result.push_back({median(walls[k]), median(cpus[k])});
        }
        return result;
    };
    const auto clearOnly = [&] {
        device->Clear(gfx::kClearTarget | gfx::kClearZBuffer, scene::kClearColor, 1.0f, 0);
        device->Present();
    };
    const auto fullFrame = [&] {
        services.now += 16;
        machine.DrawFrame();
    };
    const auto everyFaceFrame = [&] {
        (void)gfx::SkipHiddenFaces(device, false);
        fullFrame();
        (void)gfx::SkipHiddenFaces(device, true);
    };
    const auto floorFrame = [&] {
        (void)gfx::UseTexelOnlyShading(device, true);  // checked once before the batches
        fullFrame();
        (void)gfx::UseTexelOnlyShading(device, false);
    };
    // What the driver's vertex stage runs for one frame, where it can count it.
    const auto verticesShaded = [&](const std::function<void()>& frame) -> long long {
        QOpenGLContext* context = QOpenGLContext::currentContext();
        if (!context || !context->hasExtension("GL_ARB_pipeline_statistics_query")) {
            return -1;
        }
        constexpr GLenum kVertexShaderInvocations = 0x82F0;
        QOpenGLExtraFunctions* gl = context->extraFunctions();
        GLuint query = 0;
        gl->glGenQueries(1, &query);
        gl->glBeginQuery(kVertexShaderInvocations, query);
        frame();  // on the device's context, the one current here
        gl->glEndQuery(kVertexShaderInvocations);
        GLuint count = 0;
        gl->glGetQueryObjectuiv(query, GL_QUERY_RESULT, &count);
        gl->glDeleteQueries(1, &query);
        return count;
    };
    if (const Outcome on = gfx::UseTexelOnlyShading(device, true); !on) {
        std::fprintf(stderr, "bench_render: the texel-only shader cannot be had: %s\n",
                     on.Why().c_str());
        return 1;
    }
    if (const Outcome off = gfx::UseTexelOnlyShading(device, false); !off) {
        std::fprintf(stderr, "bench_render: %s\n", off.Why().c_str());
        return 1;
    }
    const std::vector<std::function<void()>> kinds = {clearOnly, fullFrame, floorFrame,
                                                      everyFaceFrame};
    for (const auto& kind : kinds) {
        batch(kind);  // warm up every path
    }
    const std::vector<Timing> timings = inTurns(kinds);
    const double clearMs = timings[0].wallMs;
    const double clearCpuMs = timings[0].cpuMs;
    const double frameMs = timings[1].wallMs;
    const double frameCpuMs = timings[1].cpuMs;
    const double floorMs = timings[2].wallMs;
    const double floorCpuMs = timings[2].cpuMs;
    const double everyFaceMs = timings[3].wallMs;
    const double everyFaceCpuMs = timings[3].cpuMs;
    const long long shaded = verticesShaded(fullFrame);
    machine.ReleaseResources();

    const LoadAverage load = ReadLoadAverage();
    std::printf("load average                                                 %.1f %.1f %.1f\n",
                load.one, load.five, load.fifteen);
    std::printf(
        "25-ball frame at 1920x1080, shown:                           %.2f ms, %.1f CPU-ms\n",
        frameMs, frameCpuMs);
    std::printf(
        "the same frame drawing every face, hidden ones too:          %.2f ms, %.1f CPU-ms\n",
        everyFaceMs, everyFaceCpuMs);
    std::printf(
        "the same draws writing only the texel (the floor):           %.2f ms, %.1f CPU-ms\n",
        floorMs, floorCpuMs);
    std::printf(
        "clear-and-present frame at 1920x1080:                        %.2f ms, %.1f CPU-ms\n",
        clearMs, clearCpuMs);
    std::printf("  CPU ratio frame / clear-and-present:                      %.2f\n",
                frameCpuMs / clearCpuMs);
    std::printf("  ratio frame / floor:                                      %.2f\n",
                frameMs / floorMs);
    std::printf("  ratio frame / clear-and-present:                          %.2f\n",
                frameMs / clearMs);
    if (shaded >= 0) {
        std::printf("vertices shaded per frame (driver's count):                  %lld\n", shaded);
    } else {
        std::printf("vertices shaded per frame: the driver does not count them\n");
    }
    return 0;
}
