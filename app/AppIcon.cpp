// The application icon, drawn from its description at each size.
#include "app/AppIcon.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "res/Icon.h"

namespace {

// Draws the application icon and the question-mark icon from ball descriptions laid out on a 32 x
// 32 grid, scaled by size / 32. Both share the helpers for the shaded ball, the label disc and the
// text on it, called in that order because each paints over the last. The application icon is
// rendered once into a set of fixed sizes, with separate pixel digits below 24 pixels. The
// question mark instead goes through an icon engine that redraws it for each request.
QColor ColorOf(uint32_t rgb) {
    // fromRgb() ignores the top byte and gives an opaque colour, so 0x2457d6 needs no alpha in
    // front.
    return QColor::fromRgb(rgb);
}

void DrawBall(QPainter& p, const res::IconBall& ball, float scale) {
    const QPointF centre(ball.cx * scale, ball.cy * scale);
    const qreal r = ball.radius * scale;
    const QColor base = ColorOf(ball.rgb);
    // Lit from the upper left, as the machine's balls are.
    QRadialGradient shade(centre + QPointF(-0.35 * r, -0.4 * r), 1.35 * r);
    // Stops are fractions of the 1.35 r gradient radius: the plain colour lies about 0.61 r from
    // the highlight. The lower right rim is about 1.53 r away, past the last stop, and keeps the
    // darkest shade.
    shade.setColorAt(0.0, base.lighter(175));
    shade.setColorAt(0.45, base);
    shade.setColorAt(1.0, base.darker(220));
    // The outline grows with the ball but keeps a minimum width: scale 0.5 would give 0.3 and is
    // raised to 0.6, while scale 2 gives 1.2.
    p.setPen(QPen(base.darker(260), std::max<qreal>(0.6, scale * 0.6)));
    p.setBrush(shade);
    p.drawEllipse(centre, r, r);
}

void DrawLabelDisc(QPainter& p, const res::IconBall& ball, float scale) {
    const QPointF centre(ball.labelX * scale, ball.labelY * scale);
    const qreal r = ball.labelRadius * scale;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 250, 245));
    p.drawEllipse(centre, r, r);
}

void DrawLabelText(QPainter& p, const res::IconBall& ball, float scale, const QString& text) {
    const QPointF centre(ball.labelX * scale, ball.labelY * scale);
    QFont font(QStringLiteral("Liberation Serif"));
    font.setBold(true);
    // A pixel size must be above zero, hence the lower limit. A label radius of 10 at scale 2
    // gives 32-pixel text in a 40-pixel box.
    font.setPixelSize(std::max(1, static_cast<int>(ball.labelRadius * scale * 1.6f)));
    p.setFont(font);
    p.setPen(QColor(20, 20, 20));
    const qreal box = ball.labelRadius * scale * 2;
    p.drawText(QRectF(centre.x() - box / 2, centre.y() - box / 2, box, box), Qt::AlignCenter, text);
}

void DrawNumber(QPainter& p, const res::IconBall& ball, float scale) {
    DrawLabelText(p, ball, scale, QString::number(ball.number));
}

// The 16-pixel picture: no discs, white 3 x 5 digits placed on whole pixels.
void DrawSmallNumber(QImage& image, const res::IconBall& ball, float scale) {
    const QString text = QString::number(ball.number);
    const int width = static_cast<int>(text.size()) * 4 - 1;
    // Each digit takes three columns and a gap, without a gap after the last. With the label
    // centre at pixel 5, one digit covers columns 4 to 6 and two digits cover 2 to 8.
    const int left = static_cast<int>(ball.labelX * scale + 0.5f) - width / 2 - (width % 2 ? 0 : 1);
    const int top = static_cast<int>(ball.labelY * scale + 0.5f) - 3;
    for (int i = 0; i < text.size(); ++i) {
        const uint8_t* glyph = res::kSmallDigits[text[i].digitValue()];
        for (int row = 0; row < 5; ++row) {
            for (int col = 0; col < 3; ++col) {
                // Bit 2 is the leftmost column, so a row value of 5 lights the two outer columns.
                if (!(glyph[row] & (4 >> col))) {
                    continue;
                }
                const int x = left + i * 4 + col, y = top + row;
                if (x >= 0 && y >= 0 && x < image.width() && y < image.height()) {
                    image.setPixelColor(x, y, QColor(255, 255, 255));
                }
            }
        }
    }
}

}  // namespace

QImage DrawAppIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const float scale = static_cast<float>(size) / 32.0f;
    const bool small = size < 24;
    {
        // The painter lives only in this block, so it has finished with the image before
        // DrawSmallNumber() sets pixels directly.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // Each ball is completed before the next, so a later ball can cover an earlier one's disc
        // and number. The small digits wait until all balls are drawn and stay on top.
        for (const res::IconBall& ball : res::kIconBalls) {
            DrawBall(p, ball, scale);
            if (ball.number > 0 && !small) {
                DrawLabelDisc(p, ball, scale);
                DrawNumber(p, ball, scale);
            }
        }
    }
    if (small) {
        // The blue ball's 7 sits where the red ball does not cover it.
        for (const res::IconBall& ball : res::kIconBalls) {
            if (ball.number > 0) {
                res::IconBall placed = ball;
                if (ball.number == 7) {
                    placed.cy -= 2.0f, placed.cx -= 1.0f;
                }
                DrawSmallNumber(image, placed, scale);
            }
        }
    }
    return image;
}

QIcon AppIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64, 256}) {
        icon.addPixmap(QPixmap::fromImage(DrawAppIcon(size)));
    }
    return icon;
}

// Draws from the painter's origin under its current transform, and leaves its hints, pen, brush
// and font changed. Callers that need the old state must save and restore it.
void PaintAppIcon(QPainter& p, int size) {
    const float scale = static_cast<float>(size) / 32.0f;
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    for (const res::IconBall& ball : res::kIconBalls) {
        DrawBall(p, ball, scale);
        if (ball.number > 0) {
            DrawLabelDisc(p, ball, scale);
            DrawNumber(p, ball, scale);
        }
    }
}

namespace {

// One ball filling the 32 x 32 grid, in the blue of the icon's ball 7.
constexpr res::IconBall kQuestionBall = {16.0f, 16.0f, 15.0f, 0x2457d6u, 0, 9.5f, 16.0f, 16.0f};

// Draws the icon at the size each request asks for; disabled, it is drawn faded.
class QuestionIconEngine : public QIconEngine {
public:
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const int side = std::min(rect.width(), rect.height());
        // Renders in device pixels: a 24 x 20 rectangle at ratio 2 gives a 40 x 40 picture.
        // Setting the ratio on it makes it cover 20 x 20 logical units, placed 2 units in from the
        // left.
        QPixmap drawn = pixmap(QSize(side, side) * ratio, mode, state);
        drawn.setDevicePixelRatio(ratio);
        painter->drawPixmap(
            rect.topLeft() + QPoint((rect.width() - side) / 2, (rect.height() - side) / 2), drawn);
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = std::min(size.width(), size.height());
        return {side, side};
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        const int side = std::min(size.width(), size.height());
        if (side <= 0) {
            return {};
        }
        QImage image = DrawQuestionIcon(side);
        if (mode == QIcon::Disabled) {
            QImage faded(image.size(), QImage::Format_ARGB32_Premultiplied);
            faded.fill(Qt::transparent);
            QPainter p(&faded);
            p.setOpacity(0.4);
            // Grayscale8 has no alpha, so the transparent corners come back as opaque black. The
            // DestinationIn pass below cuts them away again using the coloured picture's alpha.
            p.drawImage(0, 0,
                        image.convertToFormat(QImage::Format_Grayscale8)
                            .convertToFormat(QImage::Format_ARGB32_Premultiplied));
            // The mask must apply at full strength; the fading has already been done by the grey
            // drawing.
            p.setOpacity(1.0);
            p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            p.drawImage(0, 0, image);
            p.end();
            image = faded;
        }
        return QPixmap::fromImage(image);
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        return {{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}};
    }
    QString key() const override { return QStringLiteral("QuintarraQuestion"); }
    QIconEngine* clone() const override { return new QuestionIconEngine; }
};

}  // namespace

// Needs a positive size; the engine's pixmap() returns an empty picture for anything else before
// calling here.
QImage DrawQuestionIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const float scale = static_cast<float>(size) / 32.0f;
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    DrawBall(p, kQuestionBall, scale);
    DrawLabelDisc(p, kQuestionBall, scale);
    DrawLabelText(p, kQuestionBall, scale, QStringLiteral("?"));
    return image;
}

QIcon QuestionIcon() {
    // The QIcon takes ownership of the engine.
    return QIcon(new QuestionIconEngine);
}
