// The captions read over the lights' highlights: on a frame where a highlight lies behind each
// caption, the contrast between the glyphs' fill and what stands around their edges is at least
// 3 to 1 (the least for large text), measured as the web's accessibility guidelines measure it.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QRect>
#include <algorithm>
#include <cmath>
#include <vector>

#include "GlFixture.h"
#include "render/Scene.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Relative luminance of an sRGB colour.
double Luminance(QRgb c) {
    const auto channel = [](int value) {
        const double v = value / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

bool Near(QRgb c, QRgb fill) {
    return std::abs(qRed(c) - qRed(fill)) <= 4 && std::abs(qGreen(c) - qGreen(fill)) <= 4 &&
           std::abs(qBlue(c) - qBlue(fill)) <= 4;
}

double Contrast(double a, double b) {
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

struct Caption {
    const char* name;
    QRect box;  // where the caption stands, in window pixels
    QRgb fill;
};

const Caption kCaptions[] = {
    {"instruction", QRect(50, 40, 440, 44), 0xFFFFFFFF},
    {"Esc", QRect(20, kHeight - 150, 220, 30), 0xFFFFFFFF},
    {"web address", QRect(20, 10, 300, 30), 0xFF66FF66},
};

// The glyphs' fill: pixels of the fill colour where the caption is drawn over dark walls, on
// which they stand out from what is behind them.
std::vector<bool> FillMask(const QImage& with, const QImage& without, const QRect& box, QRgb fill) {
    std::vector<bool> mask(static_cast<size_t>(with.width() * with.height()));
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            const QRgb c = with.pixel(x, y);
            mask[static_cast<size_t>(y * with.width() + x)] =
                c != without.pixel(x, y) && Near(c, fill);
        }
    }
    return mask;
}

// Per caption: the glyphs' edge pixels (fill pixels beside one that is not), and for each the
// luminance of the darkest pixel within `reach` pixels of it that is not fill.
struct Edges {
    std::vector<double> around;  // on the frame with the caption
    std::vector<double> behind;  // the same places on the frame without it
    std::vector<QPoint> at;      // the edge pixels
    int fillKept = 0, fillPixels = 0;
};

Edges Measure(const QImage& with, const QImage& without, const std::vector<bool>& mask, QRgb fill,
              int reach) {
    Edges edges;
    const auto isFill = [&](int x, int y) {
        return with.rect().contains(x, y) && mask[static_cast<size_t>(y * with.width() + x)];
    };
    for (int y = 0; y < with.height(); ++y) {
        for (int x = 0; x < with.width(); ++x) {
            if (!isFill(x, y))
                continue;
            ++edges.fillPixels;
            edges.fillKept += Near(with.pixel(x, y), fill);
            if (isFill(x - 1, y) && isFill(x + 1, y) && isFill(x, y - 1) && isFill(x, y + 1))
                continue;
            double darkest = 1.0, darkestBehind = 1.0;
            for (int dy = -reach; dy <= reach; ++dy) {
                for (int dx = -reach; dx <= reach; ++dx) {
                    const int u = x + dx, v = y + dy;
                    if (!with.rect().contains(u, v) || isFill(u, v))
                        continue;
                    darkest = std::min(darkest, Luminance(with.pixel(u, v)));
                    darkestBehind = std::min(darkestBehind, Luminance(without.pixel(u, v)));
                }
            }
            edges.around.push_back(darkest);
            edges.at.push_back({x, y});
            edges.behind.push_back(darkestBehind);
        }
    }
    return edges;
}

}  // namespace

class CaptionContrastTest : public GlRun {
protected:
    void SetUp() override {
        GlRun::SetUp();
        // White walls: where a light's highlight falls they are as light as the text.
        WritePicture("WallPaper.bmp", qRgb(255, 255, 255));
        machine.Prepare(1, 1);
        WritePicture("1.bmp", qRgb(255, 255, 255));
        MakeWindow(kWidth, kHeight);
        ratio = window->devicePixelRatio();
        machine.clientRect = {0, 0, Px(kWidth), Px(kHeight)};
        ASSERT_EQ(SetUpAll(), gfx::kOk);
    }
    int Px(double windowPixels) const {
        return static_cast<int>(std::lround(windowPixels * ratio));
    }
    QRect Px(const QRect& r) const {
        return QRect(Px(r.x()), Px(r.y()), Px(r.width()), Px(r.height()));
    }
    QImage Draw(uint32_t time, bool captions) {
        services.now = time;
        machine.state = MS_MIXING;
        machine.escAllowed = true;
        gfx::Ref<gfx::Font> large, small;
        if (!captions) {
            large = std::move(theResources.largeFont);
            small = std::move(theResources.smallFont);
        }
        machine.DrawFrame();
        if (!captions) {
            theResources.largeFont = std::move(large);
            theResources.smallFont = std::move(small);
        }
        return Frame().convertToFormat(QImage::Format_RGB32);
    }
    double ratio = 1.0;
};

TEST_F(CaptionContrastTest, CaptionsReadOverTheHighlights) {
    for (const Caption& c : kCaptions) {
        SCOPED_TRACE(c.name);
        const QRect box = Px(c.box);
        // The clock readings at which the walls behind the caption are lightest and darkest.
        uint32_t lightest = 0, darkest = 0;
        double most = -1, least = 1e30;
        for (uint32_t time = 0; time < 40000; time += 400) {
            const QImage without = Draw(time, false);
            double sum = 0;
            for (int y = box.top(); y <= box.bottom(); y += 2)
                for (int x = box.left(); x <= box.right(); x += 2)
                    sum += Luminance(without.pixel(x, y));
            if (sum > most) {
                most = sum;
                lightest = time;
            }
            if (sum < least) {
                least = sum;
                darkest = time;
            }
        }
        const std::vector<bool> mask =
            FillMask(Draw(darkest, true), Draw(darkest, false), box, c.fill);
        const QImage with = Draw(lightest, true);
        const QImage without = Draw(lightest, false);
        const QString shots = QStringLiteral(QUINTARRA_SCREENSHOT_DIR);
        QDir().mkpath(shots);
        const QString name = QStringLiteral("caption-contrast-%1-scale-%2")
                                 .arg(QString::fromLatin1(c.name).replace(' ', '-'))
                                 .arg(ratio);
        with.copy(box.adjusted(-Px(10), -Px(10), Px(10), Px(10))).save(shots + "/" + name + ".png");

        // Two window pixels around each edge: past the edge's own antialiasing, also in the
        // narrow notches where two strokes of a letter meet.
        const Edges edges = Measure(with, without, mask, c.fill, Px(2));
        ASSERT_GT(edges.around.size(), 50u) << "no glyphs found";
        // The text keeps its colour: every fill pixel over the dark walls is fill over the
        // light ones too.
        EXPECT_EQ(edges.fillKept, edges.fillPixels);
        // A highlight is behind the caption: without the outline, much of its edge would stand
        // on walls too light for it.
        const auto lowBehind =
            std::count_if(edges.behind.begin(), edges.behind.end(),
                          [&](double l) { return Contrast(Luminance(c.fill), l) < 3.0; });
        EXPECT_GT(lowBehind * 4, static_cast<long>(edges.behind.size()))
            << "no highlight behind the caption at " << lightest << " ms";
        std::vector<double> contrasts;
        for (double l : edges.around)
            contrasts.push_back(Contrast(Luminance(c.fill), l));
        const QPoint worst = edges.at[static_cast<size_t>(
            std::min_element(contrasts.begin(), contrasts.end()) - contrasts.begin())];
        std::sort(contrasts.begin(), contrasts.end());
        const double lowest = contrasts.front();
        const double median = contrasts[contrasts.size() / 2];
        std::printf(
            "%s at %u ms, scale %g: %zu edge pixels, %ld on light walls; contrast least "
            "%.2f, median %.2f\n",
            c.name, lightest, ratio, contrasts.size(), static_cast<long>(lowBehind), lowest,
            median);
        EXPECT_GE(lowest, 3.0) << "at " << worst.x() << ", " << worst.y() << "; saved as "
                               << name.toStdString();
    }
}
