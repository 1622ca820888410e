#include "app/AppIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "res/Icon.h"

namespace {

QColor ColorOf(uint32_t rgb) {
    return QColor::fromRgb(rgb);
}

void DrawBall(QPainter& p, const res::IconBall& ball, float scale) {
    const QPointF centre(ball.cx * scale, ball.cy * scale);
    const qreal r = ball.radius * scale;
    const QColor base = ColorOf(ball.rgb);
    // Lit from the upper left, as the machine's balls are.
    QRadialGradient shade(centre + QPointF(-0.35 * r, -0.4 * r), 1.35 * r);
    shade.setColorAt(0.0, base.lighter(175));
    shade.setColorAt(0.45, base);
    shade.setColorAt(1.0, base.darker(220));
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

void DrawNumber(QPainter& p, const res::IconBall& ball, float scale) {
    const QString text = QString::number(ball.number);
    const QPointF centre(ball.labelX * scale, ball.labelY * scale);
    QFont font(QStringLiteral("Liberation Serif"));
    font.setBold(true);
    font.setPixelSize(std::max(1, static_cast<int>(ball.labelRadius * scale * 1.6f)));
    p.setFont(font);
    p.setPen(QColor(20, 20, 20));
    const qreal box = ball.labelRadius * scale * 2;
    p.drawText(QRectF(centre.x() - box / 2, centre.y() - box / 2, box, box), Qt::AlignCenter, text);
}

// The 16-pixel picture: no discs, white 3 x 5 digits placed on whole pixels.
void DrawSmallNumber(QImage& image, const res::IconBall& ball, float scale) {
    const QString text = QString::number(ball.number);
    const int width = static_cast<int>(text.size()) * 4 - 1;
    const int left = static_cast<int>(ball.labelX * scale + 0.5f) - width / 2 - (width % 2 ? 0 : 1);
    const int top = static_cast<int>(ball.labelY * scale + 0.5f) - 3;
    for (int i = 0; i < text.size(); ++i) {
        const uint8_t* glyph = res::kSmallDigits[text[i].digitValue()];
        for (int row = 0; row < 5; ++row) {
            for (int col = 0; col < 3; ++col) {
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
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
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
