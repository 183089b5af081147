#pragma once

// Lays out a flow of words and chips in lines: each child at its ideal size, a line broken only
// between children, the items of one line sharing their first text baseline. A child marked as a
// line break ends its line and takes no room.

#include <QLayout>
#include <QList>
#include <QSizeF>

#include <optional>

namespace quorvel {

class InlineFlowLayout : public QLayout {
    Q_OBJECT
public:
    struct RowItem {
        int index = 0; // the child's position among the layout's children
        QSizeF size;
        double ascent = 0;
        double descent = 0;
        bool isLineBreak = false;
    };
    struct Row {
        QList<RowItem> items;
        double width = 0;
        double maxAscent = 0;
        double maxDescent = 0;
    };
    // What the line breaking sees of one child.
    struct Measured {
        QSizeF size;
        double ascent = 0;
        bool isLineBreak = false;
    };
    struct LayoutCache {
        QList<Row> rows;
        double maxWidth = 0;
    };

    // The property that marks a child as a forced line break.
    static constexpr const char *lineBreakKey = "InlineFlowLineBreakKey";
    // The property that gives a child's first text baseline from its top; without it, the bottom.
    static constexpr const char *firstBaselineKey = "InlineFlowFirstBaseline";

    InlineFlowLayout(double itemSpacing, double lineSpacing, QWidget *parent = nullptr);
    ~InlineFlowLayout() override;

    static QList<Row> computeRows(const QList<Measured> &children, double maxWidth, double itemSpacing);
    // Height of rows with `lineSpacing` between them; an empty row adds only its spacing.
    static double rowsHeight(const QList<Row> &rows, double lineSpacing);
    // With no width: the widest row's width; with one: that width.
    QSizeF sizeThatFits(std::optional<double> proposedWidth);
    // The rows last computed by a size query (tests).
    const LayoutCache &cache() const { return m_cache; }

    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;
    void invalidate() override;

private:
    // The children's measures, taken once until the children or their sizes change.
    const QList<Measured> &measure() const;

    double m_itemSpacing;
    double m_lineSpacing;
    QList<QLayoutItem *> m_items;
    LayoutCache m_cache;
    mutable std::optional<QList<Measured>> m_measured;
};

} // namespace quorvel
