/*
 * Writes playback log lines that show whether images and partial-canvas videos have a layer around
 * the moment they start. logBoundaryDiagnostics pairs videos with images on both the stored and
 * the normalised tracks, then sets those pairs against the images active at the playhead and the
 * layers actually placed. logBoundarySegments does a similar check for videos, working from the
 * stored tracks and the placements alone. The one piece of state kept between runs is the last
 * reported renderer mode, so a mode switch is logged once. Each logging method tests the debug
 * switch before doing its work.
 */
#include "Quorvel/editor/ui/canvas/PlaybackBoundaryDiagnostics.h"

#include "Quorvel/editor/ui/canvas/PlaybackBoundaryPair.h"
#include "Quorvel/editor/ui/canvas/PlaybackTrackNormalization.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/StringEnum.h"
#include "shared/process/AssetModelType.h"

#include <QHash>
#include <QSet>

#include <cmath>

namespace quorvel::canvas {

namespace {

// Boundaries this close to the playhead get a line of their own.
constexpr double diagnosticsNearWindow = 0.6;
// The stretch around a video's start that its segment line covers.
constexpr double segmentLineEarliest = -0.08;
// Measured as playhead minus start, so negative values lie before the start. A video starting at
// 5.0 s is covered from about 4.92 s to 5.2 s.
constexpr double segmentLineLatest = 0.2;

QString diagTime(double value)
{
    return formatFixed(value, 3);
}

// One decimal more than diagTime, so that gaps under a millisecond stay visible: 0.0004 would read
// 0.000 with three decimals.
QString diagGap(double value)
{
    return formatFixed(value, 4);
}

QString diagFlag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// Being a set, it counts a segment id once however many placements carry it.
QSet<QUuid> segmentIDs(const QList<CanvasLayerPlacement> &placements)
{
    QSet<QUuid> ids;
    for (const CanvasLayerPlacement &placement : placements)
        ids.insert(placement.segment.id);
    return ids;
}

// Places the images of the given tracks at the playhead with the run's own sizes. The raw and
// normalised calls differ in nothing but their tracks, so a differing result points to the
// normalisation.
QSet<QUuid> activeImageIDs(const QList<TrackRowModel> &tracks, const PlaybackDiagnosticsInputs &inputs)
{
    return segmentIDs(CanvasLayerPlacement::placements(tracks, inputs.nativeSize, segmentTypeFilter(AssetModelType::image),
                                                       inputs.draftSize, inputs.canvasSize, inputs.playhead, 1.0));
}

QString diagRect(const QRectF &rect)
{
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(playbackLogNumber(rect.x()), playbackLogNumber(rect.y()), playbackLogNumber(rect.width()),
             playbackLogNumber(rect.height()));
}

} // namespace

void PlaybackBoundaryDiagnostics::logBoundaryDiagnostics(const PlaybackDiagnosticsInputs &inputs)
{
    if (!playbackDebugEnabled() || !inputs.inPlaybackMode)
        return;
    const double playhead = inputs.playhead;
    const QList<PlaybackBoundaryPair> rawPairs = PlaybackBoundaryPair::pairs(inputs.rawTracks);
    QList<PlaybackBoundaryPair> nearPairs;
    for (const PlaybackBoundaryPair &pair : rawPairs) {
        // Looks both ways from the playhead, so a boundary stays in the log for a while after it
        // has passed.
        if (std::abs(pair.boundaryTime - playhead) <= diagnosticsNearWindow)
            nearPairs.append(pair);
    }
    // Keyed by the incoming image, so a stored pair can find its normalised counterpart even if
    // the outgoing video differs. If an image id occurs twice, the first pair is kept.
    QHash<QUuid, PlaybackBoundaryPair> normalizedPairs;
    for (const PlaybackBoundaryPair &pair : PlaybackBoundaryPair::pairs(inputs.normalizedTracks)) {
        if (!normalizedPairs.contains(pair.incoming.id))
            normalizedPairs.insert(pair.incoming.id, pair);
    }
    const QSet<QUuid> rawImageIDs = activeImageIDs(inputs.rawTracks, inputs);
    const QSet<QUuid> normalizedImageIDs = activeImageIDs(inputs.normalizedTracks, inputs);
    const QSet<QUuid> placementIDs = segmentIDs(inputs.placements);

    // An empty optional is unequal to both true and false, so the first run writes this line too
    // and records the starting mode.
    if (m_lastUnifiedMode != inputs.useSoftwareLayers) {
        writeCanvasPlaybackLine(QStringLiteral("[PlaybackBoundaryDiag] modeSwitch useUnified=") + diagFlag(inputs.useSoftwareLayers)
                            + QStringLiteral(" playhead=") + diagTime(playhead));
        m_lastUnifiedMode = inputs.useSoftwareLayers;
    }

    // Searches all stored pairs, not just the near ones, so the next boundary may lie beyond the
    // 0.6 s window. One exactly at the playhead still counts, with a delta of zero. The pointer
    // refers into rawPairs, which must stay unchanged until the summary is written.
    const PlaybackBoundaryPair *next = nullptr;
    for (const PlaybackBoundaryPair &pair : rawPairs) {
        if (pair.boundaryTime >= playhead && (!next || pair.boundaryTime < next->boundaryTime))
            next = &pair;
    }
    const QString na = QStringLiteral("na");
    writeCanvasPlaybackLine(QStringLiteral("[PlaybackBoundaryDiag] playhead=") + diagTime(playhead) + QStringLiteral(" nearPairs=")
                        + QString::number(nearPairs.size()) + QStringLiteral(" placements=")
                        + QString::number(inputs.placements.size()) + QStringLiteral(" rawActiveImages=")
                        + QString::number(rawImageIDs.size()) + QStringLiteral(" normalizedActiveImages=")
                        + QString::number(normalizedImageIDs.size()) + QStringLiteral(" useUnified=")
                        + diagFlag(inputs.useSoftwareLayers) + QStringLiteral(" nextBoundary=")
                        + (next ? diagTime(next->boundaryTime) : na) + QStringLiteral(" nextDelta=")
                        + (next ? diagTime(next->boundaryTime - playhead) : na));

    // The delta here is playhead minus boundary, the opposite sign of nextDelta above. With the
    // playhead at 4.8 and a boundary at 5.0, the summary has nextDelta=0.200 and this line
    // delta=-0.200. A pair that normalisation removed prints "na" as its normalised gap.
    for (const PlaybackBoundaryPair &pair : nearPairs) {
        const auto normalized = normalizedPairs.constFind(pair.incoming.id);
        const QUuid in = pair.incoming.id;
        writeCanvasPlaybackLine(
            QStringLiteral("[PlaybackBoundaryDiag] outTrack=") + pair.outgoingTrackName + QLatin1Char('#')
            + playbackLogID(pair.outgoingTrackID) + QStringLiteral(" inTrack=") + pair.incomingTrackName
            + QLatin1Char('#') + playbackLogID(pair.incomingTrackID) + QStringLiteral(" out=")
            + coding::toRaw(pair.outgoing.type) + QLatin1Char('#') + playbackLogID(pair.outgoing.id)
            + QStringLiteral(" in=") + coding::toRaw(pair.incoming.type) + QLatin1Char('#') + playbackLogID(in)
            + QStringLiteral(" delta=") + diagTime(playhead - pair.boundaryTime) + QStringLiteral(" rawGap=")
            + diagGap(pair.gap) + QStringLiteral(" normalizedGap=")
            + (normalized != normalizedPairs.constEnd() ? diagGap(normalized->gap) : na)
            + QStringLiteral(" activeVideosAtBoundary=") + QString::number(pair.activeVideoCountAtBoundary)
            + QStringLiteral(" rawVisible=") + diagFlag(rawImageIDs.contains(in)) + QStringLiteral(" normalizedVisible=")
            + diagFlag(normalizedImageIDs.contains(in)) + QStringLiteral(" placementVisible=")
            + diagFlag(placementIDs.contains(in)));
    }
}

void PlaybackBoundaryDiagnostics::logBoundarySegments(const QList<TrackRowModel> &rawTracks,
                                                      const QList<CanvasLayerPlacement> &placements, double playhead)
{
    if (!playbackDebugEnabled())
        return;
    // Holds pointers into the caller's list, valid for this call because the list isn't changed.
    // When two placements share a segment id, the later one wins.
    QHash<QUuid, const CanvasLayerPlacement *> placementByID;
    for (const CanvasLayerPlacement &placement : placements)
        placementByID.insert(placement.segment.id, &placement);
    for (const TrackRowModel &track : rawTracks) {
        if (track.type != AssetModelType::video)
            continue;
        for (const SegmentModel &segment : track.segments) {
            // An unset fit mode passes this test and is printed as fill below. The preset has to
            // be present because the line dereferences it.
            if (segment.fitMode == VideoFitMode::native || !segment.layoutPreset
                || *segment.layoutPreset == VideoLayoutPreset::full)
                continue;
            const double delta = playhead - segment.targetStart;
            if (delta < segmentLineEarliest || delta > segmentLineLatest)
                continue;
            // Gives a null pointer when the segment has no layer. That is worth logging too, so
            // the line is still written, with visible=0 and no frame fields.
            const CanvasLayerPlacement *placement = placementByID.value(segment.id);
            QString line = QStringLiteral("[PlaybackBoundary] seg=") + playbackLogID(segment.id)
                           + (placement ? QStringLiteral(" visible=1 delta=") : QStringLiteral(" visible=0 delta="))
                           + diagTime(delta) + QStringLiteral(" playhead=") + diagTime(playhead)
                           + QStringLiteral(" start=") + diagTime(segment.targetStart) + QStringLiteral(" preset=")
                           + coding::toRaw(*segment.layoutPreset) + QStringLiteral(" fit=")
                           + coding::toRaw(segment.fitMode.value_or(VideoFitMode::fill));
            if (placement) {
                const QRectF frame = placement->handshake.frame;
                // A layer can exist and still show nothing, so an empty or negative frame is
                // flagged separately from visibility.
                const bool frameValid = frame.width() > 0 && frame.height() > 0;
                line += QStringLiteral(" frameValid=") + (frameValid ? QStringLiteral("true") : QStringLiteral("false"))
                        + QStringLiteral(" frame=") + diagRect(frame);
            }
            writeCanvasPlaybackLine(line);
        }
    }
}

void PlaybackBoundaryDiagnostics::logCanvasDebug(const QString &message)
{
    if (playbackDebugEnabled())
        writeCanvasPlaybackLine(QStringLiteral("[CanvasView] ") + message);
}

} // namespace quorvel::canvas
