#pragma once

#include <QColor>
#include <QObject>

#include <optional>

class QWidget;

namespace quorvel {

// A filled rounded plate with continuous corners, optionally outlined by a 1-point line inside its
// edge, painted under a widget before the widget paints itself: the rounded ground of a styled label,
// tool button, field or box, which a style sheet's border-radius would draw with circular corners.
// Owned by the widget.
class ContinuousPlate : public QObject {
    Q_OBJECT
public:
    static ContinuousPlate *under(QWidget *widget, const QColor &fill, double radius,
                                  std::optional<QColor> outline = std::nullopt);

    QColor fill() const { return m_fill; }
    double radius() const { return m_radius; }
    // The outline from now on (none: no outline), as a field's focus ring changes.
    void setOutline(std::optional<QColor> outline);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ContinuousPlate(QWidget *widget, const QColor &fill, double radius, std::optional<QColor> outline);

    QWidget *m_widget;
    QColor m_fill;
    double m_radius;
    std::optional<QColor> m_outline;
};

} // namespace quorvel
