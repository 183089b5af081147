#pragma once

#include "shared/workspace/AssetSortOrder.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace quorvel {

// The sort menu of the assets panel: "Sort By" over one row per order, the current one marked
// by its accent symbol, bold title and a checkmark, the row under the pointer tinted. A click
// reports the row's order, also the current one; closing is the presenter's business.
class AssetSortPopover : public QWidget {
    Q_OBJECT
public:
    static constexpr int popoverWidth = 220;

    AssetSortPopover(AssetSortOrder currentSort, std::function<void(AssetSortOrder)> onSelect, QWidget *parent = nullptr);

    std::optional<AssetSortOrder> hoveredOption() const { return m_hoveredOption; }
    // The row of an order, in the popover's coordinates.
    QRect rowRect(AssetSortOrder order) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    std::optional<AssetSortOrder> orderAt(QPoint position) const;
    int headerHeight() const;
    int rowHeight() const;

    AssetSortOrder m_currentSort;
    std::function<void(AssetSortOrder)> m_onSelect;
    std::optional<AssetSortOrder> m_hoveredOption;
};

} // namespace quorvel
