/*
 * Paints the hero's backgrounds, its gradient text and its faded logo. Two helpers turn colour
 * lists into evenly spaced gradients, which the card, the header and the logo's mask layer over
 * one another. The text label animates one value from 0 to 1 on a change and derives the place and
 * opacity of both old and new text from it. The logo is composed once, in the constructor, and
 * painting only draws the finished image.
 */
#include "Quorvel/editor/ui/project-picker/PickerHero.h"

#include "Quorvel/editor/ui/project-picker/ProjectPickerPainting.h"
#include "shared/ui-kit/ContinuousCorners.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace quorvel {

using namespace PickerPainting;

namespace {

// Stops spread evenly between a start and an end radius, as the platform's radial gradients
// place them; inside the start radius the first colour holds.
QRadialGradient radialBetween(QPointF centre, double startRadius, double endRadius, const QList<QColor> &colours)
{
    // Needs at least two colours and an end radius above zero, as it divides by both. From 20 to
    // 300 with three colours the start is 0.067, and the stops fall at 0.067, 0.533 and 1, that is
    // at radii 20, 160 and 300.
    QRadialGradient gradient(centre, endRadius);
    const double start = startRadius / endRadius;
    for (qsizetype i = 0; i < colours.size(); ++i)
        gradient.setColorAt(start + (1 - start) * double(i) / double(colours.size() - 1), colours[i]);
    gradient.setColorAt(0, colours.first());
    return gradient;
}

// Needs at least two colours, since it divides by their number less one. Four colours land at 0,
// 1/3, 2/3 and 1.
QLinearGradient linearThrough(QPointF from, QPointF to, const QList<QColor> &colours)
{
    QLinearGradient gradient(from, to);
    for (qsizetype i = 0; i < colours.size(); ++i)
        gradient.setColorAt(double(i) / double(colours.size() - 1), colours[i]);
    return gradient;
}

QColor rgb(double red, double green, double blue) { return QColor::fromRgbF(float(red), float(green), float(blue)); }

} // namespace

void PickerHeaderBackground::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgbF(0.08f, 0.09f, 0.14f, 0.8f));
    // Qt blends gradient colours premultiplied by default, so starting from Qt::transparent, a
    // transparent black, does not darken the ground.
    painter.fillRect(rect(), linearThrough(QPointF(0, 0), QPointF(0, height()), {Qt::transparent, white(0.03)}));
}

PickerHeroCard::PickerHeroCard(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("hero"));
    setMinimumHeight(120);
}

void PickerHeroCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset leaves room for the outer half of the 1-wide outline.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addPath(continuousRoundedRect(bounds, cornerRadius));
    // The middle of the right edge serves twice: the base gradient ends there and the purple glow
    // is centred on it.
    const QPointF trailingEdge(bounds.right(), bounds.center().y());
    painter.fillPath(shape, linearThrough(bounds.topLeft(), trailingEdge,
                                          {rgb(0.08, 0.15, 0.25), rgb(0.10, 0.08, 0.18), rgb(0.08, 0.08, 0.16)}));
    // Both glows end in full transparency, so beyond their radii the base shows unchanged. The
    // outline comes last to keep them from tinting it.
    painter.fillPath(shape, radialBetween(bounds.topLeft(), 20, 300, {cyan(0.25), cyan(0.08), Qt::transparent}));
    painter.fillPath(shape, radialBetween(trailingEdge, 20, 250, {purple(0.12), Qt::transparent}));
    painter.strokePath(shape, QPen(QBrush(linearThrough(bounds.topLeft(), bounds.bottomRight(),
                                                        {cyan(0.40), purple(0.30), cyan(0.20), purple(0.15)})),
                                   1));
}

GradientTextLabel::GradientTextLabel(const QString &text, const QFont &font, QColor leading, QColor trailing, QWidget *parent)
    : QLabel(text, parent), m_leading(leading), m_trailing(trailing),
      m_changeFrames(new FrameTicker(this, [this] { return !m_change.isSettled(); }))
{
    // QLabel would otherwise guess whether the text is markup and measure it as such, while
    // paintEvent() draws the string literally.
    setTextFormat(Qt::PlainText);
    setFont(font);
}

// The same text returns early, so repeated calls do not restart the motion. The old text must be
// saved before setText() replaces it, and the value set back to 0 before the transition, as it
// rests at 1 after an earlier change. A change during a running one starts over from the latest
// text.
void GradientTextLabel::changeText(const QString &text)
{
    if (text == this->text())
        return;
    if (this->text().isEmpty()) {
        setText(text);
        return;
    }
    m_previous = this->text();
    setText(text);
    m_change.set(0);
    transition(m_change, 1, KitTiming{KitCurve::easeInOut, changeSeconds});
    m_changeFrames->kick();
}

void GradientTextLabel::drawText(QPainter &painter, const QString &text, double drop, double opacity) const
{
    painter.setOpacity(opacity);
    const QRectF area = contentsRect().translated(0, drop);
    // Plain drawing goes through the font engine, which keeps an emoji's colours; the outline path
    // below carries shapes only.
    if (m_plain) {
        painter.setPen(m_leading);
        painter.setFont(font());
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, text);
        return;
    }
    const QFontMetricsF metrics(font());
    const double width = metrics.horizontalAdvance(text);
    // addText() places text by its baseline, so vertical centring is worked out by hand. With an
    // area 40 high, a font height of 24 and an ascent of 19, the baseline lies 8 + 19 = 27 below
    // the top.
    const double baseline = area.top() + (area.height() - metrics.height()) / 2 + metrics.ascent();
    QPainterPath path;
    path.addText(QPointF(area.left(), baseline), font(), text);
    // Spans the text's own width, not the label's, so `m_trailing` is reached at the last letter.
    // The minimum of 1 keeps the gradient from having no length when the text is empty.
    QLinearGradient fill(QPointF(area.left(), 0), QPointF(area.left() + std::max(1.0, width), 0));
    fill.setColorAt(0, m_leading);
    fill.setColorAt(1, m_trailing);
    painter.fillPath(path, fill);
}

void GradientTextLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double shown = std::clamp(m_change.value(), 0.0, 1.0);
    const double travel = height();
    // In a label 40 high, at 0.25 the old text is 10 down at 0.75 opacity and the new one 30 down
    // at 0.25. At 1 the old text is no longer drawn, though `m_previous` still holds it.
    if (shown < 1 && !m_previous.isEmpty())
        drawText(painter, m_previous, shown * travel, 1 - shown);
    drawText(painter, text(), (1 - shown) * travel, shown);
}

PickerLogoView::PickerLogoView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("heroLogo"));
    setFixedSize(side, side);
    const qreal scale = devicePixelRatioF();
    // Composition is done in device pixels: at a ratio of 2 the image is 460 a side and the mask's
    // radii double as well. The ratio is read once, here.
    const int pixels = int(side * scale);
    m_masked = quorvelLogo(pixels);
    // Solid to 46 points from the centre, then fading to nothing at 115.
    QImage mask(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter fade(&mask);
        fade.setRenderHint(QPainter::Antialiasing);
        // Six stops lie 13.8 points apart from 46 on. The first two are both solid, so the fade
        // sets in at 59.8; 115 is half the side, so the logo is gone where it meets the edges. The
        // enclosing block ends this painter before `mask` is read.
        fade.fillRect(mask.rect(), radialBetween(QPointF(pixels / 2.0, pixels / 2.0), 46 * scale, 115 * scale,
                                                 {QColor(255, 255, 255), QColor(255, 255, 255), QColor(255, 255, 255, 230),
                                                  QColor(255, 255, 255, 128), QColor(255, 255, 255, 38), Qt::transparent}));
    }
    QPainter masking(&m_masked);
    // Keeps the logo's pixels, multiplied by the mask's alpha, so the logo has to be in the image
    // already.
    masking.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    masking.drawImage(0, 0, mask);
    masking.end();
    // Set last, because a ratio set earlier would make the painter work in points rather than
    // pixels.
    m_masked.setDevicePixelRatio(scale);
}

QImage PickerLogoView::quorvelLogo(int pixels)
{
    QImage logo(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it has to be cleared before drawing on it.
    logo.fill(Qt::transparent);
    QPainter painter(&logo);
    painter.setRenderHint(QPainter::Antialiasing);
    // The shapes below are given on a 128-unit grid, whatever the size in pixels. The handle is
    // drawn after the ring and so lies over it.
    painter.scale(pixels / 128.0, pixels / 128.0);
    QPainterPath tile;
    tile.addPath(continuousRoundedRect(QRectF(8, 8, 112, 112), 26));
    painter.fillPath(tile, QColor(0x14, 0x15, 0x1c));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0x9b, 0x7b, 0xff), 11));
    painter.drawEllipse(QPointF(62, 60), 30, 30);
    painter.setPen(QPen(QColor(0x8b, 0xe9, 0xfd), 11, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(76, 76), QPointF(98, 98));
    return logo;
}

void PickerLogoView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The image may be a fraction smaller than its target, as 230 points at a ratio of 1.25 are
    // 287.5 pixels cut to 287; smoothing hides the slight stretch.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(0.85);
    painter.drawImage(QRectF(rect()), m_masked);
}

} // namespace quorvel
