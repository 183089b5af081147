#include "Quorvel/editor/ui/segment-inspector/controls/InspectorSlider.h"

#include <QWheelEvent>

namespace quorvel {

InspectorSlider::InspectorSlider(QWidget *parent) : QSlider(Qt::Horizontal, parent)
{
    // A wheel never gives it focus: only a click or Tab does.
    setFocusPolicy(Qt::StrongFocus);
    // A step, page, key or wheel action moves the value at once (the slider itself sets it only
    // after this signal) and commits it; a drag commits at its release.
    connect(this, &QSlider::actionTriggered, this, [this](int action) {
        if (action == QAbstractSlider::SliderMove || action == QAbstractSlider::SliderNoAction || isSliderDown())
            return;
        setValue(sliderPosition());
        emit committed(false);
    });
    connect(this, &QSlider::sliderReleased, this, [this] { emit committed(true); });
}

void InspectorSlider::wheelEvent(QWheelEvent *event)
{
    if (!hasFocus()) {
        event->ignore();
        return;
    }
    // The wheel moves the value as a move without a press: each step that changed it commits.
    const int before = value();
    QSlider::wheelEvent(event);
    if (value() != before)
        emit committed(false);
}

} // namespace quorvel
