/*
 * Turns the snapshot into placed layers. A pass sizes the view, stacks the rows, fills each with
 * its clips, and then brings the playhead, running previews and overlays into line. A row whose
 * clips and measures match its last pass is skipped; otherwise its clips are compared or placed
 * one by one. Only clips near the view get layers, which come from a pool and go back to it, and
 * crowded clips are merged into runs instead. Row contexts, last passes and layer configurations
 * outlive a pass and must be kept in step, or a row shows old content.
 */
#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"

#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLayout.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLogging.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneStyle.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/layers/LayerTransaction.h"

#include <QFontDatabase>

#include <cmath>

namespace quorvel {

using layers::LayerTransaction;
namespace Layout = TimelineLaneLayout;
namespace Style = TimelineLaneStyle;

namespace {

constexpr unsigned rightHandCorners = layers::maxXMinYCorner | layers::maxXMaxYCorner;

QString idText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Each number in the shortest text that reads back to it, as "(16.0, 0.0, 1440.5, 58.0)".
QString rectText(const QRectF &rect)
{
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(formatDouble(rect.x()), formatDouble(rect.y()), formatDouble(rect.width()), formatDouble(rect.height()));
}

// NaN, infinity and negative values count as no override; a NaN let into the std::max of
// contentDuration() could spoil its result.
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


} // namespace

// ---- Geometry helpers ------------------------------------------------------------------------

void LaneContentView::setFrameSize(double width, double height)
{
    // A snapshot read from a project may carry any number: the view stays within what a widget can be.
    const auto points = [](double length, int current) {
        if (std::isnan(length))
            return current;
        // The small subtraction keeps rounding noise from adding a pixel: 1440.0000001 gives 1440,
        // while 1440.2 gives 1441. The clamp comes before the conversion because turning a double
        // beyond int's range into an int is undefined.
        return int(std::clamp(std::ceil(length - 1e-6), 0.0, double(QWIDGETSIZE_MAX)));
    };
    const QSize size(points(width, this->width()), points(height, this->height()));
    if (size == this->size())
        return;
    m_isLayingOut = true; // a resize inside the pass asks for no second pass
    resize(size);
    m_isLayingOut = false;
}

// With an inset of 16, a sidebar of 120 and 50 pixels a second, 2 seconds lie at 236. The result
// is in the view's coordinates, not the lane's.
double LaneContentView::xForTime(double seconds) const
{
    return m_contentInsets.left() + m_snapshot.sidebarWidth + seconds * m_snapshot.pixelsPerSecond;
}

// Finds each row's end once and reuses it while the row's clip list is the same one. The cache
// holds the list beside its end: as long as it does, a change to the snapshot's list moves that
// list to storage of its own, so shared storage means unchanged clips.
double LaneContentView::latestSegmentEnd() const
{
    double end = 0;
    // Built anew on each call, so that tracks gone from the snapshot drop out of the cache.
    QHash<QUuid, std::pair<QList<TimelineSegmentSnapshot>, double>> ends;
    for (const TimelineTrackSnapshot &track : m_snapshot.tracks) {
        auto known = m_trackEnds.constFind(track.id);
        if (known == m_trackEnds.cend() || !sharesStorage(known->first, track.segments)) {
            double trackEnd = 0;
            for (const TimelineSegmentSnapshot &segment : track.segments)
                trackEnd = std::max(trackEnd, segment.start + segment.duration);
            known = ends.insert(track.id, {track.segments, trackEnd});
        } else {
            ends.insert(track.id, *known);
        }
        // Read before the next insert, which may rehash the table that the iterator points into.
        end = std::max(end, known->second);
    }
    m_trackEnds = std::move(ends);
    return end;
}

// The longest of the gesture's override, the last clip's end and the project's own duration, so a
// row never ends before its clips, and a gesture's extra width lasts through passes.
double LaneContentView::contentDuration() const
{
    return std::max({sanitizedOverride(m_commons.interactionDurationOverride), latestSegmentEnd(),
                     m_snapshot.projectDuration, 0.0});
}

// Gives the row's height and its least height, where 0 means none is set. A compact row is half as
// high as the others: a track height of 58 gives 29, unless the compact minimum is larger.
std::pair<double, double> LaneContentView::trackRowHeight(const QString &type) const
{
    if (Style::isMagneticTimelineReskinEnabled() && Layout::compactTrackTypes.contains(type))
        return {std::max(std::round(m_snapshot.trackHeight * 0.5), Layout::compactRowMinimumHeight),
                Layout::compactRowMinimumHeight};
    return {m_snapshot.trackHeight, 0};
}

// ---- The pass ---------------------------------------------------------------------------------

void LaneContentView::layout()
{
    const Style::LookScope look; // one settings read for the whole pass
    m_needsLayout = false;
    m_isLayingOut = true;
    const double t0 = layers::mediaTime();
    {
        const TimelineSignpostInterval signpost(timelineLaneContentLog(), "layout_tracks", QStringLiteral("Layout tracks"),
                                                QStringLiteral("Completed layout tracks"));
        const bool logs = timelineUIDebugEnabled();
        if (logs) {
            const QList<TimelineTrackSnapshot> projected = m_liveshot.projectedSnapshot();
            logTimelineUI({QStringLiteral("[Timeline][layout] pass %1 begin ? snapshot tracks: %2, liveshot tracks: %3 %4")
                               .arg(m_layoutPassID + 1)
                               .arg(m_snapshot.tracks.size())
                               .arg(projected.size())
                               .arg(joinedSummaries(projected))});
        }
        std::pair<int, int> counts;
        {
            const LayerTransaction transaction;
            installLayerStackIfNeeded();
            m_currentLayoutPassID = ++m_layoutPassID;
            counts = layoutTracks();
            // The stack's frames and the playhead come after the rows, because layoutTracks() may
            // have resized the view.
            m_layerStack.setFrames(QRectF(QPointF(0, 0), QSizeF(size())));
            m_playhead.refresh();
            const double t1 = layers::mediaTime();
            // The end time was taken before the previews below, so their cost is not part of the
            // recorded pass.
            if (m_metrics.recordPass(t0, t1))
                if (const std::optional<TimelineLaneMetrics> metrics = m_metrics.take(
                        counts.first, counts.second, int(m_layerPool.segmentLayers().size()), int(m_trackContexts.size())))
                    emit metricsPublished(*metrics);
            // A trim in progress keeps its clips where it has them; the pass drew the snapshot's.
            if (const std::optional<SegmentTrimState> trim = m_trimGesture.state()) {
                m_trimGesture.applyTrimPreview(*trim);
                m_trimGesture.updateRipplePreview(*trim);
                m_storyOverlays.update();
                publishInteractionState();
            }
            if (const std::optional<GapTrimState> gap = m_gapTrimGesture.state()) {
                // The change is signed: a gap of 2 seconds trimmed to 1.5 passes -0.5. This comes
                // after the rows are placed, as the pass has just drawn the clips where the
                // snapshot has them.
                m_gapTrimGesture.layoutSegmentFrames(*gap, gap->currentDuration - gap->originalGapDuration);
                m_gapTrimGesture.updateGapTrimEdgeIndicator(*gap);
            }
        }
        // Runs once the transaction above has closed and the rows have their new frames.
        m_reorderAnimation.apply();
        m_scroller.applyArmedCommitScrollCompensation();
        // Taken after the previews and the reorder animation, so that their changes count as the
        // pass's own. The next pass sees a lane with a later change as altered from outside and
        // does not skip its row.
        m_layoutEndChange = layers::Layer::changeCount();
        if (logs)
            logTimelineUI({QStringLiteral("[Timeline][layout] pass %1 complete ? rendered tracks: %2/%3, liveshot tracks post-layout: %4")
                               .arg(m_currentLayoutPassID)
                               .arg(counts.second)
                               .arg(counts.first)
                               .arg(m_liveshot.projectedSnapshot().size())});
    }
    m_isLayingOut = false;
    update();
}

// Lays out the rows of the projected snapshot, which may differ from the stored one while
// something is being previewed. Returns the number of tracks in the stored snapshot and the number
// of rows laid out.
std::pair<int, int> LaneContentView::layoutTracks()
{
    installLayerStackIfNeeded();
    m_storyOverlays.updateConnectedEmphasis();
    // The greyed clip of a prediction takes its own colour back, and its row is laid out again
    // for it; a prediction is greyed afresh below.
    m_tabCompletePreview.restoreGreying();
    const double scale = backingScale();
    m_layerStack.setContentsScale(scale);

    const double left = m_contentInsets.left();
    const double duration = contentDuration();
    const double contentWidth = m_snapshot.sidebarWidth + m_laneTailPadding + m_snapshot.pixelsPerSecond * duration;
    // At least as wide as the area it is seen in; not its own last width, or a zoom out would
    // leave the lanes scrolling over empty space.
    const double frameWidth = std::max(left + contentWidth + m_contentInsets.right(), m_scroller.visibleWidth());
    // The order matters: the width is set first, the zoom anchor may then move the scroll
    // position, and only after that is the visible rectangle read for the clip window and the
    // sidebars.
    setFrameSize(frameWidth, height());
    m_scroller.applyPendingZoomAnchorIfNeeded();

    const QRectF visible = m_scroller.visibleRect();
    followVisibleRectWithClipWindow();
    // This is the width of the whole row, sidebar included; styleTrackContext() takes the sidebar
    // off for the lane itself. Content 1000 wide in a view of 1400 with insets of 16 on both sides
    // gives 1368, so short content still fills the view.
    const double laneWidth = std::max(contentWidth, width() - left - m_contentInsets.right());
    const QList<TimelineTrackSnapshot> projected = m_liveshot.projectedSnapshot();
    const bool logs = timelineUIDebugEnabled();
    if (logs)
        logTimelineUI({QStringLiteral("[Timeline][layoutTracks] pass %1 effective track order: %2")
                           .arg(m_currentLayoutPassID)
                           .arg(joinedSummaries(projected))});

    const double spacing = Style::trackRowSpacing();
    const QFont systemFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont); // read once a pass
    double y = m_contentInsets.top();
    // Puts the middle of the primary track at half the visible height, or that of the first row
    // when there is no primary track among the rows. With 600 visible, two rows of 29 above it, a
    // spacing of 4 and a primary row of 58, above is 66 + 29 = 95 and the rows start at 205. They
    // never start higher than the top inset, so a tall stack pushes the primary row below the
    // middle.
    if (Style::isMagneticTimelineReskinEnabled()) {
        qsizetype anchor = 0;
        if (const std::optional<QUuid> primary = m_snapshot.storyProjection.primaryTrackID)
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
        y = std::max(m_contentInsets.top(), m_scroller.visibleHeight() / 2 - above);
    }

    std::optional<QRectF> seam;
    // Baselines hold the rows where they lie without the drag seam, frames where the seam has put
    // them.
    QHash<QUuid, QRectF> baselines, frames;
    // Starts with every row known from before; the ids still here after the loop belong to tracks
    // that are gone.
    QSet<QUuid> stale(m_trackContexts.keyBegin(), m_trackContexts.keyEnd());
    int rendered = 0;
    for (qsizetype i = 0; i < projected.size(); ++i) {
        const TimelineTrackSnapshot &track = projected[i];
        stale.remove(track.id);
        auto found = m_trackContexts.find(track.id);
        if (found == m_trackContexts.end()) {
            TrackRenderContext context = makeTrackRenderContext(scale);
            // The sidebar is added after the lane so that it draws over the clips scrolled under
            // it.
            context.container->addSublayer(context.lane);
            context.container->addSublayer(context.sidebar);
            context.container->addSublayer(context.highlightOverlay);
            context.sidebar->addSublayer(context.nameLayer);
            context.sidebar->addSublayer(context.typeLayer);
            context.sidebar->addSublayer(context.sidebarControlLayer);
            found = m_trackContexts.insert(track.id, context);
            m_layerStack.trackContainerLayer->addSublayer(context.container);
            if (logs)
                logTimelineUI({QStringLiteral("[Timeline][layoutTracks] pass %1 created context for track %2 (%3)")
                                   .arg(QString::number(m_currentLayoutPassID), track.name, idText(track.id))});
        }
        // A reference, not a copy: the row's clip layers are changed in place, and a copy would
        // make the first change copy them all.
        const TrackRenderContext &context = *found;
        // Read before this pass styles the row: a change from outside the passes, not this one's.
        const bool changedSincePass = context.lane->lastChange() > m_layoutEndChange;
        if (context.container->superlayer() != m_layerStack.trackContainerLayer.get())
            m_layerStack.trackContainerLayer->addSublayer(context.container);
        const double h = trackRowHeight(track.type).first;
        baselines.insert(track.id, QRectF(left, y, laneWidth, h));
        const QRectF frame = m_dragSeam.placedRow(i, QRectF(left, y, laneWidth, h), seam);
        styleTrackContext(context, track.isSelected, frame);
        m_trackSidebar.style(context, track, systemFont);
        if (logs)
            logTimelineUI({QStringLiteral("[Timeline][layoutTracks] pass %1 track %2 (id: %3) frame: %4 segments: %5")
                               .arg(QString::number(m_currentLayoutPassID), track.name, idText(track.id), rectText(frame),
                                    QString::number(track.segments.size()))});
        QRectF sidebarFrame = context.sidebar->frame();
        // Must follow styleTrackContext(), which puts the sidebar back at the row's left edge.
        // Moving it by the scrolled distance keeps it in view.
        sidebarFrame.moveLeft(std::max(0.0, visible.left() - left));
        context.sidebar->setFrame(sidebarFrame);
        frames.insert(track.id, frame);
        TrackPass pass{{track.segments},
                       context.lane->bounds(),
                       context.lane->bounds().width(),
                       m_snapshot.pixelsPerSecond,
                       m_snapshot.minSegmentWidth,
                       m_snapshot.segmentCornerRadius,
                       scale,
                       Style::isMagneticTimelineReskinEnabled(),
                       m_storyOverlays.connectedEmphasisSegmentIDs(),
                       m_filmstripProvider,
                       m_audioProvider,
                       m_clipWindow};
        const auto last = m_trackPasses.constFind(track.id);
        // Three ways to go on: same measures and the same clip list skip the row; same measures
        // with another list have the clips compared with the last pass; anything else lays the row
        // out whole.
        const bool sameMeasures = !changedSincePass && last != m_trackPasses.cend() && last->hasSameMeasures(pass);
        if (sameMeasures && sharesStorage(last->segments, pass.segments)) {
            // Skipped rows are counted too, so the total does not depend on how much work the pass
            // saved.
            m_metrics.addActiveSegments(int(track.segments.size()));
        } else {
            renderSegments(track.id, track, pass, sameMeasures ? &*last : nullptr);
            pass.stamp = ++m_trackPassStamp;
            // Stored only now, because renderSegments() reads the last pass through a pointer into
            // this same table.
            m_trackPasses.insert(track.id, std::move(pass));
        }
        context.container->setHidden(false);
        y += h + spacing;
        ++rendered;
    }
    // While a seam is open, it may lie after the last row, which the loop does not reach, and the
    // content grows by the shift of the rows.
    if (m_dragSeam.index()) {
        if (const std::optional<QRectF> after = m_dragSeam.rectAfterRows(projected.size(), left, y, laneWidth))
            seam = after;
        y += m_dragSeam.rowShift();
    }
    m_dragSeam.laidOut(baselines, seam);
    for (const QUuid &id : std::as_const(stale)) {
        // The last pass goes with the row's layers: a track that comes back under the same id must
        // not be compared with clips whose layers were recycled.
        m_trackPasses.remove(id);
        if (const auto context = m_trackContexts.constFind(id); context != m_trackContexts.constEnd())
            recycleStaleContext(m_trackContexts.take(id));
    }
    m_trackFrames = frames;

    // The loop adds the spacing after the last row as well, so it is taken off here: two rows of
    // 58 from 10 with a spacing of 4 leave y at 134, while the last row ends at 130.
    const double contentHeight = std::max(m_scroller.visibleHeight(), y - spacing + m_contentInsets.bottom());
    setFrameSize(width(), contentHeight);

    // Read once the view has its height: a view that grows in this pass shows rows it had no room for.
    const QRectF shown = m_scroller.visibleRect();
    QList<QUuid> visibleIDs;
    for (const TimelineTrackSnapshot &track : projected)
        if (frames.value(track.id).intersects(shown))
            visibleIDs.append(track.id);
    publishVisibleTrackIDs(visibleIDs);
    m_storyOverlays.update();
    if (const std::optional<TabCompletePrediction> &prediction = m_tabCompletePreview.prediction())
        m_tabCompletePreview.showPrediction(*prediction);
    return {int(m_snapshot.tracks.size()), rendered};
}

// Compares what the clips' look and place depend on apart from the clips and badges themselves,
// which renderSegments() compares one by one. A new input to drawing must be added here too, or
// rows with unchanged clips keep their old look. Since the window is included, moving it sends
// each row through the whole layout, where layers still in use are found again by clip id.
bool LaneContentView::TrackPass::hasSameMeasures(const TrackPass &other) const
{
    return laneBounds == other.laneBounds && laneWidth == other.laneWidth
           && pixelsPerSecond == other.pixelsPerSecond && minSegmentWidth == other.minSegmentWidth
           && cornerRadius == other.cornerRadius && backingScale == other.backingScale && reskin == other.reskin
           && emphasis == other.emphasis && filmstrips == other.filmstrips && audio == other.audio
           && window == other.window;
}

void LaneContentView::followVisibleRectWithClipWindow()
{
    // The window is kept in lane pixels, so its bounds mean nothing at another scale and it starts
    // afresh.
    if (m_snapshot.pixelsPerSecond != m_clipWindowScale) {
        m_clipWindow = {};
        m_clipWindowScale = m_snapshot.pixelsPerSecond;
    }
    // Only the horizontal stretch counts: a view not yet given its height still shows clips. A
    // view not shown has no stretch in view yet: it lays every clip out, as it is shown whole.
    double shownLeft = 0, shownWidth = 0;
    if (isVisible()) {
        shownLeft = m_scroller.clipOriginX();
        shownWidth = m_scroller.visibleWidth();
    }
    if (!(shownWidth > 0)) {
        m_clipWindow = {};
        return;
    }
    const double laneLeft = m_contentInsets.left() + m_snapshot.sidebarWidth;
    // The bounds become lane coordinates: with 500 scrolled off, an inset of 16 and a sidebar of
    // 120, the stretch in view starts at 364.
    m_clipWindow = m_clipWindow.following(shownLeft - laneLeft, shownLeft + shownWidth - laneLeft);
}

void LaneContentView::recycleStaleContext(TrackRenderContext context)
{
    // Clips and badges go back to the pool for other rows to use; the container and the layers
    // made for this row alone are not kept.
    recycleSegmentLayers(context.segmentLayers.values());
    m_layerPool.keepTransitionBadges(context.transitionBadgeLayers.values());
    context.container->removeFromSuperlayer();
}

// ---- Track rows --------------------------------------------------------------------------------

TrackRenderContext LaneContentView::makeTrackRenderContext(double backingScale) const
{
    // Makes the layers but leaves container, sidebar, lane and labels unconnected; layoutTracks()
    // hangs them together. Frames are left to styleTrackContext(), which runs in each pass.
    TrackRenderContext context;
    context.container = layers::Layer::make();
    context.container->setMasksToBounds(false);
    context.container->setGeometryFlipped(true);
    context.sidebar = layers::Layer::make();
    context.sidebar->setGeometryFlipped(true);
    context.lane = layers::Layer::make();
    context.lane->setGeometryFlipped(true);
    for (std::shared_ptr<layers::TextLayer> *label : {&context.nameLayer, &context.typeLayer}) {
        *label = layers::TextLayer::make();
        (*label)->setContentsScale(backingScale);
        (*label)->setWrapped(false);
        (*label)->setTruncation(layers::TextLayer::Truncation::end);
        (*label)->setAlignment(layers::TextLayer::Alignment::left);
    }
    context.sidebarControlLayer = std::make_shared<TrackSidebarControlLayer>();
    context.sidebarControlLayer->setContentsScale(backingScale);
    context.highlightOverlay = layers::Layer::make();
    context.highlightOverlay->setMasksToBounds(false);
    context.highlightOverlay->setGeometryFlipped(true);
    context.highlightOverlay->setBackgroundColor(Style::whiteOverlayColor(0.055, 0.1));
    context.highlightOverlay->setBorderColor(Style::whiteOverlayColor(0.42, 0.85));
    context.highlightOverlay->setZPosition(200);
    // First in the lane: equal depths draw in the order added, so the runs lie under the clips.
    context.clipRuns = std::make_shared<LaneClipRunLayer>();
    context.clipRuns->setName(QStringLiteral("TimelineClipRuns"));
    context.lane->addSublayer(context.clipRuns);
    return context;
}

// Sets both sides of each choice, because the same layers stay with a row while its selection or
// the look changes; a value set in one branch only would linger from the state before.
void LaneContentView::styleTrackContext(const TrackRenderContext &context, bool isSelected, const QRectF &frame)
{
    m_layerStack.setContentsScale(backingScale());
    const bool reskin = Style::isMagneticTimelineReskinEnabled();
    const double radius = m_snapshot.trackCornerRadius;
    const double sidebarWidth = m_snapshot.sidebarWidth;

    layers::Layer &container = *context.container;
    container.setFrame(frame);
    container.setCornerRadius(radius);
    if (reskin) {
        container.setBackgroundColor(std::nullopt);
        container.setBorderWidth(0);
    } else {
        container.setBackgroundColor(isSelected ? Style::selectedTrackContainerColor() : Style::trackContainerColor());
        container.setBorderColor(Style::whiteOverlayColor(0.055, 0.08));
        container.setBorderWidth(Layout::selectedTrackBorderWidth);
    }
    container.setShadowOpacity(0);
    container.setMaskedCorners(rightHandCorners);

    layers::Layer &sidebar = *context.sidebar;
    sidebar.setFrame(QRectF(0, 0, sidebarWidth, frame.height()));
    sidebar.setBackgroundColor(Style::trackBackgroundColor());
    sidebar.setCornerRadius(radius);
    sidebar.setMasksToBounds(true);
    sidebar.setMaskedCorners(rightHandCorners);
    sidebar.setHidden(reskin);

    layers::Layer &lane = *context.lane;
    // The lane is empty, not negative, when the row is narrower than the sidebar.
    lane.setFrame(QRectF(sidebarWidth, 0, std::max(frame.width() - sidebarWidth, 0.0), frame.height()));
    if (reskin) {
        lane.setBackgroundColor(std::nullopt);
        lane.setMasksToBounds(false);
    } else {
        lane.setBackgroundColor(isSelected ? Style::selectedLaneColor() : Style::laneColor());
        lane.setMasksToBounds(true);
    }
    lane.setCornerRadius(radius);
    lane.setMaskedCorners(rightHandCorners);

    layers::Layer &highlight = *context.highlightOverlay;
    // Reads the container's bounds, so the container must have its frame by now.
    highlight.setFrame(container.bounds());
    highlight.setCornerRadius(radius);
    highlight.setBorderColor(Style::whiteOverlayColor(0.42, 0.85));
    highlight.setBorderWidth(isSelected ? Layout::selectedTrackBorderWidth : 0);
    highlight.setOpacity(isSelected ? 1 : 0);
    highlight.setHidden(!isSelected);
    highlight.setMaskedCorners(rightHandCorners);
}

// ---- Clips ---------------------------------------------------------------------------------------

void LaneContentView::renderSegments(const QUuid &trackID, const TimelineTrackSnapshot &track, TrackPass &pass,
                                     const TrackPass *before)
{
    // The row must already have its context: for an unknown id the operator would insert an empty
    // one, and its null lane is read just below.
    TrackRenderContext &context = m_trackContexts[trackID];
    const double laneWidth = pass.laneWidth;
    const double pps = m_snapshot.pixelsPerSecond;
    const double laneHeight = context.lane->bounds().height();
    // Kept in the pass so that the next one can tell whether a clip's badge has changed.
    pass.badgeFlags = Style::transitionErrorFlags(track);
    const QHash<QUuid, bool> &badgeFlags = pass.badgeFlags;
    const bool logs = timelineUIDebugEnabled();
    const bool reskin = Style::isMagneticTimelineReskinEnabled();
    const double scale = backingScale();
    const QList<TimelineSegmentSnapshot> &segments = track.segments;
    // Under the measures of the row's last pass, a clip equal to the one laid out at its place
    // then, with the same badge, keeps its layer as it is; the others are placed, and the layers
    // of clips laid out then at places that changed are recycled unless placed again. Only the
    // places of the clips placed are listed, so that a long row with one clip changed is walked
    // once, not once for each step below.
    QList<qsizetype> placed;
    QSet<QUuid> leaving;
    // Only clips meeting the window get layers: the others are placed when a scroll or zoom
    // brings the window to them, so a pass costs what is around the view.
    const LaneClipWindow &window = pass.window;
    pass.inRun.resize(segments.size());
    for (qsizetype i = 0; i < segments.size(); ++i)
        pass.inRun[i] = isDrawnInRun(segments, i);
    const QList<bool> &inRun = pass.inRun;
    // Uses the same frame as the drawing below, so a clip widened to the minimum width is tested
    // at that width.
    const auto meetsWindow = [&](const TimelineSegmentSnapshot &segment) {
        const QRectF frame = segmentLaneFrame(segment, laneWidth, laneHeight);
        return window.meets(frame.left(), frame.width());
    };
    // Clips are compared by place, but layers are found by id. When A, B, C becomes A, C, place 1
    // differs: C is placed and B is marked as leaving. The old list's extra place then marks C as
    // leaving too, but placing C takes it off again, so C keeps its layer and only B is recycled.
    if (before) {
        const bool sameBadges = badgeFlags == before->badgeFlags;
        const auto sameBadge = [&](const QUuid &id) {
            if (sameBadges)
                return true;
            const auto now = badgeFlags.constFind(id), then = before->badgeFlags.constFind(id);
            return now == badgeFlags.cend() ? then == before->badgeFlags.cend()
                                            : then != before->badgeFlags.cend() && *now == *then;
        };
        pass.comparedWith = before->segments;
        pass.equalAt = equalPositions(trackID, before->segments, segments);
        const bool *const equal = std::as_const(pass.equalAt).constData();
        const QList<TimelineSegmentSnapshot> &laidOut = before->segments;
        const QList<bool> &wasInRun = before->inRun;
        for (qsizetype i = 0; i < segments.size(); ++i) {
            // A clip's neighbours decide whether it is drawn in a run: an equal clip whose
            // neighbour moved may go into a run or come out of one.
            if (equal[i] && sameBadge(segments[i].id) && i < wasInRun.size() && wasInRun[i] == inRun[i])
                continue;
            if (inRun[i]) {
                if (context.segmentLayers.contains(segments[i].id) || context.transitionBadgeLayers.contains(segments[i].id))
                    leaving.insert(segments[i].id); // drawn in a run now: its layer and badge go
            } else if (meetsWindow(segments[i])) {
                placed.append(i);
            }
            if (i < laidOut.size())
                leaving.insert(laidOut[i].id);
        }
        for (qsizetype i = segments.size(); i < laidOut.size(); ++i)
            leaving.insert(laidOut[i].id);
    } else {
        for (qsizetype i = 0; i < segments.size(); ++i)
            if (!inRun[i] && meetsWindow(segments[i]))
                placed.append(i);
        // Everything that now has a layer or badge is taken as leaving, and placing a clip takes
        // it off the list. What remains has been deleted, lies outside the window or has gone into
        // a run.
        leaving = QSet<QUuid>(context.segmentLayers.keyBegin(), context.segmentLayers.keyEnd());
        for (auto id = context.transitionBadgeLayers.keyBegin(); id != context.transitionBadgeLayers.keyEnd(); ++id)
            leaving.insert(*id);
    }
    for (const qsizetype i : std::as_const(placed)) {
        const TimelineSegmentSnapshot &segment = segments[i];
        leaving.remove(segment.id);
        const QRectF frame = segmentLaneFrame(segment, laneWidth, laneHeight);
        const double x = frame.left(), width = frame.width();
        std::shared_ptr<SegmentLayer> layer = context.segmentLayers.value(segment.id);
        const bool reused = layer != nullptr;
        if (!layer)
            layer = m_layerPool.takeSegmentLayer(scale);
        if (logs)
            logTimelineUI({reused ? QStringLiteral("[Timeline][reuse] pass") : QStringLiteral("[Timeline][dequeue] pass"),
                           QString::number(m_currentLayoutPassID), QStringLiteral("segment"), idText(segment.id),
                           QStringLiteral("track"), idText(trackID)});
        // Gathers what the layer's look depends on, with the layer's own change mark, so that a
        // layer altered since it was last configured is configured again even when its clip is the
        // same.
        SegmentConfiguration wanted{segment,
                                    frame,
                                    pps,
                                    m_snapshot.segmentCornerRadius,
                                    scale,
                                    reskin,
                                    m_storyOverlays.connectedEmphasisSegmentIDs().contains(segment.id),
                                    m_filmstripProvider,
                                    m_audioProvider,
                                    layer->lastChange()};
        auto configured = m_segmentConfigurations.find(layer.get());
        if (!reused || configured == m_segmentConfigurations.end() || !(*configured == wanted)) {
            configureSegmentLayer(*layer, segment, frame);
            if (segment.isRecordingOverlay) {
                layer->setOpacity(Layout::recordingOverlayOpacity);
                layer->setName(QStringLiteral("RecordingOverlaySegment"));
            } else {
                // Undoes the overlay's look, as the layer may have shown a recording before.
                layer->setOpacity(1);
                if (layer->name() == QLatin1String("RecordingOverlaySegment"))
                    layer->setName(QStringLiteral("TimelineSegment"));
            }
            configured = m_segmentConfigurations.insert(layer.get(), std::move(wanted));
        }
        layer->followClipWindow(window);
        if (layer->superlayer() != context.lane.get())
            context.lane->addSublayer(layer);
        // Noted after followClipWindow(), which may itself change the layer; an earlier mark would
        // make the layer look altered at the next pass.
        configured->layerChange = layer->lastChange(); // as this pass leaves it
        context.segmentLayers.insert(segment.id, layer);

        // A clip found in the map has a badge, and the value says whether it shows an error. A
        // clip not found gives any badge it had back to the pool.
        const auto flag = badgeFlags.constFind(segment.id);
        if (flag == badgeFlags.constEnd()) {
            if (const auto badge = context.transitionBadgeLayers.take(segment.id))
                m_layerPool.keepTransitionBadges({badge});
            continue;
        }
        std::shared_ptr<TransitionBadgeLayer> badge = context.transitionBadgeLayers.value(segment.id);
        if (!badge)
            badge = m_layerPool.takeTransitionBadge(scale);
        const double size = Layout::transitionBadgeSize;
        // The badge is centred on the clip's right edge and kept inside the lane. For a badge of
        // 16, a clip from 100 to 150 puts it at 142; in a lane 150 wide it is held at 134. A lane
        // narrower than the badge puts it at 0.
        const double badgeX = std::min(std::max(laneWidth - size, 0.0), std::max(x + width - size / 2, 0.0));
        badge->setFrame(QRectF(badgeX, Layout::segmentTopInset + (laneHeight - size) / 2, size, size));
        badge->setZPosition(Layout::transitionBadgeZPosition);
        badge->setCornerRadius(Layout::transitionBadgeCornerRadius);
        badge->setBorderWidth(Layout::transitionBadgeBorderWidth);
        badge->configure(*flag ? TransitionBadgeLayer::Style::error : TransitionBadgeLayer::Style::normal,
                         Layout::transitionBadgeFontSize, Layout::transitionBadgeTextInset);
        if (badge->superlayer() != context.lane.get())
            context.lane->addSublayer(badge);
        context.transitionBadgeLayers.insert(segment.id, badge);
    }
    if (!leaving.isEmpty()) {
        QList<std::shared_ptr<SegmentLayer>> unused;
        QList<std::shared_ptr<TransitionBadgeLayer>> unusedBadges;
        QStringList ids;
        for (const QUuid &id : std::as_const(leaving)) {
            if (const auto layer = context.segmentLayers.take(id)) {
                unused.append(layer);
                ids.append(idText(id));
            }
            if (const auto badge = context.transitionBadgeLayers.take(id))
                unusedBadges.append(badge);
        }
        if (logs && !unused.isEmpty())
            logTimelineUI({QStringLiteral("[Timeline][recycle-unused] pass"), QString::number(m_currentLayoutPassID),
                           QStringLiteral("segments"), QLatin1Char('[') + ids.join(QStringLiteral(", ")) + QLatin1Char(']'),
                           QStringLiteral("track"), idText(trackID)});
        recycleSegmentLayers(unused);
        m_layerPool.keepTransitionBadges(unusedBadges);
    }
    // The crowded clips in the window, merged: one walk over the row's clips, nothing made for each.
    LaneClipRunLayer::Builder runs;
    const QString *runType = nullptr;
    QColor runColour;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (!inRun[i])
            continue;
        const TimelineSegmentSnapshot &segment = segments[i];
        const QRectF frame = segmentLaneFrame(segment, laneWidth, laneHeight);
        if (!window.meets(frame.left(), frame.width()))
            continue;
        // The colour is looked up only when the type differs from the crowded clip before, which
        // saves a lookup for each clip in a long stretch of one type.
        if (!runType || *runType != segment.type) {
            runType = &segment.type;
            runColour = Style::segmentColor(segment.type);
        }
        runs.add(frame.left(), frame.right(), runColour);
    }
    context.clipRuns->setFrame(QRectF(0, 0, laneWidth, laneHeight));
    // Set even when no clip is crowded, since an empty list is what clears the runs of the last
    // pass.
    context.clipRuns->setRuns(runs.runs());
    m_metrics.addActiveSegments(int(track.segments.size()));
}

// Decides between run and layer for drawing and for hit testing alike, so both agree on which
// clips have no layer. Selected clips, recording overlays, a clip given a layer by a press,
// emphasised clips and the one being dragged stay out of the runs however crowded they are.
bool LaneContentView::isDrawnInRun(const QList<TimelineSegmentSnapshot> &segments, qsizetype i) const
{
    const TimelineSegmentSnapshot &segment = segments[i];
    if (!LaneClipRunLayer::isCrowded(segments, i, m_snapshot.pixelsPerSecond) || segment.isSelected
        || segment.isRecordingOverlay)
        return false;
    // What the user holds or sees picked out keeps its layer.
    if (m_clipWithLayer == segment.id || m_storyOverlays.connectedEmphasisSegmentIDs().contains(segment.id))
        return false;
    const std::optional<SegmentDragState> &drag = m_clipDragGesture.state();
    return !drag || drag->segmentID != segment.id;
}

// Gives a clip drawn in a run a layer between passes, so that a gesture has something to hold.
// Returns the existing layer if there is one, and null when the row has no context.
std::shared_ptr<SegmentLayer> LaneContentView::giveLayerToClip(const QUuid &trackID, const TimelineSegmentSnapshot &segment)
{
    const auto context = m_trackContexts.find(trackID);
    if (context == m_trackContexts.end())
        return nullptr;
    if (const std::shared_ptr<SegmentLayer> layer = context->segmentLayers.value(segment.id))
        return layer;
    // The clip held before goes back into its row's runs when that row is next laid out whole.
    if (m_clipWithLayer && m_clipWithLayerTrackID != trackID)
        m_trackPasses.remove(m_clipWithLayerTrackID);
    // From here on isDrawnInRun() answers false for this clip, so the next pass keeps the layer
    // instead of recycling it.
    m_clipWithLayer = segment.id;
    m_clipWithLayerTrackID = trackID;
    const LayerTransaction transaction;
    const QRectF lane = context->lane->bounds();
    std::shared_ptr<SegmentLayer> layer = m_layerPool.takeSegmentLayer(backingScale());
    // No configuration is recorded for this layer, so the next pass that places the clip
    // configures it once more.
    configureSegmentLayer(*layer, segment, segmentLaneFrame(segment, lane.width(), lane.height()));
    context->lane->addSublayer(layer);
    context->segmentLayers.insert(segment.id, layer);
    return layer;
}

// The clip's frame in lane coordinates, at least the minimum width but cut at the lane's end. At
// 50 pixels a second, a clip of 0.02 seconds starting at 2 seconds with a minimum of 4 runs from
// 100 to 104; in a lane 102 wide it is cut to a width of 2.
QRectF LaneContentView::segmentLaneFrame(const TimelineSegmentSnapshot &segment, double laneWidth, double laneHeight) const
{
    const double pps = m_snapshot.pixelsPerSecond;
    const double x = segment.start * pps;
    const double width = std::min(std::max(m_snapshot.minSegmentWidth, pps * segment.duration), laneWidth - x);
    return {x, Layout::segmentTopInset, width, laneHeight};
}

void LaneContentView::configureSegmentLayer(SegmentLayer &layer, const TimelineSegmentSnapshot &segment, const QRectF &frame)
{
    layer.setFrame(frame);
    const bool reskin = Style::isMagneticTimelineReskinEnabled();
    layer.setCornerRadius(reskin ? std::min(Layout::reskinSegmentCornerRadiusCap, m_snapshot.segmentCornerRadius)
                                 : m_snapshot.segmentCornerRadius);
    layer.setBackgroundColor(Style::segmentColor(segment.type));
    applySelectionLook(layer, segment.isSelected);
    // Comes after applySelectionLook(), which sets the border for all clips, and replaces it for
    // unselected emphasised ones; the other way round the emphasis would be lost. A selected clip
    // keeps its selection border.
    if (!segment.isSelected && m_storyOverlays.connectedEmphasisSegmentIDs().contains(segment.id)) {
        QColor emphasis = Style::segmentSelectionColor();
        emphasis.setAlphaF(0.45);
        layer.setBorderColor(emphasis);
        layer.setBorderWidth(Layout::connectedEmphasisBorderWidth);
    }
    layer.setShadowOpacity(0);
    layer.update(segment, m_snapshot.pixelsPerSecond, m_filmstripProvider, m_audioProvider);
}

// Both branches set the border colour and width, since a layer from the pool may still carry those
// of another clip.
void LaneContentView::applySelectionLook(SegmentLayer &layer, bool selected)
{
    const bool reskin = Style::isMagneticTimelineReskinEnabled();
    if (selected) {
        layer.setBorderColor(Style::segmentSelectionColor());
        layer.setBorderWidth(reskin ? 2 : 3);
    } else {
        layer.setBorderColor(Style::whiteOverlayColor(0.26, 0.35));
        layer.setBorderWidth(Layout::segmentBorderWidth);
    }
    layer.selectionOverlay()->setHidden(!selected);
    if (!layer.effectCueRenderer().cueWindows().isEmpty()) {
        layer.effectCueRenderer().isSelected = selected;
        layer.effectCueRenderer().applySelectionStyle();
    }
    if (layer.zoomCueNormalizedEnd)
        layer.applyZoomCueStyle(selected);
}

// ---- Pools ---------------------------------------------------------------------------------------

void LaneContentView::recycleSegmentLayers(const QList<std::shared_ptr<SegmentLayer>> &recycled)
{
    // A layer taken from the pool is configured afresh, whatever clip it last showed.
    for (const std::shared_ptr<SegmentLayer> &layer : recycled)
        m_segmentConfigurations.remove(layer.get());
    // Configurations are keyed by the layer's address, so they are removed while the list still
    // holds the layers. An entry left behind could be taken for that of a later layer at the same
    // address.
    m_layerPool.keepSegmentLayers(recycled);
}

} // namespace quorvel
