/*
 * Draws a small translucent button with a soft shadow and turns each click into one track added
 * through the store's track edits. sizeHint() and paintLook() measure the label and the plus sign
 * with the same fonts and gap, so the two have to change together. Painting goes through an image:
 * paintLook() draws the button into it, shadowOf() blurs that image's alpha, and paintEvent() puts
 * the shadow down first and the button over it. The store is held by reference and must outlive
 * the button.
 */
#include "Quorvel/editor/ui/inspector/AddTrackButton.h"

#include "Quorvel/editor/store/EditorStore.h"
#include "shared/ui-kit/ContinuousCorners.h"
#include "shared/ui-kit/SymbolGlyph.h"

#include <QFontMetrics>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quorvel {

namespace {

QFont addLabelFont(const QFont &base)
{
    QFont font = base;
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    return font;
}

QFont addIconFont(const QFont &base)
{
    QFont font = base;
    font.setPixelSize(14);
    font.setWeight(QFont::DemiBold);
    return font;
}

// Counted in sizeHint() and again in paintLook(); a gap changed in one place only would push the
// content off centre.
constexpr int addContentSpacing = 4;

} // namespace

AddTrackButton::AddTrackButton(EditorStore &store, QWidget *parent)
    : QAbstractButton(parent)
    , m_store(store)
{
    setObjectName(QStringLiteral("AddTrackButton"));
    setText(tr("Add"));
    setAccessibleName(text());
    // The bottom margin is the shadow's room, so that hosts can line up the body itself.
    setContentsMargins(0, 0, 0, shadowRoom);
    connect(this, &QAbstractButton::clicked, this, [this] { addTrack(); });
}

void AddTrackButton::addTrack()
{
    // The z-index is asked for before the track is added, since it is an argument of that very
    // call.
    m_store.trackEdits().addTrack(true, m_store.trackEdits().newTrackZIndex(true));
}

QSize AddTrackButton::sizeHint() const
{
    const int textWidth = QFontMetrics(addLabelFont(font())).horizontalAdvance(text());
    const QFontMetrics icon(addIconFont(font()));
    const int width = horizontalPadding * 2 + textWidth + addContentSpacing + icon.horizontalAdvance(symbolGlyph(QStringLiteral("plus")));
    // The minimum wins for small fonts: an icon height of 14 gives 12 + 14 = 26, raised to 28, and
    // the hint becomes 31 with the shadow's room.
    const int height = std::max(minimumHeight, verticalPadding * 2 + icon.height());
    return {width, height + shadowRoom};
}

QRect AddTrackButton::bodyRect() const
{
    return contentsRect();
}

bool AddTrackButton::hitButton(const QPoint &position) const
{
    // A press on the strip kept for the shadow does not count as a press on the button.
    return bodyRect().contains(position);
}

void AddTrackButton::paintEvent(QPaintEvent *)
{
    // The look is drawn once into a layer; the shadow is that layer's own coverage, as a shadow
    // of a translucent view is: faint under the plate, darker under the text.
    const qreal ratio = devicePixelRatioF();
    QImage layer(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    // The image is sized in device pixels; with the ratio set, paintLook() can draw in the
    // widget's own coordinates on any screen.
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    paintLook(layer);

    QPainter painter(this);
    // The radius is scaled by the ratio because shadowOf() counts in device pixels, while the
    // offset of 1 is in widget coordinates.
    painter.drawImage(QPointF(0, 1), shadowOf(layer, 0.2, 2 * ratio));
    painter.drawImage(QPointF(0, 0), layer);
}

void AddTrackButton::paintLook(QImage &layer) const
{
    QPainter painter(&layer);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body = bodyRect();
    QPainterPath shape;
    shape.addPath(continuousRoundedRect(body, cornerRadius));
    painter.setClipPath(shape);
    QLinearGradient gradient(body.topLeft(), body.bottomLeft());
    gradient.setColorAt(0, QColor(255, 255, 255, int(255 * 0.15)));
    gradient.setColorAt(1, QColor(255, 255, 255, int(255 * 0.10)));
    painter.fillPath(shape, gradient);
    // The border lies inside the shape.
    QPainterPath border;
    // Half the pen's width is taken off each side and off the radius, so the 1-wide stroke ends on
    // the body's edge and its corners stay parallel to it.
    border.addPath(continuousRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5));
    painter.setPen(QPen(QColor(255, 255, 255, int(255 * 0.15)), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(border);

    painter.setPen(QColor(255, 255, 255, int(255 * 0.9)));
    const QFont label = addLabelFont(font());
    const QFont icon = addIconFont(font());
    const QString plus = symbolGlyph(QStringLiteral("plus"));
    const int labelWidth = QFontMetrics(label).horizontalAdvance(text());
    const int contentWidth = labelWidth + addContentSpacing + QFontMetrics(icon).horizontalAdvance(plus);
    int x = (width() - contentWidth) / 2;
    painter.setFont(label);
    const QRect textRect(x, 0, labelWidth, int(body.height()));
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text());
    // QRect::right() is the last column inside the rectangle, hence the + 1: a label at x 10 and
    // 24 wide has right() 33, and the plus starts at 38.
    x = textRect.right() + 1 + addContentSpacing;
    painter.setFont(icon);
    painter.drawText(QRect(x, 0, width() - x, int(body.height())), Qt::AlignVCenter | Qt::AlignLeft, plus);
}

QImage AddTrackButton::shadowOf(const QImage &layer, double opacity, double radius)
{
    // Black with the layer's coverage at `opacity`, softened by two box passes each way.
    const int w = layer.width();
    const int h = layer.height();
    std::vector<double> alpha(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(layer.constScanLine(y));
        for (int x = 0; x < w; ++x)
            alpha[size_t(y) * size_t(w) + size_t(x)] = qAlpha(line[x]) * opacity;
    }
    // At ratio 1 the radius is 2 and the reach 1; two passes spread the shadow 2 pixels, which
    // with the offset of 1 fills shadowRoom. At ratio 2 the reach is 2, again 2 points in all.
    const int reach = std::max(1, int(std::lround(radius / 2)));
    std::vector<double> pass(alpha.size());
    const auto boxPass = [&](bool horizontal) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double sum = 0;
                for (int d = -reach; d <= reach; ++d) {
                    const int sx = horizontal ? x + d : x;
                    const int sy = horizontal ? y : y + d;
                    if (sx >= 0 && sx < w && sy >= 0 && sy < h)
                        sum += alpha[size_t(sy) * size_t(w) + size_t(sx)];
                }
                // Samples outside the image count as zero but the divisor stays the full window,
                // so the shadow fades towards the image's edges.
                pass[size_t(y) * size_t(w) + size_t(x)] = sum / (2 * reach + 1);
            }
        // The next pass reads what this one wrote; the old values left in the other buffer are
        // overwritten in full.
        alpha.swap(pass);
    };
    for (int round = 0; round < 2; ++round) {
        boxPass(true);
        boxPass(false);
    }
    QImage shadow(w, h, QImage::Format_ARGB32_Premultiplied);
    shadow.setDevicePixelRatio(layer.devicePixelRatio());
    for (int y = 0; y < h; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(shadow.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = qRgba(0, 0, 0, std::clamp(int(std::lround(alpha[size_t(y) * size_t(w) + size_t(x)])), 0, 255));
    }
    return shadow;
}

} // namespace quorvel
