// The OpenGL backend's fonts and their glyph images.
#include "gfx/GlFont.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <functional>

#include "gfx/GlyphBox.h"
#include "gfx/OpenGL.h"

namespace gfx {
namespace opengl {

// Draws captions as textured quads in two layers, a dark outline and then the coloured ink over
// it. ChooseFace picks the font, scale and ascent for a cell height, and GlFont lays out its
// images from that FontFace. DrawText binds the frame's target, has a pending scene stretch done,
// then asks RunFor for the text's pair of textures, which are painted with QPainter on a miss and
// cached by string. Uploading needs the device's context current, so the binding must come before
// RunFor.
FontFace ChooseFace(int32_t height, uint32_t weight, const std::string& face) {
    FontFace chosen;
    QFont font(QString::fromStdString(face));
    // Weight 0 means the normal 400; other values are held within 1 to 1000, the range Qt accepts.
    font.setWeight(
        static_cast<QFont::Weight>(std::clamp<uint32_t>(weight ? weight : 400, 1, 1000)));
    font.setStyleStrategy(QFont::PreferAntialias);
    if (height < 0) {
        // A height of -16 asks for pixel size 16 and takes whatever cell the font then has, so
        // scale stays 1.
        font.setPixelSize(-height);
        const QFontMetrics metrics(font);
        chosen.font = font;
        chosen.ascent = metrics.ascent();
        chosen.cellHeight = metrics.ascent() + metrics.descent();
        return chosen;
    }
    int below = 1;  // the largest size whose cell is lower than asked
    // The search stops at the first cell past the height. If size 20 gives a cell of 23 and size
    // 21 one of 25, a height of 24 has no exact match and size 20 is kept, to be scaled.
    for (int size = 1; size <= 2 * height + 2; ++size) {
        font.setPixelSize(size);
        const QFontMetrics metrics(font);
        const int cell = metrics.ascent() + metrics.descent();
        if (cell == height) {
            chosen.font = font;
            chosen.ascent = metrics.ascent();
            chosen.cellHeight = height;
            return chosen;
        }
        if (cell > height) {
            break;
        }
        below = size;
    }
    font.setPixelSize(below);
    const QFontMetricsF metrics(font);
    const double natural = metrics.ascent() + metrics.descent();
    chosen.font = font;
    chosen.scale = FontScale(height, natural);
    // The ascent is scaled with the glyphs, since RunFor puts the baseline that far below the
    // text's top.
    chosen.ascent = static_cast<int>(std::lround(metrics.ascent() * chosen.scale));
    chosen.cellHeight = height;
    return chosen;
}

namespace {

// The outline's width in pixels: thin, growing with the text (1 pixel at a cell of 24, 1.5 at
// 36, twice that at scale 2).
double OutlineWidth(int cellHeight) {
    // Small text keeps a whole pixel: a cell of 12 would give 0.5 and gets 1.
    return std::max(1.0, cellHeight / 24.0);
}

// The outline's colour: opaque black, so white or light green text on it has a contrast of
// 16 to 1 or more whatever lies behind.
constexpr uint32_t kOutlineColor = 0xFF000000;

GLuint UploadAlpha(GL* gl, const QImage& image) {
    GLuint texture = 0;
    gl->glGenTextures(1, &texture);
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // QImage pads its rows to 4 bytes, so a 13 pixel wide image has 16 bytes a row. At one byte a
    // pixel that is also the row length in pixels; without it the rows would be read skewed. It
    // goes back to 0 afterwards because it is context state that later uploads would inherit.
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(image.bytesPerLine()));
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, image.width(), image.height(), 0, GL_RED,
                     GL_UNSIGNED_BYTE, image.constBits());
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    return texture;
}

}  // namespace

// The reference points into runs_: adding other texts leaves it valid, but DropRuns ends it, so
// use it before asking for another run.
const GlyphRun& GlFont::RunFor(const std::string& text) {
    const auto found = runs_.find(text);
    if (found != runs_.end()) {
        return found->second;
    }
    // The whole cache goes at once, with no order of use kept; texts still in use are painted
    // again when next drawn.
    if (runs_.size() >= kMaxRuns) {
        DropRuns();
    }
    const QString string = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    const QFontMetricsF metrics(face_.font);
    const double s = face_.scale;
    const QRectF ink = metrics.boundingRect(string);
    const double outline = OutlineWidth(face_.cellHeight);
    const GlyphBox box = GlyphBoxFor(
        {ink.left(), ink.top(), ink.right(), ink.bottom(), metrics.horizontalAdvance(string)}, s,
        face_.ascent, face_.cellHeight, context_->maxTextureSize,
        static_cast<int>(std::ceil(outline)));
    // The text's image and its outline's.
    const size_t bytes = 2 * static_cast<size_t>(box.width) * static_cast<size_t>(box.height);
    // Counted at one byte a pixel for both images: 100 x 30 makes 6000. A single run above the
    // limit is still made, after the cache is emptied.
    if (runBytes_ + bytes > kMaxGlyphCacheBytes) {
        DropRuns();
    }
    GlyphRun run;
    run.left = box.left;
    run.top = box.top;
    run.width = box.width;
    run.height = box.height;
    QImage image(run.width, run.height, QImage::Format_Alpha8);
    if (image.isNull()) {
        // The empty run is cached too, so a text whose image cannot be made is not tried again
        // until the cache is dropped. Its texture 0 tells DrawText to draw nothing.
        return runs_.emplace(text, GlyphRun{}).first->second;
    }
    QImage outlined(run.width, run.height, QImage::Format_Alpha8);
    if (outlined.isNull()) {
        return runs_.emplace(text, GlyphRun{}).first->second;
    }
    image.fill(0);
    outlined.fill(0);
    const auto draw = [&](QImage& target, const std::function<void(QPainter&)>& ink) {
        QPainter painter(&target);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setRenderHint(QPainter::Antialiasing);
        // The painter scales first and then moves, so this offset is in image pixels: the
        // baseline's start, drawn at 0, 0, lands at -left, ascent - top.
        painter.translate(-run.left, -run.top + face_.ascent);
        painter.scale(s, s);
        ink(painter);
    };
    draw(image, [&](QPainter& painter) {
        painter.setFont(face_.font);
        painter.setPen(Qt::white);
        painter.drawText(QPointF(0.0, 0.0), string);
    });
    // The glyphs' outlines stroked twice the outline's width, half of it outside the ink.
    draw(outlined, [&](QPainter& painter) {
        QPainterPath path;
        path.addText(QPointF(0.0, 0.0), face_.font, string);
        // The pen is scaled by s as well, hence the division. At a cell of 36 the outline is 1.5,
        // so the stroke is 3 pixels wide in the image at any scale.
        painter.setPen(
            QPen(Qt::white, 2.0 * outline / s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::white);
        painter.drawPath(path);
    });
    GL* gl = context_->gl;
    run.texture = UploadAlpha(gl, image);
    run.outline = UploadAlpha(gl, outlined);
    runBytes_ += bytes;
    return runs_.emplace(text, run).first->second;
}

int32_t GlFont::DrawText(const std::string& text, int32_t left, int32_t top, uint32_t argb) {
    if (text.empty()) {
        return 0;
    }
    DeviceContext& context = *context_;
    // The target is kept as the frame chose it; passing true here would start a new frame's path.
    if (!context.framebuffer || !context.textProgram.name || !context.BindBackBuffer(false)) {
        return 0;
    }
    // Text is drawn at the window's own pixels, never stretched: the scene is stretched first.
    context.StretchScene();
    const GlyphRun& run = RunFor(text);
    if (!run.texture) {
        return 0;
    }
    GL* gl = context.gl;
    const float x0 = static_cast<float>(left + run.left);
    const float y0 = static_cast<float>(top + run.top);
    const float x1 = x0 + static_cast<float>(run.width);
    const float y1 = y0 + static_cast<float>(run.height);
    // Four vertices of x, y, u, v in strip order: top left, top right, bottom left, bottom right.
    // The image's top row was uploaded first, so v is 0 at the top.
    const float quad[] = {x0, y0, 0, 0, x1, y0, 1, 0, x0, y1, 0, 1, x1, y1, 1, 1};
    const TextProgram& program = context.textProgram;
    gl->glUseProgram(program.name);
    // Read only after StretchScene, which can switch the target from the back buffer to the larger
    // drawable.
    gl->glUniform2f(program.targetSize, static_cast<float>(context.targetWidth),
                    static_cast<float>(context.targetHeight));
    const Color c = Unpack(argb);
    gl->glUniform4f(program.colour, c.r, c.g, c.b, c.a);
    gl->glUniform1i(program.glyphs, 0);
    gl->glActiveTexture(GL_TEXTURE0);
    gl->glBindTexture(GL_TEXTURE_2D, run.texture);
    gl->glBindVertexArray(context.textVao);
    gl->glBindBuffer(GL_ARRAY_BUFFER, context.textVbo);
    gl->glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STREAM_DRAW);
    gl->glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
    gl->glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<void*>(8));
    gl->glEnableVertexAttribArray(0);
    gl->glEnableVertexAttribArray(1);
    gl->glDisable(GL_DEPTH_TEST);
    gl->glDisable(GL_CULL_FACE);
    gl->glEnable(GL_BLEND);
    // Colours mix by the source's alpha, while the factors zero and one leave the target's own
    // alpha as it was.
    gl->glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    // The outline first, then the text in its colour over it.
    const Color dark = Unpack(kOutlineColor);
    gl->glUniform4f(program.colour, dark.r, dark.g, dark.b, dark.a);
    gl->glBindTexture(GL_TEXTURE_2D, run.outline);
    gl->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    gl->glUniform4f(program.colour, c.r, c.g, c.b, c.a);
    gl->glBindTexture(GL_TEXTURE_2D, run.texture);
    gl->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    gl->glDisable(GL_BLEND);
    gl->glBindVertexArray(0);
    return face_.cellHeight;
}

}  // namespace opengl

std::string FontFamily(Font* font) {
    // The cast gives null for a null font or another kind of font, which yields an empty name.
    // QFontInfo reports the family Qt actually matched, which may differ from the one asked for.
    auto* gl = dynamic_cast<opengl::GlFont*>(font);
    return gl ? QFontInfo(gl->Face().font).family().toStdString() : std::string{};
}

int FontCellHeight(Font* font) {
    auto* gl = dynamic_cast<opengl::GlFont*>(font);
    return gl ? gl->Face().cellHeight : 0;
}

}  // namespace gfx
