/*
 * Builds the timeline's right-click menus, carries out the item chosen and draws a preview block
 * while certain items are highlighted. A click is matched to a segment, a storyline gap, a sidebar
 * row or a track, and the matching builder fills a menu whose items each carry an action and a
 * value. Triggering an item sends both through performMenuAction() to a handler, which unpacks the
 * value and checks the current timeline again before it edits. Highlighting reads the same value
 * into m_hoverPreviewState, from which updateHoverPreview() places one reused layer. A segment or
 * track menu must be built with a coordinator and a lane editor present.
 */
#include "Quorvel/editor/ui/timeline-lanes/LaneContextMenus.h"

#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"
#include "Quorvel/editor/ui/timeline-lanes/LanePlacement.h"

#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLayout.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneStyle.h"
#include "Quorvel/editor/ui/timeline/TimelineHost.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/layers/LayerTransaction.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QPointer>

#include <cmath>

namespace quorvel {

using layers::LayerTransaction;
namespace Layout = TimelineLaneLayout;
namespace Style = TimelineLaneStyle;

namespace {

// Seconds. The menu title and the insertSpace() call both read this constant, so the length shown
// and the length inserted cannot drift apart.
constexpr double menuInsertedGapLength = 3.0;
// Seconds. The smallest free room for which an add is offered, previewed or fitted into a gap.
constexpr double menuShortestAddition = 0.1;
// Seconds kept clear at both ends of a segment when splitting, so that neither half comes out
// empty or nearly so.
constexpr double menuSplitMargin = 0.001;
const char *const menuActionProperty = "laneMenuAction";

// Keeps the click as a point in the view, not as a time. The handlers and the preview turn it into
// a time with pointerTime() when they run. The two keys must match those read back through
// menuValue().
QVariantMap menuPlace(const QUuid &trackID, const QPointF &point)
{
    return {{QStringLiteral("trackID"), QVariant::fromValue(trackID)}, {QStringLiteral("location"), QVariant(point)}};
}

// A value that is not a map, or a map without the key, gives an invalid QVariant. menuUUID() and
// menuPoint() turn that into nullopt, so handlers need no separate test for a missing entry.
QVariant menuValue(const QVariant &value, const QString &key)
{
    return value.toMap().value(key);
}

// The menu says when the pointer highlights an item, not when the highlight goes to no item (the
// pointer on a separator or out of the menu): this keeps the item the menu last said it highlights
// and, once Qt has delivered a pointer event to the menu (a queued check), reports a highlight
// that has gone from that item to nothing. The event itself reaches the menu untouched.
class MenuHighlightWatcher : public QObject {
public:
    // The menu is both parent and watched object, so the watcher lives as long as the menu and is
    // deleted with it; presentMenu() can create it and keep no pointer.
    MenuHighlightWatcher(QMenu &menu, std::function<void()> highlightLeft)
        : QObject(&menu), m_menu(menu), m_highlightLeft(std::move(highlightLeft))
    {
        connect(&menu, &QMenu::hovered, this, [this](QAction *item) { m_highlighted = item; });
        menu.installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // An event filter runs before the menu handles the event, so activeAction() would still
        // name the old item here. The queued call reads it afterwards, and the pending flag folds
        // a burst of mouse moves into one check.
        if (watched == &m_menu && !m_checkPending
            && (event->type() == QEvent::MouseMove || event->type() == QEvent::Leave)) {
            m_checkPending = true;
            QMetaObject::invokeMethod(this, &MenuHighlightWatcher::checkHighlight, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void checkHighlight()
    {
        m_checkPending = false;
        // Nothing is reported when no item was highlighted before, or when the menu now highlights
        // another item: the hovered signal has already told of that change.
        if (!isItem(m_highlighted) || isItem(m_menu.activeAction()))
            return;
        // Forgotten before the callback runs, so one departure is reported once, however many
        // moves follow over the separator.
        m_highlighted = nullptr;
        m_highlightLeft();
    }

    static bool isItem(const QAction *action) { return action && !action->isSeparator(); }

    QMenu &m_menu;
    std::function<void()> m_highlightLeft;
    // Becomes null by itself if the action is deleted before the queued check runs.
    QPointer<QAction> m_highlighted;
    bool m_checkPending = false;
};

// Reads back the property that addMenuItem() sets. A null item, or one without the property such
// as a separator, gives nullopt, which menuWillHighlightItem() takes as a reason to clear the
// preview.
std::optional<LaneMenuAction> menuActionOf(const QAction *item)
{
    const QVariant action = item ? item->property(menuActionProperty) : QVariant();
    if (!action.isValid())
        return std::nullopt;
    return LaneMenuAction(action.toInt());
}

// The asset kinds an add goes through the asset picker for; the others make a default clip.
bool isAssetBackedType(AssetModelType type)
{
    return type == AssetModelType::video || type == AssetModelType::audio || type == AssetModelType::image
           || type == AssetModelType::sticker;
}

// The shortest add preview of a kind: 1 s for video and audio, 2 s for pictures.
double menuTypeMinimum(AssetModelType type)
{
    switch (type) {
    case AssetModelType::video:
    case AssetModelType::audio:
        return 1;
    case AssetModelType::image:
    case AssetModelType::sticker:
        return 2;
    default:
        // Leaves the preview length to newTextLength(), which is above zero, so the larger of the
        // two is that one.
        return 0;
    }
}

// The result points into the snapshot passed in, so use it at once and look it up again after an
// edit or a wait. An unknown id gives null.
const TimelineTrackSnapshot *menuTrack(const TimelineSnapshot &snapshot, const QUuid &id)
{
    for (const TimelineTrackSnapshot &track : snapshot.tracks)
        if (track.id == id)
            return &track;
    return nullptr;
}

} // namespace

// ---- Shared values -------------------------------------------------------------------------------

double LaneContextMenus::newTextLength() const
{
    // The longest of one frame, the minimum segment width and 120 pixels, all in seconds. At 30
    // frames per second, 50 pixels per second and a minimum width of 10 pixels these are 0.033,
    // 0.2 and 2.4, so the result is 2.4 s. Rates of 1 or less count as 1, which keeps the
    // divisions away from zero.
    const double frame = m_view.snapshot().framesPerSecond > 1 ? 1 / m_view.snapshot().framesPerSecond : 1;
    const double pps = m_view.snapshot().pixelsPerSecond > 1 ? m_view.snapshot().pixelsPerSecond : 1;
    return std::max({frame, m_view.snapshot().minSegmentWidth / pps, 120 / pps});
}

// Compares the exact stored type because QVariant would also convert a string to a QUuid, and a
// malformed one would then pass as a null id instead of nullopt.
std::optional<QUuid> LaneContextMenus::menuUUID(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QUuid>())
        return value.value<QUuid>();
    return std::nullopt;
}

// Takes a whole-pixel QPoint as well as a QPointF; any other stored type gives nullopt rather than
// a default point at the origin.
std::optional<QPointF> LaneContextMenus::menuPoint(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QPointF>())
        return value.toPointF();
    if (value.metaType() == QMetaType::fromType<QPoint>())
        return QPointF(value.toPoint());
    return std::nullopt;
}

// ---- Building and showing -----------------------------------------------------------------------

QAction *LaneContextMenus::addMenuItem(QMenu &menu, const QString &title, LaneMenuAction action, const QVariant &value,
                                      bool enabled)
{
    QAction *item = menu.addAction(title);
    // Stored as an int so that menuActionOf() can recover the action from a highlighted item; the
    // data set next is what the preview reads.
    item->setProperty(menuActionProperty, int(action));
    item->setData(value);
    item->setEnabled(enabled);
    const QPointer<LaneContentView> view(&m_view);
    // Action and value are captured by copy, so the item does not depend on the row or segment the
    // menu was built from. Having the view as context object drops the connection when the view is
    // destroyed.
    QObject::connect(item, &QAction::triggered, &m_view, [this, view, action, value] {
        if (view)
            performMenuAction(action, value);
    });
    return item;
}

// Returns once the menu is finished with. The callers keep the menu on the stack, so a
// menuPresenter must not hold on to it after returning.
void LaneContextMenus::presentMenu(QMenu &menu, const QPointF &point, bool previews)
{
    if (previews) {
        QObject::connect(&menu, &QMenu::hovered, &m_view, [this](QAction *item) { menuWillHighlightItem(item); });
        // The hovered signal only names items that gain the highlight; the watcher supplies the
        // missing null call, without which a preview would stay while the pointer rests on a
        // separator.
        new MenuHighlightWatcher(menu, [this] { menuWillHighlightItem(nullptr); });
        QObject::connect(&menu, &QMenu::aboutToHide, &m_view, [this] { clearHoverPreview(); });
    }
    if (menuPresenter)
        menuPresenter(menu, point);
    else
        menu.exec(m_view.mapToGlobal(point.toPoint()));
}

void LaneContextMenus::showContextMenuAt(const QPointF &point)
{
    if (m_view.isBlockedByYAMLSync())
        return;
    // The order decides what wins where areas overlap: a segment comes before a storyline gap,
    // then the sidebar, and the track under the point is the last resort.
    if (const std::optional<SegmentHit> hit = m_view.hits().segmentHit(point))
        return showSegmentContextMenu(*hit, point);
    if (const std::optional<StoryGapHit> gap = m_view.storyOverlays().storyGapHit(point))
        return showStoryGapContextMenu(gap->gap, point);
    if (const std::optional<QUuid> sidebar = m_view.trackSidebar().trackSidebarHit(point)) {
        for (const TimelineTrackSnapshot &track : m_view.snapshot().tracks)
            if (track.id == *sidebar)
                return showTrackContextMenu(track, point);
        // A sidebar hit whose track is not in the snapshot opens nothing, rather than falling
        // through to the track under the same point.
        return;
    }
    if (const std::optional<TimelineTrackSnapshot> track = m_view.hits().trackSnapshot(point))
        showTrackContextMenu(*track, point);
}

void LaneContextMenus::showSegmentContextMenu(const SegmentHit &hit, const QPointF &point)
{
    TimelineHost *coordinator = m_view.boundCoordinator();
    if (!coordinator)
        return;
    if (!m_view.laneEditor())
        return;
    const LaneEditor &editor = *m_view.laneEditor();
    const TimelineSegmentSnapshot &segment = hit.segment;
    const TimelineTrackSnapshot &row = hit.track;
    const double t = m_view.hits().pointerTime(point);
    const bool magnetic = Style::isMagneticTimelineReskinEnabled();
    const std::optional<AssetModelType> rowType = assetModelTypeFromRaw(row.type);

    QMenu menu(&m_view);
    addMenuItem(menu, QStringLiteral("Copy Segment"), LaneMenuAction::copySegment, QVariant::fromValue(segment.id), true);
    // In magnetic mode the editor alone decides, with no kind given and no test for room.
    // Otherwise the row needs a known kind, at least 0.1 s free by freeWidth(), and the editor's
    // consent for that kind.
    const bool canPaste = magnetic ? editor.canPaste(row.id, std::nullopt)
                                   : rowType && LanePlacement::freeWidth(row, t) >= menuShortestAddition && editor.canPaste(row.id, rowType);
    addMenuItem(menu, QStringLiteral("Paste Segment"), LaneMenuAction::pasteSegment, menuPlace(row.id, point), canPaste);
    menu.addSeparator();
    const double playhead = coordinator->playheadState();
    const double s = segment.start, d = segment.duration;
    // Enabled only with the playhead strictly inside the segment: for one from 2 s to 6 s it must
    // lie between 2.001 and 5.999. The value holds just the id, since splitSegmentAction() reads
    // the playhead afresh.
    addMenuItem(menu, QStringLiteral("Split Segment"), LaneMenuAction::splitSegment,
                QVariantMap{{QStringLiteral("segmentID"), QVariant::fromValue(segment.id)}},
                s + menuSplitMargin < playhead && playhead < s + d - menuSplitMargin);
    if (magnetic && m_view.snapshot().storyProjection.primaryTrackID == row.id) {
        menu.addSeparator();
        // The gap goes in at the segment edge nearer to the click, and a tie takes the start. For
        // a segment from 2 s to 6 s, a click at 3 s gives 2 and a click at 5 s gives 6.
        const double edge = std::abs(t - s) <= std::abs(s + d - t) ? s : s + d;
        addMenuItem(menu, QStringLiteral("Insert Gap (%1s)").arg(formatFixed(menuInsertedGapLength, 0)), LaneMenuAction::insertStoryGap,
                    QVariantMap{{QStringLiteral("time"), edge}}, true);
    }
    menu.addSeparator();
    addMenuItem(menu, QStringLiteral("Delete Segment"), LaneMenuAction::deleteSegment, QVariant::fromValue(segment.id), true);
    presentMenu(menu, point, true);
}

void LaneContextMenus::showTrackContextMenu(const TimelineTrackSnapshot &row, const QPointF &point)
{
    TimelineHost *coordinator = m_view.boundCoordinator();
    if (!coordinator)
        return;
    if (!m_view.laneEditor())
        return;
    const LaneEditor &editor = *m_view.laneEditor();
    const double t = m_view.hits().pointerTime(point);
    const bool magnetic = Style::isMagneticTimelineReskinEnabled();
    const std::optional<LanePlacement::FreeSpan> span = LanePlacement::freeSpan(row, t);
    // Measures the widest stretch centred on the click that stays in the free span. With a span
    // from 4 s to 10 s, a click at 4.03 s leaves 2 × 0.03 = 0.06 s, below 0.1, so adding is
    // disabled; at 4.05 s or a little later it is enabled.
    const bool room = span && 2 * std::min(t - span->start, span->end - t) >= menuShortestAddition;
    const std::optional<double> clipboard = coordinator->clipboardSegmentDuration();
    // The whole clipboard must fit centred on the click, the same rule pasteSegmentAction()
    // applies outside magnetic mode. A 4 s clipboard clicked at 6 s needs 4 s to 8 s free.
    const bool clipboardFits = clipboard && *clipboard > 0 && span && span->start <= t - *clipboard / 2
                               && t + *clipboard / 2 <= span->end;
    const std::optional<AssetModelType> rowType = assetModelTypeFromRaw(row.type);
    const auto hasAssets = [&](AssetModelType type) { return !coordinator->availableAssets(type).isEmpty(); };
    const QString addSegmentTitle = QStringLiteral("Add Segment");
    const QString noAssetsTitle = QStringLiteral("Add Segment (No assets available)");

    QMenu menu(&m_view);
    // The items that end each track menu. Paste Track is left out for a row without a known kind.
    const auto addCommonTail = [&](bool withPasteTrack) {
        addMenuItem(menu, QStringLiteral("Copy Track"), LaneMenuAction::copyTrack, QVariant::fromValue(row.id), true);
        if (withPasteTrack)
            addMenuItem(menu, QStringLiteral("Paste Track"), LaneMenuAction::pasteTrack, QVariant::fromValue(row.id),
                        editor.canPasteTrack());
        menu.addSeparator();
        addMenuItem(menu, QStringLiteral("Remove Space"), LaneMenuAction::compressEmptySpace, {},
                    editor.canCompressEmptySpace());
    };
    // A row whose raw type names no known kind can take text or any asset kind, so it offers both
    // kinds of add, and one kind of asset being available is enough to enable the second.
    if (!rowType) {
        const bool anyAsset = hasAssets(AssetModelType::video) || hasAssets(AssetModelType::audio)
                              || hasAssets(AssetModelType::image) || hasAssets(AssetModelType::sticker);
        addMenuItem(menu, QStringLiteral("Add Text"), LaneMenuAction::addTextToTypelessTrack, menuPlace(row.id, point), room);
        addMenuItem(menu, anyAsset ? addSegmentTitle : noAssetsTitle, LaneMenuAction::addSegmentToTypelessTrack,
                    menuPlace(row.id, point), anyAsset && room);
        // Magnetic mode needs only the editor's consent; otherwise the clipboard must also fit
        // around the click. No kind is passed, as the row has none.
        addMenuItem(menu, QStringLiteral("Paste Segment"), LaneMenuAction::pasteSegment, menuPlace(row.id, point),
                    (magnetic && editor.canPaste(row.id, std::nullopt)) || (editor.canPaste(row.id, std::nullopt) && clipboardFits));
        menu.addSeparator();
        addCommonTail(false);
        presentMenu(menu, point, true);
        // Hiding the menu already clears the preview, but a menuPresenter may return without the
        // menu ever having been shown and hidden, so it is cleared here too.
        clearHoverPreview();
        return;
    }
    // Subtitle and caption rows get neither an add nor a paste item for segments, only the track
    // items below.
    if (*rowType != AssetModelType::subtitle && *rowType != AssetModelType::caption) {
        const bool text = *rowType == AssetModelType::text;
        const bool assets = text || hasAssets(*rowType);
        QVariantMap place = menuPlace(row.id, point);
        // The kind travels in its raw string form; addSegmentAction() refuses any other stored
        // type, and the hover preview parses the same entry.
        place.insert(QStringLiteral("trackType"), toRaw(*rowType));
        addMenuItem(menu, text ? QStringLiteral("Add Text") : (assets ? addSegmentTitle : noAssetsTitle),
                    LaneMenuAction::addSegment, place, room && assets);
        // Unlike the row without a kind, the check outside magnetic mode passes the row's kind to
        // the editor.
        addMenuItem(menu, QStringLiteral("Paste Segment"), LaneMenuAction::pasteSegment, menuPlace(row.id, point),
                    (magnetic && editor.canPaste(row.id, std::nullopt)) || (editor.canPaste(row.id, rowType) && clipboardFits));
        menu.addSeparator();
    }
    addCommonTail(true);
    presentMenu(menu, point, true);
    clearHoverPreview();
}

void LaneContextMenus::showStoryGapContextMenu(const TimelineStoryGap &gap, const QPointF &point)
{
    if (!Style::isMagneticTimelineReskinEnabled())
        return;
    // Runs before the menu opens, so the storyline overlay has handled the click on this gap by
    // the time the menu is on screen.
    m_view.storyOverlays().handleStorylineEdgeClick(gap);
    // A side without a segment leaves its key out, and the handler then reads it as nullopt.
    QVariantMap sides;
    if (gap.leftSegmentID)
        sides.insert(QStringLiteral("leftSegmentID"), QVariant::fromValue(*gap.leftSegmentID));
    if (gap.rightSegmentID)
        sides.insert(QStringLiteral("rightSegmentID"), QVariant::fromValue(*gap.rightSegmentID));
    QMenu menu(&m_view);
    addMenuItem(menu, QStringLiteral("Delete Gap (%1s)").arg(formatFixed(gap.duration, 2)), LaneMenuAction::deleteStoryGap, sides, true);
    presentMenu(menu, point, false);
}

// ---- Actions ---------------------------------------------------------------------------------------

void LaneContextMenus::performMenuAction(LaneMenuAction action, const QVariant &value)
{
    // Without a default case a compiler can warn when a new action is added to the enum but not
    // handled here.
    switch (action) {
    case LaneMenuAction::copySegment:
        return copySegmentAction(value);
    case LaneMenuAction::pasteSegment:
        return pasteSegmentAction(value);
    case LaneMenuAction::splitSegment:
        return splitSegmentAction(value);
    case LaneMenuAction::insertStoryGap:
        return insertStoryGapAction(value);
    case LaneMenuAction::deleteSegment:
        return deleteSegmentAction(value);
    case LaneMenuAction::addSegment:
        return addSegmentAction(value);
    case LaneMenuAction::addSegmentToTypelessTrack:
        return addSegmentToTypelessTrackAction(value);
    case LaneMenuAction::addTextToTypelessTrack:
        return addTextToTypelessTrackAction(value);
    case LaneMenuAction::copyTrack:
        return copyTrackAction(value);
    case LaneMenuAction::pasteTrack:
        return pasteTrackAction(value);
    case LaneMenuAction::compressEmptySpace:
        return compressEmptySpaceAction(value);
    case LaneMenuAction::deleteStoryGap:
        return deleteStoryGapAction(value);
    }
}

// False means either that there is no lane editor or that the edit itself returned false; callers
// cannot tell the two apart.
bool LaneContextMenus::menuEdit(const std::function<bool(LaneEditor &)> &edit)
{
    return m_view.laneEditor() && edit(*m_view.laneEditor());
}

// The way in for edits that must not run during playback or while YAML is being applied. Playback
// mode is left first, so it ends even when the YAML check then refuses the edit.
bool LaneContextMenus::guardedMenuEdit(const std::function<bool(LaneEditor &)> &edit)
{
    TimelineHost *coordinator = m_view.boundCoordinator();
    if (!coordinator)
        return false;
    EditorStore &store = coordinator->store();
    store.exitPlaybackModeIfNeeded();
    if (store.isApplyingYAML())
        return false;
    return menuEdit(edit);
}

void LaneContextMenus::deleteSegmentAction(const QVariant &value)
{
    if (const std::optional<QUuid> id = menuUUID(value))
        guardedMenuEdit([&](LaneEditor &editor) { return editor.deleteSegment(*id); });
}

// The stored time must be exactly a double; an integer in the map would be ignored.
// showSegmentContextMenu() stores the chosen segment edge as one.
void LaneContextMenus::insertStoryGapAction(const QVariant &value)
{
    const QVariant time = menuValue(value, QStringLiteral("time"));
    if (time.metaType() != QMetaType::fromType<double>())
        return;
    guardedMenuEdit([&](LaneEditor &editor) { return editor.insertSpace(time.toDouble(), menuInsertedGapLength); });
}

// Closes the gap by resizing it to 0. The right segment is required and nothing happens without
// it, while a missing left one is passed on as nullopt.
void LaneContextMenus::deleteStoryGapAction(const QVariant &value)
{
    const std::optional<QUuid> left = menuUUID(menuValue(value, QStringLiteral("leftSegmentID")));
    const std::optional<QUuid> right = menuUUID(menuValue(value, QStringLiteral("rightSegmentID")));
    if (!right)
        return;
    guardedMenuEdit([&](LaneEditor &editor) { return editor.resizeStoryGap(left, right, 0, QStringLiteral("Delete Gap")); });
}

void LaneContextMenus::splitSegmentAction(const QVariant &value)
{
    const std::optional<QUuid> id = menuUUID(menuValue(value, QStringLiteral("segmentID")));
    const TimelineHost *coordinator = m_view.boundCoordinator();
    if (!id || !coordinator)
        return;
    // The playhead may have moved since the menu was built, so the margin test is repeated on the
    // current snapshot. It is read before guardedMenuEdit() leaves playback mode, so the split
    // uses the very time that passed the test.
    const double playhead = coordinator->playheadState();
    for (const TimelineTrackSnapshot &track : m_view.snapshot().tracks)
        for (const TimelineSegmentSnapshot &segment : track.segments)
            if (segment.id == *id) {
                if (segment.start + menuSplitMargin < playhead && playhead < segment.start + segment.duration - menuSplitMargin)
                    guardedMenuEdit([&](LaneEditor &editor) { return editor.splitSegment(*id, playhead); });
                return;
            }
}

// Finds the free span around the time in the present snapshot, lets fitIntoFreeSpan() place the
// wanted length in it, and hands the resulting start and length to the callback. An unknown track,
// no free span or no fit ends it without an edit. The placement is worked out before
// guardedMenuEdit() runs, so the row pointer is not used after the edit.
void LaneContextMenus::createInFreeSpan(const QUuid &trackID, double time, double duration,
                                       const std::function<bool(LaneEditor &, double, double)> &create)
{
    const TimelineTrackSnapshot *row = menuTrack(m_view.snapshot(), trackID);
    if (!row)
        return;
    const std::optional<LanePlacement::FreeSpan> span = LanePlacement::freeSpan(*row, time);
    if (!span)
        return;
    const std::optional<std::pair<double, double>> placement = LanePlacement::fitIntoFreeSpan(duration, time, *span, menuShortestAddition);
    if (!placement)
        return;
    guardedMenuEdit([&](LaneEditor &editor) { return create(editor, placement->first, placement->second); });
}

// Checks each part of the value, and that the track still exists, before choosing a path:
// asset-backed kinds wait for the picker, the others get a default clip at once.
void LaneContextMenus::addSegmentAction(const QVariant &value)
{
    const std::optional<QUuid> trackID = menuUUID(menuValue(value, QStringLiteral("trackID")));
    const std::optional<QPointF> point = menuPoint(menuValue(value, QStringLiteral("location")));
    const QVariant typeText = menuValue(value, QStringLiteral("trackType"));
    if (typeText.metaType() != QMetaType::fromType<QString>())
        return;
    const std::optional<AssetModelType> type = assetModelTypeFromRaw(typeText.toString());
    if (!trackID || !point || !type || !m_view.boundCoordinator() || !menuTrack(m_view.snapshot(), *trackID))
        return;
    const AssetModelType kind = *type;
    if (isAssetBackedType(kind))
        addPickedAsset(kind, *trackID, m_view.hits().pointerTime(*point));
    else
        addDefaultClip(kind, *trackID, m_view.hits().pointerTime(*point));
}

void LaneContextMenus::addDefaultClip(AssetModelType type, const QUuid &trackID, double time)
{
    // The storyline makes room itself; elsewhere the clip is cut to the empty stretch.
    if (m_view.hits().isSpineTrack(trackID))
        guardedMenuEdit([&](LaneEditor &editor) { return editor.createDefaultSegment(type, trackID, newTextLength(), time); });
    else
        createInFreeSpan(trackID, time, newTextLength(), [&](LaneEditor &editor, double start, double length) {
            return editor.createDefaultSegment(type, trackID, length, start);
        });
}

// Passes no kind to the picker, since the row has none to restrict the choice.
void LaneContextMenus::addSegmentToTypelessTrackAction(const QVariant &value)
{
    const std::optional<QUuid> trackID = menuUUID(menuValue(value, QStringLiteral("trackID")));
    const std::optional<QPointF> point = menuPoint(menuValue(value, QStringLiteral("location")));
    if (trackID && point)
        addPickedAsset(std::nullopt, *trackID, m_view.hits().pointerTime(*point));
}

void LaneContextMenus::addPickedAsset(std::optional<AssetModelType> type, const QUuid &trackID, double time)
{
    TimelineHost *coordinator = m_view.boundCoordinator();
    const TimelineTrackSnapshot *row = menuTrack(m_view.snapshot(), trackID);
    const bool spine = m_view.hits().isSpineTrack(trackID);
    // Off the spine the picker is not even opened when the click has no free span, which spares
    // the user a choice that could not be placed.
    if (!coordinator || !row || (!spine && !LanePlacement::freeSpan(*row, time)))
        return;
    // The picker may answer much later: the clip goes where the timeline of that moment has room.
    const QPointer<LaneContentView> view(&m_view);
    // Captures the track id and time by value, not the row pointer, which may not outlive the
    // wait. Whether the track is the spine is settled now, whereas free room is looked up when the
    // answer arrives. An answer without an asset changes nothing.
    coordinator->presentAssetPicker(type, [this, view, trackID, time, spine](const std::optional<AssetModel> &asset) {
        if (!view || !asset)
            return;
        const double length = m_view.dropTarget().defaultDropDuration(*asset);
        if (spine)
            guardedMenuEdit([&](LaneEditor &editor) { return editor.createSegment(*asset, trackID, length, time); });
        else
            createInFreeSpan(trackID, time, length, [&](LaneEditor &editor, double start, double fitted) {
                return editor.createSegment(*asset, trackID, fitted, start);
            });
    });
}

// Shares addDefaultClip() with the typed rows, with the kind fixed to text because the row cannot
// supply one.
void LaneContextMenus::addTextToTypelessTrackAction(const QVariant &value)
{
    const std::optional<QUuid> trackID = menuUUID(menuValue(value, QStringLiteral("trackID")));
    const std::optional<QPointF> point = menuPoint(menuValue(value, QStringLiteral("location")));
    if (trackID && point && m_view.boundCoordinator())
        addDefaultClip(AssetModelType::text, *trackID, m_view.hits().pointerTime(*point));
}

// Copying goes straight to the editor, without the playback and YAML steps that guardedMenuEdit()
// puts before an edit.
void LaneContextMenus::copySegmentAction(const QVariant &value)
{
    if (const std::optional<QUuid> id = menuUUID(value); id && m_view.laneEditor())
        m_view.laneEditor()->copySegment(*id);
}

void LaneContextMenus::copyTrackAction(const QVariant &value)
{
    if (const std::optional<QUuid> id = menuUUID(value); id && m_view.laneEditor())
        m_view.laneEditor()->copyTrack(*id);
}

void LaneContextMenus::pasteTrackAction(const QVariant &value)
{
    if (const std::optional<QUuid> id = menuUUID(value))
        menuEdit([&](LaneEditor &editor) { return editor.pasteTrack(*id); });
}

// Takes no value, since the command concerns the timeline and not the row that was clicked.
void LaneContextMenus::compressEmptySpaceAction(const QVariant &)
{
    menuEdit([](LaneEditor &editor) { return editor.compressEmptySpace(); });
}

// Tests the clipboard, the row and the room again, because the state that enabled the item may
// have changed while the menu was open.
void LaneContextMenus::pasteSegmentAction(const QVariant &value)
{
    TimelineHost *coordinator = m_view.boundCoordinator();
    const std::optional<QUuid> trackID = menuUUID(menuValue(value, QStringLiteral("trackID")));
    const std::optional<QPointF> point = menuPoint(menuValue(value, QStringLiteral("location")));
    if (!coordinator || !trackID || !point || !m_view.laneEditor() || !m_view.laneEditor()->canPaste(*trackID, std::nullopt))
        return;
    const std::optional<double> c = coordinator->clipboardSegmentDuration();
    // Written as a negated comparison so that a NaN duration is refused along with zero and
    // negative ones.
    if (!c || !(*c > 0))
        return;
    const double t = m_view.hits().pointerTime(*point);
    // In magnetic mode the paste starts at the click itself and no free room is required.
    if (Style::isMagneticTimelineReskinEnabled()) {
        coordinator->pasteSegments(*trackID, t);
        return;
    }
    const TimelineTrackSnapshot *row = menuTrack(m_view.snapshot(), *trackID);
    const std::optional<LanePlacement::FreeSpan> span = row ? LanePlacement::freeSpan(*row, t) : std::nullopt;
    // With 4 s to 10 s free and a 4 s clipboard, a click at 6 s pastes at 4 s, while a click at 5
    // s would begin at 3 s and is refused. Nothing is trimmed to fit.
    if (span && span->start <= t - *c / 2 && t + *c / 2 <= span->end)
        coordinator->pasteSegments(*trackID, t - *c / 2); // centred on the click
}

// ---- Hover preview -----------------------------------------------------------------------------------

void LaneContextMenus::menuWillHighlightItem(const QAction *item)
{
    // Called with null when the highlight leaves all items. Add and paste items fill
    // m_hoverPreviewState from their value and redraw; other actions clear the preview.
    const std::optional<LaneMenuAction> action = menuActionOf(item);
    if (!action)
        return clearHoverPreview();
    const QVariant value = item->data();
    const std::optional<QUuid> trackID = menuUUID(menuValue(value, QStringLiteral("trackID")));
    const std::optional<QPointF> point = menuPoint(menuValue(value, QStringLiteral("location")));
    switch (*action) {
    case LaneMenuAction::addSegment: {
        const QVariant typeText = menuValue(value, QStringLiteral("trackType"));
        const std::optional<AssetModelType> type = assetModelTypeFromRaw(typeText.toString());
        if (!trackID || !point || !type)
            return;
        m_hoverPreviewState = {trackID, point, type, std::nullopt, HoverPreviewState::PreviewType::add};
        return updateHoverPreview();
    }
    case LaneMenuAction::addTextToTypelessTrack:
        if (!trackID || !point)
            return;
        m_hoverPreviewState = {trackID, point, AssetModelType::text, std::nullopt, HoverPreviewState::PreviewType::add};
        return updateHoverPreview();
    case LaneMenuAction::pasteSegment:
        if (!trackID || !point)
            return;
        m_hoverPreviewState.previewType = HoverPreviewState::PreviewType::paste;
        m_hoverPreviewState.trackID = trackID;
        m_hoverPreviewState.clickLocation = point;
        // A row without a kind gives no colour and no paste rule: it shows no paste preview.
        if (const TimelineTrackSnapshot *row = menuTrack(m_view.snapshot(), *trackID))
            m_hoverPreviewState.trackType = assetModelTypeFromRaw(row->type);
        return updateHoverPreview();
    // This takes in the asset add on a row without a kind: the kind is not known until the picker
    // answers, so there is no colour or minimum length to draw with.
    default:
        return clearHoverPreview();
    }
}

// Hides and empties the layer but keeps it for the next highlight. With no layer made yet there is
// nothing on screen to remove.
void LaneContextMenus::clearHoverPreview()
{
    if (!m_hoverPreviewLayer)
        return;
    {
        const LayerTransaction transaction;
        m_hoverPreviewLayer->setHidden(true);
        m_hoverPreviewLayer->setPath({});
        m_hoverPreviewLayer->setFrame({});
    }
    m_hoverPreviewState = {};
}

void LaneContextMenus::updateHoverPreview()
{
    // Works on a copy, so the values read below stay the same whatever happens to the member
    // during the call.
    const HoverPreviewState state = m_hoverPreviewState;
    if (!state.previewType || !state.trackID || !state.trackType || !state.clickLocation
        || *state.previewType == HoverPreviewState::PreviewType::split)
        return clearHoverPreview();
    // The row needs both a laid-out frame and a snapshot entry; a track that has lost either can
    // no longer be drawn on.
    const auto frame = m_view.layoutPass().trackFrames().constFind(*state.trackID);
    const TimelineTrackSnapshot *row = menuTrack(m_view.snapshot(), *state.trackID);
    if (frame == m_view.layoutPass().trackFrames().cend() || !row)
        return clearHoverPreview();
    const double t = m_view.hits().pointerTime(*state.clickLocation);
    const std::optional<LanePlacement::FreeSpan> span = LanePlacement::freeSpan(*row, t);
    double start = 0, length = 0;
    if (*state.previewType == HoverPreviewState::PreviewType::add) {
        if (!span)
            return clearHoverPreview();
        const double wanted = std::max(newTextLength(), menuTypeMinimum(*state.trackType));
        // An add preview begins at the click and is cut at the end of the free span. With a span
        // from 4 s to 10 s, a click at 9 s and 2.4 s wanted, it covers 9 s to 10 s.
        start = std::max(t, span->start);
        length = std::min(span->end - start, wanted);
        if (length < menuShortestAddition)
            return clearHoverPreview();
    } else {
        const TimelineHost *coordinator = m_view.boundCoordinator();
        const std::optional<double> c = coordinator ? coordinator->clipboardSegmentDuration() : std::nullopt;
        if (!coordinator || !m_view.laneEditor() || !m_view.laneEditor()->canPaste(*state.trackID, state.trackType) || !c || !(*c > 0))
            return clearHoverPreview();
        length = *c;
        // Follows the placement of pasteSegmentAction(): from the click in magnetic mode, else
        // centred on it with the whole length inside the free span, so a paste that would be
        // refused for lack of room shows no block.
        if (Style::isMagneticTimelineReskinEnabled()) {
            start = t;
        } else {
            start = t - *c / 2;
            if (!span || start < span->start || t + *c / 2 > span->end)
                return clearHoverPreview();
        }
    }
    const std::shared_ptr<layers::ShapeLayer> layer = ensureHoverPreviewLayer();
    const double pps = m_view.snapshot().pixelsPerSecond;
    // Limited to half the row height so that the height left after taking the inset off twice
    // cannot go below zero.
    const double inset = std::min(Layout::previewVerticalInset, frame->height() / 2);
    // Times become pixels after the sidebar. With the row's left at 0, a 100 pixel sidebar and 50
    // pixels per second, a clip at 4 s lasting 2.4 s starts at x = 300 and is 120 wide. Very short
    // clips are widened to the minimum segment width, so the block can look longer than the clip.
    const QRectF rect(frame->left() + m_view.snapshot().sidebarWidth + start * pps, frame->top() + inset,
                      std::max(m_view.snapshot().minSegmentWidth, length * pps), frame->height() - 2 * inset);
    const double radius = m_view.snapshot().segmentCornerRadius;
    const QColor colour = Style::segmentColor(toRaw(*state.trackType));
    const LayerTransaction transaction;
    layer->setFrame(rect);
    layer->setCornerRadius(radius);
    layer->setBackgroundColor(colour);
    layer->setFillColor(colour);
    layer->setOpacity(0.6);
    QPainterPath path;
    // The path starts at 0, 0 because it is in the layer's own coordinates; the frame has already
    // placed the layer in the row.
    path.addRoundedRect(QRectF(QPointF(0, 0), rect.size()), radius, radius);
    layer->setPath(path);
    layer->setHidden(false);
}

// Makes the layer on first use and returns the same one afterwards. What is set here, such as
// border and contents scale, is set once; frame, colours and path belong to updateHoverPreview().
std::shared_ptr<layers::ShapeLayer> LaneContextMenus::ensureHoverPreviewLayer()
{
    if (m_hoverPreviewLayer)
        return m_hoverPreviewLayer;
    auto layer = layers::ShapeLayer::make();
    layer->setName(QStringLiteral("HoverPreviewLayer"));
    layer->setGeometryFlipped(true);
    // Starts hidden, so nothing shows between joining the overlay and getting its first frame.
    layer->setHidden(true);
    layer->setContentsScale(m_view.backingScale());
    layer->setBorderWidth(1);
    layer->setBorderColor(Style::whiteOverlayColor(0.26, 0.35));
    layer->setStrokeColor(Qt::transparent);
    m_view.layers().layerStack().interactionOverlayLayer->addSublayer(layer);
    m_hoverPreviewLayer = layer;
    return layer;
}

} // namespace quorvel
