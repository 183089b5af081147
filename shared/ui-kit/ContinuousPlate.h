#pragma once

#include <QColor>
#include <QObject>

class QWidget;

namespace quorvel {

// A filled rounded plate with continuous corners painted under a widget before the widget paints
// itself: the rounded ground of a styled label, tool button or field row, which a style sheet's
// border-radius would draw with circular corners. Owned by the widget.
class ContinuousPlate : public QObject {
    Q_OBJECT
public:
    static ContinuousPlate *under(QWidget *widget, const QColor &fill, double radius);

    QColor fill() const { return m_fill; }
    double radius() const { return m_radius; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ContinuousPlate(QWidget *widget, const QColor &fill, double radius);

    QWidget *m_widget;
    QColor m_fill;
    double m_radius;
};

} // namespace quorvel
