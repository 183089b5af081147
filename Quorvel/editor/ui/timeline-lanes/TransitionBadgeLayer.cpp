/*
 * Styles a small badge layer with one centred arrow glyph and colours picked by style. configure
 * sets font, glyph, colours and inset, shows the badge and lays it out; prepareForReuse blanks and
 * hides it until the next configure.
 */
#include "Quorvel/editor/ui/timeline-lanes/TransitionBadgeLayer.h"

#include "shared/ui-kit/SystemColors.h"

#include <QFontDatabase>

namespace quorvel {

namespace {

struct BadgePalette {
    QColor background, border, text;
};

QColor badgeColor(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// The palettes are built on the first call and kept for the life of the program, so the returned
// reference stays valid, but a later change of the system red isn't picked up.
const BadgePalette &badgePalette(TransitionBadgeStyle style)
{
    static const QColor systemRed = SystemColors::red();
    static const BadgePalette normal{badgeColor(Qt::black, 0.6), badgeColor(Qt::white, 0.35), badgeColor(Qt::white, 0.9)};
    static const BadgePalette error{badgeColor(systemRed, 0.25), badgeColor(systemRed, 0.85), badgeColor(systemRed, 0.95)};
    return style == TransitionBadgeStyle::error ? error : normal;
}

} // namespace

TransitionBadgeLayer::TransitionBadgeLayer(double deviceScale) : m_deviceScale(deviceScale)
{
    setGeometryFlipped(true);
    setMasksToBounds(true);
    setContentsScale(deviceScale);
    m_textLayer->setContentsScale(deviceScale);
    m_textLayer->setAlignment(layers::TextLayer::Alignment::center);
    m_textLayer->setTruncation(layers::TextLayer::Truncation::end);
    m_textLayer->setWrapped(false);
    addSublayer(m_textLayer);
}

void TransitionBadgeLayer::configure(Style style, double fontSize, double inset)
{
    textInset = inset;
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setWeight(QFont::DemiBold);
    // QFont accepts only pixel sizes above zero, so 0.4, which rounds to 0, becomes 1. The text
    // layer below still gets the unrounded size.
    font.setPixelSize(std::max(1, qRound(fontSize)));
    m_textLayer->setFont(font);
    m_textLayer->setFontSize(fontSize);
    m_textLayer->setString(QString(QChar(0x21C4)));
    m_textLayer->setHidden(false);
    const BadgePalette &palette = badgePalette(style);
    setBackgroundColor(palette.background);
    setBorderColor(palette.border);
    m_textLayer->setForegroundColor(palette.text);
    setHidden(false);
    // Called directly because a new inset moves the glyph even when the bounds stay the same.
    layoutSublayers();
}

void TransitionBadgeLayer::layoutSublayers()
{
    const QRectF inner = bounds().adjusted(textInset, textInset, -textInset, -textInset);
    // An inset of 5 in a badge 10 wide leaves no width, so the glyph gets an empty frame at the
    // centre instead of an inverted one.
    m_textLayer->setFrame(inner.isValid() ? inner : QRectF(bounds().center(), QSizeF(0, 0)));
}

void TransitionBadgeLayer::prepareForReuse()
{
    m_textLayer->setString(std::nullopt);
    m_textLayer->setHidden(true);
    setHidden(true);
}

} // namespace quorvel
