/*
 * Paints a chip by mixing two looks, one at rest and one hovered, by the progress of an animation.
 * Enter and leave events go through setHovered(), which starts the animation; its ticks store the
 * progress and ask for a repaint. look() depends only on its three flags and the theme's colours,
 * so painting and currentLook() share one set of rules. Selection and the disabled flag are fixed
 * at construction, so changing either takes a new chip.
 */
#include "Quorvel/editor/ui/chat-view/generate/GenerateStyleChip.h"

#include "shared/ui-kit/ContinuousCorners.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/TextStyles.h"
#include "shared/ui-kit/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace quorvel {

namespace {

// Mixes channel by channel, alpha included, since the hover tint is translucent and the resting
// fill is opaque: alphas of 1 and 0.12 give 0.56 at progress 0.5.
QColor blendedChipColor(const QColor &from, const QColor &to, double progress)
{
    const auto mix = [progress](float a, float b) { return a + (b - a) * float(progress); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()), mix(from.blueF(), to.blueF()),
                            mix(from.alphaF(), to.alphaF()));
}

QFont styleChipFont()
{
    return textStyleFont(Theme::font(Theme::Fonts::caption), TextStyle::caption);
}

} // namespace

GenerateStyleChip::GenerateStyleChip(GenerateStyleOption option, bool isSelected, bool isDisabled, std::function<void()> onTap,
                                     QWidget *parent)
    : QAbstractButton(parent), m_option(std::move(option)), m_isSelected(isSelected), m_isDisabled(isDisabled),
      m_onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("generateStyleChip:") + m_option.id);
    // paintEvent() draws the option's name itself; the button's text is there for what reads it
    // from outside, such as accessibility tools.
    setText(m_option.displayName);
    setEnabled(!m_isDisabled);
    // Hover is followed on a disabled chip too, though its look never changes.
    setAttribute(Qt::WA_Hover);
    m_hoverAnimation.setDuration(hoverAnimationMilliseconds);
    m_hoverAnimation.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&m_hoverAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_hoverProgress = value.toDouble();
        update();
    });
    // m_isDisabled is checked on its own because a later setEnabled() call would not change it. An
    // empty callback is allowed.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!m_isDisabled && m_onTap)
            m_onTap();
    });
}

GenerateStyleChip::Look GenerateStyleChip::look(bool isSelected, bool isDisabled, bool isHovered)
{
    const QColor accent = SystemColors::accent();
    Look look;
    // Selection wins over hover for the colours, so a selected chip under the pointer keeps its
    // accent fill and only grows.
    if (isSelected) {
        look.fill = accent;
        look.stroke = accent;
    } else if (isHovered && !isDisabled) {
        look.fill = SystemColors::withOpacity(accent, 0.12);
        look.stroke = SystemColors::withOpacity(accent, 0.4);
    } else {
        look.fill = QColor::fromRgbF(0.10f, 0.11f, 0.13f);
        look.stroke = QColor(255, 255, 255, int(0.09 * 255));
    }
    look.strokeWidth = isSelected ? 1.5 : 1;
    look.text = isSelected ? QColor(Qt::white) : SystemColors::primaryText();
    look.scale = isHovered && !isDisabled ? hoverScale : 1;
    look.opacity = isDisabled ? disabledOpacity : 1;
    return look;
}

// The 20 and 12 of padding must match those in paintEvent(). A name 60 wide and 15 high gives 80 *
// 1.02 = 81.6, rounded up to 82, plus 2 = 84, by 27 * 1.02 = 27.54, rounded up to 28, plus 2 = 30.
// The extra 2 holds the outer half of the stroke.
QSize GenerateStyleChip::sizeHint() const
{
    const QFontMetrics metrics(styleChipFont());
    // Room for the hover growth, so the grown chip is never clipped.
    return QSize(int(std::ceil((metrics.horizontalAdvance(m_option.displayName) + 20) * hoverScale)) + 2,
                 int(std::ceil((metrics.height() + 12) * hoverScale)) + 2);
}

void GenerateStyleChip::paintEvent(QPaintEvent *)
{
    // Stroke width, text colour and opacity are taken from the resting look alone, as hover does
    // not alter them. For a disabled chip both looks are equal, so the progress has no visible
    // effect.
    const Look rest = look(m_isSelected, m_isDisabled, false);
    const Look hovered = look(m_isSelected, m_isDisabled, true);
    const double progress = m_hoverProgress;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(rest.opacity);
    const QFontMetrics metrics(styleChipFont());
    const QSizeF chip(metrics.horizontalAdvance(m_option.displayName) + 20, metrics.height() + 12);
    const QPointF centre = QRectF(rect()).center();
    const double scale = rest.scale + (hovered.scale - rest.scale) * progress;
    // The origin moves to the centre before scaling, so the chip grows evenly to all sides; the
    // frame below is laid out around that origin.
    painter.translate(centre);
    painter.scale(scale, scale);
    const QRectF frame(-chip.width() / 2, -chip.height() / 2, chip.width(), chip.height());
    QPainterPath shape;
    shape.addPath(continuousRoundedRect(frame, 8));
    painter.fillPath(shape, blendedChipColor(rest.fill, hovered.fill, progress));
    painter.setPen(QPen(blendedChipColor(rest.stroke, hovered.stroke, progress), rest.strokeWidth));
    painter.drawPath(shape);
    painter.setFont(styleChipFont());
    painter.setPen(rest.text);
    painter.drawText(frame, Qt::AlignCenter, m_option.displayName);
}

void GenerateStyleChip::setHovered(bool hovered)
{
    if (m_isHovered == hovered)
        return;
    m_isHovered = hovered;
    m_hoverAnimation.stop();
    // Starting from the current progress avoids a jump: a pointer that leaves at 0.4 lets the chip
    // fade from 0.4 back to 0.
    m_hoverAnimation.setStartValue(m_hoverProgress);
    m_hoverAnimation.setEndValue(hovered ? 1.0 : 0.0);
    m_hoverAnimation.start();
}

void GenerateStyleChip::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    setHovered(true);
}

void GenerateStyleChip::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    setHovered(false);
}

} // namespace quorvel
