/*
 * Draws a black plate with a gradient note through one static routine, which the widget's paint
 * event calls with its own rectangle. Other widgets can therefore paint the same mark inside their
 * own paint events without creating a child.
 */
#include "Quorvel/editor/ui/chrome/TikTokGlyph.h"

#include "Quorvel/editor/ui/chrome/ChromeSymbol.h"
#include "shared/ui-kit/ContinuousCorners.h"
#include "shared/ui-kit/SystemColors.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace quorvel {

TikTokGlyph::TikTokGlyph(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TikTokGlyph::paint(QPainter &painter, const QRectF &box, double scale)
{
    if (box.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Only the corners, rim and note follow `scale`; `box` is used as given, so the caller shrinks
    // it too. At 0.9 the radius is 6 × 0.9 = 5.4.
    const QPainterPath plate = continuousRoundedRect(box, cornerRadius * scale);
    painter.fillPath(plate, Qt::black);
    painter.setPen(QPen(SystemColors::withOpacity(Qt::white, outlineOpacity), outlineWidth * scale));
    painter.drawPath(plate);

    // The note is drawn opaque into a layer of its own, then the gradient is laid over its ink
    // only, corner to corner of the note's square.
    const double side = noteSide * scale;
    QRectF note(0, 0, side, side);
    note.moveCenter(box.center());
    const qreal density = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Rounded up so a partial pixel still has room: 13.85 points at density 2 make 27.7, hence 28
    // pixels.
    const int pixels = int(std::ceil(side * density));
    QImage layer(QSize(pixels, pixels), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(density);
    layer.fill(Qt::transparent);
    {
        QPainter ink(&layer);
        ink.setRenderHint(QPainter::Antialiasing);
        const QRectF square(0, 0, side, side);
        ChromeSymbol::draw(ink, QStringLiteral("music.note"), square, Qt::white);
        QLinearGradient gradient(square.topLeft(), square.bottomRight());
        gradient.setColorAt(0, gradientStart());
        gradient.setColorAt(1, gradientEnd());
        // SourceIn keeps the gradient only where the layer already has alpha. Straight on
        // `painter`, the opaque plate would count as ink and the whole square would be coloured.
        ink.setCompositionMode(QPainter::CompositionMode_SourceIn);
        ink.fillRect(square, gradient);
    }
    painter.drawImage(note, layer);
    painter.restore();
}

void TikTokGlyph::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()));
}

} // namespace quorvel
