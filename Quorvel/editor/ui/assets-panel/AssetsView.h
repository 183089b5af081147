#pragma once

#include "Quorvel/editor/ui/assets-panel/AssetGridSelection.h"
#include "Quorvel/editor/ui/assets-panel/AssetsViewListing.h"
#include "Quorvel/editor/ui/settings/HelpTipPopover.h"
#include "platform/foundation/TaskScope.h"
#include "shared/ui-kit/SwiftUIWindowHost.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QMenu;
class QMessageBox;
class QMimeData;
class QScrollArea;
class QToolButton;
class QVariantAnimation;

namespace quorvel {

namespace ImageToVideoService {
class ImageToVideoError;
}
class AddAssetsButton;
class AssetPanelDropImportModifier;
class AssetGridItemView;
class AssetsSortHeaderButton;
class EditorStore;
class ProjectViewModel;

// The editor's assets panel: the open project's ready assets as a grid of tiles under a header
// that counts them, opens the sort menu and shows or hides a search field. Tiles are selected by
// click, Ctrl-click, Shift-click, Ctrl-A and Alt-drag; dragged out they carry the asset payload
// the timeline reads; their menu converts an image to video or deletes the asset after a
// confirmation. Files dropped on the panel are imported. The panel keeps no list of its own: it
// derives what it shows from the view model and the store whenever either announces a change.
// Only the assets in view and within a view's height of it have tiles (and so pictures, which
// come from the thumbnail generator's one bounded cache): a project of 20,000 assets costs what
// its dozen visible tiles cost.
class AssetsView : public QWidget {
    Q_OBJECT
public:
    // What the panel showed last; tests read it through the hook.
    struct TestingSnapshot {
        const QUuid mountToken = QUuid::createUuid();
        QList<QUuid> visibleAssetKeys;
        QStringList visibleAssetNames;
        int visibleAssetCount = 0;
        AssetSortOrder sortOrder = AssetSortOrder::ingestion;
        bool canImportAssets = false;
        std::optional<QUuid> pendingDeletionAssetKey;
        bool deletionConfirmationPresented = false;
        int importActionProbeCount = 0;
        QSet<QUuid> starredAssetKeys;
    };
    // Handlers the panel fills while it lives; owned by the test that passes it.
    struct TestingHook {
        std::function<void(AssetSortOrder)> triggerSortOrderSelection;
        std::function<void(QUuid)> triggerDeleteAsset;
        std::function<void()> triggerConfirmDeletion;
        std::function<void()> triggerImportActionProbe;
        std::function<QList<QUuid>()> currentVisibleAssetKeys;
        std::function<QStringList()> currentVisibleAssetNames;
        std::function<int()> currentVisibleAssetCount;
        std::function<AssetSortOrder()> currentSortOrder;
        std::function<bool()> currentImportEnabled;
        std::function<std::optional<QUuid>()> currentPendingDeletionAssetKey;
        std::function<bool()> currentDeletionConfirmationPresented;
        std::function<int()> currentImportActionProbeCount;
        std::function<QUuid()> currentMountToken;
        std::function<QSet<QUuid>()> currentStarredAssetKeys;
        void clear() { *this = TestingHook(); }
    };

    static constexpr int gridInset = 10;
    static constexpr int gridSpacing = 12;
    static constexpr int minimumColumnWidth = 100;
    static constexpr int maximumColumnWidth = 140;
    static constexpr int searchFieldWidth = 180;
    static constexpr int searchAnimationMilliseconds = 180;

    AssetsView(EditorStore &store, std::shared_ptr<ProjectViewModel> projectViewModel, TestingHook *testingHook = nullptr,
               QWidget *parent = nullptr);
    ~AssetsView() override;

    // ---- What is shown -----------------------------------------------------------------------
    const QList<AssetModel> &displayedAssets() const { return m_displayedAssets; }
    // The tile of an asset in view (or within a view's height of it); null for one further off,
    // which has no tile and holds no picture.
    AssetGridItemView *tile(const QUuid &assetKey) const { return m_tiles.value(assetKey); }
    int tileCount() const { return int(m_tiles.size()); }
    // The drag help tip on the first tile; null while no tile is shown.
    HelpTipPopoverModifier *firstAssetTip() const { return m_firstAssetTip; }
    QWidget *grid() const;
    AddAssetsButton *addAssetsButton() const { return m_addAssetsButton; }
    QString emptyStateText() const;
    QString countText() const;
    const AssetGridSelection &selection() const { return m_selection; }
    bool isAssetDropTargeted() const;
    bool isSearchVisible() const { return m_isSearchVisible; }
    std::optional<QUuid> assetKeyBeingConvertedToVideo() const { return m_assetKeyBeingConvertedToVideo; }
    const std::optional<QString> &imageVideoConversionErrorMessage() const { return m_imageVideoConversionErrorMessage; }
    const std::optional<AssetModel> &assetPendingDeletion() const { return m_assetPendingDeletion; }
    bool isShowingDeletionConfirm() const { return m_isShowingDeletionConfirm; }
    // The one preview window a plain click opens and later plain clicks reuse; null while closed.
    QWidget *previewWindow() const { return m_previewWindowHost.window(); }
    // The columns the grid lays its tiles out in at a panel width.
    static int columnCount(int gridWidth);

    // ---- What the user does --------------------------------------------------------------------
    void setSearchVisible(bool visible);
    void setSearchText(const QString &text);
    void selectSortOrder(AssetSortOrder order);
    void handleAssetTap(const AssetModel &asset, Qt::KeyboardModifiers modifiers);
    void handleBackgroundTap();
    void selectAllDisplayedAssets();
    void handleMarqueeChanged(QPointF start, QPointF current, Qt::KeyboardModifiers modifiers);
    void handleMarqueeEnded();
    // The drag data of a drag starting on the asset's tile: the payload under its three types and
    // the asset's file name as the name a receiver gives the file it makes of the drop.
    std::unique_ptr<QMimeData> makeDragData(const AssetModel &asset) const;
    std::unique_ptr<QMenu> assetContextMenu(const AssetModel &asset);
    void convertImageToVideo(const AssetModel &asset);
    // Ends the conversion of the asset, showing the message in the "Couldn't Convert Image" alert.
    void finishImageVideoConversion(const QUuid &assetKey, const std::optional<QString> &errorMessage);
    void requestDeletion(const AssetModel &asset);
    void confirmPendingDeletion();
    void dismissDeletionConfirmation();
    // Imports the file URLs of a drop into the open project; anything else in it is ignored.
    // The dropped folders are walked off the event loop, so the upload starts once they are.
    void handleAssetDrop(const QMimeData &drop);

signals:
    // After each derivation of the list (every announced change).
    void refreshed();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void animateSearchField(bool visible);
    class GridCanvas;
    friend class GridCanvas;

    // Where the tiles lie at the viewport's current width.
    struct GridGeometry {
        int width = 0;
        int columns = 1;
        int columnWidth = 0;
        QSize tileSize;
        // A row's height and the distance between rows' tops: the tile without the outline's
        // room above its card, which reaches into the inset or the spacing above.
        int rowHeight() const;
        int pitch() const;
        QRect cell(qsizetype index) const;
    };

    bool canImport() const;
    void refresh();
    GridGeometry gridGeometry() const;
    void layoutTiles();
    void showTilesInView();
    AssetsViewListing::AssetGridItemSnapshot tileSnapshot(const AssetModel &asset) const;
    static void dropTile(AssetGridItemView *tile);
    void attachFirstAssetTip();
    void installTestingHook();
    void toggleStar(const AssetModel &asset);
    void presentDeletionConfirmation();
    void showConversionError(const QString &message);
    QList<QUuid> displayedKeys() const;
    QHash<QUuid, QRectF> cellFrames() const;
    QCoro::Task<> runConversion(AssetModel asset);
    static QString conversionFailureText(const ImageToVideoService::ImageToVideoError &error);
    QCoro::Task<> runDeletion(AssetModel asset);
    QCoro::Task<> runStarToggle(QUuid assetKey);
    QCoro::Task<> importDroppedFiles(QList<QUrl> dropped, QUuid projectID);

    EditorStore &m_store;
    std::shared_ptr<ProjectViewModel> m_projectViewModel;
    TestingHook *m_testingHook = nullptr;
    TestingSnapshot m_testingSnapshot;

    AssetsSortHeaderButton *m_sortHeader = nullptr;
    QLineEdit *m_searchField = nullptr;
    // Holds the field's room in the header and clips it while it slides from the trailing edge.
    QWidget *m_searchSlot = nullptr;
    QToolButton *m_searchToggle = nullptr;
    AddAssetsButton *m_addAssetsButton = nullptr;
    QScrollArea *m_scrollArea = nullptr;
    GridCanvas *m_canvas = nullptr;
    QLabel *m_emptyState = nullptr;
    AssetPanelDropImportModifier *m_dropImport = nullptr;
    QPointer<QWidget> m_sortPopup;
    QVariantAnimation *m_searchAnimation = nullptr;
    QPointer<QMessageBox> m_conversionErrorAlert;
    QPointer<HelpTipPopoverModifier> m_firstAssetTip;
    std::optional<QUuid> m_firstAssetTipKey;

    QList<AssetModel> m_displayedAssets;
    QHash<QUuid, qsizetype> m_displayedIndex; // asset key → position in m_displayedAssets
    QSet<QUuid> m_onTimeline;
    QSet<QUuid> m_starred;
    QHash<QUuid, AssetGridItemView *> m_tiles; // the tiles made: the assets in view and near it
    AssetGridSelection m_selection;
    QString m_searchText;
    bool m_isSearchVisible = false;
    std::optional<AssetModel> m_assetPendingDeletion;
    bool m_isShowingDeletionConfirm = false;
    std::optional<QUuid> m_assetKeyBeingConvertedToVideo;
    std::optional<QString> m_imageVideoConversionErrorMessage;
    SwiftUIWindowHost m_previewWindowHost;
    SwiftUIWindowHost m_assetStateWindowHost;
    TaskScope m_tasks{QStringLiteral("AssetsView")};
};

} // namespace quorvel
