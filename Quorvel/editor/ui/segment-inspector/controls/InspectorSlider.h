#pragma once

#include <QSlider>

#include <optional>

namespace quorvel {

// The inspector's horizontal slider. Every change a user makes ends in exactly one commit, through
// one route: a drag at its release, a click on the groove at the click's release (however many
// page steps a held press repeated), an arrow, Page or Home/End key and a wheel step at once. A
// wheel over a slider without focus is not taken, so it scrolls the pane that holds the slider.
class InspectorSlider : public QSlider {
    Q_OBJECT
public:
    explicit InspectorSlider(QWidget *parent = nullptr);

signals:
    // After a change the user made is complete, the new value already sent by valueChanged;
    // `endsDrag` when it is the release of a drag (which began with sliderPressed).
    void committed(bool endsDrag);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // The one route of a change that is not a drag: commits once when the value moved off `before`.
    void commitStep(int before);

    std::optional<int> m_grooveClickStart; // the value before a press on the groove
};

} // namespace quorvel
