// The wallpaper and the ball pictures, drawn.
#include "tools/make-pictures/Pictures.h"

#include <QColor>
#include <QDir>
#include <QFont>
#include <QPainter>
#include <cmath>

namespace pictures {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kFaceSize = 512;         // the side of the straight-ahead view the number is drawn in
constexpr double kPatchRadius = 0.66;  // of the ball's radius, seen straight ahead

// The ball as seen straight ahead, [-1, 1] across: the white patch with the number on it,
// transparent elsewhere.
QImage FaceView(int number) {
    QImage face(kFaceSize, kFaceSize, QImage::Format_ARGB32_Premultiplied);
    face.fill(Qt::transparent);
    QPainter painter(&face);
    painter.setRenderHint(QPainter::Antialiasing);
    const double half = kFaceSize / 2.0;
    const double patch = kPatchRadius * half;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(250, 250, 245));
    painter.drawEllipse(QPointF(half, half), patch, patch);

    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setBold(true);
    font.setPixelSize(static_cast<int>(patch * (number < 10 ? 1.3 : 1.05)));
    painter.setFont(font);
    painter.setPen(QColor(20, 20, 20));
    painter.drawText(QRectF(0, 0, kFaceSize, kFaceSize), Qt::AlignCenter, QString::number(number));
    return face;
}

QRgb Blend(QRgb base, QRgb over) {
    const int a = qAlpha(over);
    // `over` is premultiplied.
    const auto mix = [a](int b, int o) { return o + b * (255 - a) / 255; };
    return qRgb(mix(qRed(base), qRed(over)), mix(qGreen(base), qGreen(over)),
                mix(qBlue(base), qBlue(over)));
}

}  // namespace

QRgb BallColor(int number) {
    // Hues spread by the golden angle, so neighbouring numbers never look alike.
    const double hue = std::fmod(number * 0.6180339887, 1.0);
    const double value = number % 2 ? 0.88 : 0.70;
    return QColor::fromHsvF(static_cast<float>(hue), 0.80f, static_cast<float>(value)).rgb();
}

QImage BallPicture(int number) {
    const QImage face = FaceView(number);
    const QRgb shell = BallColor(number);
    QImage picture(kBallPictureWidth, kBallPictureHeight, QImage::Format_RGB888);
    // Each texel averages 3 x 3 samples, which smooths the patch's and the digits' edges.
    constexpr int kSub = 3;
    for (int py = 0; py < kBallPictureHeight; ++py) {
        for (int px = 0; px < kBallPictureWidth; ++px) {
            int r = 0, g = 0, b = 0;
            for (int sy = 0; sy < kSub; ++sy) {
                for (int sx = 0; sx < kSub; ++sx) {
                    const double u = (px + (sx + 0.5) / kSub) / kBallPictureWidth;
                    const double v = (py + (sy + 0.5) / kSub) / kBallPictureHeight;
                    // The ball's mapping: u = 1 - phi / 2 pi around the polar axis (+y),
                    // v = theta / pi from the north pole.
                    const double phi = (1.0 - u) * 2.0 * kPi;
                    const double theta = v * kPi;
                    const double x = std::sin(phi) * std::sin(theta);
                    const double y = std::cos(theta);
                    const double z = std::cos(phi) * std::sin(theta);
                    // Seen from -z the screen's right is +x; seen from +z it is -x.
                    const double across = z < 0 ? x : -x;
                    const int fx = static_cast<int>((across + 1.0) * 0.5 * kFaceSize);
                    const int fy = static_cast<int>((1.0 - y) * 0.5 * kFaceSize);
                    QRgb c = shell;
                    if (fx >= 0 && fx < kFaceSize && fy >= 0 && fy < kFaceSize) {
                        c = Blend(shell, face.pixel(fx, fy));
                    }
                    r += qRed(c);
                    g += qGreen(c);
                    b += qBlue(c);
                }
            }
            constexpr int n = kSub * kSub;
            picture.setPixel(px, py, qRgb((r + n / 2) / n, (g + n / 2) / n, (b + n / 2) / n));
        }
    }
    return picture;
}

QImage Wallpaper() {
    QImage paper(kWallpaperSize, kWallpaperSize, QImage::Format_RGB888);
    constexpr int kTile = 32;
    for (int y = 0; y < kWallpaperSize; ++y) {
        for (int x = 0; x < kWallpaperSize; ++x) {
            const int tx = x % kTile;
            const int ty = y % kTile;
            // Tiles in two close light tones, like a checkerboard, with a darker joint and a
            // faint bevel; the lights tint it, and the bright balls stand out against it.
            const bool odd = ((x / kTile) + (y / kTile)) % 2 != 0;
            int level = odd ? 196 : 176;
            if (tx < 2 || ty < 2) {
                level = 112;
            } else if (tx < 4 || ty < 4) {
                level += 24;
            } else if (tx >= kTile - 2 || ty >= kTile - 2) {
                level -= 28;
            }
            // A slow diagonal shading keeps the large walls from looking flat; it repeats across
            // the picture, so the edges still meet.
            const double shade = 0.9 + 0.1 * std::sin((x + y) * 2.0 * kPi / kWallpaperSize);
            const int grey = static_cast<int>(level * shade);
            paper.setPixel(x, y, qRgb(grey, grey, std::min(255, grey + 12)));
        }
    }
    return paper;
}

bool WriteAll(const QString& folder, QString* error) {
    const QDir dir(folder);
    if (!dir.exists() && !QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot create the folder %1").arg(folder);
        return false;
    }
    const auto save = [&](const QImage& image, const QString& name) {
        const QString path = dir.filePath(name);
        if (!image.save(path, "BMP")) {
            *error = QStringLiteral("cannot write %1").arg(path);
            return false;
        }
        return true;
    };
    if (!save(Wallpaper(), QStringLiteral("WallPaper.bmp"))) {
        return false;
    }
    for (int n = 1; n <= kHighestNumber; ++n) {
        if (!save(BallPicture(n), QStringLiteral("%1.bmp").arg(n))) {
            return false;
        }
    }
    return true;
}

}  // namespace pictures
