/*
 * Draws a check box as a title with a sliding knob, and keeps the drawn knob position, m_knob,
 * apart from the checked state. A state set from code makes the knob jump, while a click lets it
 * travel, with m_ticker asking whether it is still on its way. Painting reads m_knob rather than
 * isChecked(), so a path that changes the state has to move the knob too.
 */
#include "shared/ui-kit/ToggleSwitch.h"

#include "shared/ui-kit/SystemColors.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

const KitTiming kKnobTiming{KitCurve::easeInOut, 0.2};

} // namespace

ToggleSwitch::ToggleSwitch(const QString &title, QWidget *parent)
    : QCheckBox(title, parent)
    , m_ticker(this, [this] { return !m_knob.isSettled(); })
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// A title 100 wide gives 100 + 12 + 38 = 150; an empty title drops the gap and leaves the bare
// track, 38.
QSize ToggleSwitch::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const int textWidth = int(std::ceil(metrics.horizontalAdvance(text())));
    const int gap = text().isEmpty() ? 0 : titleGap;
    return {textWidth + gap + trackWidth, std::max(trackHeight, int(std::ceil(metrics.height())))};
}

QSize ToggleSwitch::minimumSizeHint() const
{
    return {trackWidth, sizeHint().height()};
}

QRect ToggleSwitch::trackRect() const
{
    return {width() - trackWidth, (height() - trackHeight) / 2, trackWidth, trackHeight};
}

// QCheckBox itself accepts clicks on its style's indicator and label area, which is not where this
// class draws them.
bool ToggleSwitch::hitButton(const QPoint &position) const
{
    return rect().contains(position);
}

void ToggleSwitch::checkStateSet()
{
    QCheckBox::checkStateSet();
    // Set from outside (a stored value read again): the knob jumps to it.
    m_knob.set(isChecked() ? 1.0 : 0.0);
    update();
}

void ToggleSwitch::nextCheckState()
{
    // A click: the knob moves on from where it is drawn rather than jumping.
    const double from = m_knob.value();
    // The base step may run checkStateSet(), which would throw the knob to its end, so the drawn
    // position is read before it and put back after it.
    QCheckBox::nextCheckState();
    m_knob.set(from);
    moveKnob();
}

void ToggleSwitch::moveKnob()
{
    transition(m_knob, isChecked() ? 1.0 : 0.0, kKnobTiming);
    m_ticker.kick();
    update();
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1.0 : 0.45);

    const QRect track = trackRect();
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRect(0, 0, std::max(0, track.left() - titleGap), height()), Qt::AlignLeft | Qt::AlignVCenter,
                     text());

    paintTrack(painter, track, std::clamp(m_knob.value(), 0.0, 1.0), palette(), 2);
}

void ToggleSwitch::paintTrack(QPainter &painter, const QRect &track, double position, const QPalette &palette, int knobInset)
{
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(track), track.height() / 2.0, track.height() / 2.0);
    // Off, the track is the text's ink, faint, so it reads on a light ground as on a dark one.
    QColor offTrack = palette.color(QPalette::Active, QPalette::WindowText);
    offTrack.setAlphaF(0.22f);
    const QColor onTrack = SystemColors::accent();
    const auto mix = [position](int off, int on) { return int(std::lround(off + (on - off) * position)); };
    painter.fillPath(capsule, QColor(mix(offTrack.red(), onTrack.red()), mix(offTrack.green(), onTrack.green()),
                                     mix(offTrack.blue(), onTrack.blue()), mix(offTrack.alpha(), onTrack.alpha())));
    const double knob = track.height() - 2 * knobInset;
    // For a 38 by 22 track and an inset of 2, the knob is 18 wide and travels 38 - 4 - 18 = 16,
    // from left + 2 to left + 18, which leaves 2 free on the right as well.
    const double knobX = track.left() + knobInset + (track.width() - 2 * knobInset - knob) * position;
    painter.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    painter.setBrush(QColor(255, 255, 255));
    painter.drawEllipse(QRectF(knobX, track.top() + knobInset, knob, knob));
}

} // namespace quorvel
