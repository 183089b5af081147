#pragma once

#include <QButtonGroup>
#include <QWidget>

class QPushButton;

namespace quorvel {

// The platform's segmented control: its segments side by side on one rounded track, the chosen
// one on a lighter rounded plate, one always chosen. Each segment is a checkable button of the
// track, so it reads and clicks as a button does.
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    static constexpr double trackRadius = 6;
    static constexpr int inset = 2;

    explicit SegmentedControl(QWidget *parent = nullptr);

    // A segment of that label and id at the trailing end; the first one added starts chosen.
    QPushButton *addSegment(const QString &label, int id);
    QPushButton *segment(int id) const;
    int checkedId() const { return m_group->checkedId(); }
    void setCheckedId(int id);
    // The segments' group, for views that follow the chosen segment as a button group.
    QButtonGroup *group() const { return m_group; }
    static QColor trackColour();
    static QColor selectionColour();

signals:
    void segmentChosen(int id);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QButtonGroup *m_group;
};

} // namespace quorvel
