#pragma once

#include <QLabel>
#include <QSlider>
#include <QToolButton>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <utility>

class QPushButton;
class QHBoxLayout;
class QVBoxLayout;

namespace quorvel {

// A continuous slider over a range of values: moving it reports each value, releasing it
// reports the end of the drag. A value outside the range is shown at the nearest end.
class InspectorRangeSlider : public QSlider {
    Q_OBJECT
public:
    InspectorRangeSlider(double lower, double upper, QWidget *parent = nullptr);
    void setRange(double lower, double upper);
    void showValue(double value);
    double valueAt(int tick) const;

    std::function<void(double)> onMove;
    std::function<void()> onRelease;

private:
    double m_lower = 0;
    double m_upper = 1;
};

// One card of the filter and retouch lists, on the dark card surface: a title line (a picker or
// a name, then a trash button), the strength slider, and the value with a "Reset" button. Extra
// lines go below through body().
class InspectorEffectCard : public QWidget {
    Q_OBJECT
public:
    InspectorEffectCard(QUuid id, QWidget *title, const QString &removeTooltip, QWidget *parent = nullptr);

    QUuid id() const { return m_id; }
    QHBoxLayout *titleRow() const { return m_titleRow; }
    QVBoxLayout *body() const { return m_body; }
    InspectorRangeSlider *slider() const { return m_slider; }
    QLabel *valueLabel() const { return m_value; }
    QToolButton *removeButton() const { return m_remove; }
    QPushButton *resetButton() const { return m_reset; }

    // A footnote line in the secondary colour.
    static QLabel *footnote(QWidget *parent);

private:
    QUuid m_id;
    QHBoxLayout *m_titleRow = nullptr;
    QVBoxLayout *m_body = nullptr;
    InspectorRangeSlider *m_slider = nullptr;
    QLabel *m_value = nullptr;
    QToolButton *m_remove = nullptr;
    QPushButton *m_reset = nullptr;
};

} // namespace quorvel
