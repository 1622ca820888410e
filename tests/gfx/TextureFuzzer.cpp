// Feeds arbitrary bytes, as a picture file on disk, through the texture loader: reading,
// header checks, decoding, rounding up, 5-6-5 conversion and the mip chain's sides. It must never
// crash, leak or read what was not written.
//
// With an empty corpus folder the fuzzer first writes small seeds into it: pictures of each
// kind the loader meets, made here so that no binary files need keeping.
#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "gfx/Picture.h"

namespace {

std::unique_ptr<QTemporaryDir> workDir;
QString inputPath;

QByteArray Encode(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

void Put32(QByteArray& b, int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
}

QByteArray RunLengthBmp() {
    QByteArray b(54 + 8, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 10, 54 + 8);
    Put32(b, 14, 40);
    Put32(b, 18, 4);
    Put32(b, 22, 4);
    b[26] = 1;
    b[28] = 8;
    Put32(b, 30, 1);
    Put32(b, 46, 2);
    Put32(b, 54, 0x00FF0000);
    Put32(b, 58, 0x000000FF);
    b.append(QByteArray("\x04\x01\x00\x00\x00\x02\x02\x01\x02\x00\x00\x01", 12));
    Put32(b, 2, static_cast<uint32_t>(b.size()));
    return b;
}

void WriteSeeds(const QString& folder) {
    QImage colour(7, 5, QImage::Format_RGB32);
    for (int y = 0; y < colour.height(); ++y) {
        for (int x = 0; x < colour.width(); ++x) {
            colour.setPixel(x, y, qRgb(x * 36, y * 50, (x + y) * 20));
        }
    }
    const QImage indexed = colour.convertToFormat(QImage::Format_Indexed8);
    const QImage mono = colour.convertToFormat(QImage::Format_Mono);
    const QImage alpha = colour.convertToFormat(QImage::Format_ARGB32);
    const std::pair<const char*, QByteArray> seeds[] = {
        {"rgb.bmp", Encode(colour, "BMP")},
        {"indexed.bmp", Encode(indexed, "BMP")},
        {"mono.bmp", Encode(mono, "BMP")},
        {"alpha.bmp", Encode(alpha, "BMP")},
        {"rle.bmp", RunLengthBmp()},
        {"colour.png", Encode(colour, "PNG")},
        {"colour.jpg", Encode(colour, "JPG")},
        // A JPEG whose header the reader cannot make out: no size and no format before decoding.
        {"bogus-marker.jpg", Encode(colour, "JPG").replace(4, 2, QByteArray("\xff\xff", 2))},
        {"colour.ppm", Encode(colour, "PPM")},
        {"mono.pbm", Encode(mono, "PBM")},
        {"colour.ico", Encode(colour, "ICO")},
        {"mono.xbm", Encode(mono, "XBM")},
        {"indexed.xpm", Encode(indexed, "XPM")},
        {"tiny.gif",
         QByteArray("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01"
                    "\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;",
                    43)},
    };
    for (const auto& [name, bytes] : seeds) {
        QFile file(QDir(folder).filePath(name));
        if (!bytes.isEmpty() && file.open(QIODevice::WriteOnly)) {
            file.write(bytes);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    workDir = std::make_unique<QTemporaryDir>();
    inputPath = workDir->filePath("input.bmp");
    for (int i = 1; i < *argc; ++i) {
        const QString arg = QString::fromLocal8Bit((*argv)[i]);
        const QDir folder(arg);
        if (!arg.startsWith('-') && folder.exists() &&
            folder.entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty()) {
            WriteSeeds(arg);
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        QFile file(inputPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return 0;
        }
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    gfx::Picture picture;
    if (gfx::LoadPicture(inputPath.toStdString(), &picture)) {
        // A loaded picture is whole: its top level at the sides claimed, and a chain of
        // power-of-two sides halving down to 1 x 1.
        const uint32_t count = picture.LevelCount();
        if (count == 0) {
            __builtin_trap();
        }
        const gfx::PictureLevel& top = picture.Level(0);
        if (top.width != picture.Width(0) || top.height != picture.Height(0) ||
            top.texels.size() != size_t{top.width} * top.height) {
            __builtin_trap();
        }
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t w = picture.Width(i);
            const uint32_t h = picture.Height(i);
            if (w == 0 || h == 0 || (w & (w - 1)) != 0 || (h & (h - 1)) != 0 ||
                w != std::max(1u, top.width >> i) || h != std::max(1u, top.height >> i)) {
                __builtin_trap();
            }
        }
        if (picture.Width(count - 1) != 1 || picture.Height(count - 1) != 1) {
            __builtin_trap();
        }
    }
    return 0;
}
