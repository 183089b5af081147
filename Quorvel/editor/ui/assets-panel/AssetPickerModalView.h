#pragma once

#include "Quorvel/editor/ui/assets-panel/AssetPlayerView.h"
#include "Quorvel/editor/ui/timeline/AssetPickerCoordinator.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/TrackRowModel.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedLayout;

namespace quorvel {

class EditorStore;

// The "Select Asset" picker: the open project's assets (optionally of one type) in a searchable
// list that track chips narrow, with a preview of the row under the pointer or else of the last
// chosen row. One click chooses; "Cancel" (or Escape) cancels. Either goes to the coordinator,
// which owns the window around the picker and closes it: the picker never closes itself and never
// changes the store. Without a coordinator a click only changes what the preview shows.
class AssetPickerModalView : public QWidget {
    Q_OBJECT
public:
    // Handlers the picker fills while it is on screen and empties when it leaves; owned by the
    // test that passes it, and each works on the picker that filled it.
    struct TestingHook {
        std::function<void(std::optional<QString>)> triggerTrackFilterSelection;
        std::function<void()> triggerClearTrackFilter;
        std::function<void(QString)> setSearchQuery;
        std::function<void(QUuid)> triggerAssetSelection;
        std::function<void()> triggerCancel;
        std::function<QList<QUuid>()> currentFilteredAssetKeys;
        std::function<std::optional<QString>()> currentSelectedTrackFilter;
        std::function<QString()> currentSearchQuery;
        std::function<std::optional<QUuid>()> currentSelectedAssetKey;
        void clear() { *this = TestingHook(); }
    };

    // The filter value of the "Unused" chip: assets no segment refers to.
    static inline const QString unusedTrackFilter = QStringLiteral("__unused");
    static constexpr QSize fixedSize{900, 600};
    static constexpr int leftColumnWidth = 300;
    static constexpr int rowHeight = 48;

    // The coordinator is not owned: whoever presents the picker keeps it alive while it is shown.
    AssetPickerModalView(EditorStore &store, AssetPickerCoordinator *coordinator, std::optional<AssetModelType> assetType,
                         TestingHook *testingHook = nullptr, QWidget *parent = nullptr);
    // The same, keeping the coordinator alive for the picker's lifetime.
    AssetPickerModalView(EditorStore &store, std::shared_ptr<AssetPickerCoordinator> coordinator,
                         std::optional<AssetModelType> assetType, TestingHook *testingHook = nullptr, QWidget *parent = nullptr);
    ~AssetPickerModalView() override;

    // ---- Derived lists, computed afresh from the store's records --------------------------------
    // Every asset key on a track, with the distinct names of its tracks in ascending order.
    static QHash<QUuid, QStringList> trackNamesByAssetKey(const QList<TrackRowModel> &tracks);
    // The chips' track names: tracks holding a segment with an asset (of the type, when one is
    // given), each name once, ascending.
    static QStringList availableTrackNames(const QList<AssetModel> &assets, const QList<TrackRowModel> &tracks,
                                           std::optional<AssetModelType> assetType);
    // The candidates in the store's order: of the type, on the filter's tracks (or on none for
    // "__unused"), whose display name holds the lowercased search text.
    static QList<AssetModel> filteredAssets(const QList<AssetModel> &assets, const QList<TrackRowModel> &tracks,
                                            std::optional<AssetModelType> assetType,
                                            const std::optional<QString> &trackFilter, const QString &searchText);
    static QHash<QUuid, QStringList> trackNamesByAsset(const EditorStore &store);
    static QStringList availableTrackNames(const EditorStore &store, std::optional<AssetModelType> assetType);
    // The type filter alone, as a picker with no search and no track filter lists.
    static QList<AssetModel> filteredAssets(const EditorStore &store, std::optional<AssetModelType> assetType);
    // "01:05" for 65 s, "01:02:05" for 3725 s; "%.2f sec" where no clock text can be made.
    static QString durationText(double seconds);

    // ---- What is shown -------------------------------------------------------------------------
    const QList<AssetModel> &shownAssets() const { return m_filteredAssets; }
    const QStringList &shownTrackNames() const { return m_availableTrackNames; }
    const QString &searchText() const { return m_searchText; }
    const std::optional<QString> &selectedTrackFilter() const { return m_selectedTrackFilter; }
    const std::optional<AssetModel> &hoveredAsset() const { return m_hoveredAsset; }
    const std::optional<AssetModel> &selectedAsset() const { return m_selectedAsset; }
    // The chips in their order with whether each shows as selected; empty while the bar is left out.
    QList<std::pair<QString, bool>> chips() const;
    // Title and subtitle of the empty state, when the list is empty.
    std::optional<std::pair<QString, QString>> emptyState() const;
    // The preview's player while an asset is previewed, null while the placeholder shows.
    AssetPlayerView *previewPlayer() const { return m_previewPlayer; }
    std::optional<QUuid> previewedAssetKey() const { return m_previewedAssetKey; }
    QWidget *assetList() const;
    // The row of the asset in the list's coordinates; empty when it is not listed.
    QRect rowRect(const QUuid &assetKey) const;

    // ---- What the user does --------------------------------------------------------------------
    void setSearchText(const QString &text);
    void selectTrackFilter(const std::optional<QString> &filter);
    void select(const AssetModel &asset);
    void cancel();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    class FilterChip;
    class AssetRowList;
    class ListFadeOverlay;
    friend class AssetRowList;

    void buildLayout();
    void storeChanged();
    void refresh();
    void rebuildChips();
    void reconcileSelection();
    void setHoveredAsset(const std::optional<AssetModel> &asset);
    void leaveRow(const QUuid &assetKey);
    void updatePreview();
    void installTestingHook();

    EditorStore &m_store;
    // A picker window taken off is deleted later, and its project's store may go first.
    QPointer<EditorStore> m_storeAlive;
    std::shared_ptr<AssetPickerCoordinator> m_ownedCoordinator;
    AssetPickerCoordinator *m_coordinator = nullptr;
    const std::optional<AssetModelType> m_assetType;
    TestingHook *m_testingHook = nullptr;

    QString m_searchText;
    std::optional<AssetModel> m_hoveredAsset;
    std::optional<AssetModel> m_selectedAsset;
    std::optional<QString> m_selectedTrackFilter;

    QList<AssetModel> m_filteredAssets;
    QStringList m_availableTrackNames;
    QHash<QUuid, QStringList> m_trackNamesByAssetKey;
    QList<QUuid> m_lastAssetKeys;
    QList<TrackRowModel> m_lastTracks;

    QLineEdit *m_searchField = nullptr;
    QScrollArea *m_chipBar = nullptr;
    QWidget *m_chipRow = nullptr;
    QList<FilterChip *> m_chips;
    QStackedLayout *m_listStack = nullptr;
    QScrollArea *m_listScroll = nullptr;
    AssetRowList *m_rows = nullptr;
    ListFadeOverlay *m_listFade = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptySubtitle = nullptr;
    QStackedLayout *m_previewStack = nullptr;
    QWidget *m_previewPlaceholder = nullptr;
    QPointer<AssetPlayerView> m_previewPlayer;
    std::optional<QUuid> m_previewedAssetKey;
};

} // namespace quorvel
