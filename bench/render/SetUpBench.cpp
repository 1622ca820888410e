// A run's set-up against reading the files it loads, measured in the same run:
//   pictures: SetUpDevice + BuildGeometry + LoadTextures for 25 balls, against only reading the
//             26 pictures' bytes;
//   photo:    a 6000 x 4000 photo as the wallpaper, made into a texture, against reading it;
//   claims:   the same set-up when every picture is a GIF of 35 bytes claiming 8192 x 2048,
//             its time and the process's peak resident memory.
// Needs a display (xvfb-run -a -s "-screen 0 1920x1080x24" bench_setup).
#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/common/PictureFolder.h"
#include "gfx/Gfx.h"
#include "machine/LotteryMachine.h"
#include "machine/ScriptedServices.h"
#include "platform/Msg.h"
#include "render/MachineResources.h"

namespace {

using Clock = std::chrono::steady_clock;

// Gives fractional milliseconds from the steady clock, so a change to the system's time during a
// run cannot distort a timing.
double Ms(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Median of `rounds` timings of `body`, in milliseconds.
double MedianMs(int rounds, const std::function<void()>& body) {
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        body();
        times.push_back(Ms(start));
    }
    // Once sorted, the middle element is the median: with 9 rounds that is times[4], with four
    // values below it and four above. An even count would give the upper of the two middle values.
    // `rounds` must be at least 1, or there is no element to return.
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The wallpaper comes first and then one picture per ball, so 25 balls give 26 names. The names
// are relative and resolve against the process's working directory.
std::vector<std::string> PictureNames(int balls) {
    std::vector<std::string> names = {"WallPaper.bmp"};
    for (int n = 1; n <= balls; ++n) {
        names.push_back(std::to_string(n) + ".bmp");
    }
    return names;
}

size_t ReadFiles(const std::vector<std::string>& names) {
    size_t total = 0;
    for (const std::string& name : names) {
        // Opening at the end lets tellg give the file's size, so the buffer is allocated once and
        // filled by a single read. Each named file must exist, as tellg gives -1 for one that did
        // not open.
        std::ifstream file(name, std::ios::binary | std::ios::ate);
        std::vector<char> bytes(static_cast<size_t>(file.tellg()));
        file.seekg(0);
        file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Adds the bytes really read rather than the size asked for, so the printed total shows
        // what was timed.
        total += static_cast<size_t>(file.gcount());
    }
    return total;
}

// One whole set-up of a run of `balls` balls, released again; false when a step failed.
bool SetUpOnce(QWindow* window, int balls, double* ms) {
    // A new machine for each call, prepared before the clock starts, so `ms` covers only the three
    // set-up steps.
    CLotteryMachine machine;
    machine.Prepare(balls, 4);
    const auto start = Clock::now();
    // The steps run in this order and stop at the first that fails; `ms` then covers only the
    // steps that were tried.
    const bool ok = !gfx::Failed(machine.SetUpDevice(window)) &&
                    !gfx::Failed(machine.BuildGeometry()) && !gfx::Failed(machine.LoadTextures());
    *ms = Ms(start);
    // Runs after a failed step too, and after the time is taken, so releasing is not part of `ms`.
    machine.ReleaseResources();
    return ok;
}

// A picture with a photo's detail: smooth light, texture and noise, so that its JPEG is of a
// photo's size.
QImage Photo(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    // A fixed seed makes the noise, and so the picture, the same in each run.
    uint32_t state = 20261218;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state = state * 1103515245u + 12345u;
            // Takes five of the generator's higher bits, as the lowest bits of such a generator
            // repeat quickly. The result runs from -16 to 15.
            const int noise = static_cast<int>((state >> 16) & 31) - 16;
            const double light = 0.5 + 0.5 * std::sin(x * 0.0021) * std::cos(y * 0.0017);
            const double grain = 0.5 + 0.5 * std::sin((x + 3 * y) * 0.05);
            const auto channel = [&](double base) {
                // One noise value serves all three channels of a pixel, so it shifts brightness
                // more than hue. Red, for instance, can reach 200 + 40 + 15 = 255, but a base of 0
                // with noise -16 would fall below the range without the clamp.
                return std::clamp(static_cast<int>(base) + noise, 0, 255);
            };
            row[x] = qRgb(channel(200 * light + 40 * grain), channel(150 * light + 60 * grain),
                          channel(90 + 100 * (1 - light)));
        }
    }
    return image;
}

// Returns the number on the first line starting with `name`, which must include the colon. stoll
// skips the blanks before the number and stops at the unit after it. Gives -1 when no line
// matches.
int64_t StatusKb(const char* name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(name, 0) == 0) {
            return std::stoll(line.substr(std::string(name).size()));
        }
    }
    return -1;
}

// On Linux, writing 5 here sets the process's peak resident size (VmHWM) back to its current size.
bool ResetPeakMemory() {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";
    // The flush forces the write now, so a refusal by the kernel shows in the result.
    return static_cast<bool>(reset.flush());
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    msg::ErrorStreamResponder responder("bench_setup: ");
    ScriptedServices services;
    ScopedServices scopedServices(services);

    constexpr int kBalls = 25;
    constexpr int kRounds = 9;
    const std::vector<std::string> names = PictureNames(kBalls);
    const auto folder = bench::EnterPictureFolder("bench_setup");
    if (!folder) {
        return 1;
    }

    QWindow window;
    // The surface type is used when the native window is made, so it must be set before create().
    window.setSurfaceType(QSurface::OpenGLSurface);
    window.resize(800, 600);
    window.create();

    // --- The game's own pictures ---
    size_t bytes = 0;
    const double readMs = MedianMs(kRounds, [&] { bytes = ReadFiles(names); });
    bool failed = false;
    const double setUpMs = MedianMs(kRounds, [&] {
        double ms = 0;
        // Keeps a failure from any round, since MedianMs itself runs on regardless.
        failed |= !SetUpOnce(&window, kBalls, &ms);
    });
    if (failed) {
        std::fprintf(stderr, "bench_setup: the set-up failed\n");
        return 1;
    }
    std::printf("set-up of 25 balls (SetUpDevice + BuildGeometry + LoadTextures): %9.2f ms\n",
                setUpMs);
    std::printf("reading the 26 pictures' bytes (%zu bytes):                 %9.3f ms\n", bytes,
                readMs);
    std::printf("  ratio set-up / reading:                                        %7.1f\n",
                setUpMs / readMs);

    // --- A photo as the wallpaper ---
    {
        QFile::remove("WallPaper.bmp");
        // The format is named in save() because the file's ending says BMP. The block's end closes
        // the file, so all its bytes are written before the timed reads.
        QFile photo("WallPaper.bmp");
        if (!photo.open(QIODevice::WriteOnly) || !Photo(6000, 4000).save(&photo, "JPG", 90)) {
            std::fprintf(stderr, "bench_setup: cannot write the photo\n");
            return 1;
        }
    }
    constexpr int kPhotoRounds = 5;
    size_t photoBytes = 0;
    const double photoReadMs =
        MedianMs(kPhotoRounds, [&] { photoBytes = ReadFiles({"WallPaper.bmp"}); });
    // One device serves all the rounds, so creating it is not part of the photo's load time.
    gfx::Ref<gfx::System> system(gfx::CreateSystem());
    gfx::Ref<gfx::Device> device;
    if (!system || gfx::Failed(system->CreateDevice(&window, {}, device.put()))) {
        std::fprintf(stderr, "bench_setup: no device\n");
        return 1;
    }
    uint32_t photoWidth = 0;
    uint32_t photoHeight = 0;
    const double photoMs = MedianMs(kPhotoRounds, [&] {
        gfx::Ref<gfx::Texture> texture;
        if (const Outcome loaded = device->CreateTextureFromFile("WallPaper.bmp", texture.put());
            gfx::Failed(loaded)) {
            std::fprintf(stderr, "bench_setup: %s\n", loaded.Why().c_str());
            failed = true;
            // Leaves only this round; the failure is acted on after the last one.
            return;
        }
        photoWidth = texture->Width();
        photoHeight = texture->Height();
    });
    // The device goes before the system that made it, and both go before SetUpOnce sets up a
    // device on the same window.
    device.reset();
    system.reset();
    if (failed) {
        return 1;
    }
    double photoSetUpMs = 0;
    if (!SetUpOnce(&window, kBalls, &photoSetUpMs)) {
        std::fprintf(stderr, "bench_setup: the set-up with the photo failed\n");
        return 1;
    }
    std::printf("6000x4000 photo as the wallpaper, to a %ux%u texture:           %9.2f ms\n",
                photoWidth, photoHeight, photoMs);
    std::printf("reading the photo's bytes (%zu bytes):                      %9.3f ms\n",
                photoBytes, photoReadMs);
    std::printf("  ratio load / reading:                                          %7.1f\n",
                photoMs / photoReadMs);
    std::printf("set-up of 25 balls with the photo as the wallpaper:              %9.2f ms\n",
                photoSetUpMs);

    // --- Every picture a tiny file claiming a large picture ---
    const QByteArray gif(
        "GIF89a\x00\x20\x00\x08\x80\x00\x00\xff\xff\xff\x00\x00\x00,\x00\x00\x00\x00\x01\x00"
        "\x01\x00\x00\x02\x02\x44\x01\x00;",
        35);
    // This overwrites every picture, the photo included, so the sections that need the real ones
    // must come before it.
    for (const std::string& name : names) {
        QFile file(QString::fromStdString(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(gif) != 35) {
            std::fprintf(stderr, "bench_setup: cannot write %s\n", name.c_str());
            return 1;
        }
    }
    // The order matters: without the reset, the peak could still be that of the photo section, and
    // the resident size must be read before the set-up to serve as its starting point.
    const bool peakReset = ResetPeakMemory();
    const int64_t rssBefore = StatusKb("VmRSS:");
    double claimsMs = 0;
    // A refusal is a valid result here: it is printed and does not change the exit code.
    const bool claimsLoaded = SetUpOnce(&window, kBalls, &claimsMs);
    const int64_t peak = StatusKb("VmHWM:");
    std::printf("set-up of 25 balls, every picture 35 bytes claiming 8192x2048:  %9.2f ms (%s)\n",
                claimsMs, claimsLoaded ? "loaded" : "refused");
    // Skipped unless the reset and both readings worked. The readings are in kB, so 102400 before
    // and a peak of 307200 print as 200 MB.
    if (peakReset && rssBefore >= 0 && peak >= 0) {
        std::printf("  peak resident memory above the start of that set-up:          %7lld MB\n",
                    static_cast<long long>((peak - rssBefore) / 1024));
    }
    return 0;
}
