#pragma once

#include "Quorvel/editor/ui/assets-panel/AssetsViewListing.h"
#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/TaskScope.h"

#include <QImage>
#include <QWidget>

#include <QCoroTask>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class FrameTicker;

// One tile of the assets grid: a 100-point card with the asset's thumbnail (or its kind's
// symbol), the file name under it, and badges for star, timeline use, kind and processing state.
// It loads its own thumbnail while shown, starting again when the asset's thumbnail would change;
// a click on the star badge toggles the star, any other click goes on to the grid.
class AssetGridItemView : public QWidget {
    Q_OBJECT
public:
    static constexpr int cardSide = 100;
    // Room around the card for the selection outline, which is stroked on the card's edge.
    static constexpr int outlineMargin = 2;
    // What the tile asks of the thumbnail generator.
    static constexpr double thumbnailSide = 200;

    AssetGridItemView(AssetsViewListing::AssetGridItemSnapshot snapshot, bool isSelected,
                      std::function<void()> onToggleStar, QWidget *parent = nullptr);
    ~AssetGridItemView() override;

    // New values from the panel; the thumbnail loads again only when its cache key changed.
    void setSnapshot(AssetsViewListing::AssetGridItemSnapshot snapshot, bool isSelected);
    const AssetsViewListing::AssetGridItemSnapshot &snapshot() const { return m_snapshot; }
    bool isSelected() const { return m_isSelected; }
    bool isHovering() const { return m_isHovering; }
    void setHovering(bool hovering);
    const std::optional<QImage> &thumbnail() const { return m_thumbnail; }
    bool isLoadingThumbnail() const { return m_load.has_value(); }
    // A tile in the scroll view's visible rows has its picture made before those kept ready
    // above and below them; a waiting load follows the change.
    void setInView(bool inView);
    bool isInView() const { return m_urgency->load() > 0; }

    // Where the parts are drawn, in the tile's coordinates.
    QRect cardRect() const;
    QRect starBadgeRect() const;
    QRect statusBadgeRect() const;
    QRect kindBadgeRect() const;
    QRect timelineBadgeRect() const;
    QRect nameRect() const;

    // The symbol of an asset kind, for the placeholder and the kind badge.
    static QString symbolName(AssetModelType type);
    // Every tile's size: the card, its outline margin and the name line.
    static QSize tileSize();
    QSize sizeHint() const override;

signals:
    void thumbnailChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool event(QEvent *event) override;

private:
    // A spinner turns on the badge or in the conversion capsule.
    bool showsTurningSpinner() const;
    void startThumbnailLoad();
    void cancelThumbnailLoad();
    QCoro::Task<> loadThumbnail(AssetModel asset, CancellationToken load);
    void paintCard(QPainter &painter) const;
    void paintBadges(QPainter &painter) const;

    AssetsViewListing::AssetGridItemSnapshot m_snapshot;
    bool m_isSelected = false;
    std::function<void()> m_onToggleStar;
    std::optional<QImage> m_thumbnail;
    bool m_isHovering = false;
    FrameTicker *m_spinnerFrames = nullptr;
    QString m_loadedKey;
    std::optional<CancellationToken> m_load;
    std::shared_ptr<std::atomic<int>> m_urgency = std::make_shared<std::atomic<int>>(0);
    TaskScope m_tasks{QStringLiteral("AssetGridItemView")};
};

} // namespace quorvel
