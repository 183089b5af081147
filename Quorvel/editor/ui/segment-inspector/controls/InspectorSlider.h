#pragma once

#include <QSlider>

namespace quorvel {

// The inspector's horizontal slider. Every way its value changes ends in one commit: a drag at its
// release, a click on the groove, an arrow, Page or Home/End key and a wheel step at once. A wheel
// over a slider without focus is not taken, so it scrolls the pane that holds the slider.
class InspectorSlider : public QSlider {
    Q_OBJECT
public:
    explicit InspectorSlider(QWidget *parent = nullptr);

signals:
    // After a change the user made is complete, the new value already sent by valueChanged;
    // `endsDrag` when it is the release of a drag (which began with sliderPressed).
    void committed(bool endsDrag);

protected:
    void wheelEvent(QWheelEvent *event) override;
};

} // namespace quorvel
