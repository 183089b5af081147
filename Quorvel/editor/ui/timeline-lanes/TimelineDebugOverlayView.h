#pragma once

#include "Quorvel/editor/ui/timeline-lanes/LaneInteractionState.h"

#include <QLabel>
#include <QWidget>

namespace quorvel {

// The translucent panel in the lanes' top-right corner with their live layout figures.
class TimelineDebugOverlayView : public QWidget {
public:
    explicit TimelineDebugOverlayView(QWidget *parent = nullptr);

    void updateWithMetrics(const TimelineLaneMetrics &metrics);
    static QString metricsText(const TimelineLaneMetrics &metrics);

    QLabel *titleField() const { return m_titleField; }
    QLabel *metricsField() const { return m_metricsField; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static QLabel *makeLabel(double fontSize, QFont::Weight weight, QWidget *parent);

    QLabel *m_titleField;
    QLabel *m_metricsField;
};

} // namespace quorvel
