#pragma once

#include "Quorvel/editor/ui/timeline-lanes/LaneInteractionState.h"
#include "platform/layers/ShapeLayer.h"

#include <QPointF>
#include <QUuid>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;

namespace quorvel {

class LaneContentView;
class LaneEditor;

// The commands of the lanes' context menus; each item carries one and its value.
enum class LaneMenuAction {
    copySegment,
    pasteSegment,
    splitSegment,
    insertStoryGap,
    deleteSegment,
    addSegment,
    addSegmentToTypelessTrack,
    addTextToTypelessTrack,
    copyTrack,
    pasteTrack,
    compressEmptySpace,
    deleteStoryGap,
};

// The lanes' right-click menus on a clip, a row and a storyline gap, their commands, and the
// block an add or paste item previews while it is highlighted. Every edit leaves through the
// lanes' editor. Owned by the lane view; main thread only.
class LaneContextMenus {
public:
    explicit LaneContextMenus(LaneContentView &view) : m_view(view) {}
    LaneContextMenus(const LaneContextMenus &) = delete;
    LaneContextMenus &operator=(const LaneContextMenus &) = delete;

    // Shows a built menu and returns once it closed; a popup at the point unless replaced.
    std::function<void(QMenu &, const QPointF &)> menuPresenter;
    // A right press: the menu of the clip, storyline gap, sidebar strip or row under the point;
    // nothing while the store applies the agent's YAML.
    void showContextMenuAt(const QPointF &point);
    void showSegmentContextMenu(const SegmentHit &hit, const QPointF &point);
    void showTrackContextMenu(const TimelineTrackSnapshot &track, const QPointF &point);
    void showStoryGapContextMenu(const TimelineStoryGap &gap, const QPointF &point);
    // Runs the command of a menu item with the value it carries.
    void performMenuAction(LaneMenuAction action, const QVariant &value);
    const std::shared_ptr<layers::ShapeLayer> &hoverPreviewLayer() const { return m_hoverPreviewLayer; }
    // The length of a new text clip (and the base of an add preview) at the current zoom.
    double newTextLength() const;

private:
    // Adds an enabled or disabled item carrying its command and value.
    QAction *addMenuItem(QMenu &menu, const QString &title, LaneMenuAction action, const QVariant &value, bool enabled);
    void presentMenu(QMenu &menu, const QPointF &point, bool previews);
    // A menu's edit through the lanes' editor; false without one or when refused.
    bool menuEdit(const std::function<bool(LaneEditor &)> &edit);
    // An edit that leaves playback first and then, while the store applies the agent's YAML,
    // stops without a word: the menu has closed and the sync ends on its own.
    bool guardedMenuEdit(const std::function<bool(LaneEditor &)> &edit);
    void deleteSegmentAction(const QVariant &value);
    void insertStoryGapAction(const QVariant &value);
    void deleteStoryGapAction(const QVariant &value);
    void splitSegmentAction(const QVariant &value);
    void addSegmentAction(const QVariant &value);
    void addSegmentToTypelessTrackAction(const QVariant &value);
    void addTextToTypelessTrackAction(const QVariant &value);
    void copySegmentAction(const QVariant &value);
    void copyTrackAction(const QVariant &value);
    void pasteTrackAction(const QVariant &value);
    void compressEmptySpaceAction(const QVariant &value);
    void pasteSegmentAction(const QVariant &value);
    // Asks the picker for an asset (of `type`, or any) and adds it to the row at `time`.
    void addPickedAsset(std::optional<AssetModelType> type, const QUuid &trackID, double time);
    // An empty clip of `type` (text) on the row at `time`.
    void addDefaultClip(AssetModelType type, const QUuid &trackID, double time);
    void createInFreeSpan(const QUuid &trackID, double time, double duration,
                          const std::function<bool(LaneEditor &, double, double)> &create);
    static std::optional<QUuid> menuUUID(const QVariant &value);
    static std::optional<QPointF> menuPoint(const QVariant &value);
    // The menus' hover preview: the block an add or paste item would create.
    void menuWillHighlightItem(const QAction *item);
    void updateHoverPreview();
    void clearHoverPreview();
    std::shared_ptr<layers::ShapeLayer> ensureHoverPreviewLayer();

    LaneContentView &m_view;
    HoverPreviewState m_hoverPreviewState;
    std::shared_ptr<layers::ShapeLayer> m_hoverPreviewLayer;
};

} // namespace quorvel
