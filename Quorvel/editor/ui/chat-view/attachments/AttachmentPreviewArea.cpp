/*
 * Paints a placeholder or a picture on one rounded plate, with the null state of the stored image
 * deciding which. setThumbnail stores the image and schedules a repaint, and a null image brings
 * the placeholder back. The paint handler asks thumbnailRect for the position, which is worked out
 * from the widget's current size, so a resize leaves no stale geometry.
 */
#include "Quorvel/editor/ui/chat-view/attachments/AttachmentPreviewArea.h"

#include "shared/ui-kit/ContinuousCorners.h"
#include "shared/ui-kit/TextStyles.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace quorvel {

namespace {

QFont sized(QFont font, int pixels, QFont::Weight weight)
{
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

} // namespace

AttachmentPreviewArea::AttachmentPreviewArea(QString symbolName, QWidget *parent)
    : QWidget(parent), m_symbolName(std::move(symbolName))
{
    setObjectName(QStringLiteral("previewArea"));
    setFixedHeight(areaHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void AttachmentPreviewArea::setThumbnail(QImage thumbnail)
{
    m_thumbnail = std::move(thumbnail);
    update();
}

QRectF AttachmentPreviewArea::thumbnailRect() const
{
    if (m_thumbnail.isNull())
        return {};
    // Small pictures are enlarged as well as large ones reduced: a 420 by 240 image in an area 280
    // wide scales by 140/240 to 245 by 140 and starts at x = 17.5.
    const QSizeF fitted = QSizeF(m_thumbnail.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    return {QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted};
}

void AttachmentPreviewArea::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath plate;
    plate.addPath(continuousRoundedRect(QRectF(rect()), cornerRadius));
    painter.fillPath(plate, QColor::fromRgbF(0, 0, 0, 0.08f));
    if (!m_thumbnail.isNull()) {
        // The clip cuts the picture to the plate's corners, and the return below keeps the symbol
        // and caption from being drawn over it.
        painter.setClipPath(plate);
        painter.drawImage(thumbnailRect(), m_thumbnail);
        return;
    }
    // The symbol at 20 semibold over the caption-2 line, 6 apart, centred together.
    const QFont symbolFont = sized(font(), 20, QFont::DemiBold);
    const QFont textFont = sized(font(), textStylePixelSize(TextStyle::caption2), QFont::Normal);
    const QString text = QStringLiteral("Loading preview\u2026");
    const double symbolHeight = QFontMetricsF(symbolFont).height();
    const double textHeight = QFontMetricsF(textFont).height();
    // With line heights of 24 and 14, for instance, top is (140 - 24 - 6 - 14) / 2 = 48.
    const double top = (height() - symbolHeight - 6 - textHeight) / 2;
    painter.setPen(SystemColors::secondaryText());
    painter.setFont(symbolFont);
    painter.drawText(QRectF(0, top, width(), symbolHeight), Qt::AlignCenter, symbolGlyph(m_symbolName));
    painter.setFont(textFont);
    painter.drawText(QRectF(0, top + symbolHeight + 6, width(), textHeight), Qt::AlignCenter, text);
}

} // namespace quorvel
