/*
 * Builds the state of one export and turns segments' crop, fit, rotation, opacity and fades into
 * FFmpeg filter strings. The constructor indexes the assets by key, puts the segments into drawing
 * order and settles the length the export runs for. For a native-fit video, exportGeometry asks
 * nativeContentSize, which resolves the file and takes its size from videoSize. The strings from
 * fitFilters go into appearanceFilters, where a non-empty list takes the place of the transform's
 * own scale. Asset answers are kept in per-key caches without locking, and part copies them along
 * with the rest of the engine.
 */
#include "Quorvel/editor/services/export/VideoCompositionEngine.h"

#include "Quorvel/editor/document/draft-document/ExportValues.h"
#include "Quorvel/editor/document/draft-document/FFmpegExpressionBuilders.h"
#include "Quorvel/editor/services/export/ExportLogging.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/UuidText.h"
#include "shared/timeline-model/OpacityFade.h"
#include "shared/timeline-model/TrackRowModel.h"

#include <cmath>

namespace quorvel {

namespace {

constexpr double compositionTolerance = 0.000001;
// Larger rectangles than this are no picture FFmpeg could allocate.
constexpr double maximumPixelExtent = 32768;

// `value` is overwritten whenever there is text, even when the answer is false, so callers may use
// it only after true.
bool readsAsPositiveNumber(const std::optional<QString> &text, double &value)
{
    if (!text)
        return false;
    bool ok = false;
    // QString::toDouble ignores the locale but steps over blanks around the number: a size
    // written with them is no number, and the file is probed instead.
    value = text->toDouble(&ok);
    ok = ok && text->trimmed() == *text;
    return ok && std::isfinite(value) && value > 0;
}

// A layer drawn at other than full opacity is mixed with its alpha in RGBA after its fit.
bool mixesOpacity(const SegmentModel &segment)
{
    return std::abs(segment.transform.alpha - 1) > compositionTolerance;
}

} // namespace

VideoCompositionEngine::VideoCompositionEngine(QList<SegmentModel> segmentModels, const QList<AssetModel> &assets,
                                               int width, int height, int fps, std::optional<double> durationSeconds,
                                               QHash<QString, double> trackZIndexes, QHash<QString, double> trackVolumes,
                                               AssetResolver assetResolver)
    : m_segmentModels(std::move(segmentModels))
    , m_assetResolver(std::move(assetResolver))
    , m_trackZIndexes(std::move(trackZIndexes))
    , m_trackVolumes(std::move(trackVolumes))
    , m_width(width)
    , m_height(height)
    , m_fps(fps)
{
    ExportLog::verbose(QStringLiteral("=== Initializing VideoCompositionEngine (SegmentModel path) ==="));
    // insert replaces an earlier entry, so of two assets with one key the later in the list is
    // kept.
    for (const AssetModel &asset : assets)
        m_assetsByKey.insert(asset.assetKey, asset);
    ExportLog::verbose(QStringLiteral("Settings:"));
    ExportLog::verbose(QStringLiteral("  Width: %1").arg(width));
    ExportLog::verbose(QStringLiteral("  Height: %1").arg(height));
    ExportLog::verbose(QStringLiteral("  FPS: %1").arg(fps));
    ExportLog::verbose(QStringLiteral("  Number of segments: %1").arg(m_segmentModels.size()));
    ExportLog::verbose(QStringLiteral("  Number of assets: %1").arg(assets.size()));
    ExportLog::verbose(QStringLiteral("Preparing segments from SegmentModel array..."));
    // Reads the members, since the parameters were moved from in the initializer list.
    auto [ordered, contentEnd] = compositionOrder(m_segmentModels, m_trackZIndexes);
    m_sortedSegmentModels = std::move(ordered);
    contentEnd = std::isfinite(contentEnd) ? std::max(contentEnd, 0.0) : 0.0;
    // With content ending at 12 s, a given 10 s yields 12 and a given 15 s yields 15. A duration
    // that is absent or not finite leaves the content's end, itself 0 when it was negative or not
    // finite.
    m_durationSeconds = durationSeconds && std::isfinite(*durationSeconds) ? std::max(*durationSeconds, contentEnd) : contentEnd;
    ExportLog::verbose(QStringLiteral("Composition engine initialized:"));
    ExportLog::verbose(QStringLiteral("  Total segments: %1").arg(m_sortedSegmentModels->size()));
    ExportLog::verbose(QStringLiteral("  Total duration: %1s").arg(formatDouble(m_durationSeconds)));
}

// The duration is taken as given, without the constructor's check against the content's end. What
// the copy probes later stays in the copy and does not reach this engine's caches.
VideoCompositionEngine VideoCompositionEngine::part(QList<SegmentModel> segments, double durationSeconds) const
{
    VideoCompositionEngine stretch = *this;
    // Copied here before the next line moves from the parameter; the other way round this list
    // would lose its segments.
    stretch.m_segmentModels = segments;
    stretch.m_sortedSegmentModels = std::move(segments);
    stretch.m_durationSeconds = durationSeconds;
    return stretch;
}

// The cache knows only the key, so the first answer stands even if a later call passes another
// path for the same asset.
bool VideoCompositionEngine::hasAudio(const QUuid &assetKey, const QString &path)
{
    const auto cached = m_assetAudioPresenceCache.constFind(assetKey);
    if (cached != m_assetAudioPresenceCache.constEnd())
        return *cached;
    const auto asset = m_assetsByKey.constFind(assetKey);
    // The flag has three states: true and false are both answers, and only an unset flag or an
    // unknown asset goes to the probe.
    const bool answer = asset != m_assetsByKey.constEnd() && asset->hasAudioTrack ? *asset->hasAudioTrack
                                                                                  : ExportMediaProbe::hasAudioTrack(path);
    m_assetAudioPresenceCache.insert(assetKey, answer);
    return answer;
}

std::optional<QSizeF> VideoCompositionEngine::videoSize(const std::optional<QUuid> &assetKey, const QString &path)
{
    if (assetKey) {
        const auto cached = m_videoSizeCache.constFind(*assetKey);
        if (cached != m_videoSizeCache.constEnd())
            return *cached;
    }
    // Metadata counts only as a pair: a good width beside an unreadable height is dropped and both
    // come from the probe.
    std::optional<QSizeF> answer;
    if (assetKey) {
        const auto asset = m_assetsByKey.constFind(*assetKey);
        double width = 0, height = 0;
        if (asset != m_assetsByKey.constEnd() && asset->metadata
            && readsAsPositiveNumber(asset->metadata->value(QStringLiteral("width")), width)
            && readsAsPositiveNumber(asset->metadata->value(QStringLiteral("height")), height))
            answer = QSizeF(width, height);
    }
    if (!answer)
        answer = ExportMediaProbe::displayedVideoSize(path);
    // Only a found size is cached. A file that gave none is probed again on the next call, as is
    // one asked for without a key unless its size is known.
    if (assetKey && answer)
        m_videoSizeCache.insert(*assetKey, *answer);
    return answer;
}

// The index is right for FFmpeg only while the counter and the list grow together: with the
// counter at 3, the input becomes number 3 and the counter 4.
int VideoCompositionEngine::appendInput(FFmpegInput input, int streamCount, int &inputCounter, QList<InputRecord> &inputs)
{
    inputs.append({std::move(input), streamCount});
    return inputCounter++;
}

std::optional<QSizeF> VideoCompositionEngine::nativeContentSize(const SegmentModel &segment)
{
    // Calling an empty std::function would throw, so a missing resolver is answered with no size.
    if (!segment.assetKey || !m_assetResolver)
        return std::nullopt;
    const auto path = m_assetResolver(segment.assetKey);
    if (!path)
        return std::nullopt;
    const auto size = videoSize(segment.assetKey, *path);
    if (!size)
        return std::nullopt;
    // A negative scale becomes 0 and so ends in no size, not a mirrored one; a NaN scale fails the
    // comparison below too. A 1920×1080 source at scale 0.5 gives 960×540.
    const double w = std::max(segment.transform.scaleX, 0.0) * size->width();
    const double h = std::max(segment.transform.scaleY, 0.0) * size->height();
    if (w > 0 && h > 0)
        return QSizeF(w, h);
    return std::nullopt;
}

SegmentGeometry VideoCompositionEngine::exportGeometry(const SegmentModel &segment, double layerValue)
{
    const QSizeF draftSize(m_width, m_height);
    if (segment.type == AssetModelType::video && segment.fitMode == VideoFitMode::native) {
        SegmentGeometry::Inputs inputs;
        inputs.transform = segment.transform;
        inputs.metadata = SegmentGeometryMetadata{segment.id, segment.type, std::nullopt, segment.trackName};
        inputs.contentSizeOverride = nativeContentSize(segment);
        inputs.draftSize = draftSize;
        inputs.zIndex = layerValue;
        // A negative duration gives an empty range at the start instead of one that ends before it
        // begins.
        inputs.timeRange = {segment.targetStart, segment.targetStart + std::max(segment.duration, 0.0)};
        inputs.featureZoomConfiguration = SegmentFeatureZoomConfiguration::make(segment);
        return SegmentGeometry(std::move(inputs));
    }
    return SegmentGeometry::make(segment, nullptr, std::nullopt, layerValue, std::nullopt, draftSize);
}

QStringList VideoCompositionEngine::fitFilters(const SegmentModel &segment,
                                               const std::optional<FFmpegSegmentGeometryHandshake> &handshake)
{
    if (!handshake)
        return {};
    const QRectF &rect = handshake->renderRectTopLeft;
    // Checked before the test for an empty rectangle, so that a NaN size is an error and not taken
    // as "no fit". The upper limit also keeps the rounding below within qint64.
    if (!std::isfinite(rect.width()) || !std::isfinite(rect.height()) || rect.width() > maximumPixelExtent
        || rect.height() > maximumPixelExtent) {
        throw ExportError::unsupportedFeature(
            QStringLiteral("Segment %1 has a placement that is not a finite pixel size").arg(uuidText(segment.id)));
    }
    // An empty list makes sizeAndRotationFilters fall back to the transform's scale.
    if (!(rect.width() > 0) || !(rect.height() > 0))
        return {};
    // A width of 0.3 rounds to 0 and is raised to 1, because FFmpeg's scale reads 0 as "keep the
    // input's size".
    const qint64 w = std::max<qint64>(1, std::llround(rect.width()));
    const qint64 h = std::max<qint64>(1, std::llround(rect.height()));
    const VideoFitMode fit = segment.effectiveFitMode();
    // One pixel across cannot be cropped or padded on 4:2:0 pixels: ffmpeg's crop and pad would
    // fail mid-export ("non positive size", "Padded dimensions cannot be smaller"). A clip's fit
    // runs on the 4:2:0 its overlay takes, whatever its source's pixels, unless an opacity mix
    // after it asks for RGBA; a still image's runs on the RGBA it is read as, and succeeds.
    const bool fitsOn420 = segment.type == AssetModelType::video && !mixesOpacity(segment);
    // Tests the rounded size: 1.4 becomes 1 and is refused, 1.5 becomes 2 and passes.
    if (fitsOn420 && (fit == VideoFitMode::fill || fit == VideoFitMode::fit) && (w == 1 || h == 1)) {
        throw ExportError::unsupportedFeature(QStringLiteral("Segment %1 (track %2) has a size too small to fit or fill: %3x%4")
                                                  .arg(uuidText(segment.id), segment.trackName, formatDouble(rect.width()),
                                                       formatDouble(rect.height())));
    }
    switch (fit) {
    // A 1600×800 picture filling 800×800 stays 1600×800 and loses 400 pixels on each side.
    case VideoFitMode::fill:
        return {QStringLiteral("scale=%1:%2:force_original_aspect_ratio=increase").arg(w).arg(h),
                QStringLiteral("crop=%1:%2:(iw-ow)/2:(ih-oh)/2").arg(w).arg(h)};
    // The same picture fitted into 800×800 shrinks to 800×400 and gets 200 rows of padding above
    // and below.
    case VideoFitMode::fit:
        return {QStringLiteral("scale=%1:%2:force_original_aspect_ratio=decrease").arg(w).arg(h),
                QStringLiteral("pad=%1:%2:(ow-iw)/2:(oh-ih)/2").arg(w).arg(h)};
    case VideoFitMode::stretch:
    case VideoFitMode::native:
        return {QStringLiteral("scale=%1:%2").arg(w).arg(h)};
    }
    return {};
}

QStringList sizeAndRotationFilters(const SegmentModel &segment, const QStringList &fitFilters)
{
    QStringList filters;
    const SegmentTransformModel &t = segment.transform;
    // The fit already leads to the final size, so adding the transform's scale as well would size
    // the picture twice.
    if (!fitFilters.isEmpty())
        filters << fitFilters;
    else if (std::abs(t.scaleX - 1) > compositionTolerance || std::abs(t.scaleY - 1) > compositionTolerance)
        filters << QStringLiteral("scale=iw*%1:ih*%2").arg(formatNumberForYAML(t.scaleX), formatNumberForYAML(t.scaleY));
    // FFmpeg's rotate takes radians, hence the factor: 90 becomes 90*PI/180. Without an output
    // size given, the picture turns inside a frame of unchanged size.
    if (std::abs(t.rotation) > compositionTolerance)
        filters << QStringLiteral("rotate=%1*PI/180").arg(formatNumberForYAML(t.rotation));
    return filters;
}

// The order matters: a flip after the rotation would reverse the direction of the turn, and the
// zoom works on the picture already sized and turned.
QStringList appearanceFilters(const SegmentModel &segment, const QStringList &fitFilters)
{
    QStringList filters;
    if (const auto crop = ffmpegCropFilter(segment))
        filters << *crop;
    if (segment.flipHorizontal)
        filters << QStringLiteral("hflip");
    if (segment.flipVertical)
        filters << QStringLiteral("vflip");
    filters << sizeAndRotationFilters(segment, fitFilters);
    if (mixesOpacity(segment))
        filters << QStringLiteral("colorchannelmixer=aa=") + formatNumberForYAML(segment.transform.alpha);
    if (const auto zoom = ffmpegZoomCropFilter(segment))
        filters << *zoom;
    return filters;
}

QString opacityFadeFilters(const SegmentModel &segment, int fps, const QString &name, bool still)
{
    if (!OpacityFade::hasFades(segment) || fps <= 0 || !(segment.duration > 0))
        return {};
    const double start = segment.targetStart;
    const double end = start + segment.duration;
    // The first frame at or after a time. The small subtraction absorbs floating-point noise: at
    // 30 fps, 30.0000001 stays frame 30, while 1.01 s (30.3) becomes frame 31.
    const auto frameOf = [fps](double seconds) { return qint64(std::ceil(seconds * fps - 1e-3)); };
    const qint64 first = frameOf(start), last = frameOf(end);
    // One command a frame where the level is below 1, each taking effect half a frame before the
    // frame's time, and one that sets the full level back where a stretch at it follows.
    const QString target = QStringLiteral("lutyuv@") + name;
    QStringList commands;
    double previous = -1;
    // `last` is excluded: a segment from 1 s lasting 2 s at 30 fps covers frames 30 to 89.
    for (qint64 k = first; k < last; ++k) {
        const double level = OpacityFade::level(segment, double(k) / fps);
        // Frames that keep the level need no new command, since the last one stays in force.
        if (level == previous)
            continue;
        // The half-frame lead keeps rounding to six decimals from making a command miss its frame:
        // frame 45 at 30 fps is commanded at 1.483333. For frame 0 the time would be negative and
        // is raised to 0.
        const double from = (double(k) - 0.5) / fps;
        commands << QStringLiteral("%1 [enter] %2 a %3").arg(formatFixed(std::max(from, 0.0), 6), target,
                                                               level >= 1 ? QStringLiteral("val") : QStringLiteral("val*") + formatFixed(level, 6));
        previous = level;
    }
    QStringList filters;
    // A still delivers a single picture, so it is repeated for the segment's length to give each
    // output frame something to fade.
    if (still)
        filters << QStringLiteral("tpad=stop_mode=clone:stop_duration=") + formatNumberForYAML(segment.duration);
    // sendcmd must stand before the lutyuv it addresses, so that a command arrives ahead of its
    // frame. The format step supplies the alpha plane that lutyuv changes, and the quotes keep the
    // semicolons between commands from splitting the graph.
    filters << QStringLiteral("fps=fps=%1:round=up:start_time=%2").arg(fps).arg(formatFixed(double(first) / fps, 6))
            << QStringLiteral("format=yuva420p") << QStringLiteral("sendcmd=c='%1'").arg(commands.join(u';'))
            << target + QStringLiteral("=a=val");
    return filters.join(u',');
}

} // namespace quorvel
