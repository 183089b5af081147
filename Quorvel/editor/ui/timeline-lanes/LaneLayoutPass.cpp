/*
 * Lays out the timeline's rows and clips in passes and works out how much of the last pass can
 * stand. A request sets a flag and posts an event; layout() then runs layoutTracks() inside a
 * layer transaction, which sizes the view, settles the scroll position, places the rows from top
 * to bottom and hands the clips of changed rows to LaneLayers. What each row was last placed with
 * stays in m_trackPasses, so a row with the same clip list and the same measures is passed over.
 * showsTheSameAs() compares a new snapshot with the shown one and leaves its findings per row for
 * the next pass to read. Between passes, moveTrackRows() and layoutTrackLayers() adjust the
 * geometry and keep m_trackFrames in step with it.
 */
#include "Quorvel/editor/ui/timeline-lanes/LaneLayoutPass.h"

#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLayout.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLogging.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneStyle.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/layers/LayerTransaction.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontDatabase>

#include <cmath>

namespace quorvel {

using layers::LayerTransaction;
namespace Layout = TimelineLaneLayout;
namespace Style = TimelineLaneStyle;

namespace {

// Each number in the shortest text that reads back to it, as "(16.0, 0.0, 1440.5, 58.0)".
QString rectText(const QRectF &rect)
{
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(formatDouble(rect.x()), formatDouble(rect.y()), formatDouble(rect.width()), formatDouble(rect.height()));
}

// NaN, infinite and negative overrides become 0, which can never win the maximum in
// contentDuration().
double sanitizedOverride(double seconds)
{
    return std::isfinite(seconds) && seconds >= 0 ? seconds : 0;
}

QString joinedSummaries(const QList<TimelineTrackSnapshot> &tracks)
{
    QStringList summaries;
    for (const TimelineTrackSnapshot &track : tracks)
        summaries.append(timelineTrackDebugSummary(track));
    return summaries.join(QStringLiteral(" || "));
}

// Equal element by element, or one list: parts a new snapshot took over from the one before are
// the same without a look at their clips.
template <class T> bool sameList(const QList<T> &a, const QList<T> &b)
{
    return sharesStorage(a, b) || ElementWiseList<T>{&a} == ElementWiseList<T>{&b};
}

// Leaves the clips out: showsTheSameAs() goes through them separately, because it needs a result
// for each position and not just one answer.
bool sameTrackFields(const TimelineTrackSnapshot &a, const TimelineTrackSnapshot &b)
{
    return a.id == b.id && a.name == b.name && a.zIndex == b.zIndex && a.type == b.type && a.isSelected == b.isSelected
           && a.isMuted == b.isMuted && a.isHidden == b.isHidden;
}

bool sameStory(const TimelineStoryProjection &a, const TimelineStoryProjection &b)
{
    // The sizes are compared before the loop, so one index is valid in both lists. Connections are
    // matched by position: the same ones in another order count as a change.
    if (a.primaryTrackID != b.primaryTrackID || a.primaryStorylineSegmentIDs != b.primaryStorylineSegmentIDs
        || !sameList(a.gaps, b.gaps) || a.connections.size() != b.connections.size())
        return false;
    for (qsizetype index = 0; index < a.connections.size(); ++index)
        if (a.connections[index].trackID != b.connections[index].trackID
            || !sameList(a.connections[index].anchors, b.connections[index].anchors))
            return false;
    return true;
}

// The number of tracks belongs here because showsTheSameAs() walks the new snapshot's tracks only,
// and would not notice one that was removed from the end.
bool sameSnapshotMeasures(const TimelineSnapshot &a, const TimelineSnapshot &b)
{
    return a.selectedStorylineEdge == b.selectedStorylineEdge && a.framesPerSecond == b.framesPerSecond
           && a.pixelsPerSecond == b.pixelsPerSecond && a.trackHeight == b.trackHeight
           && a.trackCornerRadius == b.trackCornerRadius && a.segmentCornerRadius == b.segmentCornerRadius
           && a.minSegmentWidth == b.minSegmentWidth && a.sidebarWidth == b.sidebarWidth
           && a.projectDuration == b.projectDuration && a.tracks.size() == b.tracks.size();
}

// A clip that is a copy of the other: every field equal, its texts and effects the same storage.
// Cheaper than equality, and never true where equality is false; a clip it cannot tell is
// compared field by field. A field added to the clip is added here (the size check says so).
bool isCopy(const TimelineSegmentSnapshot &a, const TimelineSegmentSnapshot &b)
{
    static_assert(sizeof(TimelineSegmentSnapshot) == 440, "compare the new field of TimelineSegmentSnapshot here");
    return sameId(a.id, b.id) && a.start == b.start && a.duration == b.duration && a.sourceStart == b.sourceStart
           && a.sourceEnd == b.sourceEnd && a.speed == b.speed && a.trimDragMode == b.trimDragMode
           && a.assetDuration == b.assetDuration && a.isSelected == b.isSelected && a.fontSize == b.fontSize
           && a.backgroundAlpha == b.backgroundAlpha && a.transitionDuration == b.transitionDuration
           && a.hasFeatureZoom == b.hasFeatureZoom && a.featureZoomDuration == b.featureZoomDuration
           && a.isRecordingOverlay == b.isRecordingOverlay && a.isNativeFit == b.isNativeFit
           && a.isMediaMissing == b.isMediaMissing && sameText(a.name, b.name) && sameText(a.type, b.type)
           && sameText(a.assetURL, b.assetURL) && sameText(a.assetContentHash, b.assetContentHash)
           && sameText(a.text, b.text) && sameText(a.fontName, b.fontName)
           && sameText(a.backgroundColorHex, b.backgroundColorHex) && sameText(a.transitionName, b.transitionName)
           && sharesStorage(a.clipEffects, b.clipEffects);
}

// One flag for each position of `to`, matched by index and not by clip id. From [A, B, C] to [A,
// C] gives [true, false]: C is unchanged but has moved up a place. Positions past the end of
// `from` are false.
QList<bool> compared(const QList<TimelineSegmentSnapshot> &from, const QList<TimelineSegmentSnapshot> &to)
{
    QList<bool> equalAt(to.size());
    for (qsizetype i = 0; i < to.size(); ++i)
        equalAt[i] = i < from.size() && (isCopy(from[i], to[i]) || from[i] == to[i]);
    return equalAt;
}

} // namespace

// ---- Scheduling ------------------------------------------------------------------------

void LaneLayoutPass::setNeedsLayout()
{
    // Requests made while one is pending are folded into it, so a burst of changes posts a single
    // event.
    if (m_needsLayout)
        return;
    m_needsLayout = true;
    // The event queue takes ownership of the event and deletes it after delivery. Nothing is laid
    // out inside this call.
    QCoreApplication::postEvent(&m_view, new QEvent(QEvent::LayoutRequest));
}

void LaneLayoutPass::layoutIfNeeded()
{
    if (m_needsLayout && !m_isLayingOut)
        layout();
}

// ---- The pass ---------------------------------------------------------------------------------

void LaneLayoutPass::layout()
{
    const Style::LookScope look; // one settings read for the whole pass
    // Cleared before the work starts, so that a request raised during the pass is kept and posts
    // an event of its own.
    m_needsLayout = false;
    m_isLayingOut = true;
    const double t0 = layers::mediaTime();
    {
        const TimelineSignpostInterval signpost(timelineLaneContentLog(), "layout_tracks", QStringLiteral("Layout tracks"),
                                                QStringLiteral("Completed layout tracks"));
        const bool logs = timelineUIDebugEnabled();
        if (logs) {
            const QList<TimelineTrackSnapshot> projected = m_view.liveshot().projectedSnapshot();
            logTimelineUI({QStringLiteral("[Timeline][layout] pass %1 begin ? snapshot tracks: %2, liveshot tracks: %3 %4")
                               .arg(m_layoutPassID + 1)
                               .arg(m_view.snapshot().tracks.size())
                               .arg(projected.size())
                               .arg(joinedSummaries(projected))});
        }
        // First the number of tracks in the snapshot, then the number of rows rendered. Declared
        // outside the transaction's scope because the closing log line reads it too.
        std::pair<int, int> counts;
        {
            // The scope ends before the reorder animation is applied, which therefore runs outside
            // this transaction.
            const LayerTransaction transaction;
            m_view.layers().installLayerStackIfNeeded();
            // The opening log line prints the number one higher than the counter for this reason:
            // with the counter at 6 it says 7, and the pass becomes 7 here.
            m_currentLayoutPassID = ++m_layoutPassID;
            counts = layoutTracks();
            // Follows layoutTracks(), which may have resized the view twice, first for its width
            // and then for its height; the stack needs the final size.
            m_view.layers().layerStack().setFrames(QRectF(QPointF(0, 0), QSizeF(m_view.size())));
            m_view.playhead().refresh();
            const double t1 = layers::mediaTime();
            if (m_view.metrics().recordPass(t0, t1))
                if (const std::optional<TimelineLaneMetrics> metrics = m_view.metrics().take(
                        counts.first, counts.second, int(m_view.layers().layerPool().segmentLayers().size()),
                        int(m_view.layers().trackContexts().size())))
                    emit m_view.metricsPublished(*metrics);
            m_view.gestures().redrawRunningTrims();
        }
        m_reorderAnimation.apply();
        m_view.scroller().applyArmedCommitScrollCompensation();
        // Read last, so that changes made by the pass, the reorder animation and the scroll
        // compensation all count as its own. With 500 stored here, a lane whose last change is 500
        // or lower is as the pass left it, while 501 means something touched it afterwards, and
        // layoutTracks() then places that row's clips again.
        m_layoutEndChange = layers::Layer::changeCount();
        if (logs)
            logTimelineUI({QStringLiteral("[Timeline][layout] pass %1 complete ? rendered tracks: %2/%3, liveshot tracks post-layout: %4")
                               .arg(m_currentLayoutPassID)
                               .arg(counts.second)
                               .arg(counts.first)
                               .arg(m_view.liveshot().projectedSnapshot().size())});
    }
    m_isLayingOut = false;
    m_view.update();
}

// The order matters: width, zoom anchor and visible stretch come first, since the rows read them;
// the height comes last, since it is the sum of the rows. The rows come from the projected
// snapshot, so the two counts returned can differ.
std::pair<int, int> LaneLayoutPass::layoutTracks()
{
    m_view.layers().installLayerStackIfNeeded();
    m_view.storyOverlays().updateConnectedEmphasis();
    // The greyed clip of a prediction takes its own colour back, and its row is laid out again
    // for it; a prediction is greyed afresh below.
    m_view.tabCompletePreview().restoreGreying();
    const double scale = m_view.backingScale();
    m_view.layers().layerStack().setContentsScale(scale);

    const double left = m_view.contentInsets().left();
    const double duration = contentDuration();
    const TimelineSnapshot &snapshot = m_view.snapshot();
    // With a sidebar of 100, a tail of 200, 50 pixels per second and 10 seconds, this is 100 + 200
    // + 500 = 800.
    const double contentWidth = snapshot.sidebarWidth + m_view.laneTailPadding() + snapshot.pixelsPerSecond * duration;
    // At least as wide as the area it is seen in; not its own last width, or a zoom out would
    // leave the lanes scrolling over empty space.
    const double frameWidth = std::max(left + contentWidth + m_view.contentInsets().right(), m_view.scroller().visibleWidth());
    // The width has to be in place before the pending zoom anchor is applied, and the visible
    // rectangle is read only after both, so that the rows and the clip window use the settled
    // scroll position.
    setFrameSize(frameWidth, m_view.height());
    m_view.scroller().applyPendingZoomAnchorIfNeeded();

    const QRectF visible = m_view.scroller().visibleRect();
    followVisibleRectWithClipWindow();
    // This is the width of the whole row, sidebar included; layoutTrackLayers() calls the same
    // measure rowWidth and uses laneWidth for the part right of the sidebar. The view's width is
    // read after the resize, so the rows fill it.
    const double laneWidth = std::max(contentWidth, m_view.width() - left - m_view.contentInsets().right());
    const QList<TimelineTrackSnapshot> projected = m_view.liveshot().projectedSnapshot();
    const bool logs = timelineUIDebugEnabled();
    if (logs)
        logTimelineUI({QStringLiteral("[Timeline][layoutTracks] pass %1 effective track order: %2")
                           .arg(m_currentLayoutPassID)
                           .arg(joinedSummaries(projected))});

    const double spacing = Style::trackRowSpacing();
    const QFont systemFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont); // read once a pass
    double y = m_view.contentInsets().top();
    // The stack of rows is shifted so that the middle of the primary track falls on the middle of
    // the visible height. With a visible height of 400, spacing 10, a row of 30 and then the
    // primary of 60, `above` is 30 + 10 + 30 = 70 and y is 200 - 70 = 130; the primary then spans
    // 170 to 230. Without a primary track the first row is centred.
    if (Style::isMagneticTimelineReskinEnabled()) {
        qsizetype anchor = 0;
        if (const std::optional<QUuid> primary = snapshot.storyProjection.primaryTrackID)
            for (qsizetype i = 0; i < projected.size(); ++i)
                if (projected[i].id == *primary) {
                    anchor = i;
                    break;
                }
        double above = 0;
        for (qsizetype i = 0; i < anchor; ++i)
            above += trackRowHeight(projected[i].type).first + spacing;
        if (!projected.isEmpty())
            above += trackRowHeight(projected[anchor].type).first / 2;
        // When the rows above the anchor are too tall to centre it, the stack starts at the top
        // inset instead of running out of the view.
        y = std::max(m_view.contentInsets().top(), m_view.scroller().visibleHeight() / 2 - above);
    }

    std::optional<QRectF> seam;
    // Baselines are where the rows lie without a drag; frames are where the drag seam has actually
    // placed them.
    QHash<QUuid, QRectF> baselines, frames;
    const QHash<QUuid, TrackRenderContext> &contexts = m_view.layers().trackContexts();
    // Starts as every row that has layers. Each projected track is taken out as it is laid out,
    // and what remains after the loop has no track any more.
    QSet<QUuid> stale(contexts.keyBegin(), contexts.keyEnd());
    int rendered = 0;
    for (qsizetype i = 0; i < projected.size(); ++i) {
        const TimelineTrackSnapshot &track = projected[i];
        stale.remove(track.id);
        bool made = false;
        // A reference, not a copy: the row's clip layers are changed in place, and a copy would
        // make the first change copy them all.
        const TrackRenderContext &context = m_view.layers().rowLayers(track.id, scale, made);
        if (made && logs)
            logTimelineUI({QStringLiteral("[Timeline][layoutTracks] pass %1 created context for track %2 (%3)")
                               .arg(QString::number(m_currentLayoutPassID), track.name, timelineDebugIDText(track.id))});
        // Read before this pass styles the row: a change from outside the passes, not this one's.
        const bool changedSincePass = context.lane->lastChange() > m_layoutEndChange;
        if (context.container->superlayer() != m_view.layers().layerStack().trackContainerLayer.get())
            m_view.layers().layerStack().trackContainerLayer->addSublayer(context.container);
        const double h = trackRowHeight(track.type).first;
        baselines.insert(track.id, QRectF(left, y, laneWidth, h));
        const QRectF frame = m_view.dragSeam().placedRow(i, QRectF(left, y, laneWidth, h), seam);
        m_view.layers().styleTrackContext(context, track.isSelected, frame);
        m_view.trackSidebar().style(context, track, systemFont);
        if (logs)
            logTimelineUI({QStringLiteral("[Timeline][layoutTracks] pass %1 track %2 (id: %3) frame: %4 segments: %5")
                               .arg(QString::number(m_currentLayoutPassID), track.name, timelineDebugIDText(track.id), rectText(frame),
                                    QString::number(track.segments.size()))});
        QRectF sidebarFrame = context.sidebar->frame();
        // Keeps the sidebar strip at the left edge of the visible area while the row scrolls under
        // it. The position is relative to the row: with an inset of 16 and the view scrolled to
        // 300 it is 284, and unscrolled it stays at 0.
        sidebarFrame.moveLeft(std::max(0.0, visible.left() - left));
        context.sidebar->setFrame(sidebarFrame);
        frames.insert(track.id, frame);
        // Everything the placing of the clips depends on, gathered so that it can be compared with
        // the last pass. The values are given by position and must follow the field order of
        // LaneRowPass. The lane's bounds are read after the row was styled for its new frame.
        LaneRowPass pass{{track.segments},
                         context.lane->bounds(),
                         context.lane->bounds().width(),
                         snapshot.pixelsPerSecond,
                         snapshot.minSegmentWidth,
                         snapshot.segmentCornerRadius,
                         scale,
                         Style::isMagneticTimelineReskinEnabled(),
                         m_view.storyOverlays().connectedEmphasisSegmentIDs(),
                         m_view.layers().filmstripProvider(),
                         m_view.layers().audioProvider(),
                         m_clipWindow};
        const auto last = m_trackPasses.constFind(track.id);
        const bool sameMeasures = !changedSincePass && last != m_trackPasses.cend() && last->hasSameMeasures(pass);
        // Same measures and the very same list: the clip layers already stand right, so the row is
        // only counted for the metrics and keeps its stored pass and stamp.
        if (sameMeasures && sharesStorage(last->segments, pass.segments)) {
            m_view.metrics().addActiveSegments(int(track.segments.size()));
        } else {
            // Null when any measure differs or the lane was changed outside a pass; equalAt then
            // stays unfilled and no clip is spared. The pointer leads into m_trackPasses, so it
            // must not be used after the insert below, which replaces that entry.
            const LaneRowPass *before = sameMeasures ? &*last : nullptr;
            if (before) {
                pass.comparedWith = before->segments;
                pass.equalAt = equalPositions(track.id, before->segments, track.segments);
            }
            m_view.layers().placeClips(track.id, track, pass, before, m_currentLayoutPassID);
            pass.stamp = ++m_trackPassStamp;
            m_trackPasses.insert(track.id, std::move(pass));
        }
        context.container->setHidden(false);
        // Advances by the undisturbed row height, not by the frame the drag seam returned, so a
        // shift does not add up from row to row.
        y += h + spacing;
        ++rendered;
    }
    // The seam may lie after the last row, which the loop does not reach. The shift is added to y
    // so that the content height leaves room for the opened gap.
    if (m_view.dragSeam().index()) {
        if (const std::optional<QRectF> after = m_view.dragSeam().rectAfterRows(projected.size(), left, y, laneWidth))
            seam = after;
        y += m_view.dragSeam().rowShift();
    }
    m_view.dragSeam().laidOut(baselines, seam);
    // The stored pass goes together with the layers. If it stayed, a track that came back with the
    // same clip list could be taken for unchanged while its new layers were still empty.
    for (const QUuid &id : std::as_const(stale)) {
        m_trackPasses.remove(id);
        m_view.layers().recycleRow(id);
    }
    m_trackFrames = frames;

    // y stands one spacing past the last row, which is taken off again. With insets of 8, two rows
    // of 58 and spacing 6, y ends at 136 and the content is 136 - 6 + 8 = 138 high, or as high as
    // the visible area if that is more.
    const double contentHeight = std::max(m_view.scroller().visibleHeight(), y - spacing + m_view.contentInsets().bottom());
    setFrameSize(m_view.width(), contentHeight);

    // Read once the view has its height: a view that grows in this pass shows rows it had no room for.
    const QRectF shown = m_view.scroller().visibleRect();
    QList<QUuid> visibleIDs;
    for (const TimelineTrackSnapshot &track : projected)
        if (frames.value(track.id).intersects(shown))
            visibleIDs.append(track.id);
    publishVisibleTrackIDs(visibleIDs);
    m_view.storyOverlays().update();
    if (const std::optional<TabCompletePrediction> &prediction = m_view.tabCompletePreview().prediction())
        m_view.tabCompletePreview().showPrediction(*prediction);
    return {int(snapshot.tracks.size()), rendered};
}

// The clips are left out on purpose: equal measures with another clip list is the case in which
// the lists are compared position by position. A new measure that affects how clips are drawn must
// be compared here too, or rows would be passed over when it changes.
bool LaneRowPass::hasSameMeasures(const LaneRowPass &other) const
{
    return laneBounds == other.laneBounds && laneWidth == other.laneWidth
           && pixelsPerSecond == other.pixelsPerSecond && minSegmentWidth == other.minSegmentWidth
           && cornerRadius == other.cornerRadius && backingScale == other.backingScale && reskin == other.reskin
           && emphasis == other.emphasis && filmstrips == other.filmstrips && audio == other.audio
           && window == other.window;
}

void LaneLayoutPass::followVisibleRectWithClipWindow()
{
    // The window is held in pixels along the lane, so it means nothing at another scale and starts
    // over.
    if (m_view.snapshot().pixelsPerSecond != m_clipWindowScale) {
        m_clipWindow = {};
        m_clipWindowScale = m_view.snapshot().pixelsPerSecond;
    }
    // Only the horizontal stretch counts: a view not yet given its height still shows clips. A
    // view not shown has no stretch in view yet: it lays every clip out, as it is shown whole.
    double shownLeft = 0, shownWidth = 0;
    if (m_view.isVisible()) {
        shownLeft = m_view.scroller().clipOriginX();
        shownWidth = m_view.scroller().visibleWidth();
    }
    // Written as a negation so that a NaN width also ends up here.
    if (!(shownWidth > 0)) {
        m_clipWindow = {};
        return;
    }
    const double laneLeft = m_view.contentInsets().left() + m_view.snapshot().sidebarWidth;
    // Turned from view into lane coordinates, where 0 is the right edge of the sidebar. With an
    // inset of 16, a sidebar of 84 and the view showing 500 to 1300, the stretch is 400 to 1200;
    // scrolled fully left it begins below 0.
    m_clipWindow = m_clipWindow.following(shownLeft - laneLeft, shownLeft + shownWidth - laneLeft);
}

void LaneLayoutPass::setFrameSize(double width, double height)
{
    // A snapshot read from a project may carry any number: the view stays within what a widget can be.
    const auto points = [](double length, int current) {
        // NaN keeps the current length, since clamping does not remove it and converting it to int
        // is undefined.
        if (std::isnan(length))
            return current;
        // Rounds up so that no content is cut off, with a small allowance for arithmetic noise:
        // 800.2 becomes 801, but 800.0000001 stays 800.
        return int(std::clamp(std::ceil(length - 1e-6), 0.0, double(QWIDGETSIZE_MAX)));
    };
    const QSize size(points(width, m_view.width()), points(height, m_view.height()));
    if (size == m_view.size())
        return;
    m_isLayingOut = true; // a resize inside the pass asks for no second pass
    m_view.resize(size);
    m_isLayingOut = false;
}

// The end of each track is remembered with the list it was computed from, and only tracks with
// another list are gone through again. Keeping the list also holds its storage, so a later edit of
// an implicitly shared list makes a new storage and is noticed here.
double LaneLayoutPass::latestSegmentEnd() const
{
    double end = 0;
    QHash<QUuid, std::pair<QList<TimelineSegmentSnapshot>, double>> ends;
    for (const TimelineTrackSnapshot &track : m_view.snapshot().tracks) {
        auto known = m_trackEnds.constFind(track.id);
        if (known == m_trackEnds.cend() || !sharesStorage(known->first, track.segments)) {
            double trackEnd = 0;
            for (const TimelineSegmentSnapshot &segment : track.segments)
                trackEnd = std::max(trackEnd, segment.start + segment.duration);
            known = ends.insert(track.id, {track.segments, trackEnd});
        } else {
            ends.insert(track.id, *known);
        }
        end = std::max(end, known->second);
    }
    // Replaced whole rather than updated, which drops the entries of tracks that are gone.
    m_trackEnds = std::move(ends);
    return end;
}

// The override can only lengthen the content: with clips ending at 9.5 and a project of 10
// seconds, an override of 12 gives 12 and one of 5 still gives 10.
double LaneLayoutPass::contentDuration() const
{
    return std::max({sanitizedOverride(m_view.interactionDurationOverride()), latestSegmentEnd(),
                     m_view.snapshot().projectDuration, 0.0});
}

// The row's height, then the least height it may have, which is 0 for a full row. A compact row
// takes half the track height, rounded, but not less than the minimum: a track height of 58 gives
// 29, or the minimum if that is larger.
std::pair<double, double> LaneLayoutPass::trackRowHeight(const QString &type) const
{
    if (Style::isMagneticTimelineReskinEnabled() && Layout::compactTrackTypes.contains(type))
        return {std::max(std::round(m_view.snapshot().trackHeight * 0.5), Layout::compactRowMinimumHeight),
                Layout::compactRowMinimumHeight};
    return {m_view.snapshot().trackHeight, 0};
}

// ---- The hand-over of a snapshot ------------------------------------------------------------

bool LaneLayoutPass::showsTheSameAs(const TimelineSnapshot &shownSnapshot, const TimelineSnapshot &snapshot)
{
    // Results of an earlier hand-over are dropped first. The loop below goes on even once `same`
    // is false, because the layout pass wants the comparison for every changed row, not just the
    // verdict.
    m_segmentDiffs.clear();
    bool same = sameSnapshotMeasures(snapshot, shownSnapshot);
    // Every row whose clips are another list is compared whole, unless the host compared them when
    // it mapped them from the list shown: the layout pass reads the result.
    for (qsizetype index = 0; index < snapshot.tracks.size(); ++index) {
        const TimelineTrackSnapshot &track = snapshot.tracks[index];
        const TimelineTrackSnapshot *shown = nullptr;
        // Tracks mostly keep their place, so the same index is tried before the search by id.
        if (index < shownSnapshot.tracks.size() && shownSnapshot.tracks[index].id == track.id)
            shown = &shownSnapshot.tracks[index];
        else
            for (const TimelineTrackSnapshot &candidate : shownSnapshot.tracks)
                if (candidate.id == track.id) {
                    shown = &candidate;
                    break;
                }
        if (!shown) {
            same = false;
            continue;
        }
        // Compared with the track at the same index, not the one found by id, so a reordered track
        // makes the snapshots differ while its clips are still compared with its own earlier ones.
        same = same && index < shownSnapshot.tracks.size() && sameTrackFields(shownSnapshot.tracks[index], track);
        if (sharesStorage(shown->segments, track.segments))
            continue;
        // The host's comparison is used only if it describes exactly these two lists; one made
        // against any other list is ignored and the clips are compared here.
        const TimelineSegmentsDiff *mapped = track.segmentsDiff.get();
        TimelineSegmentsDiff diff = mapped && mapped->describes(shown->segments, track.segments)
                                        ? *mapped
                                        : TimelineSegmentsDiff{shown->segments, track.segments,
                                                               compared(shown->segments, track.segments)};
        // The sizes are checked as well because the flags cover only the new list: going from [A,
        // B] to [A] gives [true], although a clip is gone.
        same = same && shown->segments.size() == track.segments.size()
               && std::all_of(diff.equalAt.cbegin(), diff.equalAt.cend(), [](bool equal) { return equal; });
        m_segmentDiffs.insert(track.id, std::move(diff));
    }
    return same && sameStory(snapshot.storyProjection, shownSnapshot.storyProjection);
}

QList<bool> LaneLayoutPass::equalPositions(const QUuid &trackID, const QList<TimelineSegmentSnapshot> &from,
                                            const QList<TimelineSegmentSnapshot> &to) const
{
    // The list a row was last placed with need not be the one showsTheSameAs() compared, for
    // instance when a projection changed it; the stored result is then passed over and the lists
    // are compared now.
    if (const auto diff = m_segmentDiffs.constFind(trackID); diff != m_segmentDiffs.cend() && diff->describes(from, to))
        return diff->equalAt;
    return compared(from, to);
}

// ---- Rows outside a pass ----------------------------------------------------------------------

void LaneLayoutPass::moveTrackRows(const QHash<QUuid, QRectF> &frames, double contentBottom)
{
    // Only records the frames and fits the view's height; the row layers themselves are not moved
    // here. Height differences of up to half a pixel are ignored.
    m_trackFrames = frames;
    const double newHeight = std::max(m_view.scroller().visibleHeight(), contentBottom);
    if (std::abs(m_view.height() - newHeight) > 0.5) {
        setFrameSize(m_view.width(), newHeight);
        const LayerTransaction still; // only the rows slide
        m_view.layers().layerStack().setFrames(QRectF(QPointF(0, 0), QSizeF(m_view.size())));
    }
}

// Stretches the rows to a duration without a full pass. Tops and heights stay as they were, and
// the clips are not placed again. A scale that is zero, negative or NaN leaves everything
// untouched.
void LaneLayoutPass::layoutTrackLayers(double duration)
{
    const double pps = m_view.snapshot().pixelsPerSecond;
    if (!(pps > 0))
        return;
    const double laneWidth = std::max(duration, 0.0) * pps + m_view.laneTailPadding();
    const double rowWidth = m_view.snapshot().sidebarWidth + laneWidth;
    // Never less than the current width, so this can widen the view but not narrow it.
    const double contentWidth = std::max(double(m_view.width()), m_view.contentInsets().left() + rowWidth + m_view.contentInsets().right());
    const LayerTransaction transaction;
    if (contentWidth > m_view.width() + 0.5) {
        setFrameSize(contentWidth, m_view.height());
        m_view.layers().layerStack().setFrames(QRectF(0, 0, m_view.width(), m_view.height()));
    }
    const double visibleLeft = m_view.scroller().visibleRect().left();
    QHash<QUuid, QRectF> frames = m_trackFrames;
    const QHash<QUuid, TrackRenderContext> &contexts = m_view.layers().trackContexts();
    for (auto context = contexts.cbegin(); context != contexts.cend(); ++context) {
        // A row that has layers but no recorded frame has not been given a position yet and is
        // left alone.
        const auto found = frames.find(context.key());
        if (found == frames.end())
            continue;
        const QRectF row(found->left(), found->top(), rowWidth, found->height());
        if (context->container)
            context->container->setFrame(row);
        // The lane starts where the sidebar ends, and its frame is relative to the row's
        // container, hence the top of 0.
        if (context->lane)
            context->lane->setFrame(QRectF(m_view.snapshot().sidebarWidth, 0, laneWidth, row.height()));
        if (context->highlightOverlay)
            context->highlightOverlay->setFrame(QRectF(0, 0, rowWidth, row.height()));
        if (context->sidebar) {
            QRectF sidebar = context->sidebar->frame();
            sidebar.moveLeft(std::max(visibleLeft - row.left(), 0.0));
            context->sidebar->setFrame(sidebar);
        }
        *found = row;
    }
    m_trackFrames = frames;
}

void LaneLayoutPass::publishVisibleTrackIDs(const QList<QUuid> &trackIDs)
{
    // The order counts too, so the same tracks rearranged are published again.
    if (trackIDs == m_lastVisibleTrackIDs)
        return;
    m_lastVisibleTrackIDs = trackIDs;
    // First and last follow the row order from top to bottom. An empty list gives no value for
    // either, as first() and last() must not be called on one.
    if (m_view.laneEditor())
        m_view.laneEditor()->observeVisibleTracks(trackIDs, trackIDs.isEmpty() ? std::nullopt : std::optional(trackIDs.first()),
                                           trackIDs.isEmpty() ? std::nullopt : std::optional(trackIDs.last()));
}

} // namespace quorvel
