#pragma once

#include <QColor>
#include <QObject>

#include <optional>

class QWidget;

namespace quorvel {

// The rounded plate under a small inspector control (a number box, a badge, a readout cell): a
// rectangle with continuous corners, filled and optionally outlined by a 1-point line inside its
// edge, painted before the control paints its own text over it. A style sheet's rounded
// background would give circular corners.
class InspectorPlate : public QObject {
    Q_OBJECT
public:
    // Puts a plate under `widget`; owned by it.
    static InspectorPlate *under(QWidget *widget, const QColor &fill, std::optional<QColor> outline, double radius);

    double radius() const { return m_radius; }
    // The outline from now on (none: no outline).
    void setOutline(std::optional<QColor> outline);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    InspectorPlate(QWidget *widget, const QColor &fill, std::optional<QColor> outline, double radius);

    QWidget *m_widget;
    QColor m_fill;
    std::optional<QColor> m_outline;
    double m_radius;
};

} // namespace quorvel
