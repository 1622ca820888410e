// Pictures for textures: sizes, 5-6-5 conversion, the mirrored triangle filter's exact values,
// and the checks that keep broken files from being decoded.
#include "gfx/Picture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

namespace {

using gfx::LoadPicture;
using gfx::Picture;
using gfx::PictureLevel;

void Put16(QByteArray& b, int at, uint32_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void Put32(QByteArray& b, int at, uint32_t v) {
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}

// A 24-bit bottom-up BMP with every field as a writer would set it.
QByteArray Bmp24(int w, int h, const std::function<QRgb(int, int)>& pixel) {
    const int row = (w * 3 + 3) / 4 * 4;
    QByteArray b(54 + row * h, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, static_cast<uint32_t>(b.size()));
    Put32(b, 10, 54);
    Put32(b, 14, 40);
    Put32(b, 18, static_cast<uint32_t>(w));
    Put32(b, 22, static_cast<uint32_t>(h));
    Put16(b, 26, 1);
    Put16(b, 28, 24);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const QRgb c = pixel(x, h - 1 - y);
            const int at = 54 + y * row + 3 * x;
            b[at] = static_cast<char>(qBlue(c));
            b[at + 1] = static_cast<char>(qGreen(c));
            b[at + 2] = static_cast<char>(qRed(c));
        }
    }
    return b;
}

// An 8-bit run-length BMP of w x h with a 4-colour palette, from its coded stream.
QByteArray Rle8(int w, int h, const QByteArray& stream) {
    QByteArray b(54 + 16, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 10, 54 + 16);
    Put32(b, 14, 40);
    Put32(b, 18, static_cast<uint32_t>(w));
    Put32(b, 22, static_cast<uint32_t>(h));
    Put16(b, 26, 1);
    Put16(b, 28, 8);
    Put32(b, 30, 1);
    Put32(b, 46, 4);
    const uint32_t palette[4] = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};  // as B, G, R, 0
    for (int i = 0; i < 4; ++i) {
        Put32(b, 54 + 4 * i, palette[i]);
    }
    b.append(stream);
    Put32(b, 2, static_cast<uint32_t>(b.size()));
    return b;
}

QByteArray Encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes;
}

class PictureFiles : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const QByteArray& bytes) {
        const QString path = dir_.filePath(QString::fromStdString(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path.toStdString();
    }
    QTemporaryDir dir_;
};

uint16_t Rgb565(int r, int g, int b) {
    return static_cast<uint16_t>(r << 11 | g << 5 | b);
}

TEST(PackR5G6B5, RoundsEachChannelToTheNearestStep) {
    EXPECT_EQ(gfx::PackR5G6B5(0, 0, 0), 0x0000);
    EXPECT_EQ(gfx::PackR5G6B5(255, 255, 255), 0xFFFF);
    EXPECT_EQ(gfx::PackR5G6B5(255, 0, 0), 0xF800);
    EXPECT_EQ(gfx::PackR5G6B5(0, 255, 0), 0x07E0);
    EXPECT_EQ(gfx::PackR5G6B5(0, 0, 255), 0x001F);
    // 0x12 = 18: 18 x 31 / 255 = 2.19 -> 2; 0x34 = 52: 52 x 63 / 255 = 12.85 -> 13;
    // 0x56 = 86: 86 x 31 / 255 = 10.45 -> 10.
    EXPECT_EQ(gfx::PackR5G6B5(0x12, 0x34, 0x56), Rgb565(2, 13, 10));
    // Out-of-range values stay in range.
    EXPECT_EQ(gfx::PackR5G6B5(300, -5, 255), 0xF81F);
}

TEST(NextPowerOfTwo, RoundsUp) {
    const std::pair<uint32_t, uint32_t> cases[] = {{1, 1},     {2, 2},     {3, 4},    {5, 8},
                                                   {100, 128}, {128, 128}, {129, 256}};
    for (const auto& [n, p] : cases) {
        EXPECT_EQ(gfx::NextPowerOfTwo(n), p) << n;
    }
}

// The reference: the decoded picture as floats, resampled to its texture's sides, then halved
// down to 1 x 1, each level packed.
std::vector<PictureLevel> WholeChain(const QImage& decoded, uint32_t maxSide) {
    const QImage image = decoded.convertToFormat(QImage::Format_RGBA8888);
    gfx::FloatPicture level;
    level.width = static_cast<uint32_t>(image.width());
    level.height = static_cast<uint32_t>(image.height());
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            level.rgb.insert(level.rgb.end(),
                             {static_cast<float>(row[4 * x]), static_cast<float>(row[4 * x + 1]),
                              static_cast<float>(row[4 * x + 2])});
        }
    }
    uint32_t width = 0, height = 0;
    gfx::TextureSize(level.width, level.height, maxSide, &width, &height);
    level = gfx::ResampleTriangle(level, width, height);
    std::vector<PictureLevel> chain;
    for (;;) {
        PictureLevel packed;
        packed.width = level.width;
        packed.height = level.height;
        for (size_t i = 0; i < size_t{level.width} * level.height; ++i) {
            packed.texels.push_back(
                gfx::PackR5G6B5(level.rgb[3 * i], level.rgb[3 * i + 1], level.rgb[3 * i + 2]));
        }
        chain.push_back(std::move(packed));
        if (level.width == 1 && level.height == 1) {
            return chain;
        }
        level = gfx::ResampleTriangle(level, std::max(1u, level.width / 2),
                                      std::max(1u, level.height / 2));
    }
}

QImage Noise(int width, int height, QImage::Format format) {
    QImage image(width, height, QImage::Format_RGB32);
    uint32_t state = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            state = state * 1103515245u + 12345u;
            image.setPixel(x, y, qRgb(state >> 24, (state >> 16) & 255, (x * 7 + y * 3) & 255));
        }
    }
    return image.convertToFormat(format);
}

TEST_F(PictureFiles, SidesRoundUpToPowersOfTwoWithAFullMipChain) {
    struct Case {
        int w, h;
        uint32_t pw, ph, levels;
    };
    const Case cases[] = {{200, 100, 256, 128, 9}, {256, 256, 256, 256, 9}, {1, 1, 1, 1, 1},
                          {3, 1, 4, 1, 3},         {1, 17, 1, 32, 6},       {64, 2, 64, 2, 7}};
    for (const Case& c : cases) {
        const std::string file =
            Write("p.bmp", Bmp24(c.w, c.h, [](int x, int y) { return qRgb(x & 255, y & 255, 7); }));
        Picture picture;
        const Outcome loaded = gfx::LoadPicture(file, &picture);
        ASSERT_TRUE(loaded) << loaded.Why();
        ASSERT_EQ(picture.LevelCount(), c.levels) << c.w << "x" << c.h;
        for (uint32_t level = 0; level < picture.LevelCount(); ++level) {
            EXPECT_EQ(picture.Width(level), std::max(1u, c.pw >> level));
            EXPECT_EQ(picture.Height(level), std::max(1u, c.ph >> level));
        }
        EXPECT_EQ(picture.Width(picture.LevelCount() - 1), 1u);
        EXPECT_EQ(picture.Height(picture.LevelCount() - 1), 1u);
        EXPECT_EQ(picture.Width(picture.LevelCount()), 0u);  // past the chain
        const PictureLevel& top = picture.Level(0);
        EXPECT_EQ(top.width, c.pw);
        EXPECT_EQ(top.height, c.ph);
        EXPECT_EQ(top.texels.size(), size_t{c.pw} * c.ph);
    }
}

TEST_F(PictureFiles, MipLevelsAreTheMirroredTentFilterOfTheLevelAbove) {
    // Black, white, black, white. Level 1 takes 1/8, 3/8, 3/8, 1/8 of the texels around each
    // pair, the outer ones mirrored at the edges: 0.5 x 0 + 0.375 x 255 + 0.125 x 0 = 95.625,
    // and 0.125 x 255 + 0.375 x 0 + 0.375 x 255 + 0.125 x 255 = 159.375. Level 2 is their mean,
    // 127.5.
    const std::string file =
        Write("stripes.bmp",
              Bmp24(4, 1, [](int x, int) { return x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0); }));
    Picture picture;
    ASSERT_TRUE(LoadPicture(file, &picture));
    ASSERT_EQ(picture.LevelCount(), 3u);
    EXPECT_EQ(picture.Level(0).texels, (std::vector<uint16_t>{0, 0xFFFF, 0, 0xFFFF}));
    const auto chain = WholeChain(QImage(QString::fromStdString(file)), 8192);
    ASSERT_EQ(chain.size(), 3u);
    // 95.625: red and blue 11.625 -> 12, green 23.625 -> 24; 159.375: 19.375 -> 19, 39.375 -> 39.
    EXPECT_EQ(chain[1].texels, (std::vector<uint16_t>{Rgb565(12, 24, 12), Rgb565(19, 39, 19)}));
    // 127.5: 15.5 -> 16, 31.5 -> 32.
    EXPECT_EQ(chain[2].texels, (std::vector<uint16_t>{Rgb565(16, 32, 16)}));
}

TEST_F(PictureFiles, EnlargingInterpolatesBetweenNeighboursAndKeepsTheEdges) {
    // 0, 128, 255 across becomes four texels whose centres fall at -0.125, 0.625, 1.375 and
    // 2.125 of the source: 0, 0.375 x 0 + 0.625 x 128 = 80, 0.625 x 128 + 0.375 x 255 =
    // 175.625, 255 (the mirror holds the edges).
    const int grey[3] = {0, 128, 255};
    const std::string file =
        Write("ramp.bmp", Bmp24(3, 1, [&](int x, int) { return qRgb(grey[x], grey[x], grey[x]); }));
    Picture picture;
    ASSERT_TRUE(LoadPicture(file, &picture));
    ASSERT_EQ(picture.Level(0).width, 4u);
    // 80: 9.73 -> 10, 19.76 -> 20; 175.625: 21.35 -> 21, 43.39 -> 43.
    EXPECT_EQ(picture.Level(0).texels,
              (std::vector<uint16_t>{0, Rgb565(10, 20, 10), Rgb565(21, 43, 21), 0xFFFF}));
}

TEST_F(PictureFiles, TopRowComesFirstAndColoursAreConvertedOnce) {
    const std::string file =
        Write("rows.bmp", Bmp24(2, 2, [](int x, int y) {
                  return y == 0 ? (x ? qRgb(255, 0, 0) : qRgb(0, 255, 0)) : qRgb(0x12, 0x34, 0x56);
              }));
    Picture picture;
    ASSERT_TRUE(LoadPicture(file, &picture));
    EXPECT_EQ(picture.Level(0).texels,
              (std::vector<uint16_t>{0x07E0, 0xF800, Rgb565(2, 13, 10), Rgb565(2, 13, 10)}));
}

TEST_F(PictureFiles, OtherFormatsDecodeToo) {
    QImage image(5, 3, QImage::Format_RGB32);
    image.fill(qRgb(255, 0, 0));
    for (const char* format : {"png", "ppm"}) {
        Picture picture;
        const Outcome loaded =
            LoadPicture(Write(std::string("x.") + format, Encoded(image, format)), &picture);
        ASSERT_TRUE(loaded) << format << ": " << loaded.Why();
        EXPECT_EQ(picture.Level(0).width, 8u);
        EXPECT_EQ(picture.Level(0).height, 4u);
        EXPECT_EQ(picture.Level(0).texels[0], 0xF800);
    }
}

// Each case is a valid picture spoilt in one way; every one must fail without decoding.
struct Spoilt {
    const char* what;
    std::function<QByteArray()> bytes;
};

QByteArray Valid24() {
    return Bmp24(16, 8, [](int x, int y) { return qRgb(x * 16, y * 32, 99); });
}

QByteArray Valid8() {
    QImage image(16, 8, QImage::Format_Indexed8);
    image.setColorCount(16);
    for (int i = 0; i < 16; ++i) {
        image.setColor(i, qRgb(i * 16, 255 - i * 16, 0));
    }
    image.fill(3);
    return Encoded(image, "bmp");
}

QByteArray With32(QByteArray b, int at, uint32_t v) {
    Put32(b, at, v);
    return b;
}

QByteArray With16(QByteArray b, int at, uint32_t v) {
    Put16(b, at, v);
    return b;
}

const Spoilt kSpoilt[] = {
    {"empty", [] { return QByteArray(); }},
    {"only the signature", [] { return QByteArray("BM"); }},
    {"cut in the file header", [] { return Valid24().left(10); }},
    {"cut in the info header", [] { return Valid24().left(30); }},
    {"cut in the pixel rows", [] { return Valid24().left(54 + 48 * 3); }},
    {"cut by one byte", [] { return Valid24().chopped(1); }},
    {"cut, with its size field fixed to match",
     [] {
         QByteArray b = Valid24().left(200);
         Put32(b, 2, 200);
         return b;
     }},
    {"pixel offset past the end", [] { return With32(Valid24(), 10, 100000); }},
    {"pixel offset inside the header", [] { return With32(Valid24(), 10, 20); }},
    {"pixel offset pushing the rows past the end", [] { return With32(Valid24(), 10, 60); }},
    {"file size field larger than the file", [] { return With32(Valid24(), 2, 1 << 20); }},
    {"absurd width", [] { return With32(Valid24(), 18, 0x7FFFFFFF); }},
    {"absurd height", [] { return With32(Valid24(), 22, 0x40000000); }},
    {"absurd negative height", [] { return With32(Valid24(), 22, 0x80000000u); }},
    {"zero width", [] { return With32(Valid24(), 18, 0); }},
    {"negative width", [] { return With32(Valid24(), 18, 0xFFFFFFF0u); }},
    {"unknown texel size", [] { return With16(Valid24(), 28, 7); }},
    {"two planes", [] { return With16(Valid24(), 26, 2); }},
    {"unknown compression", [] { return With32(Valid24(), 30, 9); }},
    {"embedded JPEG compression", [] { return With32(Valid24(), 30, 4); }},
    {"unknown header size", [] { return With32(Valid24(), 14, 20); }},
    {"header size past the end", [] { return With32(Valid24(), 14, 5000); }},
    {"palette cut short", [] { return Valid8().left(54 + 20); }},
    {"palette larger than its texels address", [] { return With32(Valid8(), 46, 300); }},
    {"run-length stream without its end mark",
     [] { return Rle8(4, 2, QByteArray("\x04\x01\x00\x00\x04\x02", 6)); }},
    {"run-length stream cut inside a literal run",
     [] { return Rle8(4, 2, QByteArray("\x00\x04\x01\x02", 4)); }},
    {"run-length picture stored top down",
     [] {
         return With32(Rle8(4, 2, QByteArray("\x04\x01\x00\x00\x04\x02\x00\x01", 8)), 22,
                       static_cast<uint32_t>(-2));
     }},
    {"PNG cut short",
     [] {
         QImage image(32, 32, QImage::Format_RGB32);
         image.fill(qRgb(1, 2, 3));
         return Encoded(image, "png").chopped(20);
     }},
    {"JPEG cut short",
     [] {
         QImage image(32, 32, QImage::Format_RGB32);
         for (int y = 0; y < 32; ++y) {
             for (int x = 0; x < 32; ++x) {
                 image.setPixel(x, y, qRgb(x * 8, y * 8, (x * y) & 255));
             }
         }
         const QByteArray whole = Encoded(image, "jpg");
         return whole.left(whole.size() * 9 / 10);
     }},
    {"text", [] { return QByteArray("this is not a picture at all\n"); }},
};

TEST_F(PictureFiles, BrokenFilesFailCleanly) {
    for (const Spoilt& s : kSpoilt) {
        Picture picture;
        ASSERT_TRUE(LoadPicture(Write("valid.bmp", Valid24()), &picture));
        const Outcome loaded = gfx::LoadPicture(Write("spoilt.bmp", s.bytes()), &picture);
        const std::string& why = loaded.Why();
        EXPECT_FALSE(loaded) << s.what;
        EXPECT_TRUE(picture.Empty()) << s.what;
        EXPECT_FALSE(why.empty()) << s.what;
    }
}

TEST_F(PictureFiles, BmpChecksRejectWhatQtWouldFillWithGarbage) {
    // The header checks alone catch the truncated and misplaced cases.
    for (const char* what :
         {"cut in the pixel rows", "cut by one byte", "pixel offset past the end",
          "run-length stream without its end mark", "pixel offset pushing the rows past the end"}) {
        const auto found =
            std::find_if(std::begin(kSpoilt), std::end(kSpoilt),
                         [&](const Spoilt& s) { return std::string(s.what) == what; });
        ASSERT_NE(found, std::end(kSpoilt));
        EXPECT_FALSE(gfx::CheckBmpHeader(found->bytes())) << what;
    }
    EXPECT_TRUE(gfx::CheckBmpHeader(Valid24()));
    EXPECT_TRUE(gfx::CheckBmpHeader(Valid8()));
    EXPECT_TRUE(gfx::CheckBmpHeader(QByteArray("not a bmp")));
}

TEST_F(PictureFiles, MissingAndUnreadableFilesFail) {
    Picture picture;
    const Outcome absent = LoadPicture(dir_.filePath("absent.bmp").toStdString(), &picture);
    EXPECT_FALSE(absent);
    EXPECT_FALSE(absent.Why().empty());
    EXPECT_FALSE(LoadPicture(dir_.path().toStdString(), &picture));  // a folder
    const std::string locked = Write("locked.bmp", Valid24());
    QFile::setPermissions(QString::fromStdString(locked), QFileDevice::WriteOwner);
    QFile probe(QString::fromStdString(locked));
    if (!probe.open(QIODevice::ReadOnly)) {  // root reads everything
        EXPECT_FALSE(LoadPicture(locked, &picture));
    }
}

// A small PNG of `small`'s format whose header claims width x height.
QByteArray PngClaiming(const QImage& small, uint32_t width, uint32_t height) {
    QByteArray png = Encoded(small, "png");
    // IHDR's width and height sit at 16 and 20; its CRC follows the chunk's 13 data bytes.
    auto put = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            png[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
        }
    };
    put(16, width);
    put(20, height);
    uint32_t crc = 0xFFFFFFFFu;
    for (int i = 12; i < 12 + 4 + 13; ++i) {
        crc ^= static_cast<uint8_t>(png[i]);
        for (int k = 0; k < 8; ++k) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    put(29, ~crc);
    return png;
}

TEST_F(PictureFiles, HugeClaimsInCompressedFormatsFailBeforeDecoding) {
    // PNGs of a few bytes whose headers claim more than is taken: refused from the header.
    QImage small(4, 4, QImage::Format_RGB32);
    small.fill(0);
    QImage deep(4, 4, QImage::Format_RGBA64);
    deep.fill(0);
    const struct {
        const char* what;
        QByteArray bytes;
        const char* reason;
    } cases[] = {
        {"60000 x 60000", PngClaiming(small, 60000, 60000), "size"},
        // Within the texel count, but not at 16 bits a channel.
        {"6000 x 6000 at 16 bits a channel", PngClaiming(deep, 6000, 6000),
         "6000 x 6000 at 8 bytes a texel"},
    };
    for (const auto& c : cases) {
        Picture picture;
        const Outcome loaded = gfx::LoadPicture(Write("huge.png", c.bytes), &picture);
        const std::string& why = loaded.Why();
        EXPECT_FALSE(loaded) << c.what;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
    }
}

TEST_F(PictureFiles, RunLengthPicturesDecodeWithSkippedTexelsSetToTheFirstColour) {
    // Palette: 0 black, 1 red, 2 green, 3 blue. Bottom row: four texels of colour 1; end of
    // line; a move two to the right and one up; two texels of colour 3; end of picture. Every
    // texel the stream skips is colour 0.
    const QByteArray stream("\x04\x01\x00\x00\x00\x02\x02\x01\x02\x03\x00\x01", 12);
    Picture picture;
    const Outcome loaded = gfx::LoadPicture(Write("rle.bmp", Rle8(4, 4, stream)), &picture);
    ASSERT_TRUE(loaded) << loaded.Why();
    ASSERT_EQ(picture.Level(0).width, 4u);
    ASSERT_EQ(picture.Level(0).height, 4u);
    const uint16_t k = 0, r = 0xF800, b = 0x001F;
    EXPECT_EQ(picture.Level(0).texels,
              (std::vector<uint16_t>{k, k, k, k, k, k, b, b, k, k, k, k, r, r, r, r}));
}

// --- Names that are not regular files ---

// Each case puts something other than a picture file under the name; the load must fail at
// once, with a reason, and read nothing.
struct NotAFile {
    const char* what;
    std::function<bool(const std::string& path)> make;
    const char* reason;
};

const NotAFile kNotAFile[] = {
    {"a link to /dev/zero, which never ends and reports no size",
     [](const std::string& path) { return ::symlink("/dev/zero", path.c_str()) == 0; },
     "not a regular file"},
    {"a link to /dev/null",
     [](const std::string& path) { return ::symlink("/dev/null", path.c_str()) == 0; },
     "not a regular file"},
    {"a folder", [](const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0; },
     "folder"},
    {"a link to a folder",
     [](const std::string& path) { return ::symlink("/tmp", path.c_str()) == 0; }, "folder"},
    {"a link to nothing",
     [](const std::string& path) {
         return ::symlink("/nonexistent/quintarra/7.bmp", path.c_str()) == 0;
     },
     "missing"},
    {"nothing at all", [](const std::string&) { return true; }, "missing"},
    {"a sparse file one byte over the limit",
     [](const std::string& path) {
         const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
         const bool sized = fd >= 0 && ::ftruncate(fd, gfx::kMaxPictureFileBytes + 1) == 0;
         if (fd >= 0) {
             ::close(fd);
         }
         return sized;
     },
     "too large"},
};

TEST_F(PictureFiles, NamesThatAreNotRegularFilesAreRefusedAtOnce) {
    for (const NotAFile& c : kNotAFile) {
        const std::string path = dir_.filePath("7.bmp").toStdString();
        ASSERT_TRUE(c.make(path)) << c.what;
        Picture picture;
        const Outcome loaded = gfx::LoadPicture(path, &picture);
        const std::string& why = loaded.Why();
        EXPECT_FALSE(loaded) << c.what;
        EXPECT_TRUE(picture.Empty()) << c.what;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
        QFileInfo info(QString::fromStdString(path));
        if (info.isDir() && !info.isSymLink()) {
            ASSERT_TRUE(QDir(info.filePath()).removeRecursively());
        } else if (info.exists() || info.isSymLink()) {
            ASSERT_EQ(::unlink(path.c_str()), 0) << c.what;
        }
    }
}

TEST_F(PictureFiles, APipeIsRefusedWithoutWaitingForItsWriter) {
    const std::string path = dir_.filePath("7.bmp").toStdString();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // A writer that offers a whole picture as soon as the pipe is opened for reading: a loader
    // that opened and read the pipe would wait for it and then load a good picture.
    const QByteArray valid = Valid24();
    std::thread writer([&] {
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);  // a reader gone is EPIPE here
        const int fd = ::open(path.c_str(), O_WRONLY);
        if (fd >= 0) {
            [[maybe_unused]] const ssize_t written =
                ::write(fd, valid.constData(), static_cast<size_t>(valid.size()));
            ::close(fd);
        }
    });
    Picture picture;
    const Outcome loaded = LoadPicture(path, &picture);
    const std::string& why = loaded.Why();
    // Hold a reader open until the writer has opened, written and gone.
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    if (reader >= 0) {
        ::close(reader);
    }
    EXPECT_FALSE(loaded);
    EXPECT_NE(why.find("not a regular file"), std::string::npos) << why;
}

TEST_F(PictureFiles, ALinkToAPictureLoadsThePicture) {
    const std::string target = Write("target.bmp", Valid24());
    const std::string link = dir_.filePath("7.bmp").toStdString();
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    Picture picture;
    const Outcome loaded = gfx::LoadPicture(link, &picture);
    ASSERT_TRUE(loaded) << loaded.Why();
    EXPECT_EQ(picture.Width(0), 16u);
    EXPECT_EQ(picture.Height(0), 8u);
}

// --- Sizes: what the header claims, and the texture made ---

TEST(TextureSize, RoundsUpThenHalvesTheLongerSideUntilWithinTheLimits) {
    struct Case {
        uint32_t w, h, maxSide, tw, th;
    };
    const Case cases[] = {
        {200, 100, 8192, 256, 128},       // rounded up
        {256, 256, 8192, 256, 256},       // already powers of two
        {6000, 4000, 16384, 4096, 4096},  // 8192 x 4096 holds too many texels: width halved
        {6000, 4000, 2048, 2048, 2048},   // a device that takes 2048 a side
        {9000, 3, 16384, 8192, 4},        // a side over 8192
        {16384, 16384, 16384, 4096, 4096},
        {200, 100, 100, 64, 64},  // a device limit that is not a power of two
        {3, 5, 1, 1, 1},
    };
    for (const Case& c : cases) {
        uint32_t w = 0, h = 0;
        gfx::TextureSize(c.w, c.h, c.maxSide, &w, &h);
        EXPECT_EQ(w, c.tw) << c.w << "x" << c.h << " max " << c.maxSide;
        EXPECT_EQ(h, c.th) << c.w << "x" << c.h << " max " << c.maxSide;
    }
}

// A GIF of 35 bytes whose logical screen is width x height and whose one frame is 1 x 1.
QByteArray TinyGif(uint16_t width, uint16_t height) {
    QByteArray gif(
        "GIF89a\x00\x00\x00\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00,\x00\x00\x00\x00\x01\x00"
        "\x01\x00\x00\x02\x02\x44\x01\x00;",
        35);
    Put16(gif, 6, width);
    Put16(gif, 8, height);
    return gif;
}

// An 8-bit run-length BMP of width x height whose stream ends at once: every texel colour 0.
QByteArray TinyRle(int width, int height) {
    return Rle8(width, height, QByteArray("\x00\x01", 2));
}

TEST_F(PictureFiles, ClaimsBeyondTheLimitsAreRefusedFromTheHeader) {
    // The reader's size query reports a GIF's first frame (1 x 1 here), not the screen the
    // whole picture is decoded onto.
    const std::pair<const char*, QByteArray> cases[] = {
        {"GIF screen 65535 x 65535", TinyGif(65535, 65535)},
        {"GIF screen 16385 x 1", TinyGif(16385, 1)},
        {"GIF screen 8192 x 8193", TinyGif(8192, 8193)},
        {"run-length BMP 16384 x 4097", TinyRle(16384, 4097)},
    };
    for (const auto& [what, bytes] : cases) {
        Picture picture;
        const Outcome loaded = gfx::LoadPicture(Write("claim.gif", bytes), &picture);
        const std::string& why = loaded.Why();
        EXPECT_FALSE(loaded) << what;
        EXPECT_NE(why.find("too large"), std::string::npos) << what << ": " << why;
        // The line says what would have been taken.
        EXPECT_NE(why.find("the largest taken is 16384 texels a side and 67108864 texels in all "
                           "(8192 x 8192), 256 MiB once decoded"),
                  std::string::npos)
            << what << ": " << why;
    }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// The growth of the process's peak resident memory while body runs, in bytes; -1 when the
// kernel cannot reset the peak.
int64_t PeakGrowth(const std::function<void()>& body) {
    const auto field = [](const char* name) -> int64_t {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind(name, 0) == 0) {
                return std::stoll(line.substr(std::string(name).size())) * 1024;
            }
        }
        return -1;
    };
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
        if (!reset.flush()) {
            return -1;
        }
    }
    const int64_t before = field("VmRSS:");
    body();
    const int64_t peak = field("VmHWM:");
    return before < 0 || peak < 0 ? -1 : peak - before;
}

TEST_F(PictureFiles, TinyFilesClaimingLargePicturesCostOnlyTheirDecodedSize) {
    if (kAddressSanitizer) {
        GTEST_SKIP() << "the address sanitizer keeps freed memory resident";
    }
    // Within the limits, so the picture is made: its decoded copy (4 bytes a texel for the GIF,
    // 1 for the BMP) and its top level (2 bytes a texel) are all it may hold at once, with room
    // for the rows in flight and the decoder's own needs.
    constexpr int64_t kTexels = 8192 * 2048;
    const struct {
        const char* what;
        QByteArray bytes;
        int64_t decodedBytes;
        int64_t topBytes;
    } cases[] = {{"GIF of 35 bytes", TinyGif(8192, 2048), 4 * kTexels, 2 * kTexels},
                 {"run-length BMP", TinyRle(8192, 2048), kTexels, 2 * kTexels},
                 {"run-length BMP of the largest size taken", TinyRle(8192, 8192),
                  int64_t{8192} * 8192, 2 * 4096 * 4096}};
    for (const auto& c : cases) {
        const std::string file = Write("tiny.bmp", c.bytes);
        Picture picture;
        Outcome loaded;
        const int64_t growth = PeakGrowth([&] {
            loaded = LoadPicture(file, &picture);
            picture = Picture{};
        });
        if (growth < 0) {
            GTEST_SKIP() << "the peak resident size cannot be reset here";
        }
        EXPECT_TRUE(loaded) << c.what << ": " << loaded.Why();
        EXPECT_LE(growth, c.decodedBytes + c.topBytes + (32 << 20))
            << c.what << ": peak grew by " << (growth >> 20) << " MB";
    }
}

TEST_F(PictureFiles, APictureLargerThanATextureIsMadeSmaller) {
    // 6000 x 4000, the size of a photo: 8192 x 4096 would hold too many texels, so the width is
    // halved. The colours are the picture's own, reduced across and enlarged down.
    QImage photo(6000, 4000, QImage::Format_Indexed8);
    photo.setColorCount(2);
    photo.setColor(0, qRgb(255, 0, 0));
    photo.setColor(1, qRgb(0, 0, 255));
    for (int y = 0; y < photo.height(); ++y) {
        memset(photo.scanLine(y), y < 2000 ? 0 : 1, static_cast<size_t>(photo.width()));
    }
    Picture picture;
    const Outcome loaded = gfx::LoadPicture(Write("photo.bmp", Encoded(photo, "bmp")), &picture);
    ASSERT_TRUE(loaded) << loaded.Why();
    EXPECT_EQ(picture.Width(0), 4096u);
    EXPECT_EQ(picture.Height(0), 4096u);
    EXPECT_EQ(picture.LevelCount(), 13u);
    const PictureLevel& top = picture.Level(0);
    EXPECT_EQ(top.texels.front(), 0xF800);
    EXPECT_EQ(top.texels.back(), 0x001F);
    EXPECT_TRUE(picture.Level(1).texels.empty());  // only the top level is made
}

// A picture over 2^25 texels but within the limits is taken and made smaller, not refused.
TEST_F(PictureFiles, A5800By5800PictureIsTakenAndMadeSmaller) {
    QImage big(5800, 5800, QImage::Format_Indexed8);
    big.setColorCount(2);
    big.setColor(0, qRgb(0, 255, 0));
    big.setColor(1, qRgb(255, 0, 0));
    for (int y = 0; y < big.height(); ++y) {
        memset(big.scanLine(y), y < 2900 ? 0 : 1, static_cast<size_t>(big.width()));
    }
    const std::string file = Write("big.bmp", Encoded(big, "bmp"));
    big = QImage();
    Picture picture;
    const Outcome loaded = gfx::LoadPicture(file, &picture);
    ASSERT_TRUE(loaded) << loaded.Why();
    EXPECT_EQ(picture.Width(0), 4096u);
    EXPECT_EQ(picture.Height(0), 4096u);
    const PictureLevel& top = picture.Level(0);
    EXPECT_EQ(top.texels.front(), 0x07E0);
    EXPECT_EQ(top.texels.back(), 0xF800);
}

// Every source format the loader meets, through its rows, gives the reference's values.
TEST_F(PictureFiles, TheTopLevelIsTheReferenceFilterBitForBit) {
    struct Case {
        const char* what;
        QImage image;
        const char* format;
        uint32_t maxSide;
    };
    const Case cases[] = {
        {"a ball picture's size", Noise(256, 128, QImage::Format_RGB32), "bmp", 8192},
        {"sides rounded up, many strips", Noise(200, 300, QImage::Format_RGB32), "bmp", 8192},
        {"reduced to a small device's limit", Noise(300, 90, QImage::Format_RGB32), "bmp", 64},
        {"a palette", Noise(37, 70, QImage::Format_Indexed8), "bmp", 8192},
        {"a palette, reduced", Noise(300, 200, QImage::Format_Indexed8), "bmp", 32},
        {"with alpha", Noise(33, 17, QImage::Format_ARGB32), "png", 8192},
        {"grey", Noise(65, 3, QImage::Format_Grayscale8), "png", 8192},
        {"one column", Noise(1, 130, QImage::Format_RGB32), "bmp", 8192},
    };
    for (const Case& c : cases) {
        const std::string file =
            Write(std::string("noise.") + c.format, Encoded(c.image, c.format));
        const auto whole = WholeChain(QImage(QString::fromStdString(file)), c.maxSide);
        Picture picture;
        const Outcome loaded = LoadPicture(file, &picture, c.maxSide);
        ASSERT_TRUE(loaded) << c.what << ": " << loaded.Why();
        ASSERT_EQ(picture.LevelCount(), whole.size()) << c.what;
        EXPECT_EQ(picture.Level(0).texels, whole[0].texels) << c.what;
        for (uint32_t level = 0; level < picture.LevelCount(); ++level) {
            EXPECT_EQ(picture.Width(level), whole[level].width) << c.what << ", level " << level;
            EXPECT_EQ(picture.Height(level), whole[level].height) << c.what << ", level " << level;
        }
    }
}

}  // namespace
