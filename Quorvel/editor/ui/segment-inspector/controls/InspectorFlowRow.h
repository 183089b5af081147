#pragma once

// A row of controls that wraps: each child at its preferred size, left to right with the given
// spacing, a new line begun where the next child no longer fits, each line's children centred on
// it. A pane too narrow for a whole row thus shows every control whole on two lines instead of
// cutting the last ones off.

#include <QLayout>
#include <QList>

namespace quorvel {

class InspectorFlowRow : public QLayout {
public:
    explicit InspectorFlowRow(int spacing, int lineSpacing, QWidget *parent = nullptr);
    ~InspectorFlowRow() override;

    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override { return int(m_items.size()); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;

private:
    // Places the children in `rect` (or only measures, when `place` is false); the height used.
    int arrange(const QRect &rect, bool place) const;

    int m_lineSpacing;
    QList<QLayoutItem *> m_items;
};

} // namespace quorvel
