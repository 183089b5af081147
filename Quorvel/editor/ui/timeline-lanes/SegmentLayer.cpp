#include "Quorvel/editor/ui/timeline-lanes/SegmentLayer.h"

#include <QFontDatabase>

namespace quorvel {

namespace {

// The platform's system red.
const QColor systemRed = QColor::fromRgbF(1.0, 0.231, 0.188, 1);

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(alpha);
    return color;
}

} // namespace

SegmentLayer::SegmentLayer(double deviceScale) : m_deviceScale(deviceScale)
{
    setContentsScale(deviceScale);
    m_textLayer->setContentsScale(deviceScale);
    m_textLayer->setFontSize(11);
    m_textLayer->setTruncation(layers::TextLayer::Truncation::end);
    m_textLayer->setForegroundColor(withAlpha(Qt::white, 0.95));
    m_textLayer->setHidden(true);
    m_textLayer->setZPosition(5);
    m_selectionOverlay->setBackgroundColor(withAlpha(Qt::white, 0.12));
    m_selectionOverlay->setHidden(true);
    m_selectionOverlay->setZPosition(10);
    addSublayer(m_textLayer);
    addSublayer(m_selectionOverlay);
}

void SegmentLayer::updateContent(const TimelineSegmentSnapshot &segment, double)
{
    const QRectF area = bounds();
    m_selectionOverlay->setFrame(area);
    m_selectionOverlay->setCornerRadius(cornerRadius());
    m_textLayer->setString(segment.text.value_or(segment.name));
    m_textLayer->setFrame(QRectF(6, std::max((area.height() - 14) / 2, 0.0), std::max(area.width() - 12, 0.0), 14));
    m_textLayer->setHidden(area.width() < 16);
}

void SegmentLayer::prepareForReuse()
{
    m_textLayer->setString(std::nullopt);
    m_textLayer->setHidden(true);
    m_selectionOverlay->setHidden(true);
    zoomCueNormalizedEnd.reset();
    isAudioWaveform = false;
    audioSourceStartOffset = 0;
    setContents({});
    removeAllAnimations();
}

TransitionBadgeLayer::TransitionBadgeLayer(double deviceScale) : m_deviceScale(deviceScale)
{
    setContentsScale(deviceScale);
    m_textLayer->setContentsScale(deviceScale);
    m_textLayer->setAlignment(layers::TextLayer::Alignment::center);
    addSublayer(m_textLayer);
}

void TransitionBadgeLayer::configure(Style style, double fontSize, double inset)
{
    textInset = inset;
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setWeight(QFont::DemiBold);
    m_textLayer->setFont(font);
    m_textLayer->setFontSize(fontSize);
    m_textLayer->setString(QString(QChar(0x21C4)));
    m_textLayer->setHidden(false);
    m_textLayer->setFrame(bounds().adjusted(inset, inset, -inset, -inset));
    if (style == Style::error) {
        setBackgroundColor(withAlpha(systemRed, 0.25));
        setBorderColor(withAlpha(systemRed, 0.85));
        m_textLayer->setForegroundColor(withAlpha(systemRed, 0.95));
    } else {
        setBackgroundColor(withAlpha(Qt::black, 0.6));
        setBorderColor(withAlpha(Qt::white, 0.35));
        m_textLayer->setForegroundColor(withAlpha(Qt::white, 0.9));
    }
    setHidden(false);
}

void TransitionBadgeLayer::prepareForReuse()
{
    m_textLayer->setString(std::nullopt);
    m_textLayer->setHidden(true);
    setHidden(true);
}

} // namespace quorvel
