/*
 * Builds the lanes' layer tree and keeps, for each track, a row of layers with its clip layers and
 * badges. A row is made by rowLayers, sized and coloured by styleTrackContext and filled by
 * placeClips, which compares the pass with the row's last one, when given, to touch only the clips
 * that changed. Crowded clips are merged into the row's run layer instead. Clip layers given up
 * lose their stored configuration and go to the pool. Between passes, giveLayerToClip and
 * moveSegmentLayer change which clips have layers and where, so they make the layout pass forget
 * the rows it must lay out again.
 */
#include "Quorvel/editor/ui/timeline-lanes/LaneLayers.h"

#include "Quorvel/editor/rendering/preview/TimelineAudioVisualizerProvider.h"
#include "Quorvel/editor/rendering/preview/TimelineFilmstripProvider.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLayout.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLogging.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneStyle.h"
#include "platform/layers/LayerTransaction.h"

namespace quorvel {

using layers::LayerTransaction;
namespace Layout = TimelineLaneLayout;
namespace Style = TimelineLaneStyle;

namespace {

// Only the right-hand corners of a row are rounded; the left edge stays square. The container,
// sidebar, lane and highlight share this mask so that their outlines match.
constexpr unsigned rowRightHandCorners = layers::maxXMinYCorner | layers::maxXMaxYCorner;

} // namespace

// The shared providers are the default; setMediaProviders can replace either one later.
LaneLayers::LaneLayers(LaneContentView &view)
    : m_view(view), m_filmstripProvider(&TimelineFilmstripProvider::shared()),
      m_audioProvider(&TimelineAudioVisualizerProvider::shared())
{
}

// ---- The layer stack ------------------------------------------------------------------------

void LayerStack::attach(layers::Layer &host) const
{
    // A root that already has a superlayer means the stack is attached, so a second call changes
    // nothing, even with another host.
    if (timelineRootLayer->superlayer())
        return;
    timelineRootLayer->setName(QStringLiteral("TimelineRootLayer"));
    timelineRootLayer->setGeometryFlipped(true);
    timelineRootLayer->setMasksToBounds(false);
    backgroundLayer->setName(QStringLiteral("TimelineBackgroundLayer"));
    backgroundLayer->setGeometryFlipped(true);
    backgroundLayer->setBackgroundColor(Layout::laneBackgroundColor);
    guidesLayer->setName(QStringLiteral("GuidesLayer"));
    guidesLayer->setGeometryFlipped(true);
    guidesLayer->setZPosition(Layout::guidesZPosition);
    trackContainerLayer->setName(QStringLiteral("TrackContainerLayer"));
    trackContainerLayer->setGeometryFlipped(true);
    trackContainerLayer->setZPosition(Layout::trackContainerZPosition);
    interactionOverlayLayer->setName(QStringLiteral("InteractionOverlayLayer"));
    interactionOverlayLayer->setGeometryFlipped(true);
    interactionOverlayLayer->setZPosition(Layout::interactionOverlayZPosition);
    interactionOverlayLayer->setBackgroundColor(std::nullopt);
    host.addSublayer(timelineRootLayer);
    // Added from back to front. The background is given no z position above, so it relies on this
    // order and on the depths of the others.
    for (const layers::Layer::Ptr &layer : {backgroundLayer, guidesLayer, trackContainerLayer, interactionOverlayLayer})
        timelineRootLayer->addSublayer(layer);
}

void LayerStack::setFrames(const QRectF &bounds) const
{
    for (const layers::Layer::Ptr &layer :
         {timelineRootLayer, backgroundLayer, guidesLayer, trackContainerLayer, interactionOverlayLayer})
        layer->setFrame(bounds);
}

void LayerStack::setContentsScale(double scale) const
{
    // The root and the background are left out: one only groups the others and the other is a flat
    // colour, so neither has content to draw at a scale.
    for (const layers::Layer::Ptr &layer : {guidesLayer, trackContainerLayer, interactionOverlayLayer})
        layer->setContentsScale(scale);
}

// ---- The stack and the media ---------------------------------------------------------------

void LaneLayers::installLayerStackIfNeeded()
{
    if (m_isLayerStackInstalled)
        return;
    // The stack goes in before the playhead, which is installed into the root layer and so needs
    // it in place.
    m_layerStack.attach(*m_view.backingLayer());
    m_isLayerStackInstalled = true;
    m_view.playhead().install(*m_layerStack.timelineRootLayer);
}

void LaneLayers::setMediaProviders(TimelineFilmstripProvider *filmstrips, TimelineAudioVisualizerProvider *audio)
{
    // Only the pointers are stored. A clip layer gets the new providers when configureSegmentLayer
    // next runs on it.
    m_filmstripProvider = filmstrips;
    m_audioProvider = audio;
}

// ---- Rows ----------------------------------------------------------------------------------

const TrackRenderContext &LaneLayers::rowLayers(const QUuid &trackID, double backingScale, bool &made)
{
    // Tells the caller whether this call built the row. It is cleared first, so a value left from
    // an earlier row cannot leak through.
    made = false;
    auto found = m_trackContexts.find(trackID);
    if (found == m_trackContexts.end()) {
        TrackRenderContext context = makeTrackRenderContext(backingScale);
        // The sidebar is added after the lane and so draws over it at equal depth; the highlight
        // has a higher z position and lies above both.
        context.container->addSublayer(context.lane);
        context.container->addSublayer(context.sidebar);
        context.container->addSublayer(context.highlightOverlay);
        context.sidebar->addSublayer(context.nameLayer);
        context.sidebar->addSublayer(context.typeLayer);
        context.sidebar->addSublayer(context.sidebarControlLayer);
        found = m_trackContexts.insert(trackID, context);
        m_layerStack.trackContainerLayer->addSublayer(context.container);
        made = true;
    }
    // The reference points into m_trackContexts, so it must not be held across a call that adds or
    // removes rows.
    return *found;
}

bool LaneLayers::recycleRow(const QUuid &trackID)
{
    const auto context = m_trackContexts.constFind(trackID);
    if (context == m_trackContexts.constEnd())
        return false;
    // The row is taken out of the map whole, then emptied. Its clip layers and badges go to the
    // pool, while the container, sidebar, labels and run layer are not kept: a track that comes
    // back gets new ones from makeTrackRenderContext.
    TrackRenderContext recycled = m_trackContexts.take(trackID);
    recycleSegmentLayers(recycled.segmentLayers.values());
    m_layerPool.keepTransitionBadges(recycled.transitionBadgeLayers.values());
    recycled.container->removeFromSuperlayer();
    return true;
}

TrackRenderContext LaneLayers::makeTrackRenderContext(double backingScale) const
{
    TrackRenderContext context;
    context.container = layers::Layer::make();
    context.container->setMasksToBounds(false);
    context.container->setGeometryFlipped(true);
    context.sidebar = layers::Layer::make();
    context.sidebar->setGeometryFlipped(true);
    context.lane = layers::Layer::make();
    context.lane->setGeometryFlipped(true);
    // Both labels are set up alike through pointers to the context's fields: one line, cut at the
    // end when the sidebar is too narrow.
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
    // Lifts the highlight over the lane and the sidebar, which are left at their default depth.
    context.highlightOverlay->setZPosition(200);
    // First in the lane: equal depths draw in the order added, so the runs lie under the clips.
    context.clipRuns = std::make_shared<LaneClipRunLayer>();
    context.clipRuns->setName(QStringLiteral("TimelineClipRuns"));
    context.lane->addSublayer(context.clipRuns);
    return context;
}

void LaneLayers::styleTrackContext(const TrackRenderContext &context, bool isSelected, const QRectF &frame)
{
    // Repeated with each row styled, so the fixed layers follow the view's present scale along
    // with the rows.
    m_layerStack.setContentsScale(m_view.backingScale());
    const bool reskin = Style::isMagneticTimelineReskinEnabled();
    const double radius = m_view.snapshot().trackCornerRadius;
    const double sidebarWidth = m_view.snapshot().sidebarWidth;

    layers::Layer &container = *context.container;
    container.setFrame(frame);
    container.setCornerRadius(radius);
    // Each branch sets the fill and border width again, so a row styled under one look keeps
    // nothing of it when the other is switched on. The border colour can stay, as a width of 0
    // draws none.
    if (reskin) {
        container.setBackgroundColor(std::nullopt);
        container.setBorderWidth(0);
    } else {
        container.setBackgroundColor(isSelected ? Style::selectedTrackContainerColor() : Style::trackContainerColor());
        container.setBorderColor(Style::whiteOverlayColor(0.055, 0.08));
        container.setBorderWidth(Layout::selectedTrackBorderWidth);
    }
    container.setShadowOpacity(0);
    container.setMaskedCorners(rowRightHandCorners);

    layers::Layer &sidebar = *context.sidebar;
    sidebar.setFrame(QRectF(0, 0, sidebarWidth, frame.height()));
    sidebar.setBackgroundColor(Style::trackBackgroundColor());
    sidebar.setCornerRadius(radius);
    sidebar.setMasksToBounds(true);
    sidebar.setMaskedCorners(rowRightHandCorners);
    // The reskin only hides the sidebar. Its frame is still set and the lane still starts at
    // `sidebarWidth`, so clip positions are the same in both looks.
    sidebar.setHidden(reskin);

    layers::Layer &lane = *context.lane;
    // A row narrower than its sidebar gets an empty lane, not a negative width: a frame 80 wide
    // with a sidebar of 100 gives 0.
    lane.setFrame(QRectF(sidebarWidth, 0, std::max(frame.width() - sidebarWidth, 0.0), frame.height()));
    if (reskin) {
        lane.setBackgroundColor(std::nullopt);
        lane.setMasksToBounds(false);
    } else {
        lane.setBackgroundColor(isSelected ? Style::selectedLaneColor() : Style::laneColor());
        lane.setMasksToBounds(true);
    }
    lane.setCornerRadius(radius);
    lane.setMaskedCorners(rowRightHandCorners);

    layers::Layer &highlight = *context.highlightOverlay;
    // The highlight is a child of the container, so it takes the container's bounds, which are in
    // its own coordinates, and not `frame`, which places the row.
    highlight.setFrame(container.bounds());
    highlight.setCornerRadius(radius);
    highlight.setBorderColor(Style::whiteOverlayColor(0.42, 0.85));
    highlight.setBorderWidth(isSelected ? Layout::selectedTrackBorderWidth : 0);
    highlight.setOpacity(isSelected ? 1 : 0);
    highlight.setHidden(!isSelected);
    highlight.setMaskedCorners(rowRightHandCorners);
}

// ---- Clips ---------------------------------------------------------------------------------

void LaneLayers::placeClips(const QUuid &trackID, const TimelineTrackSnapshot &track, LaneRowPass &pass,
                            const LaneRowPass *before, int passID)
{
    // The row must have been made by rowLayers: operator[] on an unknown id would insert a context
    // without a lane, and the lane is read just below.
    TrackRenderContext &context = m_trackContexts[trackID];
    const double laneWidth = pass.laneWidth;
    const double pps = m_view.snapshot().pixelsPerSecond;
    const double laneHeight = context.lane->bounds().height();
    // Kept in the pass, as is `inRun` below, because the row's next pass reads both through
    // `before` to find what changed.
    pass.badgeFlags = Style::transitionErrorFlags(track);
    const QHash<QUuid, bool> &badgeFlags = pass.badgeFlags;
    const bool logs = timelineUIDebugEnabled();
    const bool reskin = Style::isMagneticTimelineReskinEnabled();
    const double scale = m_view.backingScale();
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
    // Worked out for all the clips before the comparison, including those outside the window,
    // since the next pass compares it place by place.
    pass.inRun.resize(segments.size());
    for (qsizetype i = 0; i < segments.size(); ++i)
        pass.inRun[i] = isDrawnInRun(segments, i);
    const QList<bool> &inRun = pass.inRun;
    const auto meetsWindow = [&](const TimelineSegmentSnapshot &segment) {
        const QRectF frame = segmentLaneFrame(segment, laneWidth, laneHeight);
        return window.meets(frame.left(), frame.width());
    };
    // An equal clip is skipped below without being tested against the window, so `before` may be
    // given only when this pass has the window and measures of the last one. Without it the whole
    // row is placed afresh.
    if (before) {
        // One comparison of the whole maps, so that in the usual unchanged case no clip needs a
        // lookup of its own.
        const bool sameBadges = badgeFlags == before->badgeFlags;
        const auto sameBadge = [&](const QUuid &id) {
            if (sameBadges)
                return true;
            // The badge is the same if the clip has none in either pass, or has one in both with
            // the same flag. A badge gained, lost, or turned from normal to error counts as a
            // change.
            const auto now = badgeFlags.constFind(id), then = before->badgeFlags.constFind(id);
            return now == badgeFlags.cend() ? then == before->badgeFlags.cend()
                                            : then != before->badgeFlags.cend() && *now == *then;
        };
        // When `before` is given, `equalAt` must hold a value for each clip of the row, as it is
        // read here through a plain pointer.
        const bool *const equal = std::as_const(pass.equalAt).constData();
        const QList<TimelineSegmentSnapshot> &laidOut = before->segments;
        const QList<bool> &wasInRun = before->inRun;
        // Clips are compared by place, not by id. If X is put in front of A, B, C, all four places
        // differ: X, A, B and C are listed as placed if in the window, and A, B and C as leaving.
        // Placing them then strikes them off `leaving`, so their layers are used again and none is
        // recycled.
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
            // The clip last laid out at this place may have moved or gone. It is marked as leaving
            // for now; if it is placed elsewhere in this pass, the mark is removed.
            if (i < laidOut.size())
                leaving.insert(laidOut[i].id);
        }
        // The row has become shorter: going from five clips to three, places 3 and 4 are handled
        // here, since the loop above ends at place 2.
        for (qsizetype i = segments.size(); i < laidOut.size(); ++i)
            leaving.insert(laidOut[i].id);
    } else {
        for (qsizetype i = 0; i < segments.size(); ++i)
            if (!inRun[i] && meetsWindow(segments[i]))
                placed.append(i);
        // With nothing to compare against, each layer the row holds is a candidate to leave, and
        // the clips placed below take themselves off the list.
        leaving = QSet<QUuid>(context.segmentLayers.keyBegin(), context.segmentLayers.keyEnd());
        // Badges are listed on their own because a row can hold one without its clip layer:
        // moveSegmentLayer moves the layer to another row and leaves the badge behind.
        for (auto id = context.transitionBadgeLayers.keyBegin(); id != context.transitionBadgeLayers.keyEnd(); ++id)
            leaving.insert(*id);
    }
    for (const qsizetype i : std::as_const(placed)) {
        const TimelineSegmentSnapshot &segment = segments[i];
        // Must come before the leftovers are recycled below, or a clip just placed would lose its
        // layer again.
        leaving.remove(segment.id);
        const QRectF frame = segmentLaneFrame(segment, laneWidth, laneHeight);
        const double x = frame.left(), width = frame.width();
        std::shared_ptr<SegmentLayer> layer = context.segmentLayers.value(segment.id);
        const bool reused = layer != nullptr;
        if (!layer)
            layer = m_layerPool.takeSegmentLayer(scale);
        if (logs)
            logTimelineUI({reused ? QStringLiteral("[Timeline][reuse] pass") : QStringLiteral("[Timeline][dequeue] pass"),
                           QString::number(passID), QStringLiteral("segment"), timelineDebugIDText(segment.id),
                           QStringLiteral("track"), timelineDebugIDText(trackID)});
        // This includes the layer's last change. The stored copy holds the value the previous pass
        // ended with, so the comparison can tell a layer that something else has altered since,
        // even when the clip itself is the same.
        SegmentConfiguration wanted{segment,
                                    frame,
                                    pps,
                                    m_view.snapshot().segmentCornerRadius,
                                    scale,
                                    reskin,
                                    m_view.storyOverlays().connectedEmphasisSegmentIDs().contains(segment.id),
                                    m_filmstripProvider,
                                    m_audioProvider,
                                    layer->lastChange()};
        auto configured = m_segmentConfigurations.find(layer.get());
        // A layer new to this clip is configured in any case. One kept from before is configured
        // only if nothing is stored for it or the stored configuration differs.
        if (!reused || configured == m_segmentConfigurations.end() || !(*configured == wanted)) {
            configureSegmentLayer(*layer, segment, frame);
            if (segment.isRecordingOverlay) {
                layer->setOpacity(Layout::recordingOverlayOpacity);
                layer->setName(QStringLiteral("RecordingOverlaySegment"));
            } else {
                // Undoes the overlay look on a layer that showed a recording overlay before,
                // whether for this clip or, by way of the pool, for another.
                layer->setOpacity(1);
                if (layer->name() == QLatin1String("RecordingOverlaySegment"))
                    layer->setName(QStringLiteral("TimelineSegment"));
            }
            // Keyed by the layer's address, which is why recycleSegmentLayers removes the entry
            // when a layer is given up.
            configured = m_segmentConfigurations.insert(layer.get(), std::move(wanted));
        }
        // A layer already in this lane is left where it is; adding it again could change its place
        // among its siblings.
        if (layer->superlayer() != context.lane.get())
            context.lane->addSublayer(layer);
        // Read after configuring and adding to the lane. Read earlier, a change made by those
        // steps would look like someone else's in the next pass.
        configured->layerChange = layer->lastChange(); // as this pass leaves it
        context.segmentLayers.insert(segment.id, layer);

        const auto flag = badgeFlags.constFind(segment.id);
        // The clip has no transition badge now, so one it had goes back to the pool at once; its
        // clip layer stays.
        if (flag == badgeFlags.constEnd()) {
            if (const auto badge = context.transitionBadgeLayers.take(segment.id))
                m_layerPool.keepTransitionBadges({badge});
            continue;
        }
        std::shared_ptr<TransitionBadgeLayer> badge = context.transitionBadgeLayers.value(segment.id);
        if (!badge)
            badge = m_layerPool.takeTransitionBadge(scale);
        const double size = Layout::transitionBadgeSize;
        // Centres the badge on the clip's right edge, kept inside the lane. With a size of 20, a
        // clip at 100 that is 50 wide puts it at 140, covering 140 to 160; in a lane 145 wide it
        // stops at 125.
        const double badgeX = std::min(std::max(laneWidth - size, 0.0), std::max(x + width - size / 2, 0.0));
        badge->setFrame(QRectF(badgeX, Layout::segmentTopInset + (laneHeight - size) / 2, size, size));
        badge->setZPosition(Layout::transitionBadgeZPosition);
        badge->setCornerRadius(Layout::transitionBadgeCornerRadius);
        badge->setBorderWidth(Layout::transitionBadgeBorderWidth);
        // A flag of true means the transition has an error; false still gives a badge, in the
        // normal style.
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
            // `leaving` may name clips that never had a layer, such as those outside the window or
            // in a run; take gives null for them and they are passed over.
            if (const auto layer = context.segmentLayers.take(id)) {
                unused.append(layer);
                ids.append(timelineDebugIDText(id));
            }
            if (const auto badge = context.transitionBadgeLayers.take(id))
                unusedBadges.append(badge);
        }
        if (logs && !unused.isEmpty())
            logTimelineUI({QStringLiteral("[Timeline][recycle-unused] pass"), QString::number(passID),
                           QStringLiteral("segments"), QLatin1Char('[') + ids.join(QStringLiteral(", ")) + QLatin1Char(']'),
                           QStringLiteral("track"), timelineDebugIDText(trackID)});
        recycleSegmentLayers(unused);
        m_layerPool.keepTransitionBadges(unusedBadges);
    }
    // The crowded clips in the window, merged: one walk over the row's clips, nothing made for each.
    LaneClipRunLayer::Builder runs;
    // Remembers the last type so that the colour is looked up only when it changes along the row.
    // The pointer is into `segments`, which stays unchanged during the walk.
    const QString *runType = nullptr;
    QColor runColour;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (!inRun[i])
            continue;
        const TimelineSegmentSnapshot &segment = segments[i];
        const QRectF frame = segmentLaneFrame(segment, laneWidth, laneHeight);
        if (!window.meets(frame.left(), frame.width()))
            continue;
        if (!runType || *runType != segment.type) {
            runType = &segment.type;
            runColour = Style::segmentColor(segment.type);
        }
        runs.add(frame.left(), frame.right(), runColour);
    }
    context.clipRuns->setFrame(QRectF(0, 0, laneWidth, laneHeight));
    // Set in each pass, even with no runs: an empty list clears what the last pass drew.
    context.clipRuns->setRuns(runs.runs());
    // Counts all the clips of the row, including those in runs or outside the window, and not the
    // number of layers.
    m_view.metrics().addActiveSegments(int(track.segments.size()));
}

bool LaneLayers::isDrawnInRun(const QList<TimelineSegmentSnapshot> &segments, qsizetype i) const
{
    // A clip goes into a run only if it is crowded and nothing singles it out. Selected clips and
    // recording overlays need a look of their own, which a merged run cannot show.
    const TimelineSegmentSnapshot &segment = segments[i];
    if (!LaneClipRunLayer::isCrowded(segments, i, m_view.snapshot().pixelsPerSecond) || segment.isSelected
        || segment.isRecordingOverlay)
        return false;
    // What the user holds or sees picked out keeps its layer.
    if (m_clipWithLayer == segment.id || m_view.storyOverlays().connectedEmphasisSegmentIDs().contains(segment.id))
        return false;
    // The clip being dragged keeps its layer for as long as the drag state exists, because the
    // drag state holds that same layer.
    const std::optional<SegmentDragState> &drag = m_view.gestures().clipDragGesture().state();
    return !drag || drag->segmentID != segment.id;
}

QRectF LaneLayers::segmentLaneFrame(const TimelineSegmentSnapshot &segment, double laneWidth, double laneHeight) const
{
    const double pps = m_view.snapshot().pixelsPerSecond;
    const double x = segment.start * pps;
    // The minimum width applies first, then the lane's end. At 10 pixels per second with a minimum
    // of 4, a clip at 5 s lasting 0.2 s is at x 50 and 4 wide, not 2; in a lane 53 wide it is cut
    // to 3.
    const double width = std::min(std::max(m_view.snapshot().minSegmentWidth, pps * segment.duration), laneWidth - x);
    return {x, Layout::segmentTopInset, width, laneHeight};
}

void LaneLayers::configureSegmentLayer(SegmentLayer &layer, const TimelineSegmentSnapshot &segment, const QRectF &frame)
{
    layer.setFrame(frame);
    const bool reskin = Style::isMagneticTimelineReskinEnabled();
    // The reskin caps the radius: the snapshot's value is used up to the cap, and the cap beyond
    // it.
    layer.setCornerRadius(reskin ? std::min(Layout::reskinSegmentCornerRadiusCap, m_view.snapshot().segmentCornerRadius)
                                 : m_view.snapshot().segmentCornerRadius);
    layer.setBackgroundColor(Style::segmentColor(segment.type));
    applySelectionLook(layer, segment.isSelected);
    // Comes after applySelectionLook, which sets the plain border that this replaces. A selected
    // clip keeps its selection border even if it is also emphasised.
    if (!segment.isSelected && m_view.storyOverlays().connectedEmphasisSegmentIDs().contains(segment.id)) {
        QColor emphasis = Style::segmentSelectionColor();
        emphasis.setAlphaF(0.45);
        layer.setBorderColor(emphasis);
        layer.setBorderWidth(Layout::connectedEmphasisBorderWidth);
    }
    layer.setShadowOpacity(0);
    layer.update(segment, m_view.snapshot().pixelsPerSecond, m_filmstripProvider, m_audioProvider);
}

void LaneLayers::applySelectionLook(SegmentLayer &layer, bool selected)
{
    // Changes only the border, the overlay and the cues, so restoreSelectionAppearance can use it
    // on a placed layer without configuring the rest again.
    const bool reskin = Style::isMagneticTimelineReskinEnabled();
    if (selected) {
        layer.setBorderColor(Style::segmentSelectionColor());
        layer.setBorderWidth(reskin ? 2 : 3);
    } else {
        layer.setBorderColor(Style::whiteOverlayColor(0.26, 0.35));
        layer.setBorderWidth(Layout::segmentBorderWidth);
    }
    layer.selectionOverlay()->setHidden(!selected);
    // The cues carry a selected style too, so they are restyled here, but only on a layer that has
    // some.
    if (!layer.effectCueRenderer().cueWindows().isEmpty()) {
        layer.effectCueRenderer().isSelected = selected;
        layer.effectCueRenderer().applySelectionStyle();
    }
    if (layer.zoomCueNormalizedEnd)
        layer.applyZoomCueStyle(selected);
}

void LaneLayers::restoreSelectionAppearance()
{
    const LayerTransaction transaction;
    // Goes by the projected snapshot, not the view's plain one. Rows that are not laid out and
    // clips without a layer are skipped.
    for (const TimelineTrackSnapshot &track : m_view.liveshot().projectedSnapshot()) {
        const auto context = m_trackContexts.constFind(track.id);
        if (context == m_trackContexts.constEnd())
            continue;
        for (const TimelineSegmentSnapshot &segment : track.segments)
            if (const std::shared_ptr<SegmentLayer> layer = context->segmentLayers.value(segment.id))
                applySelectionLook(*layer, segment.isSelected);
    }
}

std::optional<std::pair<std::shared_ptr<SegmentLayer>, QUuid>>
LaneLayers::segmentLayerLocation(const QUuid &segmentID, const QUuid &preferredTrackID) const
{
    // The preferred row is tried first, as one lookup usually does. The walk over the other rows
    // is needed because moveSegmentLayer can have put the layer in another row.
    if (const auto context = m_trackContexts.constFind(preferredTrackID); context != m_trackContexts.cend())
        if (const auto layer = context->segmentLayers.value(segmentID))
            return std::pair{layer, preferredTrackID};
    for (auto context = m_trackContexts.cbegin(); context != m_trackContexts.cend(); ++context)
        if (const auto layer = context->segmentLayers.value(segmentID))
            return std::pair{layer, context.key()};
    // A clip can exist and still give nothing here, when it is drawn in a run or lies outside the
    // window.
    return std::nullopt;
}

std::shared_ptr<SegmentLayer> LaneLayers::giveLayerToClip(const QUuid &trackID, const TimelineSegmentSnapshot &segment)
{
    const auto context = m_trackContexts.find(trackID);
    if (context == m_trackContexts.end())
        return nullptr;
    // A clip that already has a layer gets it back as it is, and the clip remembered in
    // m_clipWithLayer does not change.
    if (const std::shared_ptr<SegmentLayer> layer = context->segmentLayers.value(segment.id))
        return layer;
    // The clip held before goes back into its row's runs when that row is next laid out whole.
    if (m_clipWithLayer && m_clipWithLayerTrackID != trackID)
        m_view.layoutPass().forgetRowPass(m_clipWithLayerTrackID);
    // Set after the earlier row has been forgotten, since that step needs the old track id. From
    // now on isDrawnInRun answers false for this clip, so the next pass does not merge it back
    // into a run.
    m_clipWithLayer = segment.id;
    m_clipWithLayerTrackID = trackID;
    const LayerTransaction transaction;
    const QRectF lane = context->lane->bounds();
    std::shared_ptr<SegmentLayer> layer = m_layerPool.takeSegmentLayer(m_view.backingScale());
    // No configuration is stored for this layer, so placeClips configures it once more when it
    // next places the clip.
    configureSegmentLayer(*layer, segment, segmentLaneFrame(segment, lane.width(), lane.height()));
    context->lane->addSublayer(layer);
    context->segmentLayers.insert(segment.id, layer);
    return layer;
}

bool LaneLayers::moveSegmentLayer(const QUuid &segmentID, const std::shared_ptr<SegmentLayer> &layer,
                                       const QUuid &fromTrackID, const QUuid &toTrackID)
{
    const auto from = m_trackContexts.find(fromTrackID);
    const auto to = m_trackContexts.find(toTrackID);
    if (from == m_trackContexts.end() || to == m_trackContexts.end())
        return false;
    // Removed before it is inserted, so that a move within one row leaves the clip in place; the
    // other order would drop it.
    from->segmentLayers.remove(segmentID);
    to->segmentLayers.insert(segmentID, layer);
    m_view.layoutPass().forgetRowPasses(); // both rows are laid out again by the next pass
    if (to->lane && layer->superlayer() != to->lane.get())
        to->lane->addSublayer(layer);
    return true;
}

void LaneLayers::forgetSegmentConfiguration(const SegmentLayer &layer)
{
    // Both steps are needed. Without the stored configuration the clip is configured in full when
    // placed, and without the row passes it is placed at all: an equal clip would otherwise be
    // skipped before its configuration is looked at.
    m_segmentConfigurations.remove(&layer);
    m_view.layoutPass().forgetRowPasses();
}

void LaneLayers::forEachSegmentLayer(
    const std::function<void(const TimelineSegmentSnapshot &, SegmentLayer &)> &visit) const
{
    // Walks the snapshot, not the rows' maps, so that each layer comes with its clip's data and in
    // track order. `visit` must not add or remove rows, because `context` stays in use between
    // calls.
    for (const TimelineTrackSnapshot &track : m_view.snapshot().tracks) {
        const auto context = m_trackContexts.constFind(track.id);
        if (context == m_trackContexts.cend())
            continue;
        for (const TimelineSegmentSnapshot &segment : track.segments)
            if (const std::shared_ptr<SegmentLayer> layer = context->segmentLayers.value(segment.id))
                visit(segment, *layer);
    }
}

double LaneLayers::latestDrawnEnd(
    const std::function<std::optional<double>(const TimelineSegmentSnapshot &)> &startOf) const
{
    // Takes the largest start plus duration, with starts from `startOf`; a clip for which it gives
    // nothing is left out. Starts of 2 and 4 with durations of 3 and 1.5 give 5.5. Tracks without
    // a row do not count, but clips without a layer do. With no clip to count, the result is 0.
    double end = 0;
    for (const TimelineTrackSnapshot &track : m_view.snapshot().tracks) {
        if (!m_trackContexts.contains(track.id))
            continue;
        for (const TimelineSegmentSnapshot &segment : track.segments)
            if (const std::optional<double> start = startOf(segment))
                end = std::max(end, *start + segment.duration);
    }
    return end;
}

// ---- Pools ---------------------------------------------------------------------------------------

void LaneLayers::recycleSegmentLayers(const QList<std::shared_ptr<SegmentLayer>> &recycled)
{
    // A layer taken from the pool is configured afresh, whatever clip it last showed.
    for (const std::shared_ptr<SegmentLayer> &layer : recycled)
        m_segmentConfigurations.remove(layer.get());
    // Last, once the stored configurations are gone, because the layers may be handed to other
    // clips as soon as the pool has them.
    m_layerPool.keepSegmentLayers(recycled);
}

} // namespace quorvel
