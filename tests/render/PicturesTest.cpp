// The pictures make-pictures writes: names, file format, sizes and where the number stands.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>

#include "tools/make-pictures/Pictures.h"

namespace {

bool NearColour(QRgb a, QRgb b, int tolerance) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

}  // namespace

TEST(PicturesTest, WritesTheWallpaperAndThirtyFivePicturesAs24BitBmp) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString error;
    ASSERT_TRUE(pictures::WriteAll(dir.path() + "/play", &error)) << error.toStdString();
    QStringList names = {"WallPaper.bmp"};
    for (int n = 1; n <= 35; ++n) {
        names << QString("%1.bmp").arg(n);
    }
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        QFile file(dir.path() + "/play/" + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        ASSERT_GE(bytes.size(), 54);
        EXPECT_EQ(bytes.left(2), QByteArray("BM"));
        EXPECT_EQ(static_cast<uint8_t>(bytes[28]), 24u);  // bits per pixel
        const QImage image(file.fileName());
        const QSize expected = name == "WallPaper.bmp" ? QSize(512, 512) : QSize(256, 128);
        EXPECT_EQ(image.size(), expected);
    }
    EXPECT_FALSE(QFile::exists(dir.path() + "/play/36.bmp"));
    EXPECT_FALSE(QFile::exists(dir.path() + "/play/0.bmp"));
}

TEST(PicturesTest, UnwritableFolderIsReported) {
    QTemporaryDir dir;
    QFile blocker(dir.path() + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString error;
    EXPECT_FALSE(pictures::WriteAll(dir.path() + "/file/play", &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(PicturesTest, EveryNumberHasAColourOfItsOwn) {
    QSet<QRgb> colours;
    for (int n = 1; n <= 35; ++n) {
        for (int m = 1; m < n; ++m) {
            const QRgb a = pictures::BallColor(n), b = pictures::BallColor(m);
            const int distance = std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                                 std::abs(qBlue(a) - qBlue(b));
            EXPECT_GT(distance, 12) << n << " and " << m;
        }
    }
}

TEST(PicturesTest, NumberFacesTheCameraAndTheFarSide) {
    for (int n : {1, 7, 16, 25, 35}) {
        SCOPED_TRACE(n);
        const QImage picture = pictures::BallPicture(n);
        const QRgb shell = pictures::BallColor(n);
        // The camera sees u = 0.5 at the ball's middle: the patch with the number is there,
        // the shell's colour a quarter turn to either side and at the poles.
        EXPECT_FALSE(NearColour(picture.pixel(128, 64), shell, 40));
        EXPECT_FALSE(NearColour(picture.pixel(128, 40), shell, 40));
        for (QPoint p : {QPoint(64, 64), QPoint(192, 64), QPoint(128, 2), QPoint(128, 125)}) {
            EXPECT_TRUE(NearColour(picture.pixel(p), shell, 2)) << p.x() << ", " << p.y();
        }
        // The far side carries the same face, half a turn on.
        int differing = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                differing += !NearColour(picture.pixel(x, y), picture.pixel((x + 128) % 256, y), 8);
            }
        }
        EXPECT_LT(differing, picture.width() * picture.height() / 200);
    }
}

TEST(PicturesTest, NumberIsUprightAndNotMirrored) {
    // "7" has its bar at the top and its stem leaning down to the left: dark texels in the
    // patch's top rows reach further right than in its bottom rows, and the bar is wider
    // than the stem's foot.
    const QImage picture = pictures::BallPicture(7);
    const auto darkSpan = [&](int y) {
        int left = 256, right = -1;
        for (int x = 64; x < 192; ++x) {
            if (qGray(picture.pixel(x, y)) < 80) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        return std::pair{left, right};
    };
    int top = -1, bottom = -1;
    for (int y = 0; y < 128; ++y) {
        if (darkSpan(y).second >= 0) {
            bottom = y;
            if (top < 0) {
                top = y;
            }
        }
    }
    ASSERT_GE(top, 0);
    const auto bar = darkSpan(top + 1);
    const auto foot = darkSpan(bottom - 1);
    EXPECT_GT(bar.second - bar.first, 2 * (foot.second - foot.first));
    EXPECT_LT(foot.first, bar.second);
    EXPECT_LT((foot.first + foot.second) / 2, (bar.first + bar.second) / 2 + 6);
}

TEST(PicturesTest, WallpaperIsAPattern) {
    const QImage paper = pictures::Wallpaper();
    EXPECT_EQ(paper.size(), QSize(512, 512));
    QSet<int> greys;
    for (int y = 0; y < paper.height(); y += 5) {
        for (int x = 0; x < paper.width(); x += 5) {
            greys.insert(qGray(paper.pixel(x, y)) / 16);
        }
    }
    EXPECT_GE(greys.size(), 3);  // not one flat colour
    // Calm enough that the balls stand out: no pure black or white.
    for (int y = 0; y < paper.height(); y += 3) {
        for (int x = 0; x < paper.width(); x += 3) {
            ASSERT_GT(qGray(paper.pixel(x, y)), 60);
            ASSERT_LT(qGray(paper.pixel(x, y)), 240);
        }
    }
}
