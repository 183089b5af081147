#include "Quorvel/editor/ui/segment-inspector/controls/InspectorSwitch.h"

#include "shared/ui-kit/ToggleSwitch.h"


#include <QPainter>

#include <cmath>

namespace quorvel {

InspectorSwitch::InspectorSwitch(QWidget *parent)
    : QCheckBox(parent)
{
    QFont font = this->font();
    font.setPixelSize(int(11));
    font.setWeight(QFont::DemiBold);
    setFont(font);
}

QSize InspectorSwitch::sizeHint() const
{
    const int textWidth = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text())));
    const int textHeight = int(std::ceil(QFontMetricsF(font()).height()));
    // Without a text of its own (a row's label names it) the switch is the track alone.
    const int gap = text().isEmpty() ? 0 : textGap;
    return {textWidth + gap + trackWidth, std::max(trackHeight, textHeight)};
}

QRect InspectorSwitch::trackRect() const
{
    return {width() - trackWidth, (height() - trackHeight) / 2, trackWidth, trackHeight};
}

bool InspectorSwitch::hitButton(const QPoint &position) const
{
    return rect().contains(position);
}

void InspectorSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Dimmed as a whole while the header is disabled (playback, recording).
    painter.setOpacity(isEnabled() ? 1.0 : 0.45);

    const QRect track = trackRect();
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRect(0, 0, track.left() - textGap, height()), Qt::AlignRight | Qt::AlignVCenter, text());

    ToggleSwitch::paintTrack(painter, track, isChecked() ? 1.0 : 0.0, palette(), 1);
}

} // namespace quorvel
