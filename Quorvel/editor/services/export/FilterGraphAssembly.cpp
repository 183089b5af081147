// The filter graph of a draft: the background, one step per segment in drawing order (picture
// chain, overlay, transition, sound chain), the closing labels and the sound mix.

#include "Quorvel/editor/services/export/VideoCompositionEngine.h"

#include "Quorvel/editor/document/draft-document/ExportValues.h"
#include "Quorvel/editor/document/draft-document/FFmpegExpressionBuilders.h"
#include "Quorvel/editor/services/export/ExportAudioProcessingHelper.h"
#include "Quorvel/editor/services/export/ExportLogging.h"
#include "Quorvel/editor/services/export/FilterGraphExport.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/UuidText.h"
#include "shared/timeline-model/OpacityFade.h"
#include "shared/timeline-model/TimelineTransitions.h"
#include "shared/timeline-model/TrackRowModel.h"
#include "shared/workspace/RGBAColor.h"

#include <QFileInfo>
#include <QScopeGuard>

#include <cmath>
#include <map>
#include <set>

namespace quorvel {

namespace {

constexpr double filterGraphTolerance = 0.000001;
constexpr double joinTolerance = 0.0001;
constexpr double shortestTransition = 0.001;
// Past this many clip ranges in one run, each range is decoded on one thread.
constexpr std::size_t threadedRanges = 4;
// In seconds of a file: a clip whose range starts at most this far past the end of the range an
// earlier clip of its run reads is read on in the same pass rather than opened again. A range
// opened afresh decodes from the key frame before its start (a camera's half second or more
// apart), and its opening decodes the file's first pictures again: reading on through the
// frames between costs no more.
constexpr double followingSeconds = 0.5;
// Centres beyond this are no pixel position an overlay could use.
constexpr double maximumPixelPosition = 1.0e6;
// In frames: a time within this of a frame lies on it.
constexpr double frameGridTolerance = 0.001;
// The canonical name of the fade through black, which the graph draws with fades of its own.
constexpr QLatin1String blackFadeName("Black_Fade");

QString num(double value)
{
    return formatNumberForYAML(value);
}

QString typeText(AssetModelType type)
{
    return toRaw(type);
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

// The same for footage: with the scaler's accurate rounding, without which swscale's change of
// matrix from YUV to YUV leaves saturated colours up to 4 levels off (a red of 250 as 246).
QString footageToBT709()
{
    return QStringLiteral("scale=out_color_matrix=bt709:out_range=tv:flags=bicubic+accurate_rnd,format=yuv420p");
}

// A BT.709 picture (every clip's, once its chain has run) as RGB, its range as its frames say.
QString bt709ToRGB()
{
    return QStringLiteral("scale=in_color_matrix=bt709:flags=bicubic+accurate_rnd,format=gbrp");
}

// A stream's clock started at `from` on its own clock and run `rate` times as fast. Its pictures
// before `from` stay, before 0: the one on screen at `from` starts before it where `from` lies
// between two pictures, and each reader of the stream (an overlay, fps rounding up) takes the
// last picture starting at or before its time.
QString clockFrom(double from, double rate)
{
    const QString shifted = std::abs(from) <= filterGraphTolerance ? QStringLiteral("PTS")
                            : from > 0                             ? QStringLiteral("PTS-%1/TB").arg(num(from))
                                                                   : QStringLiteral("PTS+%1/TB").arg(num(-from));
    if (std::abs(rate - 1) <= filterGraphTolerance)
        return QStringLiteral("setpts=") + shifted;
    return QStringLiteral("setpts=(%1)/").arg(shifted) + num(rate);
}

// A layer's stream on the timeline's clock ended with its opacity fades, if it has any, and
// `label`.
QString withFades(const SegmentModel &segment, const QString &label, int layer, int fps)
{
    const QString fades = opacityFadeFilters(segment, fps, QStringLiteral("fade%1").arg(layer), false);
    return (fades.isEmpty() ? QString() : u',' + fades) + label;
}

// The first whole frame at or after a time: where an overlay enabled from that time first draws.
qint64 frameAt(double seconds, int fps)
{
    return qint64(std::ceil(seconds * fps - frameGridTolerance));
}

// Segments whose pictures a track's previous one can hand a transition to.
bool takesTransitions(const SegmentModel &segment)
{
    return segment.type == AssetModelType::video || segment.type == AssetModelType::image || segment.type == AssetModelType::sticker;
}

bool drawsPicture(const SegmentModel &segment)
{
    return segment.type != AssetModelType::audio && segment.type != AssetModelType::subtitle;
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

struct VideoCompositionEngine::AssemblyState {
    const QHash<QUuid, QString> *textIntermediates = nullptr;
    const QHash<QUuid, QString> *captionVideos = nullptr;
    int layerCounter = 0;
    int audioCounter = 0;
    std::map<QString, std::pair<int, SegmentModel>> lastVisualSegment;
    std::map<int, double> visibleDuration;
    std::set<int> createdBranches;
    std::set<int> consumedBranches;
    // Layers whose "[v<n>_xf]" a transition already took as its head; their tail needs a branch of its own.
    std::set<int> headTaken;
    // Where on its own clock a clip that took a transition starts to play its slot (the transition
    // showed its first seconds before its start) and how fast that clock then runs over the slot.
    struct PlayedClock {
        double from = 0;
        double rate = 1;
    };
    std::map<int, PlayedClock> playedClocks;
    // The lead by segment, for the stretches that cut the clip.
    QHash<QUuid, double> leads;
    // Where each layer's split chain sits in the picture parts, and its input label.
    std::map<int, std::pair<qsizetype, QString>> splitParts;
    QString currentBase = QStringLiteral("[bg]");
    QStringList videoParts{QStringLiteral("[0:v]null[bg]")};
    QStringList audioParts;
    QStringList streamLabels;
    int inputCounter = 1;
    QList<InputRecord> inputs;
    // Seeked clip inputs by their arguments, so that one range of a file is opened once.
    std::map<QString, int> sharedInputs;
    QSet<QString> filesKnownFromHeader;
    // The range of each file the clips of the run at hand read so far, so that a later clip of
    // the run whose range follows closely in the file reads on in the same pass.
    struct OpenRange {
        int index = 0;
        double seek = 0; // where the input starts reading the file, seconds
        double end = 0;  // where it stops, seconds of the file
        QString key;     // its arguments, as sharedInputs knows it
    };
    std::map<QString, OpenRange> runRanges;

    // Common values of the segment at hand.
    std::optional<FFmpegSegmentGeometryHandshake> handshake;
    QStringList fit;
    double trackVolume = 1;
};

struct VideoCompositionEngine::TransitionPlan {
    int previousLayer = 0;
    SegmentModel previous;
    QString name;
    double length = 0;
    QString xfade;
};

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

    // The picture ends with the background's last frame: an overlay whose clip still has frames
    // after it (a sped-up last clip's frames fall between the output's) would go on drawing them.
    const qint64 pictureFrames = std::llround(firstFrameAtOrAfter(std::max(m_durationSeconds, 0.1), m_fps));
    state.videoParts << state.currentBase + QStringLiteral("trim=end_frame=%1[final_video]").arg(pictureFrames);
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

std::optional<QString> VideoCompositionEngine::concatenationKey(const SegmentModel &segment)
{
    if (segment.type != AssetModelType::video || segment.transition || !segment.assetKey || !m_assetResolver(segment.assetKey))
        return std::nullopt;
    const SegmentTransformModel &t = segment.transform;
    if (!finite(t) || std::abs(t.rotation) > filterGraphTolerance || std::abs(t.alpha - 1) > filterGraphTolerance
        || OpacityFade::hasFades(segment) || ffmpegZoomCropFilter(segment) || frameAt(segment.targetStart + segment.duration, m_fps) <= frameAt(segment.targetStart, m_fps))
        return std::nullopt;
    try {
        requireExportableTiming(segment);
        const QString trackKey = trackLayerKey(segment.type, segment.trackName);
        const SegmentGeometry geometry = exportGeometry(segment, compositionLayerPriority(segment, trackKey, m_trackZIndexes));
        const auto handshake = FFmpegSegmentGeometryHandshake::make(geometry, QStringLiteral("w"), QStringLiteral("h"), std::nullopt,
                                                                    QSizeF(m_width, m_height));
        const QStringList fit = fitFilters(segment, handshake);
        if (!handshake || fit.isEmpty())
            return std::nullopt;
        return QStringList{handshake->xExpression, handshake->yExpression, fit.join(u',')}.join(u'\n');
    } catch (const std::exception &) {
        return std::nullopt; // refused where it is drawn, in its turn
    }
}

std::vector<std::vector<qsizetype>> VideoCompositionEngine::concatenatedRuns()
{
    const QList<SegmentModel> &segments = *m_sortedSegmentModels;
    const auto count = std::size_t(segments.size());
    // Whether a transition plays at the segment's start: its own or its track's previous picture's.
    std::vector<bool> transitionIn(count, false);
    std::vector<qsizetype> nextOnTrack(count, -1);
    std::map<QString, qsizetype> lastOnTrack;
    for (qsizetype p = 0; p < segments.size(); ++p) {
        const SegmentModel &segment = segments.at(p);
        if (!takesTransitions(segment))
            continue;
        const auto last = lastOnTrack.find(segment.trackName);
        transitionIn[std::size_t(p)] = segment.transition || (last != lastOnTrack.end() && segments.at(last->second).transition);
        if (last != lastOnTrack.end())
            nextOnTrack[std::size_t(last->second)] = p;
        lastOnTrack.insert_or_assign(segment.trackName, p);
    }

    // A run is drawn where its first clip was; a clip joins it only when nothing drawn between
    // that place and its own shows at its time, so that no picture changes which one lies on top.
    struct OpenRun {
        std::vector<qsizetype> members;
        QString key;
        qint64 endFrame = 0;
        double blockedUntil = 0;
    };
    std::map<QString, OpenRun> open;
    std::vector<std::vector<qsizetype>> runs;
    const auto close = [&](OpenRun &run) {
        if (run.members.size() > 1)
            runs.push_back(std::move(run.members));
        run.members.clear();
    };
    for (qsizetype p = 0; p < segments.size(); ++p) {
        const SegmentModel &segment = segments.at(p);
        const qsizetype next = nextOnTrack[std::size_t(p)];
        const bool clear = !transitionIn[std::size_t(p)] && (next < 0 || !transitionIn[std::size_t(next)])
;
        const auto key = clear ? concatenationKey(segment) : std::nullopt;
        qsizetype drawnAt = p;
        if (key) {
            OpenRun &run = open[segment.trackName];
            const bool joins = !run.members.empty() && run.key == *key && run.endFrame == frameAt(segment.targetStart, m_fps)
                               && run.blockedUntil <= segment.targetStart + frameGridTolerance / m_fps;
            if (!joins) {
                close(run);
                run.key = *key;
                run.blockedUntil = 0;
            }
            run.members.push_back(p);
            run.endFrame = frameAt(segment.targetStart + segment.duration, m_fps);
            drawnAt = run.members.front();
        } else if (const auto found = open.find(segment.trackName); found != open.end() && takesTransitions(segment)) {
            close(found->second);
        }
        if (!drawsPicture(segment))
            continue;
        for (auto &[track, run] : open) {
            if (!run.members.empty() && run.members.front() < drawnAt)
                run.blockedUntil = std::max(run.blockedUntil, segment.targetStart + segment.duration);
        }
    }
    for (auto &[track, run] : open)
        close(run);
    return runs;
}

void VideoCompositionEngine::processVideoRun(const std::vector<qsizetype> &members, AssemblyState &state)
{
    const QList<SegmentModel> &segments = *m_sortedSegmentModels;
    const int n = state.layerCounter++;
    const qint64 firstFrame = frameAt(segments.at(members.front()).targetStart, m_fps);
    ExportLog::verbose(QStringLiteral("Concatenating %1 clips of track %2 into layer %3")
                           .arg(QString::number(members.size()), segments.at(members.front()).trackName, QString::number(n)));
    QString joined;
    qint64 endFrame = firstFrame;
    state.runRanges.clear();
    const auto forgetRanges = qScopeGuard([&state] { state.runRanges.clear(); });
    for (std::size_t j = 0; j < members.size(); ++j) {
        const SegmentModel &segment = segments.at(members[j]);
        placeSegment(segment, state);
        const QString path = *m_assetResolver(segment.assetKey);
        const bool withSound = hasAudio(*segment.assetKey, path);
        SegmentModel soundSource = segment;
        const VideoInput input = videoInput(segment, segment, path, false, withSound, soundSource, state, true);
        const int i = input.index;
        QStringList filters = videoFilters(segment, false, input.clockStart, state);
        if (!input.fromInput.isEmpty())
            filters.prepend(input.fromInput);
        // Exactly the frames the clip covers on the output's grid, each the picture on screen at
        // its time (the clip's clock moved to its first frame on the grid), its last frame held
        // if its source runs short, so that every clip after it starts on its own frame.
        const qint64 end = frameAt(segment.targetStart + segment.duration, m_fps);
        filters << QStringLiteral("setsar=1") << clockFrom(double(endFrame) / m_fps - segment.targetStart, 1)
                << QStringLiteral("fps=%1:round=up:start_time=0").arg(m_fps) << QStringLiteral("tpad=stop=-1:stop_mode=clone")
                << QStringLiteral("trim=end_frame=%1").arg(end - endFrame);
        endFrame = end;
        const QString label = QStringLiteral("[run%1_%2]").arg(n).arg(j);
        state.videoParts << QStringLiteral("[%1:v]").arg(i) + filters.join(u',') + label;
        joined += label;
        if (withSound) {
            ExportAudioProcessingHelper::appendSegmentAudioChain(soundSource, i, state.audioCounter, state.audioParts,
                                                                 state.streamLabels, state.trackVolume,
                                                                 ExportMediaProbe::audioChannelCount(path).value_or(0));
        }
        state.lastVisualSegment.insert_or_assign(segment.trackName, std::pair<int, SegmentModel>(n, segment));
    }
    // The concat filter times each clip from an estimate of its predecessor's end in
    // microseconds, a hair past the frame; counted frames on the output's own time base are exact.
    const double from = double(firstFrame) / m_fps;
    state.videoParts << joined
                            + QStringLiteral("concat=n=%1:v=1:a=0,settb=1/%2,setpts=N+%3[v%4_ts]")
                                  .arg(members.size())
                                  .arg(m_fps)
                                  .arg(firstFrame)
                                  .arg(n);
    state.videoParts << QStringLiteral("%1[v%2_ts]overlay=%3:%4:enable='gte(t\\,%5)*lt(t\\,%6)'[layer%7]")
                            .arg(state.currentBase)
                            .arg(n)
                            .arg(state.handshake->xExpression, state.handshake->yExpression, num(from), num(double(endFrame) / m_fps))
                            .arg(n + 1);
    state.currentBase = QStringLiteral("[layer%1]").arg(n + 1);
}

void VideoCompositionEngine::processSegment(const SegmentModel &segment, AssemblyState &state)
{
    placeSegment(segment, state);
    switch (segment.type) {
    case AssetModelType::sticker: {
        const auto path = segment.assetKey ? m_assetResolver(segment.assetKey) : std::nullopt;
        if (path && QFileInfo(*path).isFile()) {
            const QString extension = QFileInfo(*path).suffix().toLower();
            if (stickerVideoExtensions().contains(extension))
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

VideoCompositionEngine::VideoInput VideoCompositionEngine::videoInput(const SegmentModel &opened, const SegmentModel &played,
                                                                     const QString &path, bool stickerVideo, bool withSound,
                                                                     SegmentModel &soundSource, AssemblyState &state, bool readsOn)
{
    const int streams = withSound ? 2 : 1;
    VideoInput input;
    // What the segment reads of its file: a looping sticker the whole file (its range is trimmed
    // from the loop); a clip only its range (`opened`, from where its transition's picture
    // starts), by input seeking, so that FFmpeg decodes that range alone. One range is opened once
    // however many segments show it, and the clips of a run that follow each other closely in one
    // file are read in one pass. A clip that took a transition reads on to the end of what it
    // plays.
    if (stickerVideo) {
        input.index = appendInput(FFmpegInput::argumentList({QStringLiteral("-stream_loop"), QStringLiteral("-1"), QStringLiteral("-i"), path}),
                                  streams, state.inputCounter, state.inputs);
    } else {
        // The picture due at the range's start is the one on screen there, which starts before
        // it where the start lies between two of the file's pictures; FFmpeg's seek keeps only
        // pictures from the time sought on, so the file is read from just over one picture
        // earlier, and the clip's clock starts at the range's start itself. Its sound is read
        // from that start on.
        const double frame = ExportMediaProbe::frameSeconds(path).value_or(0.1);
        double seek = std::max(0.0, opened.sourceStart - std::max(frame - 1e-6, 0.0));
        const double span = std::max(opened.sourceSpan(), played.effectiveSourceEnd() - opened.sourceStart);
        const double end = opened.sourceStart + span;
        // A clip of the run that starts where an earlier one's range ends, or shortly after, in the
        // same file reads on in that range's pass: never one that starts inside it, whose
        // pictures would wait in the graph while the earlier clip plays.
        const auto reading = readsOn && span > 0 ? state.runRanges.find(path) : state.runRanges.end();
        if (reading != state.runRanges.end() && opened.sourceStart >= reading->second.end - 1e-6
            && seek <= reading->second.end + followingSeconds) {
            AssemblyState::OpenRange &range = reading->second;
            if (end > range.end) {
                QStringList &arguments = std::get<FFmpegInput::ArgumentList>(state.inputs[range.index].input.value).arguments;
                arguments[arguments.indexOf(QStringLiteral("-t")) + 1] = num(end - range.seek);
                range.end = end;
                state.sharedInputs.erase(range.key);
                range.key = arguments.join(u'\n');
                state.sharedInputs.emplace(range.key, range.index);
            }
            seek = range.seek;
            input.index = range.index;
            // From a picture earlier than the one due at its start: the rounding of the trim can
            // then never take that one, and the frame grid keeps only the last picture before it.
            input.fromInput = QStringLiteral("trim=start=") + num(std::max(0.0, opened.sourceStart - seek - 2 * frame));
        } else {
            const double before = opened.sourceStart - seek;
            QStringList arguments;
            if (seek > 0)
                arguments << QStringLiteral("-ss") << num(seek);
            if (span > 0)
                arguments << QStringLiteral("-t") << num(span + before);
            arguments << QStringLiteral("-i") << path;
            const QString key = arguments.join(u'\n');
            const auto shared = state.sharedInputs.find(key);
            if (shared != state.sharedInputs.end()) {
                input.index = shared->second;
            } else {
                input.index = appendInput(FFmpegInput::argumentList(arguments), streams, state.inputCounter, state.inputs);
                state.sharedInputs.emplace(key, input.index);
                // Only a range this run opened reads on: a clip elsewhere that shares it ends
                // where its range ends.
                if (readsOn && span > 0)
                    state.runRanges.insert_or_assign(path, AssemblyState::OpenRange{input.index, seek, end, key});
            }
        }
        if (ExportMediaProbe::opensWithoutStreamProbe(path))
            state.filesKnownFromHeader.insert(path);
        const double before = opened.sourceStart - seek;
        if (seek > 0)
            input.clockStart = num(before) + QStringLiteral("/TB");
        else if (before > 0)
            input.clockStart = QStringLiteral("STARTPTS+") + num(before) + QStringLiteral("/TB");
        soundSource = played;
        soundSource.sourceStart = std::max(0.0, played.sourceStart - seek);
        soundSource.sourceEnd = std::max(played.effectiveSourceEnd() - seek, 0.0);
    }
    ExportLog::verbose(QStringLiteral("    Input index: %1, URL: %2, streams: %3").arg(QString::number(input.index), path, QString::number(streams)));
    return input;
}

QStringList VideoCompositionEngine::videoFilters(const SegmentModel &segment, bool stickerVideo, const QString &clockStart,
                                                 const AssemblyState &state) const
{
    QStringList filters;
    // A looping sticker reads its whole file, so its range is cut here, from the looped picture.
    if (stickerVideo && (segment.sourceSpan() > 0 || segment.sourceStart > 0))
        filters << QStringLiteral("trim=") + num(segment.sourceStart)
                       + (segment.sourceSpan() > 0 ? QStringLiteral(":") + num(segment.effectiveSourceEnd()) : QString());
    if (std::abs(segment.speed - 1) > filterGraphTolerance)
        filters << QStringLiteral("setpts=(PTS-%1)/").arg(clockStart) + num(segment.speed);
    else
        filters << QStringLiteral("setpts=PTS-") + clockStart;
    const auto path = m_assetResolver ? m_assetResolver(segment.assetKey) : std::nullopt;
    // Pictures that leave their colour to the container are tagged with it before any conversion.
    if (path)
        if (const QString tags = ExportMediaProbe::containerColourFilter(*path); !tags.isEmpty())
            filters << tags;
    if (stickerVideo)
        filters << QStringLiteral("trim=0:") + num(segment.duration) << QStringLiteral("format=rgba");
    if (path) {
        // Anamorphic footage is first made square-pixelled at its display width: the fit's scale
        // keeps the stored proportions, which would crop a quarter of HDV's height.
        if (std::abs(ExportMediaProbe::pixelAspect(*path) - 1) > 1e-3)
            filters << QStringLiteral("scale=trunc(iw*sar/2)*2:ih,setsar=1");
        // Pictures made with another matrix (BT.601, or none said) are converted from the one
        // they say, BT.601 when they say none, as the frame-rendered export converts them.
        if (!stickerVideo && ExportMediaProbe::hasOtherMatrixThanBT709(*path))
            filters << footageToBT709();
    }
    filters << appearanceFilters(segment, state.fit);
    ExportLog::verbose(QStringLiteral("    Applied filters: %1").arg(filters.join(u',')));
    if (segment.transition)
        ExportLog::verbose(QStringLiteral("    Transition: %1 (%2s)").arg(segment.transition->name, formatDouble(segment.transition->duration)));
    return filters;
}

void VideoCompositionEngine::processVideo(const SegmentModel &segment, const QString &path, bool stickerVideo,
                                          AssemblyState &state)
{
    ExportLog::verbose(QStringLiteral("  Video segment processing:"));
    const bool withSound = !stickerVideo && segment.assetKey && hasAudio(*segment.assetKey, path);
    // The transition shows the clip from half its length before the cut, from its media before
    // its in-point where it has some; from the cut on, the clip plays what that left of its range
    // over its whole slot (all of it, at its own speed, where the media before the in-point
    // covered the lead), its picture and its sound alike, as the player does.
    const auto plan = planTransition(segment, true, state);
    const double d = plan ? plan->length : 0;
    const double lead = d / 2;
    const double afterLead = lead - TimelineHelpers::leadBeforeInPoint(segment, lead);
    const double fileLength = afterLead > 0 && !segment.sourceEnd ? ExportMediaProbe::playingLength(path).value_or(0) : 0;
    const SegmentModel played = stickerVideo ? segment : TimelineHelpers::playedAfterLead(segment, afterLead, fileLength);
    const SegmentModel opened = stickerVideo ? segment : TimelineHelpers::playedUnderTransition(segment, lead);
    SegmentModel soundSource = played;
    const VideoInput input = videoInput(opened, played, path, stickerVideo, withSound, soundSource, state);
    const int i = input.index;
    const QStringList filters = videoFilters(segment, stickerVideo, input.clockStart, state);

    if (!state.handshake)
        refuse(segment, QStringLiteral("No FFmpeg handshake for overlay positioning"));
    const int n = state.layerCounter++;
    state.videoParts << QStringLiteral("[%1:v]").arg(i) + filters.join(u',') + QStringLiteral("[vid%1]").arg(n);
    state.videoParts << QStringLiteral("[vid%1]null[v%1]").arg(n);
    state.splitParts[n] = {state.videoParts.size(), QStringLiteral("[v%1]").arg(n)};
    state.videoParts << QStringLiteral("[v%1]split=2[v%1_ov][v%1_xf]").arg(n);
    state.createdBranches.insert(n);
    state.visibleDuration[n] = std::max(0.0, segment.duration);
    // Planned before the input (the transition sets where the clip's source starts), told here,
    // where the check stands after the split.
    if (plan)
        logTransitionPlan(*plan, n, true);

    QString body = QStringLiteral("[v%1_ov]").arg(n);
    if (lead > 0 && segment.duration > 0 && segment.speed > 0) {
        // On the clip's own clock (its source from where the window's picture starts, at its
        // speed), the slot plays from where the lead took it to the end of what it plays, slowed
        // when its source ran short. A looping sticker just plays on.
        const AssemblyState::PlayedClock clock{stickerVideo ? lead : (played.sourceStart - opened.sourceStart) / segment.speed,
                                               played.speed / segment.speed};
        state.videoParts << QStringLiteral("[v%1_ov]%2,trim=end=%3[v%1_ov_body]").arg(n).arg(clockFrom(clock.from, clock.rate), num(segment.duration));
        body = QStringLiteral("[v%1_ov_body]").arg(n);
        state.playedClocks[n] = clock;
        state.leads.insert(segment.id, lead);
    }
    state.videoParts << body + QStringLiteral("setpts=PTS+%1/TB").arg(num(segment.targetStart))
                            + withFades(segment, QStringLiteral("[v%1_ts]").arg(n), n, m_fps);
    const double end = segment.targetStart + segment.duration;
    state.videoParts << QStringLiteral("%1[v%2_ts]overlay=%3:%4:enable='gte(t\\,%5)*lt(t\\,%6)'[layer%7]")
                            .arg(state.currentBase)
                            .arg(n)
                            .arg(state.handshake->xExpression, state.handshake->yExpression, num(segment.targetStart), num(end))
                            .arg(n + 1);
    state.currentBase = QStringLiteral("[layer%1]").arg(n + 1);
    if (plan)
        appendTransitionChains(*plan, n, segment.targetStart, true, state);
    if (withSound) {
        ExportAudioProcessingHelper::appendSegmentAudioChain(soundSource, i, state.audioCounter, state.audioParts,
                                                             state.streamLabels, state.trackVolume,
                                                             ExportMediaProbe::audioChannelCount(path).value_or(0));
    } else {
        ExportLog::verbose(QStringLiteral("    Skipping audio filters: sticker video or source has no audio stream"));
    }
    state.lastVisualSegment.insert_or_assign(segment.trackName, std::pair<int, SegmentModel>(n, segment));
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
