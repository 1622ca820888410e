// Picture files for textures: read whole within their limits, their headers checked against
// the file, decoded within the limits, then made a texture's picture.
#include "gfx/Picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include "gfx/PictureSearch.h"
#include "gfx/PictureTexels.h"

namespace gfx {
namespace {

// Little-endian fields of a byte array whose length has been checked by the caller.
struct Fields {
    const unsigned char* p;
    uint16_t U16(int64_t at) const { return static_cast<uint16_t>(p[at] | p[at + 1] << 8); }
    uint32_t U32(int64_t at) const {
        return static_cast<uint32_t>(p[at]) | static_cast<uint32_t>(p[at + 1]) << 8 |
               static_cast<uint32_t>(p[at + 2]) << 16 | static_cast<uint32_t>(p[at + 3]) << 24;
    }
    int32_t I32(int64_t at) const { return static_cast<int32_t>(U32(at)); }
};

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;

struct BmpInfo {
    bool isBmp = false;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t compression = 0;
    uint32_t colours = 0;  // palette entries, for 8 bits per texel or fewer
};

bool SizeAcceptable(uint64_t width, uint64_t height) {
    return width >= 1 && height >= 1 && width <= kMaxSourceSide && height <= kMaxSourceSide &&
           width * height <= kMaxSourcePixels;
}

std::string SizeText(int64_t width, int64_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

// The reason for a size beyond the limits, with the limits, so the user knows what will do.
std::string TooLarge(const std::string& what) {
    return "the picture is too large: " + what + "; the largest taken is " +
           std::to_string(kMaxSourceSide) + " texels a side and " +
           std::to_string(kMaxSourcePixels) + " texels in all (8192 x 8192), " +
           std::to_string(kMaxDecodedBytes >> 20) + " MiB once decoded";
}

std::string ClaimedTooLarge(int64_t width, int64_t height) {
    return TooLarge("its header claims a size of " + SizeText(width, height));
}

// Walks a run-length coded pixel stream to its end-of-picture mark.
bool RleStreamComplete(const QByteArray& bytes, int64_t pos, bool fourBits) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const int64_t n = bytes.size();
    while (pos + 2 <= n) {
        const unsigned count = p[pos];
        const unsigned code = p[pos + 1];
        pos += 2;
        if (count > 0 || code == 0) {
            continue;  // a run, or the end of a line
        }
        if (code == 1) {
            return true;  // the end of the picture
        }
        if (code == 2) {
            pos += 2;  // a move
        } else {
            const int64_t literal = fourBits ? (code + 1) / 2 : code;
            pos += (literal + 1) / 2 * 2;
        }
    }
    return false;
}

Outcome ReadBmpHeader(const QByteArray& bytes, BmpInfo* info) {
    const int64_t n = bytes.size();
    if (n < 2 || bytes[0] != 'B' || bytes[1] != 'M') {
        return {};
    }
    info->isBmp = true;
    const Fields f{reinterpret_cast<const unsigned char*>(bytes.constData())};
    if (n < 18) {
        return Outcome::Failure("the BMP header is cut short");
    }
    const uint32_t declaredSize = f.U32(2);
    const uint32_t pixelOffset = f.U32(10);
    const uint32_t headerSize = f.U32(14);
    if (declaredSize != 0 && declaredSize > n) {
        return Outcome::Failure("the BMP file is cut short: shorter than its header says");
    }
    if (headerSize < 12 || 14 + int64_t{headerSize} > n) {
        return Outcome::Failure("the BMP header is cut short or malformed");
    }
    int64_t width = 0;
    int64_t height = 0;
    uint32_t planes = 0;
    uint32_t bits = 0;
    uint32_t compression = kBiRgb;
    uint32_t coloursUsed = 0;
    int64_t entrySize = 4;
    int64_t masks = 0;
    if (headerSize == 12) {
        width = f.U16(18);
        height = f.U16(20);
        planes = f.U16(22);
        bits = f.U16(24);
        entrySize = 3;
    } else if (headerSize >= 40) {
        width = f.I32(18);
        height = f.I32(22);
        planes = f.U16(26);
        bits = f.U16(28);
        compression = f.U32(30);
        coloursUsed = f.U32(46);
        if (headerSize == 40 && compression == kBiBitfields) {
            masks = 12;
        }
    } else {
        return Outcome::Failure("the BMP header has an unknown size");
    }
    const int64_t headerEnd = 14 + int64_t{headerSize} + masks;
    const bool topDown = height < 0;
    height = std::llabs(height);
    if (planes != 1) {
        return Outcome::Failure("the BMP header is malformed");
    }
    if (width <= 0 || height <= 0) {
        return Outcome::Failure("the BMP picture has no area");
    }
    if (!SizeAcceptable(static_cast<uint64_t>(width), static_cast<uint64_t>(height))) {
        return Outcome::Failure(ClaimedTooLarge(width, height));
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        return Outcome::Failure("the BMP header has an unknown texel size");
    }
    uint32_t colours = 0;
    if (bits <= 8) {
        const uint32_t most = 1u << bits;
        colours = coloursUsed == 0 ? most : coloursUsed;
        if (colours > most) {
            return Outcome::Failure("the BMP palette is larger than its texels can address");
        }
    }
    if (headerEnd + int64_t{colours} * entrySize > n) {
        return Outcome::Failure("the BMP palette is cut short");
    }
    if (pixelOffset < headerEnd) {
        return Outcome::Failure("the BMP pixel data overlaps its header");
    }
    if (pixelOffset >= n) {
        return Outcome::Failure("the BMP pixel data lies past the end of the file");
    }
    switch (compression) {
        case kBiRgb:
        case kBiBitfields: {
            if (compression == kBiBitfields && bits != 16 && bits != 32) {
                return Outcome::Failure("the BMP header is malformed");
            }
            const int64_t rowBytes = (width * bits + 31) / 32 * 4;
            if (pixelOffset + rowBytes * height > n) {
                return Outcome::Failure("the BMP pixel data is cut short");
            }
            break;
        }
        case kBiRle8:
        case kBiRle4:
            if (bits != (compression == kBiRle8 ? 8u : 4u) || topDown) {
                return Outcome::Failure("the BMP header is malformed");
            }
            if (!RleStreamComplete(bytes, pixelOffset, compression == kBiRle4)) {
                return Outcome::Failure("the BMP pixel data is cut short");
            }
            break;
        default:
            return Outcome::Failure("the BMP compression is not supported");
    }
    info->width = static_cast<uint32_t>(width);
    info->height = static_cast<uint32_t>(height);
    info->compression = compression;
    info->colours = colours;
    return {};
}

// A GIF is decoded onto its whole logical screen, whatever size its frames have, and the
// reader's size query gives the first frame's: the screen's size is checked here.
Outcome GifScreenAcceptable(const QByteArray& bytes) {
    if (bytes.size() < 10 || !(bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))) {
        return {};
    }
    const Fields f{reinterpret_cast<const unsigned char*>(bytes.constData())};
    const uint32_t width = f.U16(6);
    const uint32_t height = f.U16(8);
    if (width > kMaxSourceSide || height > kMaxSourceSide ||
        uint64_t{width} * height > kMaxSourcePixels) {
        return Outcome::Failure(ClaimedTooLarge(width, height));
    }
    return {};
}

// A JPEG whose coded data has no end mark was cut short; the decoder would pad it silently.
bool JpegComplete(const QByteArray& bytes) {
    const int64_t scan = bytes.indexOf(QByteArrayView("\xFF\xDA", 2));
    return scan >= 0 && bytes.indexOf(QByteArrayView("\xFF\xD9", 2), scan + 2) >= 0;
}

// Sets QImageReader's process-wide allocation limit for one read and puts it back afterwards.
class ScopedAllocationLimit {
public:
    explicit ScopedAllocationLimit(int megabytes) : previous_(QImageReader::allocationLimit()) {
        QImageReader::setAllocationLimit(megabytes);
    }
    ~ScopedAllocationLimit() { QImageReader::setAllocationLimit(previous_); }
    ScopedAllocationLimit(const ScopedAllocationLimit&) = delete;
    ScopedAllocationLimit& operator=(const ScopedAllocationLimit&) = delete;

private:
    int previous_;
};

// The bytes a texel of the picture a reader makes in `format` takes: four for every common
// format (an unknown one included, which the allocation limit bounds), more for deep ones.
uint64_t DecodedTexelBytes(QImage::Format format) {
    switch (format) {
        case QImage::Format_RGBX64:
        case QImage::Format_RGBA64:
        case QImage::Format_RGBA64_Premultiplied:
        case QImage::Format_RGBX16FPx4:
        case QImage::Format_RGBA16FPx4:
        case QImage::Format_RGBA16FPx4_Premultiplied:
            return 8;
        case QImage::Format_RGBX32FPx4:
        case QImage::Format_RGBA32FPx4:
        case QImage::Format_RGBA32FPx4_Premultiplied:
            return 16;
        default:
            return 4;
    }
}

// The reader's allocation limit, in megabytes: the bound on the decoded picture.
constexpr int kDecodeLimitMegabytes = static_cast<int>(kMaxDecodedBytes >> 20);

// Reads the whole of a regular file, and never more than kMaxPictureFileBytes + 1 bytes of it.
Outcome ReadPictureFile(const std::string& path, QByteArray* bytes) {
    // Not blocking, so that a FIFO under the name cannot hold the program at open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return Outcome::Failure(error == ENOENT ? std::string("the file is missing")
                                                : "the file cannot be opened: " +
                                                      std::string(std::strerror(error)));
    }
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return Outcome::Failure("the file cannot be read: " + std::string(std::strerror(errno)));
    }
    if (S_ISDIR(info.st_mode)) {
        return Outcome::Failure("the name is a folder, not a picture file");
    }
    if (!S_ISREG(info.st_mode)) {
        return Outcome::Failure("the name is not a regular file (a pipe, a device or a socket)");
    }
    if (info.st_size > kMaxPictureFileBytes) {
        return Outcome::Failure("the file is too large (over " +
                                std::to_string(kMaxPictureFileBytes >> 20) + " MB)");
    }
    // The reported size is only a first guess: a file may grow, or report 0 and have content.
    int64_t capacity = std::max<int64_t>(info.st_size + 1, 4096);
    bytes->resize(static_cast<qsizetype>(capacity));
    int64_t total = 0;
    for (;;) {
        if (total == capacity) {
            if (capacity > kMaxPictureFileBytes) {
                return Outcome::Failure("the file is too large (over " +
                                        std::to_string(kMaxPictureFileBytes >> 20) + " MB)");
            }
            capacity = std::min(capacity * 2, kMaxPictureFileBytes + 1);
            bytes->resize(static_cast<qsizetype>(capacity));
        }
        const ssize_t got =
            ::read(fd, bytes->data() + total, static_cast<size_t>(capacity - total));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Outcome::Failure("the file cannot be read: " +
                                    std::string(std::strerror(errno)));
        }
        if (got == 0) {
            break;
        }
        total += got;
    }
    bytes->resize(static_cast<qsizetype>(total));
    return {};
}

Outcome DecodeBytes(QByteArray bytes, Picture* out, uint32_t maxSide) {
    if (bytes.isEmpty()) {
        return Outcome::Failure("the file is empty");
    }
    BmpInfo bmp;
    if (Outcome header = ReadBmpHeader(bytes, &bmp); !header) {
        return header;
    }
    if (bytes.startsWith(QByteArrayView("\xFF\xD8\xFF", 3)) && !JpegComplete(bytes)) {
        return Outcome::Failure("the JPEG data is cut short");
    }
    if (Outcome screen = GifScreenAcceptable(bytes); !screen) {
        return screen;
    }
    QImage image;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // The size the header claims, before anything is allocated for it.
        const QSize claimed = reader.size();
        if (claimed.isValid() &&
            !SizeAcceptable(static_cast<uint64_t>(std::max(0, claimed.width())),
                            static_cast<uint64_t>(std::max(0, claimed.height())))) {
            return Outcome::Failure(ClaimedTooLarge(claimed.width(), claimed.height()));
        }
        // Deep formats (16 bits a channel) take more bytes a texel: judged before the read too.
        const uint64_t texelBytes = DecodedTexelBytes(reader.imageFormat());
        if (claimed.isValid() &&
            uint64_t(claimed.width()) * uint64_t(claimed.height()) * texelBytes >
                kMaxDecodedBytes) {
            return Outcome::Failure(TooLarge("its header claims a size of " +
                                             SizeText(claimed.width(), claimed.height()) + " at " +
                                             std::to_string(texelBytes) + " bytes a texel"));
        }
        const uchar* prepared = nullptr;
        if (bmp.isBmp && (bmp.compression == kBiRle8 || bmp.compression == kBiRle4)) {
            // A run-length picture need not set every texel, and the reader leaves the ones it
            // skips as they were: start from palette entry 0 everywhere.
            image = QImage(static_cast<int>(bmp.width), static_cast<int>(bmp.height),
                           QImage::Format_Indexed8);
            if (image.isNull()) {
                return Outcome::Failure("out of memory");
            }
            image.setColorCount(static_cast<int>(bmp.colours));
            image.fill(0);
            prepared = image.constBits();
        }
        // For a reader whose header gives no size, the allocation limit is the bound.
        const ScopedAllocationLimit limit(kDecodeLimitMegabytes);
        if (!reader.read(&image) || image.isNull()) {
            return Outcome::Failure("the file is not a picture that can be decoded (" +
                                    reader.errorString().toStdString() + ")");
        }
        if (prepared && image.constBits() != prepared) {
            return Outcome::Failure("the run-length picture could not be decoded safely");
        }
    }
    bytes = QByteArray();  // the file's bytes are not needed past here
    if (!SizeAcceptable(static_cast<uint64_t>(std::max(0, image.width())),
                        static_cast<uint64_t>(std::max(0, image.height())))) {
        return Outcome::Failure(image.width() < 1 || image.height() < 1
                                    ? "the picture is empty: " +
                                          SizeText(image.width(), image.height())
                                    : TooLarge("it is " + SizeText(image.width(), image.height())));
    }
    return PictureMaker::Make(std::move(image), maxSide, out);
}

}  // namespace

Outcome CheckBmpHeader(const QByteArray& bytes) {
    BmpInfo info;
    return ReadBmpHeader(bytes, &info);
}

Outcome LoadPicture(const std::string& fileName, Picture* out, uint32_t maxSide,
                    std::string* fullPath) {
    const std::string path = FindPicture(fileName);
    if (fullPath) {
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(path, error);
        *fullPath = error ? path : absolute.lexically_normal().string();
    }
    *out = Picture{};
    QByteArray bytes;
    if (Outcome read = ReadPictureFile(path, &bytes); !read) {
        return read;
    }
    return DecodeBytes(std::move(bytes), out, maxSide);
}

}  // namespace gfx
