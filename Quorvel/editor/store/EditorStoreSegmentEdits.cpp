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

constexpr double kDefaultVolumeTolerance = 0.000001;
constexpr double kActiveBeautyFilterIntensity = 0.0001;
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

} // namespace

// ---- Queries and drag modes -----------------------------------------------------------------

EditorStore::DragMode EditorStore::dragMode(const QUuid &segmentID) const
{
    const std::optional<SegmentModel> found = segment(segmentID);
    if (!found || !found->isVideoOrAudio())
        return DragMode::clip;
    return m_segmentDragModes.value(segmentID, DragMode::clip);
}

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
            [&](EditorTransaction &tx) { setSegmentTextAndCaption(text, caption, segmentID, tx); });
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
    if (m_draftWidth == width && m_draftHeight == height)
        return;
    perform(QStringLiteral("Change Canvas Aspect Ratio"), {}, {}, [&](EditorTransaction &tx) {
        tx.draftWidth = width;
        tx.draftHeight = height;
    });
}

QCoro::Task<std::optional<CaptionOverlayAsset>> EditorStore::resolveCaptionOverlay(SegmentModel segment)
{
    if (!hasRenderableCaption(segment) || !m_captionOverlayCache)
        co_return std::nullopt;
    const std::shared_ptr<CaptionOverlayCache> cache = m_captionOverlayCache;
    const QPointer<EditorStore> self(this);
    try {
        auto tokenTask = cache->makeToken(segment, CaptionOverlayDraftSpec{m_draftWidth, m_draftHeight, m_draftFPS, {}});
        const QString token = co_await std::move(tokenTask);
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

// ---- Transaction bodies ---------------------------------------------------------------------

void EditorStore::setSegmentTransform(const SegmentTransformModel &transform, const QUuid &segmentID,
                                      EditorTransaction &tx)
{
    tx.updateSegment(segmentID, [&](SegmentModel &segment) { segment.transform = transform; });
}

void EditorStore::setSegmentFlip(bool horizontal, bool vertical, const QUuid &segmentID, EditorTransaction &tx)
{
    tx.updateSegment(segmentID, [&](SegmentModel &segment) {
        segment.flipHorizontal = horizontal;
        segment.flipVertical = vertical;
    });
}

void EditorStore::setSegmentCropRect(const std::optional<SegmentCropRect> &rect, const QUuid &segmentID,
                                     EditorTransaction &tx)
{
    tx.updateSegment(segmentID, [&](SegmentModel &segment) { segment.cropRect = rect; });
}

void EditorStore::setSegmentVolume(double volume, const QUuid &segmentID, EditorTransaction &tx)
{
    tx.updateSegment(segmentID, [&](SegmentModel &segment) {
        segment.volume = std::abs(volume - 1) < kDefaultVolumeTolerance ? std::nullopt : std::optional<double>(volume);
    });
}

void EditorStore::setSegmentText(const std::optional<QString> &text, const QUuid &segmentID, EditorTransaction &tx)
{
    tx.setSegmentText(text, segmentID);
}

void EditorStore::setSegmentTextAndCaption(const std::optional<QString> &text,
                                           const std::optional<CaptionTranscriptModel> &caption,
                                           const QUuid &segmentID, EditorTransaction &tx)
{
    tx.setSegmentCaption(text, caption, segmentID);
}

void EditorStore::setSegmentFeatureZoom(const QUuid &segmentID, std::optional<double> zoomDuration,
                                        std::optional<ZoomVelocity> zoomVelocity,
                                        const std::optional<SegmentCropRect> &zoomRectStart,
                                        const std::optional<SegmentCropRect> &zoomRectEnd,
                                        std::optional<double> zoomLevelStart, std::optional<double> zoomLevelEnd,
                                        EditorTransaction &tx)
{
    tx.updateSegment(segmentID, [&](SegmentModel &segment) {
        segment.zoomDuration = zoomDuration;
        segment.zoomVelocity = zoomVelocity;
        const bool rectBased = zoomRectStart || zoomRectEnd;
        segment.zoomRectStart = rectBased ? zoomRectStart : std::nullopt;
        segment.zoomRectEnd = rectBased ? zoomRectEnd : std::nullopt;
        segment.zoomLevelStart = rectBased ? std::nullopt : zoomLevelStart;
        segment.zoomLevelEnd = rectBased ? std::nullopt : zoomLevelEnd;
    });
}

void EditorStore::setSegmentFilters(const QList<VideoFilterModel> &filters, const QUuid &segmentID,
                                    EditorTransaction &tx)
{
    tx.setSegmentFilters(filters, segmentID);
}

void EditorStore::setSegmentClipEffects(const QList<ClipEffectModel> &effects, const QUuid &segmentID,
                                        EditorTransaction &tx)
{
    tx.setSegmentClipEffects(effects, segmentID);
}

void EditorStore::setSegmentChromaKey(const std::optional<ChromaKeyConfig> &config, const QUuid &segmentID,
                                      EditorTransaction &tx)
{
    tx.setSegmentChromaKey(config, segmentID);
}

void EditorStore::setSegmentVideoLayout(VideoLayoutPreset preset, VideoFitMode fitMode, const QUuid &segmentID,
                                        EditorTransaction &tx)
{
    tx.updateSegment(segmentID, [&](SegmentModel &segment) {
        segment.layoutPreset = preset == VideoLayoutPreset::full ? std::nullopt : std::optional(preset);
        segment.fitMode = fitMode == VideoFitMode::fill ? std::nullopt : std::optional(fitMode);
    });
}

void EditorStore::setSegmentTextAppearance(const std::optional<QString> &fontName, std::optional<double> fontSize,
                                           const std::optional<QString> &fontColorHex, const QUuid &segmentID,
                                           EditorTransaction &tx)
{
    tx.setSegmentFont(fontName, fontSize, fontColorHex, segmentID);
}

void EditorStore::setSegmentTextAlignment(const std::optional<SegmentTextAlignment> &alignment, const QUuid &segmentID,
                                          EditorTransaction &tx)
{
    tx.updateSegment(segmentID, [&](SegmentModel &segment) { segment.textAlignment = alignment; });
}

void EditorStore::setSegmentTextBackground(const std::optional<QString> &colorHex, std::optional<double> alpha,
                                           std::optional<double> padScale, const QUuid &segmentID,
                                           EditorTransaction &tx)
{
    tx.setSegmentBackground(colorHex, alpha, padScale, segmentID);
}

void EditorStore::setSegmentTextBorder(const std::optional<QString> &colorHex, std::optional<double> alpha,
                                       std::optional<double> width, const QUuid &segmentID, EditorTransaction &tx)
{
    tx.setSegmentBorder(colorHex, alpha, width, segmentID);
}

void EditorStore::setSegmentTextGlow(const std::optional<QString> &colorHex, std::optional<double> alpha,
                                     std::optional<double> radius, const QUuid &segmentID, EditorTransaction &tx)
{
    tx.setSegmentGlow(colorHex, alpha, radius, segmentID);
}

void EditorStore::setSegmentTransition(const std::optional<SegmentTransitionModel> &transition, const QUuid &segmentID,
                                       EditorTransaction &tx)
{
    tx.setSegmentTransition(transition ? std::optional(transition->name) : std::nullopt,
                            transition ? std::optional(transition->duration) : std::nullopt, segmentID);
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
        if (track.type && *track.type != asset->type)
            return;
        tx.updateSegment(segmentID, [&](SegmentModel &segment) {
            if (fitSegmentToReplacementAsset(segment, *asset, *index, track))
                showTimelineToast(clipLimitedToastMessage, timelineToastDuration);
        });
        return;
    }
}

bool EditorStore::fitSegmentToReplacementAsset(SegmentModel &segment, const AssetModel &asset, qsizetype index,
                                               const TrackRowModel &track)
{
    segment.assetKey = asset.assetKey;
    segment.type = asset.type;
    if (!segment.isVideoOrAudio())
        return false;
    const double speed = segment.speed <= kMinimumReplacementSpeed ? kMinimumReplacementSpeed : segment.speed;
    const double assetLength = asset.duration > 0 ? asset.duration : 0;
    const double spanSpeed = segment.speed <= kMinimumSpanSpeed ? kMinimumSpanSpeed : segment.speed;
    const double oldSourceEnd = segment.sourceEnd.value_or(segment.sourceStart + segment.duration * spanSpeed);
    const double oldSpan = std::max(oldSourceEnd - segment.sourceStart, 0.0);

    double start = std::max(segment.sourceStart, 0.0);
    if (assetLength > 0 && start >= assetLength)
        start = 0;
    const double available = assetLength > 0 ? std::max(assetLength - start, 0.0) : oldSpan;

    // An unlimited room is written as infinity: the last clip may use what the asset has left.
    double room = std::numeric_limits<double>::infinity();
    if (index + 1 < track.segments.size())
        room = std::max(track.segments[index + 1].targetStart - segment.targetStart, 0.0);
    const double fitting = std::isinf(room) ? available : speed * room;
    const double span = fitting > 0 ? std::min(fitting, available) : std::min(oldSpan, available);

    segment.sourceStart = start;
    segment.sourceEnd = start + span;
    segment.duration = span / speed;
    if (segment.zoomDuration)
        segment.zoomDuration = std::min(*segment.zoomDuration, segment.duration);
    return span < available;
}

} // namespace quorvel
