#include "Quorvel/editor/ui/segment-inspector/controls/InspectorSlider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <utility>

namespace quorvel {

InspectorSlider::InspectorSlider(QWidget *parent) : QSlider(Qt::Horizontal, parent)
{
    // A wheel never gives it focus: only a click or Tab does.
    setFocusPolicy(Qt::StrongFocus);
    // A drag commits at its release; every other change commits through commitStep().
    connect(this, &QSlider::sliderReleased, this, [this] { emit committed(true); });
}

void InspectorSlider::commitStep(int before)
{
    if (value() != before && !isSliderDown())
        emit committed(false);
}

void InspectorSlider::keyPressEvent(QKeyEvent *event)
{
    const int before = value();
    QSlider::keyPressEvent(event);
    commitStep(before);
}

void InspectorSlider::wheelEvent(QWheelEvent *event)
{
    if (!hasFocus()) {
        event->ignore();
        return;
    }
    const int before = value();
    QSlider::wheelEvent(event);
    commitStep(before);
}

void InspectorSlider::mousePressEvent(QMouseEvent *event)
{
    const int before = value();
    QSlider::mousePressEvent(event);
    // A press on the handle (or one the style turns into a jump) is a drag; a press on the groove
    // pages, repeating while held, and is one edit when it is let go.
    m_grooveClickStart = isSliderDown() ? std::nullopt : std::optional<int>(before);
}

void InspectorSlider::mouseReleaseEvent(QMouseEvent *event)
{
    QSlider::mouseReleaseEvent(event);
    if (const std::optional<int> before = std::exchange(m_grooveClickStart, std::nullopt))
        commitStep(*before);
}

} // namespace quorvel
