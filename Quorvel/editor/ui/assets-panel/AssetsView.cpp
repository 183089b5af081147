/*
 * Builds the assets panel and keeps it in step with the project. Changes in the store, the view
 * model, the search field or the selection lead to refresh, which rebuilds the displayed list and
 * its index and then lays out tiles for the rows near the viewport only. The canvas turns mouse
 * and key input into calls on the panel, whose selection object holds the result. Conversion,
 * deletion, starring and drop import run as coroutines in m_tasks, and the testing hook reads a
 * snapshot that refresh fills.
 */
#include "Quorvel/editor/ui/assets-panel/AssetsView.h"

#include "platform/desktop/DragItemProvider.h"
#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/TextUtilities.h"
#include "Quorvel/editor/project-view-model/ImageAssetVideoConversionCoordinator.h"
#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/services/dropped-files/DroppedFileCollection.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/assets-panel/AddAssetsButton.h"
#include "Quorvel/editor/ui/assets-panel/AssetDeletionConfirmationDialog.h"
#include "Quorvel/editor/ui/assets-panel/AssetGridItemView.h"
#include "Quorvel/editor/ui/assets-panel/AssetPanelDropImportModifier.h"
#include "Quorvel/editor/ui/assets-panel/AssetPlayerView.h"
#include "Quorvel/editor/ui/assets-panel/AssetSortPopover.h"
#include "Quorvel/editor/ui/assets-panel/AssetsSortHeaderButton.h"
#include "shared/config/ErrorText.h"
#include "shared/media/ImageToVideoService.h"
#include "shared/process/LoggingService.h"
#include "shared/ui-kit/ConfirmationDialog.h"
#include "shared/ui-kit/ContinuousPlate.h"
#include "shared/ui-kit/KitAnimation.h"
#include "shared/ui-kit/PlainTextAlert.h"
#include "shared/ui-kit/Surfaces.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/TextStyles.h"
#include "shared/ui-kit/Theme.h"

#include <QApplication>
#include <QDrag>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLineF>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

// ---- The grid's surface: empty space, marquee and the gestures on tiles ----------------------

class AssetsView::GridCanvas : public QWidget {
public:
    // The band keeps a reference to the panel's selection and reads the marquee from it when
    // painting, so the canvas has no copy of the rectangle to keep up to date.
    explicit GridCanvas(AssetsView &panel) : QWidget(), m_panel(panel), m_band(new MarqueeBand(panel.m_selection, this))
    {
        setFocusPolicy(Qt::ClickFocus);
        setMouseTracking(false);
    }

protected:
    // Starts a gesture afresh for any button. The pressed tile is remembered by key rather than by
    // pointer, because a refresh or a scroll can drop the tile before the button is released.
    void mousePressEvent(QMouseEvent *event) override
    {
        setFocus(Qt::MouseFocusReason);
        m_pressPosition = event->position();
        m_pressedKey = keyAt(event->position().toPoint());
        m_dragged = false;
        m_movedOffEmptySpace = false;
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        // Once a tile drag has begun, further moves of the same press are ignored, so a press
        // starts at most one drag.
        if (!(event->buttons() & Qt::LeftButton) || m_dragged)
            return;
        if (!m_pressedKey) {
            // Past the marquee's distance the press is a drag, never a click on empty space,
            // whether or not Alt makes it a marquee.
            m_movedOffEmptySpace = m_movedOffEmptySpace
                                   || QLineF(m_pressPosition, event->position()).length() >= AssetGridSelection::marqueeThreshold;
            m_panel.handleMarqueeChanged(m_pressPosition, event->position(), event->modifiers());
            return;
        }
        // Small jitters below the platform's drag distance keep the press a click on the tile.
        if ((event->position() - m_pressPosition).manhattanLength() < QApplication::startDragDistance())
            return;
        // Set before the drag runs, since exec holds this handler until the drop; a release that
        // arrives afterwards then does not count as a tap.
        m_dragged = true;
        const auto asset = assetFor(*m_pressedKey);
        if (!asset)
            return;
        auto *drag = new QDrag(this);
        // makeDragData hands over ownership, and the drag takes it from here.
        drag->setMimeData(m_panel.makeDragData(*asset).release());
        drag->exec(Qt::CopyAction);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        // Read before handleMarqueeEnded, which ends the marquee; afterwards there would be no way
        // to tell a finished marquee from a click.
        const bool marquee = m_panel.m_selection.marqueeRect().has_value();
        m_panel.handleMarqueeEnded();
        // A press that moved far enough stays a non-click even if the pointer came back to where
        // it started.
        if (m_dragged || marquee || m_movedOffEmptySpace)
            return;
        if (!m_pressedKey) {
            m_panel.handleBackgroundTap();
        } else if (const auto asset = assetFor(*m_pressedKey)) {
            // The asset passed on is this handler's own copy, so the refresh inside the tap can
            // replace the displayed list without affecting it.
            m_panel.handleAssetTap(*asset, event->modifiers());
        }
    }
    // The menu is owned here and lives until exec returns, which is after its chosen action has
    // fired. Over empty space, or when the asset has left the list, no menu opens.
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        const auto key = keyAt(event->pos());
        const auto asset = key ? assetFor(*key) : std::nullopt;
        if (!asset)
            return;
        const std::unique_ptr<QMenu> menu = m_panel.assetContextMenu(*asset);
        menu->exec(event->globalPos());
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // Tests for Control being among the modifiers, so combinations that add Shift also select
        // everything. Other keys go to the base class, which passes them on to the parent.
        if (event->key() == Qt::Key_A && (event->modifiers() & Qt::ControlModifier)) {
            m_panel.selectAllDisplayedAssets();
            event->accept();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        m_band->setGeometry(rect());
    }

public:
    // The band lies over the tiles, which are children drawn after the canvas itself.
    void showMarquee()
    {
        // Tiles made since the last call were stacked above the band, so it is raised each time,
        // not just once.
        m_band->raise();
        m_band->update();
    }

private:
    // The marquee's rectangle over everything in the grid; clicks go through it.
    class MarqueeBand : public QWidget {
    public:
        MarqueeBand(const AssetGridSelection &selection, QWidget *parent) : QWidget(parent), m_selection(selection)
        {
            // Without this the band, which covers the whole canvas, would take every press meant
            // for the canvas or a tile.
            setAttribute(Qt::WA_TransparentForMouseEvents);
            setAttribute(Qt::WA_NoSystemBackground);
        }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            const auto rect = m_selection.marqueeRect();
            if (!rect)
                return;
            QPainter painter(this);
            painter.fillRect(*rect, SystemColors::withOpacity(SystemColors::accent(), 0.15));
            painter.setPen(QPen(SystemColors::withOpacity(SystemColors::accent(), 0.8), 1));
            painter.drawRect(*rect);
        }

    private:
        const AssetGridSelection &m_selection;
    };

    // Positions are in canvas coordinates, the same as the geometry of the tiles, which are the
    // canvas's children. No tile under the position means empty space, which is what starts a
    // marquee.
    std::optional<QUuid> keyAt(QPoint position) const
    {
        for (auto tile = m_panel.m_tiles.constBegin(); tile != m_panel.m_tiles.constEnd(); ++tile) {
            if (tile.value()->isVisible() && tile.value()->geometry().contains(position))
                return tile.key();
        }
        return std::nullopt;
    }
    // Returns a copy, or nothing when the asset was removed or filtered out since the press.
    std::optional<AssetModel> assetFor(const QUuid &key) const
    {
        for (const AssetModel &asset : m_panel.m_displayedAssets) {
            if (asset.assetKey == key)
                return asset;
        }
        return std::nullopt;
    }

    AssetsView &m_panel;
    MarqueeBand *m_band;
    QPointF m_pressPosition;
    // Empty when the press landed between tiles; this alone decides whether a move is a marquee or
    // a tile drag.
    std::optional<QUuid> m_pressedKey;
    bool m_dragged = false;
    bool m_movedOffEmptySpace = false;
};

// ---- The panel ---------------------------------------------------------------------------------

AssetsView::AssetsView(EditorStore &store, std::shared_ptr<ProjectViewModel> projectViewModel, TestingHook *testingHook,
                       QWidget *parent)
    : QWidget(parent), m_store(store), m_projectViewModel(std::move(projectViewModel)), m_testingHook(testingHook)
{
    // The view model must not be null: canImport and the connections below use it directly.
    // Everything refresh touches has to exist before the first call to it at the end.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->setContentsMargins(10, 0, 10, 8);
    m_sortHeader = new AssetsSortHeaderButton(this);
    header->addWidget(m_sortHeader);
    header->addStretch(1);
    m_searchSlot = new QWidget(this);
    // The field sits in a fixed-size slot without a layout, so the animation can slide it freely
    // while the slot clips it and holds its place in the header.
    m_searchField = new QLineEdit(m_searchSlot);
    m_searchField->setPlaceholderText(QStringLiteral("Search assets"));
    m_searchField->setFixedWidth(searchFieldWidth);
    m_searchSlot->setFixedSize(searchFieldWidth, m_searchField->sizeHint().height());
    m_searchSlot->hide();
    header->addWidget(m_searchSlot);
    m_searchToggle = new QToolButton(this);
    m_searchToggle->setFixedSize(24, 24);
    m_searchToggle->setFont(Theme::font({11, QFont::DemiBold}));
    // A flat faint plate, not the style's raised button.
    m_searchToggle->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; color: %1; }")
                                      .arg(SystemColors::secondaryText().name(QColor::HexArgb)));
    ContinuousPlate::under(m_searchToggle, SystemColors::withOpacity(SystemColors::gray(), 0.12), 6);
    header->addWidget(m_searchToggle);
    m_addAssetsButton = new AddAssetsButton(m_projectViewModel, canImport(), 32, 14, QStringLiteral("Add assets"),
                                            AddAssetsButton::Style::prominent,
                                            DroppedFileCollection::allowedContentTypeFilters(), this);
    header->addWidget(m_addAssetsButton);
    column->addLayout(header);

    column->addWidget(new HairlineDivider(SystemColors::separator(), this));

    auto *content = new QWidget(this);
    auto *stack = new QStackedLayout(content);
    m_scrollArea = new QScrollArea(content);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_canvas = new GridCanvas(*this);
    m_scrollArea->setWidget(m_canvas);
    // The canvas is sized by layoutTiles to the height of all rows, made or not, so the scroll bar
    // covers the whole list although few tiles exist.
    m_scrollArea->setWidgetResizable(false);
    // The columns follow the viewport's width, which settles after the panel's own resize.
    m_scrollArea->viewport()->installEventFilter(this);
    // Scrolling leaves the list and the geometry unchanged, so only the set of live tiles is
    // brought up to date.
    connect(m_scrollArea->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { showTilesInView(); });
    m_emptyState = new QLabel(content);
    m_emptyState->setTextFormat(Qt::PlainText);
    m_emptyState->setAlignment(Qt::AlignCenter);
    m_emptyState->setFont(textStyleFont(QApplication::font(), TextStyle::subheadline));
    QPalette emptyPalette = m_emptyState->palette();
    emptyPalette.setColor(QPalette::WindowText, SystemColors::secondaryText());
    m_emptyState->setPalette(emptyPalette);
    stack->addWidget(m_scrollArea);
    stack->addWidget(m_emptyState);
    column->addWidget(content, 1);

    m_dropImport = new AssetPanelDropImportModifier(this, canImport(), [this](const QMimeData &drop) { handleAssetDrop(drop); });

    connect(m_sortHeader, &QToolButton::clicked, this, [this] {
        // A second click on the heading while its menu is known to be open closes it instead of
        // stacking another.
        if (m_sortPopup) {
            m_sortPopup->close();
            return;
        }
        auto *popup = new QFrame(this, Qt::Popup);
        popup->setAttribute(Qt::WA_DeleteOnClose);
        auto *layout = new QVBoxLayout(popup);
        layout->setContentsMargins(0, 0, 0, 0);
        // The popover reads the current order at opening time; choosing a row runs
        // selectSortOrder, which also closes this frame.
        layout->addWidget(new AssetSortPopover(m_store.project().assetSortOrder(), [this](AssetSortOrder order) { selectSortOrder(order); }, popup));
        popup->move(m_sortHeader->mapToGlobal(QPoint(0, m_sortHeader->height())));
        m_sortPopup = popup;
        popup->show();
    });
    connect(m_searchToggle, &QToolButton::clicked, this, [this] { setSearchVisible(!m_isSearchVisible); });
    // Every edit filters at once, and clearing the field goes the same way, so hiding the search
    // brings the full list back.
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_searchText = text;
        refresh();
    });

    // The store reports writes by field name; only the two fields that shape the listing here
    // cause a refresh.
    connect(&m_store, &EditorStore::observedWrite, this, [this](const QString &field) {
        if (field == QLatin1String("assetSortOrder") || field == QLatin1String("tracks"))
            refresh();
    });
    connect(&m_store, &EditorStore::tracksPublished, this, [this] { refresh(); });
    connect(&m_store, &EditorStore::assetInvalidationPublished, this, [this] { refresh(); });
    connect(m_projectViewModel.get(), &ProjectViewModel::currentProjectChanged, this, [this] { refresh(); });
    connect(m_projectViewModel.get(), &ProjectViewModel::uploadStatusChanged, this, [this] { refresh(); });

    // The hook comes first, then the search is put in its hidden state with the right arrow and
    // tool tip, and the refresh fills the panel last.
    installTestingHook();
    setSearchVisible(false);
    refresh();
}

AssetsView::~AssetsView()
{
    // The hook's closures capture this panel, so they must go before it does.
    if (m_testingHook)
        m_testingHook->clear();
    // A tile ending its thumbnail work lets queued work run, which may change the project: the
    // panel stops listening first and lets its tiles go while everything they reach still lives.
    disconnect(&m_store, nullptr, this, nullptr);
    disconnect(m_projectViewModel.get(), nullptr, this, nullptr);
    // The member is emptied before the tiles are deleted, so code that runs during their
    // destruction finds no tile in m_tiles rather than one already gone.
    const QHash<QUuid, AssetGridItemView *> tiles = std::exchange(m_tiles, {});
    qDeleteAll(tiles);
}

QWidget *AssetsView::grid() const
{
    return m_canvas;
}

bool AssetsView::isAssetDropTargeted() const
{
    return m_dropImport->isTargeted();
}

bool AssetsView::canImport() const
{
    return m_projectViewModel->currentProject().has_value();
}

// Finds the most columns of minimum width that fit. n columns need n widths and n - 1 gaps, so one
// gap is added to both sides of the division: if the minimum were 100 and the gap 10, an available
// 320 would give 330 / 110 = 3. The result is at least 1, even for a panel narrower than its
// insets, and gridGeometry and cell divide by it.
int AssetsView::columnCount(int gridWidth)
{
    const int available = gridWidth - 2 * gridInset;
    return std::max(1, (available + gridSpacing) / (minimumColumnWidth + gridSpacing));
}

QString AssetsView::emptyStateText() const
{
    if (!m_displayedAssets.isEmpty())
        return {};
    // A query of nothing but whitespace counts as no search, so an empty project is not described
    // as a failed match.
    return Text::trimmingWhitespaceAndNewlines(m_searchText).isEmpty() ? QStringLiteral("No assets in project")
                                                                       : QStringLiteral("No matching assets");
}

QString AssetsView::countText() const
{
    return QString::number(m_displayedAssets.size()) + QStringLiteral(" items");
}

QList<QUuid> AssetsView::displayedKeys() const
{
    QList<QUuid> keys;
    keys.reserve(m_displayedAssets.size());
    for (const AssetModel &asset : m_displayedAssets)
        keys.append(asset.assetKey);
    return keys;
}

QHash<QUuid, QRectF> AssetsView::cellFrames() const
{
    // The cells of the tiles laid out (those in view and a view's height around it): a tile
    // the grid has not made has no frame for a marquee to touch.
    const GridGeometry geometry = gridGeometry();
    // Frames are computed from the index, not read from the widgets, so they match the layout
    // formula. A tile whose asset is no longer listed is left out.
    QHash<QUuid, QRectF> frames;
    frames.reserve(m_tiles.size());
    for (auto tile = m_tiles.constBegin(); tile != m_tiles.constEnd(); ++tile)
        if (const qsizetype index = m_displayedIndex.value(tile.key(), -1); index >= 0)
            frames.insert(tile.key(), QRectF(geometry.cell(index)));
    return frames;
}

// Rebuilds everything derived from the project and the store. The order matters: the list, the
// timeline and star sets and the index must be new before a tile takes its snapshot, and tiles
// without an asset must be gone before the layout. It replaces m_displayedAssets, so a reference
// into that list does not outlive a call.
void AssetsView::refresh()
{
    const std::optional<Project> project = m_projectViewModel->currentProject();
    const QList<TrackRowModel> &tracks = m_store.tracks();
    m_displayedAssets = AssetsViewListing::displayedAssets(project, m_store.assetList().assets(), tracks, m_searchText,
                                                           m_store.project().assetSortOrder());
    const QList<QUuid> timelineKeys = AssetsViewListing::timelineAssetKeys(AssetsViewListing::timelineSegments(project, tracks));
    const QSet<QUuid> starred = project ? project->starredAssetKeys : QSet<QUuid>();

    m_onTimeline = QSet<QUuid>(timelineKeys.begin(), timelineKeys.end());
    m_starred = starred;
    // Maps each key to its place in the list, so that tiles, star clicks and marquee frames find
    // their asset without a search.
    m_displayedIndex.clear();
    m_displayedIndex.reserve(m_displayedAssets.size());
    for (qsizetype i = 0; i < m_displayedAssets.size(); ++i)
        m_displayedIndex.insert(m_displayedAssets[i].assetKey, i);
    // Tiles exist only for the assets in view; those of assets still shown take their new values.
    for (auto tile = m_tiles.begin(); tile != m_tiles.end();) {
        const auto index = m_displayedIndex.constFind(tile.key());
        if (index == m_displayedIndex.constEnd()) {
            dropTile(tile.value());
            // erase returns the following entry, so this branch must not advance the iterator
            // itself.
            tile = m_tiles.erase(tile);
            continue;
        }
        tile.value()->setSnapshot(tileSnapshot(m_displayedAssets[*index]),
                                  m_selection.selectedAssetKeys.contains(tile.key()));
        ++tile;
    }
    layoutTiles();

    m_addAssetsButton->setCreatorEnabled(project.has_value());
    m_sortHeader->setCount(m_displayedAssets.size());
    m_emptyState->setText(emptyStateText());
    // The label's parent is the content widget, whose layout is the stack built in the
    // constructor; the cast depends on that.
    static_cast<QStackedLayout *>(m_emptyState->parentWidget()->layout())
        ->setCurrentWidget(m_displayedAssets.isEmpty() ? static_cast<QWidget *>(m_emptyState) : m_scrollArea);

    // The hook's queries answer from this copy, so they report what the last refresh showed.
    m_testingSnapshot.visibleAssetKeys = displayedKeys();
    m_testingSnapshot.visibleAssetNames.clear();
    for (const AssetModel &asset : m_displayedAssets)
        m_testingSnapshot.visibleAssetNames.append(asset.displayFileName());
    m_testingSnapshot.visibleAssetCount = int(m_displayedAssets.size());
    m_testingSnapshot.sortOrder = m_store.project().assetSortOrder();
    m_testingSnapshot.canImportAssets = project.has_value();
    m_testingSnapshot.pendingDeletionAssetKey =
        m_assetPendingDeletion ? std::optional(m_assetPendingDeletion->assetKey) : std::nullopt;
    m_testingSnapshot.deletionConfirmationPresented = m_isShowingDeletionConfirm;
    m_testingSnapshot.starredAssetKeys = starred;
    m_dropImport->setEnabled(project.has_value());
    // Sent last, when the tiles, header, empty state and snapshot all agree.
    emit refreshed();
}

void AssetsView::attachFirstAssetTip()
{
    // The drag tip sits on the first tile shown: it moves when sorting or a search changes which.
    const std::optional<QUuid> first =
        m_displayedAssets.isEmpty() ? std::nullopt : std::optional(m_displayedAssets.first().assetKey);
    // An unchanged first key is not enough to stop here: without a live tip the loop runs again,
    // so the tip can be attached once the first tile exists.
    if (first == m_firstAssetTipKey && (m_firstAssetTip || !first))
        return;
    delete m_firstAssetTip.data();
    m_firstAssetTipKey = first;
    for (auto tile = m_tiles.constBegin(); tile != m_tiles.constEnd(); ++tile)
        if (HelpTipPopoverModifier *tip = FirstAssetDragTipModifier::apply(tile.value(), tile.key() == first))
            m_firstAssetTip = tip;
}

// Computed anew from the viewport on each call, with nothing cached, so a resize cannot leave
// stale measurements behind.
AssetsView::GridGeometry AssetsView::gridGeometry() const
{
    GridGeometry geometry;
    geometry.width = m_scrollArea->viewport()->width();
    geometry.columns = columnCount(geometry.width);
    // The space left after insets and gaps is shared equally, up to the maximum width. Whatever
    // the cap or the integer division leaves over stays at the right edge.
    geometry.columnWidth = std::min(maximumColumnWidth,
                                    (geometry.width - 2 * gridInset - gridSpacing * (geometry.columns - 1)) / geometry.columns);
    geometry.tileSize = AssetGridItemView::tileSize();
    return geometry;
}

// Excludes the outline's margin above the card, because cell shifts each tile up by the same
// amount. Both must use it, or rows would drift from the canvas height.
int AssetsView::GridGeometry::rowHeight() const
{
    return tileSize.height() - AssetGridItemView::outlineMargin;
}

// The distance from the top of one row to the top of the next.
int AssetsView::GridGeometry::pitch() const
{
    return rowHeight() + gridSpacing;
}

QRect AssetsView::GridGeometry::cell(qsizetype index) const
{
    // Fills rows from left to right: with 4 columns, index 9 is row 9 / 4 = 2 and slot 9 % 4 = 1.
    // The tile has a fixed size and is centred in its column.
    const int row = int(index / columns);
    const int slot = int(index % columns);
    const int x = gridInset + slot * (columnWidth + gridSpacing) + (columnWidth - tileSize.width()) / 2;
    // The card's top, not the outline's room above it, stands on the inset and the row spacing.
    return {QPoint(x, gridInset - AssetGridItemView::outlineMargin + row * pitch()), tileSize};
}

// Reads m_onTimeline and m_starred, which refresh must have set for the current project first.
AssetsViewListing::AssetGridItemSnapshot AssetsView::tileSnapshot(const AssetModel &asset) const
{
    return AssetsViewListing::gridItemSnapshot(asset, m_onTimeline, m_starred, m_projectViewModel->assets().uploadStatus(),
                                               m_assetKeyBeingConvertedToVideo);
}

// Leaves m_tiles alone; the caller erases the entry. Deletion waits for the event loop, so a tile
// with one of its own handlers still running is not destroyed beneath it.
void AssetsView::dropTile(AssetGridItemView *tile)
{
    tile->hide(); // its thumbnail load ends here
    tile->deleteLater();
}

void AssetsView::layoutTiles()
{
    const GridGeometry geometry = gridGeometry();
    // Rounds up so a partly filled last row counts: 10 assets in 4 columns give (10 + 3) / 4 = 3
    // rows.
    const int rows = int((m_displayedAssets.size() + geometry.columns - 1) / geometry.columns);
    // With no assets the height is just the two insets, and the larger of 0 and rows - 1 keeps the
    // gap count from going negative.
    m_canvas->resize(geometry.width,
                     2 * gridInset + rows * geometry.rowHeight() + std::max(0, rows - 1) * gridSpacing);
    // Needed even when the scroll position did not change, since new columns or a new list move
    // the tiles without any signal from the scroll bar.
    showTilesInView();
}

void AssetsView::showTilesInView()
{
    // The rows in view and one view's height above and below: a scroll finds its tiles made and
    // their pictures on the way, and every tile further off is let go with its picture.
    const GridGeometry geometry = gridGeometry();
    const int viewHeight = std::max(1, m_scrollArea->viewport()->height());
    const int top = m_scrollArea->verticalScrollBar()->value() - viewHeight;
    const int bottom = m_scrollArea->verticalScrollBar()->value() + 2 * viewHeight;
    const int pitch = geometry.pitch();
    // With a pitch of 100, an inset of 10, a view 400 high and a scroll value of 1000, the range
    // is 600 to 1800, so the rows kept are 590 / 100 = 5 through 1790 / 100 = 17. Near the top the
    // range starts above the grid, and the clamp holds the first row at 0.
    const qsizetype firstRow = std::max(0, (top - gridInset) / pitch);
    const qsizetype lastRow = std::max<qsizetype>(0, (bottom - gridInset) / pitch);
    // The end is exclusive, and both bounds are capped by the list, so a short list or an empty
    // one gives a valid or empty loop.
    const qsizetype first = std::min(m_displayedAssets.size(), firstRow * geometry.columns);
    const qsizetype end = std::min(m_displayedAssets.size(), (lastRow + 1) * geometry.columns);
    // The rows actually on screen load first.
    const int shownTop = m_scrollArea->verticalScrollBar()->value();
    const int aboveShown = shownTop - gridInset - geometry.rowHeight(); // rows ending by here are above
    // Continuing those numbers with a row height of 90, aboveShown is 900. Row 9 ends exactly at
    // 1000 and is out of sight, so the first shown row is 900 / 100 + 1 = 10.
    const qsizetype firstShown = (aboveShown < 0 ? 0 : aboveShown / pitch + 1) * qsizetype(geometry.columns);
    // Rounds up to the first row that begins at or below the lower edge: (1390 + 99) / 100 = 14,
    // so row 13, starting at 1310, still counts as shown and row 14, starting at 1410, does not.
    const qsizetype endShown = (std::max(0, shownTop + viewHeight - gridInset) + pitch - 1) / pitch * qsizetype(geometry.columns);
    for (auto tile = m_tiles.begin(); tile != m_tiles.end();) {
        const qsizetype index = m_displayedIndex.value(tile.key(), -1);
        // An asset missing from the index gives -1, which lies below every possible first, so its
        // tile is dropped too.
        if (index < first || index >= end) {
            dropTile(tile.value());
            tile = m_tiles.erase(tile);
        } else {
            ++tile;
        }
    }
    for (qsizetype i = first; i < end; ++i) {
        const AssetModel &asset = m_displayedAssets[i];
        // This is a reference into the hash: a missing entry is created as null and filled below.
        // Nothing may add to m_tiles while it is in use, since that can move the entries.
        AssetGridItemView *&tile = m_tiles[asset.assetKey];
        if (!tile) {
            // The star callback keeps the key and looks the asset up when clicked, because the
            // tile outlives the list it was made from.
            const QUuid key = asset.assetKey;
            tile = new AssetGridItemView(tileSnapshot(asset), m_selection.selectedAssetKeys.contains(key), [this, key] {
                if (const qsizetype index = m_displayedIndex.value(key, -1); index >= 0)
                    toggleStar(m_displayedAssets[index]);
            }, m_canvas);
        }
        // Existing tiles are moved as well, since sorting, filtering or a new column count changes
        // their index or cell.
        tile->move(geometry.cell(i).topLeft());
        tile->setInView(i >= firstShown && i < endShown);
        tile->show();
    }
    // Tiles created above now cover the band, so it is brought back to the front in the middle of
    // a marquee.
    if (m_selection.marqueeRect())
        m_canvas->showMarquee();
    attachFirstAssetTip();
}

void AssetsView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutTiles();
}

bool AssetsView::eventFilter(QObject *watched, QEvent *event)
{
    // Only observes: the event goes on to the viewport whatever happens here.
    if (watched == m_scrollArea->viewport() && event->type() == QEvent::Resize)
        layoutTiles();
    return QWidget::eventFilter(watched, event);
}

void AssetsView::hideEvent(QHideEvent *event)
{
    // The menu and the windows opened from the panel do not stay behind when it is hidden.
    QWidget::hideEvent(event);
    if (m_sortPopup)
        m_sortPopup->close();
    m_previewWindowHost.closeWindow();
    m_assetStateWindowHost.closeWindow();
}

void AssetsView::setSearchVisible(bool visible)
{
    // Hiding always empties the query; showing starts from an empty field.
    if (m_isSearchVisible)
        m_searchField->clear();
    // The flag changes before the animation starts, as the animation's end handler reads it to
    // decide whether the slot stays visible.
    m_isSearchVisible = visible;
    animateSearchField(visible);
    m_searchToggle->setText(symbolGlyph(visible ? QStringLiteral("chevron.right") : QStringLiteral("chevron.left")));
    m_searchToggle->setToolTip(visible ? QStringLiteral("Hide search") : QStringLiteral("Show search"));
}

void AssetsView::animateSearchField(bool visible)
{
    // The field moves in from the trailing edge at its full width and fades as it comes and goes.
    auto *fade = qobject_cast<QGraphicsOpacityEffect *>(m_searchField->graphicsEffect());
    if (!fade) {
        fade = new QGraphicsOpacityEffect(m_searchField);
        m_searchField->setGraphicsEffect(fade);
    }
    // Maps a fraction to a place and an opacity: 0 puts the field a full width to the right,
    // outside the slot and transparent, and 1 puts it at x = 0, opaque. With a width of 200, 0.25
    // gives x = 150.
    const auto place = [this, fade](double shown) {
        m_searchField->move(int(std::lround(searchFieldWidth * (1.0 - shown))), 0);
        fade->setOpacity(shown);
    };
    if (!m_searchAnimation) {
        m_searchAnimation = new QVariantAnimation(this);
        m_searchAnimation->setDuration(searchAnimationMilliseconds);
        m_searchAnimation->setEasingCurve(QEasingCurve::InOutQuad);
        connect(m_searchAnimation, &QVariantAnimation::valueChanged, this, [place](const QVariant &value) { place(value.toDouble()); });
        // The slot stays visible while the field slides out and is hidden only at the end. The
        // flag is read then, so the outcome follows the latest request.
        connect(m_searchAnimation, &QVariantAnimation::finished, this, [this] { m_searchSlot->setVisible(m_isSearchVisible); });
    }
    // Recovers the fraction from where the field stands, so reversing halfway continues from there
    // instead of jumping to an end. A hidden slot counts as 0.
    const double from = m_searchSlot->isVisible() ? 1.0 - double(m_searchField->x()) / searchFieldWidth : 0.0;
    m_searchAnimation->stop();
    if (visible)
        m_searchSlot->show();
    // With reduced motion, or while the panel is not on screen, the final state is set directly.
    // The field is left at its resting place even when hiding, since the slot conceals it.
    if (reducesMotion() || !isVisible()) {
        place(1.0);
        m_searchSlot->setVisible(visible);
        return;
    }
    place(std::clamp(from, 0.0, 1.0));
    m_searchAnimation->setStartValue(std::clamp(from, 0.0, 1.0));
    m_searchAnimation->setEndValue(visible ? 1.0 : 0.0);
    m_searchAnimation->start();
}

void AssetsView::setSearchText(const QString &text)
{
    // Opened only when hidden, because setSearchVisible would clear a field already shown. Setting
    // the text then filters through textChanged.
    if (!m_isSearchVisible)
        setSearchVisible(true);
    m_searchField->setText(text);
}

void AssetsView::selectSortOrder(AssetSortOrder order)
{
    m_store.project().setAssetSortOrder(order);
    // This can run inside the popover's own mouse handler. The frame is deleted on close, which Qt
    // defers to the event loop, so the handler can still return.
    if (m_sortPopup)
        m_sortPopup->close();
    refresh();
}

// ---- Selection -------------------------------------------------------------------------------

void AssetsView::handleAssetTap(const AssetModel &asset, Qt::KeyboardModifiers modifiers)
{
    m_canvas->setFocus(Qt::MouseFocusReason);
    // The keys are passed in display order, and the result says whether this was a plain click,
    // the only kind that opens the preview.
    const bool plainClick = m_selection.tap(asset.assetKey, modifiers, displayedKeys());
    // Replaces the displayed list, yet the asset is still needed below, so callers must not pass
    // an element of m_displayedAssets.
    refresh();
    if (plainClick)
        m_previewWindowHost.present(asset.displayFileName(), QSize(720, 540),
                                    new AssetPlayerView(asset.playbackFileURL(), asset.type));
}

void AssetsView::handleBackgroundTap()
{
    m_canvas->setFocus(Qt::MouseFocusReason);
    m_selection.backgroundTap();
    refresh();
}

void AssetsView::selectAllDisplayedAssets()
{
    m_selection.selectAll(displayedKeys());
    refresh();
}

void AssetsView::handleMarqueeChanged(QPointF start, QPointF current, Qt::KeyboardModifiers modifiers)
{
    // Moves come often, but most of them may leave the selection as it was; the sets are compared
    // so the full refresh runs only on a real change, while the rectangle is redrawn every time.
    const QSet<QUuid> before = m_selection.selectedAssetKeys;
    m_selection.marqueeChanged(start, current, modifiers, cellFrames());
    if (m_selection.selectedAssetKeys != before)
        refresh();
    m_canvas->showMarquee();
}

void AssetsView::handleMarqueeEnded()
{
    m_selection.marqueeEnded();
    m_canvas->showMarquee();
}

std::unique_ptr<QMimeData> AssetsView::makeDragData(const AssetModel &asset) const
{
    // The caller owns the result. Failing to encode the payload is logged, not thrown, and the
    // suggested name is set in either case.
    auto mime = std::make_unique<QMimeData>();
    // Only the asset types: a text flavour would let any text field take the tile as its name.
    // A payload that does not encode leaves them all out and the drag still starts.
    try {
        m_selection.dragPayload(asset, m_displayedAssets).writeTo(*mime);
    } catch (const std::exception &error) {
        LoggingService::error(QStringLiteral("AssetsView"),
                              QStringLiteral("Failed to encode asset drag payload: ") + errorText(error));
    }
    // A file manager that takes the drop names the file it writes after the dragged asset.
    DragItemProvider::setSuggestedName(*mime, asset.displayFileName());
    return mime;
}

// ---- The tile's menu: conversion and deletion -------------------------------------------------

std::unique_ptr<QMenu> AssetsView::assetContextMenu(const AssetModel &asset)
{
    auto menu = std::make_unique<QMenu>();
    if (asset.type == AssetModelType::image) {
        const bool converting = m_assetKeyBeingConvertedToVideo == asset.assetKey;
        QAction *convert = menu->addAction(symbolGlyph(QStringLiteral("film")) + QLatin1Char(' ')
                                           + (converting ? QStringLiteral("Converting to Video") : QStringLiteral("Convert to Video")));
        // Disabled while any asset is converting, though only the one in progress has the changed
        // label.
        convert->setEnabled(!m_assetKeyBeingConvertedToVideo);
        connect(convert, &QAction::triggered, this, [this, asset] { convertImageToVideo(asset); });
        menu->addSeparator();
    }
    QAction *remove = menu->addAction(symbolGlyph(QStringLiteral("trash")) + QStringLiteral(" Delete Asset"));
    // The asset is taken now: a selection changed while the menu is open deletes nothing else.
    connect(remove, &QAction::triggered, this, [this, asset] { requestDeletion(asset); });
    return menu;
}

void AssetsView::convertImageToVideo(const AssetModel &asset)
{
    // Repeats the menu's conditions, since the list or a running conversion may have changed
    // between opening the menu and choosing from it.
    if (asset.type != AssetModelType::image) {
        showConversionError(QStringLiteral("Selected asset is not an image"));
        return;
    }
    if (m_assetKeyBeingConvertedToVideo)
        return;
    // Set before the refresh so the tile shows the conversion, and before the task so a second
    // request returns above.
    m_assetKeyBeingConvertedToVideo = asset.assetKey;
    refresh();
    m_tasks.start([this, asset] { return runConversion(asset); });
}

// Takes the asset by value, which keeps it in the coroutine's frame across the wait, after the
// lambda that started it is gone.
QCoro::Task<> AssetsView::runConversion(AssetModel asset)
{
    std::optional<QString> failure;
    try {
        QCoro::Task<ImageAssetVideoConversionCoordinator::ConversionResult> converting = unlessCancelled(
            ImageAssetVideoConversionCoordinator::convertImageAssetToVideo(asset, m_projectViewModel, AssetUploadPipeline::UploadFlow::user), m_tasks.token());
        // Cancellation is rethrown ahead of the general handler so that it is not reported as a
        // failed conversion.
        co_await std::move(converting);
    } catch (const CancelledError &) {
        throw;
    } catch (const ImageToVideoService::ImageToVideoError &error) {
        failure = conversionFailureText(error);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    // A conversion that finished or failed after cancellation changes no state and raises no
    // alert.
    if (m_tasks.token().isCancelled())
        co_return;
    finishImageVideoConversion(asset.assetKey, failure);
}

QString AssetsView::conversionFailureText(const ImageToVideoService::ImageToVideoError &error)
{
    if (error.errorCase() != ImageToVideoService::ImageToVideoError::Case::conversionFailed)
        return errorText(error);
    // What ffmpeg printed stays in the log; the alert says what failed in the editor's words.
    LoggingService::warn(QStringLiteral("AssetsView"), errorText(error));
    return QStringLiteral("FFmpeg image-to-video conversion failed");
}

void AssetsView::finishImageVideoConversion(const QUuid &assetKey, const std::optional<QString> &errorMessage)
{
    // Clears the marker only if it still names this asset, then the refresh updates the tile and
    // lets another conversion start.
    if (m_assetKeyBeingConvertedToVideo == assetKey)
        m_assetKeyBeingConvertedToVideo.reset();
    if (errorMessage)
        showConversionError(*errorMessage);
    refresh();
}

void AssetsView::showConversionError(const QString &message)
{
    m_imageVideoConversionErrorMessage = message;
    // One alert at a time shows the latest message.
    if (m_conversionErrorAlert) {
        m_conversionErrorAlert->setInformativeText(message);
        return;
    }
    auto *alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Couldn't Convert Image"),
                                  QStringLiteral("Couldn't Convert Image"), QMessageBox::NoButton, this);
    alert->setInformativeText(message);
    showAsPlainText(*alert);
    alert->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    connect(alert, &QMessageBox::finished, this, [this] {
        m_imageVideoConversionErrorMessage.reset();
        m_conversionErrorAlert.clear();
    });
    m_conversionErrorAlert = alert;
    // Opens without blocking, which is why the message and pointer are cleared by the finished
    // handler, not after this line.
    alert->open();
}

void AssetsView::requestDeletion(const AssetModel &asset)
{
    // Copied before the refresh, which may destroy the list element the parameter refers to; the
    // steps after it read the member instead.
    m_assetPendingDeletion = asset;
    m_isShowingDeletionConfirm = true;
    refresh();
    presentDeletionConfirmation();
}

void AssetsView::presentDeletionConfirmation()
{
    auto config = std::make_shared<AssetDeletionConfirmationDialog>(m_assetPendingDeletion, *m_projectViewModel);
    ConfirmationDialogModifier modifier(config, &m_isShowingDeletionConfirm, [this] { confirmPendingDeletion(); });
    std::unique_ptr<QMessageBox> alert = modifier.makeAlert(this, QCoreApplication::arguments());
    // Without an alert the asset stays pending, so confirmPendingDeletion can still act on it.
    if (!alert)
        return;
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // Whichever button closes it, the pending asset goes with it.
    connect(alert.get(), &QMessageBox::finished, this, [this] { dismissDeletionConfirmation(); });
    // From here the alert owns itself and is deleted when it closes.
    alert.release()->open();
}

void AssetsView::confirmPendingDeletion()
{
    if (!m_assetPendingDeletion)
        return;
    m_isShowingDeletionConfirm = false;
    // The task gets its own copy, because the alert's finished signal empties the pending asset,
    // possibly before the deletion is done.
    const AssetModel asset = *m_assetPendingDeletion;
    m_tasks.start([this, asset] { return runDeletion(asset); });
    refresh();
}

void AssetsView::dismissDeletionConfirmation()
{
    m_isShowingDeletionConfirm = false;
    m_assetPendingDeletion.reset();
    refresh();
}

QCoro::Task<> AssetsView::runDeletion(AssetModel asset)
{
    // The removal is the view model's: it goes on if the panel closes meanwhile.
    QCoro::Task<> removing = unlessCancelled(m_projectViewModel->removeAsset(std::move(asset), true), m_tasks.token());
    co_await std::move(removing);
}

// Only the key goes into the task, so the reference is not needed after this call returns.
void AssetsView::toggleStar(const AssetModel &asset)
{
    m_tasks.start([this, key = asset.assetKey] { return runStarToggle(key); });
}

QCoro::Task<> AssetsView::runStarToggle(QUuid assetKey)
{
    // Decided by the project's set when the change runs, not by what the tile showed.
    QCoro::Task<> changing = unlessCancelled(m_projectViewModel->mutateProjectMetadata([assetKey](Project &project) {
        // remove reports whether the key was there: a starred asset loses its star, another one
        // gains it, and two toggles in a row cancel out.
        if (!project.starredAssetKeys.remove(assetKey))
            project.starredAssetKeys.insert(assetKey);
    }), m_tasks.token());
    co_await std::move(changing);
}

// ---- Drop import -----------------------------------------------------------------------------

void AssetsView::handleAssetDrop(const QMimeData &drop)
{
    // The test for an open project also covers the access to its id below.
    if (!canImport() || !drop.hasUrls())
        return;
    // The drop is answered at once, before any file is looked at: the import starts on the next
    // turn of the event loop.
    QMetaObject::invokeMethod(
        this,
        [this, dropped = drop.urls(), projectID = m_projectViewModel->currentProject()->id] {
            m_tasks.start([this, dropped, projectID] { return importDroppedFiles(dropped, projectID); });
        },
        Qt::QueuedConnection);
}

QCoro::Task<> AssetsView::importDroppedFiles(QList<QUrl> dropped, QUuid projectID)
{
    QCoro::Task<QList<QUrl>> collecting =
        DroppedFileCollection::collectDroppedInBackground(std::move(dropped), QStringLiteral("AssetsView"), m_tasks.token());
    // Waiting here lets the event loop run, so the current project is read again afterwards
    // instead of being carried over.
    QList<QUrl> urls = co_await std::move(collecting);
    // The files go to the project they were dropped on, never to one opened during the walk.
    const std::optional<Project> project = m_projectViewModel->currentProject();
    if (urls.isEmpty() || !project)
        co_return;
    if (project->id != projectID) {
        LoggingService::warn(QStringLiteral("AssetsView"),
                             QStringLiteral("Not importing %1 dropped file(s): another project was opened while they "
                                            "were gathered, and they belong to the one they were dropped on.")
                                 .arg(urls.size()));
        co_return;
    }
    m_projectViewModel->imports().startUserInitiatedAssetUpload(std::move(urls), AssetModel::ImportMethod::dragDrop);
}

// ---- Testing hook ------------------------------------------------------------------------------

void AssetsView::installTestingHook()
{
    if (!m_testingHook)
        return;
    TestingHook &hook = *m_testingHook;
    hook.triggerSortOrderSelection = [this](AssetSortOrder order) { selectSortOrder(order); };
    hook.triggerDeleteAsset = [this](QUuid key) {
        for (const AssetModel &asset : m_displayedAssets) {
            // Returns straight after the request, because its refresh has replaced the list this
            // loop walks.
            if (asset.assetKey == key) {
                requestDeletion(asset);
                return;
            }
        }
    };
    hook.triggerConfirmDeletion = [this] { confirmPendingDeletion(); };
    // Counts a permitted import without starting one, so the gate can be tested without files.
    hook.triggerImportActionProbe = [this] {
        if (canImport())
            ++m_testingSnapshot.importActionProbeCount;
    };
    hook.currentVisibleAssetKeys = [this] { return m_testingSnapshot.visibleAssetKeys; };
    hook.currentVisibleAssetNames = [this] { return m_testingSnapshot.visibleAssetNames; };
    hook.currentVisibleAssetCount = [this] { return m_testingSnapshot.visibleAssetCount; };
    hook.currentSortOrder = [this] { return m_testingSnapshot.sortOrder; };
    hook.currentImportEnabled = [this] { return m_testingSnapshot.canImportAssets; };
    hook.currentPendingDeletionAssetKey = [this] { return m_testingSnapshot.pendingDeletionAssetKey; };
    hook.currentDeletionConfirmationPresented = [this] { return m_testingSnapshot.deletionConfirmationPresented; };
    hook.currentImportActionProbeCount = [this] { return m_testingSnapshot.importActionProbeCount; };
    hook.currentMountToken = [this] { return m_testingSnapshot.mountToken; };
    hook.currentStarredAssetKeys = [this] { return m_testingSnapshot.starredAssetKeys; };
}

} // namespace quorvel
