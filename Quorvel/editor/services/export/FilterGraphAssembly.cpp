// The filter graph of a draft: the background, one step per segment in drawing order (picture
// chain, overlay, transition, sound chain), the closing labels and the sound mix.

#include "Quorvel/editor/services/export/FilterGraphAssembly.h"

#include "Quorvel/editor/document/draft-document/ExportValues.h"
#include "Quorvel/editor/document/draft-document/FFmpegExpressionBuilders.h"
#include "Quorvel/editor/services/export/ExportAudioProcessingHelper.h"
#include "Quorvel/editor/services/export/ExportLogging.h"
#include "Quorvel/editor/services/export/FilterGraphExport.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/UuidText.h"
#include "shared/timeline-model/TimelineTransitions.h"
#include "shared/timeline-model/TrackRowModel.h"
#include "shared/workspace/RGBAColor.h"

#include <QFileInfo>
#include <QScopeGuard>

#include <cmath>
#include <map>
#include <set>

namespace quorvel {

namespace FilterGraphAssembly {

QString num(double value)
{
    return formatNumberForYAML(value);
}

bool finite(const SegmentTransformModel &t)
{
    return std::isfinite(t.transformX) && std::isfinite(t.transformY) && std::isfinite(t.scaleX) && std::isfinite(t.scaleY)
           && std::isfinite(t.rotation) && std::isfinite(t.alpha);
}

void refuse(const SegmentModel &segment, const QString &reason)
{
    throw ExportError::unsupportedFeature(QStringLiteral("%1 (segment id=%2 track=%3)").arg(reason, uuidText(segment.id), segment.trackName));
}

QString footageToBT709()
{
    return QStringLiteral("scale=out_color_matrix=bt709:out_range=tv:flags=bicubic+accurate_rnd,format=yuv420p");
}

QString clockFrom(double from, double rate)
{
    const QString shifted = std::abs(from) <= filterGraphTolerance ? QStringLiteral("PTS")
                            : from > 0                             ? QStringLiteral("PTS-%1/TB").arg(num(from))
                                                                   : QStringLiteral("PTS+%1/TB").arg(num(-from));
    if (std::abs(rate - 1) <= filterGraphTolerance)
        return QStringLiteral("setpts=") + shifted;
    return QStringLiteral("setpts=(%1)/").arg(shifted) + num(rate);
}

QString withFades(const SegmentModel &segment, const QString &label, int layer, int fps)
{
    const QString fades = opacityFadeFilters(segment, fps, QStringLiteral("fade%1").arg(layer), false);
    return (fades.isEmpty() ? QString() : u',' + fades) + label;
}

qint64 frameAt(double seconds, int fps)
{
    return qint64(std::ceil(seconds * fps - frameGridTolerance));
}

} // namespace FilterGraphAssembly

using namespace FilterGraphAssembly;

namespace {

constexpr double joinTolerance = 0.0001;
constexpr double shortestTransition = 0.001;
// Past this many clip ranges in one run, each range is decoded on one thread.
constexpr std::size_t threadedRanges = 4;
// Centres beyond this are no pixel position an overlay could use.
constexpr double maximumPixelPosition = 1.0e6;
// The canonical name of the fade through black, which the graph draws with fades of its own.
constexpr QLatin1String blackFadeName("Black_Fade");

QString typeText(AssetModelType type)
{
    return toRaw(type);
}

// A whole pixel position from a centre coordinate, refusing what no integer can hold.
qint64 pixelPosition(const SegmentModel &segment, double value, bool truncate)
{
    if (!std::isfinite(value) || std::abs(value) > maximumPixelPosition)
        refuse(segment, QStringLiteral("Segment position is not a finite pixel position"));
    return truncate ? static_cast<qint64>(std::trunc(value)) : std::llround(value);
}

// The conversion of a picture to BT.709 YUV in limited range (from the matrix its frames say,
// BT.601 when they say none), the colour both exports write.
QString toBT709(const QString &pixelFormat)
{
    return QStringLiteral("scale=out_color_matrix=bt709:out_range=tv,format=") + pixelFormat;
}

// A BT.709 picture (every clip's, once its chain has run) as RGB, its range as its frames say.
QString bt709ToRGB()
{
    return QStringLiteral("scale=in_color_matrix=bt709:flags=bicubic+accurate_rnd,format=gbrp");
}

bool hasTrimmedText(const SegmentModel &segment)
{
    return !segment.text.value_or(QString()).trimmed().isEmpty();
}

// Half-open, so that two abutting overlays never both draw the frame at their joint.
QString betweenWindow(double start, double end)
{
    return QStringLiteral("gte(t,%1)*lt(t,%2)").arg(num(start), num(end));
}

} // namespace

std::optional<VideoCompositionEngine::TransitionPlan> VideoCompositionEngine::planTransition(const SegmentModel &incoming,
                                                                                             bool checkCompatibility,
                                                                                             const AssemblyState &state) const
{
    const auto found = state.lastVisualSegment.find(incoming.trackName);
    if (found == state.lastVisualSegment.end())
        return std::nullopt;
    const auto &[previousLayer, previous] = found->second;
    if (checkCompatibility && !TimelineHelpers::canTransition(previous, incoming))
        return std::nullopt;
    const auto requested = previous.transition ? previous.transition : incoming.transition;
    if (!requested)
        return std::nullopt;
    const QString canonical = canonicalTransitionName(requested->name);
    if (!drawsTransition(canonical))
        return std::nullopt;
    if (!(std::abs(previous.targetStart + previous.duration - incoming.targetStart) < joinTolerance))
        return std::nullopt;
    const auto visible = state.visibleDuration.find(previousLayer);
    const double previousLength = visible != state.visibleDuration.end() ? visible->second : previous.duration;
    const double incomingLength = incoming.type == AssetModelType::video ? std::max(0.0, incoming.duration) : incoming.duration;
    const double length = std::min({requested->duration, previousLength, incomingLength});
    if (!(length > shortestTransition) || !std::isfinite(length))
        return std::nullopt;
    const QString xfade = xfadeTransitionName(canonical);
    const QSet<QString> &drawn = availableXfadeTransitions();
    // The fade through black is drawn with fades of its own: it needs no xfade transition.
    if (canonical != blackFadeName && !drawn.isEmpty() && !drawn.contains(xfade)) {
        refuse(incoming, QStringLiteral("Transition '%1' needs FFmpeg's '%2' transition, which this FFmpeg cannot draw")
                             .arg(requested->name, xfade));
    }
    return TransitionPlan{previousLayer, previous, canonical, length, xfade};
}

void VideoCompositionEngine::logTransitionPlan(const TransitionPlan &plan, int layer, bool video)
{
    ExportLog::verbose(QStringLiteral("    Processing transition: %1, duration: %2s").arg(plan.name, num(plan.length)));
    if (video)
        ExportLog::verbose(QStringLiteral("      Between segment %1 and %2").arg(plan.previousLayer).arg(layer));
}

bool VideoCompositionEngine::drawsTransition(const QString &name)
{
    // Pull_in and Pull_out open and close a soft, blurred disc that no FFmpeg filter draws at the
    // graph's speed: their drafts are drawn frame by frame, as the player draws them.
    static const QSet<QString> drawn = {QStringLiteral("black_fade"), QStringLiteral("dissolve"), QStringLiteral("fade")};
    return drawn.contains(normalizedTransitionName(canonicalTransitionName(name)));
}

VideoCompositionEngine::FilterGraph VideoCompositionEngine::generateFilterGraph(const QHash<QUuid, QString> &textIntermediates,
                                                                                const QHash<QUuid, QString> &captionVideos)
{
    if (!m_sortedSegmentModels || !m_assetResolver)
        throw ExportError::unsupportedFeature(QStringLiteral("generateFilterGraph requires SegmentModel path"));
    for (const SegmentModel &segment : *m_sortedSegmentModels) {
        if (segment.type == AssetModelType::video && segment.needsEffectProcessing()) {
            throw ExportError::unsupportedFeature(
                QStringLiteral("Video and beauty effects are not supported in the FFmpeg export path yet. Use ImageRenderer export."));
        }
    }
    // The frame grid divides by the rate and the fit by the size; how large either may be is ffmpeg's to say.
    if (m_width < 1 || m_height < 1 || m_fps < 1)
        throw ExportError::unsupportedFeature(QStringLiteral("Invalid export size %1x%2 at %3 fps").arg(m_width).arg(m_height).arg(m_fps));

    AssemblyState state;
    state.textIntermediates = &textIntermediates;
    state.captionVideos = &captionVideos;
    const QString background = QStringLiteral("color=c=black:size=%1x%2:r=%3:d=%4")
                                   .arg(m_width)
                                   .arg(m_height)
                                   .arg(m_fps)
                                   .arg(num(std::max(m_durationSeconds, 0.1)));
    state.inputs.append({FFmpegInput::argumentList({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), background}), 1});

    const QList<SegmentModel> &segments = *m_sortedSegmentModels;
    const auto runs = concatenatedRuns();
    std::vector<qsizetype> runOf(std::size_t(segments.size()), -1);
    for (std::size_t r = 0; r < runs.size(); ++r) {
        for (const qsizetype member : runs[r])
            runOf[std::size_t(member)] = qsizetype(r);
    }
    for (qsizetype p = 0; p < segments.size(); ++p) {
        const qsizetype run = runOf[std::size_t(p)];
        if (run < 0)
            processSegment(segments.at(p), state);
        else if (runs[std::size_t(run)].front() == p)
            processVideoRun(runs[std::size_t(run)], state);
    }

    // Once something is laid over the background, the picture ends with the background's last
    // frame: an overlay whose clip still has frames after it (a sped-up last clip's frames fall
    // between the output's) would go on drawing them. The background alone ends by itself.
    if (state.currentBase == QLatin1String("[bg]")) {
        state.videoParts << state.currentBase + QStringLiteral("null[final_video]");
    } else {
        const qint64 pictureFrames = std::llround(firstFrameAtOrAfter(std::max(m_durationSeconds, 0.1), m_fps));
        state.videoParts << state.currentBase + QStringLiteral("trim=end_frame=%1[final_video]").arg(pictureFrames);
    }
    for (int layer : state.createdBranches) {
        if (!state.consumedBranches.contains(layer))
            state.videoParts << QStringLiteral("[v%1_xf]nullsink").arg(layer);
    }
    ExportLog::verbose(QStringLiteral("Video filter graph completed:"));
    ExportLog::verbose(QStringLiteral("  Total video filter parts: %1").arg(state.videoParts.size()));
    for (qsizetype i = 0; i < state.videoParts.size(); ++i)
        ExportLog::verbose(QStringLiteral("    [%1]: %2").arg(i).arg(state.videoParts.at(i)));

    if (state.streamLabels.isEmpty())
        ExportLog::verbose(QStringLiteral("Audio: No audio segments found"));
    else if (state.streamLabels.size() == 1)
        ExportLog::verbose(QStringLiteral("Audio: Single audio stream, applying anull"));
    else
        ExportLog::verbose(QStringLiteral("Audio: Mixing %1 audio streams").arg(state.streamLabels.size()));
    // The sound ends with its last sound; a stretch of a longer export pads its own to its
    // frames (stretchSound), which the joined stretches' timing needs.
    if (const auto mix = ExportAudioProcessingHelper::finalAudioMix(state.streamLabels, 0))
        state.audioParts << *mix;

    // A frame-threaded decoder keeps a picture pool per thread; ranges of a few frames each gain
    // nothing from the threads, and many of them open at once would hold many pools.
    if (state.sharedInputs.size() > threadedRanges) {
        for (const auto &[key, index] : state.sharedInputs) {
            QStringList &arguments = std::get<FFmpegInput::ArgumentList>(state.inputs[index].input.value).arguments;
            arguments.insert(arguments.size() - 2, QStringLiteral("1"));
            arguments.insert(arguments.size() - 3, QStringLiteral("-threads"));
        }
    }
    FilterGraph graph;
    graph.leads = std::move(state.leads);
    graph.filesKnownFromHeader = std::move(state.filesKnownFromHeader);
    graph.videoGraph = state.videoParts.join(QStringLiteral("; "));
    if (!state.audioParts.isEmpty())
        graph.audioGraph = state.audioParts.join(QStringLiteral("; "));
    for (const InputRecord &record : state.inputs)
        graph.inputs.append(record.input);
    return graph;
}

VideoCompositionEngine::FilterGraph VideoCompositionEngine::sketchFilterGraph(const QHash<QUuid, QString> &titleFiles)
{
    m_titlesUnmeasured = true;
    const auto measureAgain = qScopeGuard([this] { m_titlesUnmeasured = false; });
    return generateFilterGraph(titleFiles, {});
}

void VideoCompositionEngine::placeSegment(const SegmentModel &segment, AssemblyState &state)
{
    requireExportableTiming(segment);
    if (!finite(segment.transform))
        refuse(segment, QStringLiteral("Segment transform holds a value that is not a finite number"));
    ExportLog::verbose(QStringLiteral("Processing segment %1:").arg(state.layerCounter + 1));
    ExportLog::verbose(QStringLiteral("  Type: %1").arg(typeText(segment.type)));
    ExportLog::verbose(QStringLiteral("  Track: %1").arg(segment.trackName));
    ExportLog::verbose(QStringLiteral("  Time: %1s - %2s").arg(formatDouble(segment.targetStart), formatDouble(segment.targetStart + segment.duration)));

    const QString trackKey = trackLayerKey(segment.type, segment.trackName);
    state.trackVolume = m_trackVolumes.value(trackKey, 1.0);
    if (m_titlesUnmeasured && segment.type == AssetModelType::text) {
        // Measuring the text would wait for the font database; the sketch places no title.
        state.handshake.reset();
        state.fit.clear();
        return;
    }
    const double layer = compositionLayerPriority(segment, trackKey, m_trackZIndexes);
    const SegmentGeometry geometry = exportGeometry(segment, layer);
    state.handshake = FFmpegSegmentGeometryHandshake::make(geometry, QStringLiteral("w"), QStringLiteral("h"), std::nullopt,
                                                           QSizeF(m_width, m_height));
    state.fit = fitFilters(segment, state.handshake);
}

void VideoCompositionEngine::processSegment(const SegmentModel &segment, AssemblyState &state)
{
    placeSegment(segment, state);
    switch (segment.type) {
    case AssetModelType::sticker: {
        const auto path = segment.assetKey ? m_assetResolver(segment.assetKey) : std::nullopt;
        if (path && QFileInfo(*path).isFile()) {
            const QString extension = QFileInfo(*path).suffix().toLower();
            // A GIF plays and loops as a movie does: an image's looped input refuses it.
            if (stickerVideoExtensions().contains(extension) || extension == QLatin1String("gif"))
                return processVideo(segment, *path, true, state);
            if (stickerImageExtensions().contains(extension))
                return processImage(segment, *path, state);
        }
        return processStickerPlaceholder(segment, state);
    }
    case AssetModelType::subtitle: throw ExportError::unsupportedStep(QStringLiteral("add_subtitle"));
    case AssetModelType::audio: return processAudio(segment, state);
    case AssetModelType::text: return processText(segment, state);
    case AssetModelType::caption: return processCaption(segment, state);
    case AssetModelType::image:
    case AssetModelType::video: {
        const QString kind = typeText(segment.type);
        if (!segment.assetKey) {
            throw ExportError::missingAsset(QStringLiteral("missing assetKey for %1 segment id=%2 track=%3")
                                                .arg(kind, uuidText(segment.id), segment.trackName));
        }
        const auto path = m_assetResolver(segment.assetKey);
        if (!path) {
            throw ExportError::missingAsset(QStringLiteral("missing asset path for assetKey=%1 (%2 segment id=%3 track=%4)")
                                                .arg(uuidText(*segment.assetKey), kind, uuidText(segment.id), segment.trackName));
        }
        if (segment.type == AssetModelType::image)
            return processImage(segment, *path, state);
        return processVideo(segment, *path, false, state);
    }
    }
}

std::pair<qint64, qint64> VideoCompositionEngine::overlayCentre(const SegmentModel &segment, const AssemblyState &state) const
{
    if (state.handshake) {
        return {pixelPosition(segment, state.handshake->center.x(), false),
                pixelPosition(segment, state.handshake->center.y(), false)};
    }
    return {pixelPosition(segment, (segment.transform.transformX + 1) * m_width * 0.5, true),
            pixelPosition(segment, (segment.transform.transformY + 1) * m_height * 0.5, true)};
}

std::pair<QString, QString> VideoCompositionEngine::overlayExpressions(const SegmentModel &segment, const AssemblyState &state) const
{
    if (state.handshake)
        return {state.handshake->xExpression, state.handshake->yExpression};
    const auto [x, y] = overlayCentre(segment, state);
    return {QStringLiteral("%1-w/2").arg(x), QStringLiteral("%1-h/2").arg(y)};
}

void VideoCompositionEngine::appendTransitionChains(const TransitionPlan &plan, int n, double start, bool video,
                                                    AssemblyState &state) const
{
    const int p = plan.previousLayer;
    const double d = plan.length;
    const auto visible = state.visibleDuration.find(p);
    const double previousLength = visible != state.visibleDuration.end() ? visible->second : plan.previous.duration;
    // A transition is centred on the cut: the outgoing clip plays to its end and holds its last
    // frame for the second half, the incoming one plays from its start over the whole window.
    const double windowStart = std::max(0.0, start - d / 2);
    // The tail is what the outgoing clip shows over the window's first half, on its own clock.
    const auto played = state.playedClocks.find(p);
    const AssemblyState::PlayedClock clock = played != state.playedClocks.end() ? played->second : AssemblyState::PlayedClock{};
    const double clockEnd = clock.from + previousLength * clock.rate;
    const double tailStart = std::clamp(clockEnd - d / 2 * clock.rate, 0.0, std::max(0.0, clockEnd - 1.0 / m_fps));
    // A clip that took a transition from its predecessor and gives one to its successor needs a
    // second branch of the same picture: its split gains an output that the tail reads.
    QString tailSource = QStringLiteral("[v%1_xf]").arg(p);
    if (state.headTaken.contains(p)) {
        const auto split = state.splitParts.find(p);
        if (split != state.splitParts.end()) {
            state.videoParts[split->second.first] =
                QStringLiteral("%1split=3[v%2_ov][v%2_xf][v%2_xf_tail]").arg(split->second.second).arg(p);
            tailSource = QStringLiteral("[v%1_xf_tail]").arg(p);
        }
    }
    const QString pair = QStringLiteral("v%1_%2").arg(p).arg(n);
    // xfade ends the transition as soon as it sees its first input's end, even while that input's
    // last frame waits for the second input's, and the window's last frame goes missing. So the
    // outgoing side holds its last frame without end, and the incoming side lasts two frames past
    // the window, whatever its source gave: the frame after the window ends the transition, the
    // one after that its input (with no end on either side, the graph would never end).
    const qint64 incomingFrames = qint64(std::ceil(d * m_fps - frameGridTolerance)) + 2;
    // The blend's frames lie on the output's frame grid and each gets the progress the player
    // gives it at that frame's time. A window that opens between two frames starts its stream one
    // frame early, and the blend starts at the window's own time inside that frame, counted on a
    // microsecond time base: on the frame rate's own, xfade and fade would round that start to a
    // whole frame and lag by up to one.
    const qint64 firstFrame = frameAt(windowStart, m_fps);
    const bool lead = double(firstFrame) - windowStart * m_fps > frameGridTolerance;
    const qint64 streamStart = firstFrame - (lead ? 1 : 0);
    const double offset = lead ? windowStart - double(streamStart) / m_fps : 0.0;
    // xfade pairs its sides frame by frame, from the first blended one; the fade through black
    // pairs them by time, so there both sides start early.
    const bool blackFade = plan.name == blackFadeName;
    // Each side's clock starts at the output frame its stream starts on, and each of its frames
    // is the picture on screen at that frame's time (fps rounding up takes the last picture
    // starting at or before it, and gives the first to a frame before it): the outgoing side at
    // the stream's start, the incoming one at the window's first frame (its start, with the fade
    // through black), the window's start being its clock's zero.
    const double incomingStart = (blackFade ? double(streamStart) : double(firstFrame)) / m_fps - windowStart;
    // The outgoing clip's last seconds, over the window's first half and then held.
    state.videoParts << QStringLiteral("%1%2,trim=end=%3,tpad=stop_mode=clone:stop_duration=%4,trim=end=%5[v%6_tail]")
                            .arg(tailSource, clockFrom(tailStart - offset * clock.rate, clock.rate),
                                 num((clockEnd - tailStart) / clock.rate + offset), num(d), num(offset + d))
                            .arg(p);
    state.videoParts << QStringLiteral("[v%1_xf]%2,trim=end=%3[v%1_head]").arg(n).arg(clockFrom(incomingStart, 1), num(d - incomingStart));
    // Both sides are mixed as RGB, as the player and the frame-rendered export mix their decoded
    // pictures: a colour its YUV holds beyond RGB's range (a saturated red under grain) is clipped
    // before the mix, not after it.
    const QString onTheGrid = QStringLiteral("fps=fps=%1:round=up:start_time=0").arg(m_fps);
    state.videoParts << QStringLiteral("[v%1_tail]%2,%4,tpad=stop=-1:stop_mode=clone,settb=AVTB[%3_A_cfr]")
                            .arg(p)
                            .arg(onTheGrid, pair, bt709ToRGB());
    state.videoParts << QStringLiteral("[v%1_head]%2,%5,tpad=stop=-1:stop_mode=clone,trim=end_frame=%4,settb=AVTB[%3_B_cfr]")
                            .arg(n)
                            .arg(onTheGrid, pair)
                            .arg(incomingFrames + (blackFade && lead ? 1 : 0))
                            .arg(bt709ToRGB());
    state.videoParts << QStringLiteral("[layer%1]split=1[%2_carry]").arg(n + 1).arg(pair);
    if (blackFade) {
        // The player's fade through black: the outgoing picture fades out over the first half
        // and the incoming one in over the second, each on straight lines to black (xfade's
        // fadeblack eases both into each other), fade bringing each RGB level to 0; past its time
        // each side is black, and the incoming side takes over from the half on.
        const double half = offset + d / 2;
        state.videoParts << QStringLiteral("[%1_A_cfr]fade=t=out:st=%2:d=%3,trim=end_frame=%4[%1_A_fade]")
                                .arg(pair, num(offset), num(d / 2))
                                .arg(incomingFrames + (lead ? 1 : 0));
        state.videoParts << QStringLiteral("[%1_B_cfr]fade=t=in:st=%2:d=%3[%1_B_fade]").arg(pair, num(half), num(d / 2));
        state.videoParts << QStringLiteral("[%1_A_fade][%1_B_fade]overlay=0:0:enable='gte(t\\,%2)'[%1_trans]").arg(pair, num(half));
    } else {
        state.videoParts << QStringLiteral("[%1_A_cfr][%1_B_cfr]xfade=transition=%2:duration=%3:offset=%4[%1_trans]")
                                .arg(pair, plan.xfade, num(d), num(offset));
    }
    state.videoParts << QStringLiteral("[%1_trans]%4,settb=1/%2,setpts=PTS+%3[%1_trans_ts]").arg(pair).arg(m_fps).arg(streamStart).arg(footageToBT709());
    state.videoParts << QStringLiteral("[%1_carry][%1_trans_ts]overlay=0:0:enable='gte(t\\,%2)*lt(t\\,%3)'[layer%4_tr]")
                            .arg(pair, num(windowStart), num(windowStart + d))
                            .arg(n + 1);
    state.currentBase = QStringLiteral("[layer%1_tr]").arg(n + 1);
    state.consumedBranches.insert(p);
    state.consumedBranches.insert(n);
    state.headTaken.insert(n);
    ExportLog::verbose(QStringLiteral("      Transition window: [%1s, %2s]").arg(num(windowStart), num(windowStart + d)));
    if (video)
        ExportLog::verbose(QStringLiteral("      Xfade type: %1").arg(plan.xfade));
}

void VideoCompositionEngine::processImage(const SegmentModel &segment, const QString &path, AssemblyState &state)
{
    ExportLog::verbose(QStringLiteral("  Image segment processing:"));
    const int i = appendInput(FFmpegInput::argumentList({QStringLiteral("-loop"), QStringLiteral("1"), QStringLiteral("-t"),
                                                         num(segment.duration), QStringLiteral("-i"), path}),
                              1, state.inputCounter, state.inputs);
    ExportLog::verbose(QStringLiteral("    Input index: %1, URL: %2, duration: %3s").arg(i).arg(path, num(segment.duration)));
    QStringList filters{QStringLiteral("setpts=PTS-STARTPTS"), QStringLiteral("format=rgba")};
    filters << appearanceFilters(segment, state.fit) << toBT709(QStringLiteral("yuva420p"));
    ExportLog::verbose(QStringLiteral("    Applied filters: %1").arg(filters.join(u',')));
    if (segment.transition)
        ExportLog::verbose(QStringLiteral("    Transition: %1 (%2s)").arg(segment.transition->name, formatDouble(segment.transition->duration)));

    const auto [x, y] = overlayExpressions(segment, state);
    const int n = state.layerCounter++;
    state.videoParts << QStringLiteral("[%1:v]").arg(i) + filters.join(u',') + QStringLiteral("[iseg_%1]").arg(n);
    state.splitParts[n] = {state.videoParts.size(), QStringLiteral("[iseg_%1]").arg(n)};
    state.videoParts << QStringLiteral("[iseg_%1]split=2[v%1_ov][v%1_xf]").arg(n);
    state.createdBranches.insert(n);
    state.visibleDuration[n] = segment.duration;
    const auto plan = planTransition(segment, false, state);
    if (plan)
        logTransitionPlan(*plan, n, false);
    state.videoParts << QStringLiteral("[v%1_ov]setpts=PTS+%2/TB").arg(n).arg(num(segment.targetStart))
                            + withFades(segment, QStringLiteral("[v%1_ts]").arg(n), n, m_fps);
    state.videoParts << QStringLiteral("%1[v%2_ts]overlay=%3:%4:enable='gte(t\\,%5)*lt(t\\,%6)'[layer%7]")
                            .arg(state.currentBase)
                            .arg(n)
                            .arg(x, y, num(segment.targetStart), num(segment.targetStart + segment.duration))
                            .arg(n + 1);
    state.currentBase = QStringLiteral("[layer%1]").arg(n + 1);
    if (plan)
        appendTransitionChains(*plan, n, segment.targetStart, false, state);
    ExportLog::verbose(QStringLiteral("    Skipping audio filters: image segment has no audio stream"));
    state.lastVisualSegment.insert_or_assign(segment.trackName, std::pair<int, SegmentModel>(n, segment));
}

void VideoCompositionEngine::processText(const SegmentModel &segment, AssemblyState &state)
{
    if (!hasTrimmedText(segment))
        return;
    const QString text = segment.text.value_or(QString());
    const QString id = uuidText(segment.id);
    ExportLog::verbose(QStringLiteral("  Text segment processing:"));
    ExportLog::info(QStringLiteral("[TEXT_FILTER] Processing text segment in filter graph:"));
    ExportLog::info(QStringLiteral("[TEXT_FILTER]   Segment ID: %1").arg(id));
    ExportLog::info(QStringLiteral("[TEXT_FILTER]   Text: \"%1\"").arg(text));
    ExportLog::info(QStringLiteral("[TEXT_FILTER]   Looking up intermediate for ID: %1").arg(id));
    QStringList available;
    for (auto it = state.textIntermediates->constBegin(); it != state.textIntermediates->constEnd(); ++it)
        available << uuidText(it.key());
    ExportLog::info(QStringLiteral("[TEXT_FILTER]   Available intermediate IDs: %1").arg(available.join(QStringLiteral(", "))));
    const auto found = state.textIntermediates->constFind(segment.id);
    if (found == state.textIntermediates->constEnd()) {
        ExportLog::error(QStringLiteral("NO INTERMEDIATE FOUND for segment ID: %1").arg(id));
        ExportLog::error(QStringLiteral("This should not happen - intermediate should have been pre-rendered"));
        // The draft cannot go on without the title: the reason the pre-render left it out says why.
        if (const auto failure = m_titleFailures.constFind(segment.id); failure != m_titleFailures.constEnd())
            std::rethrow_exception(*failure);
        refuse(segment, QStringLiteral("The title could not be drawn"));
    }
    const QString path = *found;
    ExportLog::info(QStringLiteral("[TEXT_FILTER]   ✅ Found intermediate: %1").arg(path));
    ExportLog::info(QStringLiteral("[TEXT_FILTER]   ") + ExportLog::fileSizeText(path));
    ExportLog::verbose(QStringLiteral("    Using pre-rendered intermediate: %1").arg(QFileInfo(path).fileName()));
    ExportLog::verbose(QStringLiteral("    Position: (%1, %2)").arg(formatDouble(segment.transform.transformX), formatDouble(segment.transform.transformY)));
    const int i = appendInput(FFmpegInput::positional(path), 1, state.inputCounter, state.inputs);
    ExportLog::verbose(QStringLiteral("    Input index: %1, URL: %2").arg(i).arg(path));

    const auto [x, y] = overlayCentre(segment, state);
    if (state.handshake) {
        ExportLog::info(QStringLiteral("[TEXT_FILTER]   Using ffmpegHandshake for positioning:"));
        ExportLog::info(QStringLiteral("[TEXT_FILTER]     Center: (%1, %2)").arg(formatDouble(state.handshake->center.x()), formatDouble(state.handshake->center.y())));
        ExportLog::info(QStringLiteral("[TEXT_FILTER]     targetX: %1, targetY: %2").arg(x).arg(y));
    } else {
        ExportLog::error(QStringLiteral("ffmpegHandshake is nil, using fallback positioning:"));
        ExportLog::info(QStringLiteral("[TEXT_FILTER]     transformX: %1, transformY: %2").arg(formatDouble(segment.transform.transformX), formatDouble(segment.transform.transformY)));
        ExportLog::info(QStringLiteral("[TEXT_FILTER]     width: %1, height: %2").arg(m_width).arg(m_height));
        ExportLog::info(QStringLiteral("[TEXT_FILTER]     targetX: %1, targetY: %2").arg(x).arg(y));
    }
    const int n = state.layerCounter++;
    const QString fades = opacityFadeFilters(segment, m_fps, QStringLiteral("fade%1").arg(n), true);
    const QString timing = QStringLiteral("setpts=PTS+%1/TB").arg(num(segment.targetStart)) + (fades.isEmpty() ? QString() : u',' + fades);
    const QString raw = betweenWindow(segment.targetStart, segment.targetStart + segment.duration);
    const QString escaped = escapeFFmpegFilterValue(raw);
    // A title cut to its box sits where the box lay on its frame, which the title painter drew
    // at the segment's place; a full-frame title is centred on the segment's position.
    const auto box = m_textBoxes.constFind(segment.id);
    const QString placeX = box != m_textBoxes.constEnd() ? QString::number(box->x()) : QStringLiteral("%1-overlay_w/2").arg(x);
    const QString placeY = box != m_textBoxes.constEnd() ? QString::number(box->y()) : QStringLiteral("%1-overlay_h/2").arg(y);
    // The title's RGB becomes BT.709 YUV, as the frame-rendered export converts its frames.
    const QString part = QStringLiteral("[%1:v]%9,%2[text%3_ts]; %4[text%3_ts]overlay=%5:%6:enable='%7'[layer%8]")
                             .arg(i)
                             .arg(timing)
                             .arg(n)
                             .arg(state.currentBase)
                             .arg(placeX, placeY, escaped)
                             .arg(n + 1)
                             .arg(toBT709(QStringLiteral("yuva420p")));
    ExportLog::info(QStringLiteral("[TEXT_FILTER]   Overlay filter details:"));
    ExportLog::info(QStringLiteral("[TEXT_FILTER]     Input index: %1").arg(i));
    ExportLog::info(QStringLiteral("[TEXT_FILTER]     setptsExpression: %1").arg(timing));
    ExportLog::info(QStringLiteral("[TEXT_FILTER]     targetStart: %1s").arg(formatDouble(segment.targetStart)));
    ExportLog::info(QStringLiteral("[TEXT_FILTER]     duration: %1s").arg(formatDouble(segment.duration)));
    ExportLog::info(QStringLiteral("[TEXT_FILTER]     enableExprRaw: %1").arg(raw));
    ExportLog::info(QStringLiteral("[TEXT_FILTER]     enableExpr (escaped): %1").arg(escaped));
    ExportLog::info(QStringLiteral("[TEXT_FILTER]     Complete overlay filter: %1").arg(part));
    ExportLog::verbose(QStringLiteral("    Overlay filter: %1").arg(part));
    state.videoParts << part;
    state.currentBase = QStringLiteral("[layer%1]").arg(n + 1);
    ExportLog::info(QStringLiteral("[TEXT_FILTER]   ✅ Added overlay filter to videoFilterParts"));
}

void VideoCompositionEngine::processCaption(const SegmentModel &segment, AssemblyState &state)
{
    if (!hasTrimmedText(segment))
        return;
    ExportLog::verbose(QStringLiteral("  Caption segment processing:"));
    const auto found = state.captionVideos->constFind(segment.id);
    if (found == state.captionVideos->constEnd())
        refuse(segment, QStringLiteral("No FFmpeg handshake for overlay positioning"));
    const QString path = *found;
    ExportLog::verbose(QStringLiteral("    Using pre-rendered caption video: %1").arg(QFileInfo(path).fileName()));
    const int i = appendInput(FFmpegInput::positional(path), 1, state.inputCounter, state.inputs);
    const auto [x, y] = overlayCentre(segment, state);
    const int n = state.layerCounter++;
    const QString escaped = escapeFFmpegFilterValue(betweenWindow(segment.targetStart, segment.targetStart + segment.duration));
    const QString part = QStringLiteral("[%1:v]setpts=PTS+%2/TB[caption%3_ts]; %4[caption%3_ts]overlay=%5-overlay_w/2:%6-overlay_h/2:enable='%7'[layer%8]")
                             .arg(i)
                             .arg(num(segment.targetStart))
                             .arg(n)
                             .arg(state.currentBase)
                             .arg(x)
                             .arg(y)
                             .arg(escaped)
                             .arg(n + 1);
    ExportLog::verbose(QStringLiteral("    Overlay filter: %1").arg(part));
    state.videoParts << part;
    state.currentBase = QStringLiteral("[layer%1]").arg(n + 1);
}

void VideoCompositionEngine::processStickerPlaceholder(const SegmentModel &segment, AssemblyState &state)
{
    const QString colour = ffmpegColorString(RGBAColor{1, 0, 1, 1}, segment.transform.alpha);
    ExportLog::verbose(QStringLiteral("  Sticker segment processing:"));
    ExportLog::verbose(QStringLiteral("    Placeholder color: %1").arg(colour));
    const int i = appendInput(FFmpegInput::argumentList({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                                         QStringLiteral("color=c=%1:s=400x400:r=%2:d=%3")
                                                             .arg(colour)
                                                             .arg(m_fps)
                                                             .arg(num(segment.duration))}),
                              1, state.inputCounter, state.inputs);
    ExportLog::verbose(QStringLiteral("    Input index: %1, duration: %2s").arg(i).arg(num(segment.duration)));
    QStringList filters{QStringLiteral("setpts=PTS-STARTPTS"), QStringLiteral("format=rgba")};
    filters << sizeAndRotationFilters(segment, state.fit); // the opacity is in the colour
    const auto [x, y] = overlayExpressions(segment, state);
    const int n = state.layerCounter++;
    state.videoParts << QStringLiteral("[%1:v]").arg(i) + filters.join(u',') + QStringLiteral("[sticker_%1]").arg(n);
    const QString escaped = escapeFFmpegFilterValue(betweenWindow(segment.targetStart, segment.targetStart + segment.duration));
    state.videoParts << QStringLiteral("%1[sticker_%2]overlay=%3:%4:enable='%5'[layer%6]")
                            .arg(state.currentBase)
                            .arg(n)
                            .arg(x, y, escaped)
                            .arg(n + 1);
    state.currentBase = QStringLiteral("[layer%1]").arg(n + 1);
}

void VideoCompositionEngine::processAudio(const SegmentModel &segment, AssemblyState &state)
{
    if (!segment.assetKey) {
        throw ExportError::missingAsset(QStringLiteral("missing assetKey for audio segment id=%1 track=%2").arg(uuidText(segment.id), segment.trackName));
    }
    const auto path = m_assetResolver(segment.assetKey);
    if (!path) {
        throw ExportError::missingAsset(QStringLiteral("missing asset path for assetKey=%1 (audio segment id=%2 track=%3)")
                                            .arg(uuidText(*segment.assetKey), uuidText(segment.id), segment.trackName));
    }
    ExportLog::verbose(QStringLiteral("  Audio segment processing:"));
    const int i = appendInput(FFmpegInput::positional(*path), 1, state.inputCounter, state.inputs);
    ExportLog::verbose(QStringLiteral("    Input index: %1, URL: %2").arg(i).arg(*path));
    ExportAudioProcessingHelper::appendSegmentAudioChain(segment, i, state.audioCounter, state.audioParts, state.streamLabels,
                                                         state.trackVolume, ExportMediaProbe::audioChannelCount(*path).value_or(0));
}

} // namespace quorvel
