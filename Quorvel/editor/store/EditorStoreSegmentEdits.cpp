/*
 * Changes single clips and the draft's canvas: drag modes, captions, beauty filters, aspect ratio
 * and the asset behind a clip. Captions, filters and the ratio go through perform, while
 * replaceSegmentAsset works inside a transaction that its caller has opened. Drag modes are held
 * on the store, outside any transaction. resolveCaptionOverlay is a coroutine that asks the cache
 * for a token and then for the overlay, and answers with nothing when either step throws.
 */
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/store/timeline-rules/TimelineActionTrace.h"

#include "platform/foundation/NumberFormat.h"
#include "shared/config/FeatureFlags.h"
#include "shared/process/LoggingService.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvel {

namespace {

// Used for the log alone: filters weaker than this in either direction are left out of the list,
// but are still stored.
constexpr double kActiveBeautyFilterIntensity = 0.0001;
// The floor for the divisor, so that a clip with speed 0 does not get an endless duration. The
// smaller floor below serves only to work out how much source the clip used before.
constexpr double kMinimumReplacementSpeed = 0.01;
constexpr double kMinimumSpanSpeed = 0.000001;

bool playbackDebugLogging()
{
    return FeatureFlags::Developer::Logging::isPlaybackDebugEnabled();
}

void logBeautyFilters(const QUuid &segmentID, const QList<BeautyFilterModel> &filters)
{
    QStringList active;
    for (const BeautyFilterModel &filter : filters)
        if (std::abs(filter.intensity) >= kActiveBeautyFilterIntensity)
            active.append(BeautyFilterModel::rawValue(filter.type) + QLatin1Char('=') + formatFixed(filter.intensity, 3));
    LoggingService::write(LoggingService::LogLevel::info, QStringLiteral("BeautyDebug"),
                          QStringLiteral("updateBeautyFilters segment=%1 active=%2 filters=%3")
                              .arg(shortID(segmentID))
                              .arg(active.size())
                              .arg(active.isEmpty() ? QStringLiteral("none") : active.join(QStringLiteral(", "))));
}

// Whether the clip was held shorter than the asset allows.
bool fitSegmentToReplacementAsset(SegmentModel &segment, const AssetModel &asset, qsizetype index, const TrackRowModel &track)
{
    segment.assetKey = asset.assetKey;
    segment.type = asset.type;
    // Clips other than video and audio take the new key and type but keep their timing, and report
    // no limit.
    if (!segment.isVideoOrAudio())
        return false;
    const double speed = segment.speed <= kMinimumReplacementSpeed ? kMinimumReplacementSpeed : segment.speed;
    const double assetLength = asset.duration > 0 ? asset.duration : 0;
    const double spanSpeed = segment.speed <= kMinimumSpanSpeed ? kMinimumSpanSpeed : segment.speed;
    // A clip without a stored source end gets one from its length on the timeline: source start 2,
    // duration 4 and speed 1.5 give an end of 8 and an old span of 6.
    const double oldSourceEnd = segment.sourceEnd.value_or(segment.sourceStart + segment.duration * spanSpeed);
    const double oldSpan = std::max(oldSourceEnd - segment.sourceStart, 0.0);

    double start = std::max(segment.sourceStart, 0.0);
    // A start beyond the new asset's end goes back to 0. In a 10 s asset, a start of 12 becomes 0
    // with 10 s available, while a start of 4 stays and leaves 6 s.
    if (assetLength > 0 && start >= assetLength)
        start = 0;
    // An asset of unknown length offers the old span, so the clip can keep the amount of source it
    // had.
    const double available = assetLength > 0 ? std::max(assetLength - start, 0.0) : oldSpan;

    // An unlimited room is written as infinity: the last clip may use what the asset has left.
    double room = std::numeric_limits<double>::infinity();
    // The room ends where the next entry in the list starts, which relies on the track's segments
    // being in time order.
    if (index + 1 < track.segments.size())
        room = std::max(track.segments[index + 1].targetStart - segment.targetStart, 0.0);
    // Room is timeline time and available is source time, so room is multiplied by speed: 2 s at
    // speed 2 takes 4 s of source.
    const double fitting = std::isinf(room) ? available : speed * room;
    // A fitting of 0 arises, for instance, when the next clip starts at the same time. The old
    // span is then used, capped by what the asset has.
    const double span = fitting > 0 ? std::min(fitting, available) : std::min(oldSpan, available);

    // With start 1, a 10 s asset, speed 2 and the next clip 3 s away, 9 s are available and 6 fit.
    // The source end becomes 7, the duration 3, and the result is true because 6 is less than 9.
    segment.sourceStart = start;
    segment.sourceEnd = start + span;
    segment.duration = span / speed;
    // A zoom must not outlast its clip, so it is cut to the new duration.
    if (segment.zoomDuration)
        segment.zoomDuration = std::min(*segment.zoomDuration, segment.duration);
    return span < available;
}

} // namespace

// ---- Queries and drag modes -----------------------------------------------------------------

EditorStore::DragMode EditorStore::dragMode(const QUuid &segmentID) const
{
    const std::optional<SegmentModel> found = segment(segmentID);
    // An unknown segment, or one that is neither video nor audio, reads as clip mode even if an
    // entry for it is still stored.
    if (!found || !found->isVideoOrAudio())
        return DragMode::clip;
    return m_segmentDragModes.value(segmentID, DragMode::clip);
}

// Only speed mode is stored, and a missing entry means clip mode. Asking for speed on an
// unsuitable segment therefore removes its entry.
void EditorStore::setDragMode(DragMode mode, const QUuid &segmentID)
{
    QHash<QUuid, DragMode> modes = m_segmentDragModes;
    const std::optional<SegmentModel> found = segment(segmentID);
    if (found && found->isVideoOrAudio() && mode == DragMode::speed)
        modes.insert(segmentID, DragMode::speed);
    else
        modes.remove(segmentID);
    setSegmentDragModes(modes);
}

// ---- Operations with their own perform ------------------------------------------------------

void EditorStore::updateCaption(const QUuid &segmentID, const std::optional<QString> &text,
                                const std::optional<CaptionTranscriptModel> &caption)
{
    perform(QStringLiteral("Update Caption"), {segmentID}, {},
            [&](EditorTransaction &tx) { tx.setSegmentCaption(text, caption, segmentID); });
    // The segment is read again so that rendering uses the caption as stored. If the segment is
    // not found, nothing is scheduled.
    if (const std::optional<SegmentModel> updated = segment(segmentID))
        scheduleCaptionRender(*updated);
}

void EditorStore::updateBeautyFilters(const QUuid &segmentID, const QList<BeautyFilterModel> &filters)
{
    if (playbackDebugLogging())
        logBeautyFilters(segmentID, filters);
    // New settings start the face-landmark smoothing anew.
    if (m_beautyFilterPipeline)
        m_beautyFilterPipeline->resetLandmarkHistory(segmentID);
    perform(QStringLiteral("Update Beauty Filters"), {segmentID}, {},
            [&](EditorTransaction &tx) { tx.setSegmentBeautyFilters(filters, segmentID); });
}

void EditorStore::setCanvasAspectRatio(CanvasAspectRatio ratio)
{
    if (!guardAgainstYAMLSync())
        return;
    const qint64 width = CanvasAspectRatios::width(ratio);
    const qint64 height = CanvasAspectRatios::height(ratio);
    // An unchanged size ends here, before perform takes its two snapshots.
    if (m_draftWidth == width && m_draftHeight == height)
        return;
    perform(QStringLiteral("Change Canvas Aspect Ratio"), {}, {}, [&](EditorTransaction &tx) {
        tx.draftWidth = width;
        tx.draftHeight = height;
    });
}

// The segment is taken by value because the coroutine can outlive the caller's object once it
// suspends.
QCoro::Task<std::optional<CaptionOverlayAsset>> EditorStore::resolveCaptionOverlay(SegmentModel segment)
{
    if (!hasRenderableCaption(segment) || !m_captionOverlayCache)
        co_return std::nullopt;
    // The shared pointer keeps the cache alive across both waits, even if the store is destroyed
    // meanwhile.
    const std::shared_ptr<CaptionOverlayCache> cache = m_captionOverlayCache;
    const QPointer<EditorStore> self(this);
    try {
        // The draft size and rate are read before the first wait, while the store is certain to
        // exist.
        auto tokenTask = cache->makeToken(segment, CaptionOverlayDraftSpec{m_draftWidth, m_draftHeight, m_draftFPS, {}});
        const QString token = co_await std::move(tokenTask);
        // The store may be gone after the wait. The lookup then goes ahead without a project.
        const std::optional<Project> project = self ? self->m_currentProject : std::nullopt;
        auto lookup = cache->get(token, segment.id, project);
        const CaptionOverlayAsset overlay = co_await std::move(lookup);
        co_return overlay;
    } catch (const std::exception &error) {
        if (playbackDebugLogging())
            LoggingService::write(LoggingService::LogLevel::info, QStringLiteral("EditorStore"),
                                  QStringLiteral("[CaptionOverlayCache] Failed to resolve overlay for segment ")
                                      + segment.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(": ")
                                      + QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}

// ---- Asset replacement ----------------------------------------------------------------------

void EditorStore::replaceSegmentAsset(const std::optional<QUuid> &assetKey, const QUuid &segmentID,
                                      EditorTransaction &tx)
{
    if (!assetKey)
        return;
    const QList<AssetModel> projectAssets = assets();
    const auto asset = std::find_if(projectAssets.cbegin(), projectAssets.cend(),
                                    [&](const AssetModel &candidate) { return candidate.assetKey == *assetKey; });
    if (asset == projectAssets.cend())
        return;
    for (const TrackRowModel &track : tx.tracks) {
        const std::optional<qsizetype> index = track.indexOfSegment(segmentID);
        if (!index)
            continue;
        // A track with a type accepts only assets of that type, so a mismatch leaves the clip as
        // it was. A track without one accepts any asset.
        if (track.type && *track.type != asset->type)
            return;
        tx.updateSegment(segmentID, [&](SegmentModel &segment) {
            // The toast appears when the new asset has more material than the clip could take in.
            if (fitSegmentToReplacementAsset(segment, *asset, *index, track))
                showTimelineToast(clipLimitedToastMessage, timelineToastDuration);
        });
        return;
    }
}


} // namespace quorvel
