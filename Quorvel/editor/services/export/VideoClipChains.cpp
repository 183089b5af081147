// The picture chains of a draft's video clips and looping sticker videos: each clip's input, its
// filters and its overlay, and the runs of a track's clips joined into one stream under one overlay.

#include "Quorvel/editor/services/export/FilterGraphAssembly.h"

#include "Quorvel/editor/document/draft-document/ExportValues.h"
#include "Quorvel/editor/document/draft-document/FFmpegExpressionBuilders.h"
#include "Quorvel/editor/services/export/ExportAudioProcessingHelper.h"
#include "Quorvel/editor/services/export/ExportLogging.h"
#include "platform/foundation/NumberFormat.h"
#include "shared/timeline-model/OpacityFade.h"
#include "shared/timeline-model/StickerMovieTime.h"
#include "shared/timeline-model/TimelineTransitions.h"
#include "shared/timeline-model/TrackRowModel.h"

#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace quorvel {

using namespace FilterGraphAssembly;

namespace {

// In seconds of a file: a clip whose range starts at most this far past the end of the range an
// earlier clip of its run reads is read on in the same pass rather than opened again. A range
// opened afresh decodes from the key frame before its start (a camera's half second or more
// apart), and its opening decodes the file's first pictures again: reading on through the
// frames between costs no more.
constexpr double followingSeconds = 0.5;

// Segments whose pictures a track's previous one can hand a transition to.
bool takesTransitions(const SegmentModel &segment)
{
    return segment.type == AssetModelType::video || segment.type == AssetModelType::image || segment.type == AssetModelType::sticker;
}

bool drawsPicture(const SegmentModel &segment)
{
    return segment.type != AssetModelType::audio && segment.type != AssetModelType::subtitle;
}

bool isGIF(const QString &path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("gif"), Qt::CaseInsensitive) == 0;
}

// A looping sticker's pictures at the times every route shows them (`stickerMovieLoop`), from its
// file read over and over, one pass `length` long: a picture at `x` into pass k is due k periods
// on, plus its distance past the loop's start, at the sticker's speed; the pictures before that
// start come at the period's start, none past the picture held, which stays on screen to the
// period's end.
QStringList stickerLoopFilters(const StickerMovieLoop &loop, double length, double speed)
{
    const QString pass = QStringLiteral("floor((%2+1e-6)/%1)").arg(num(length));
    const auto into = [&](const QString &time) { return QStringLiteral("(%1-%2*%3)").arg(time, pass.arg(time), num(length)); };
    const QString last = loop.heldAt ? QStringLiteral("lte(%1\\,%2)").arg(into(QStringLiteral("t")), num(*loop.heldAt))
                                     : QStringLiteral("lt(%1\\,%2)").arg(into(QStringLiteral("t")), num(loop.from + *loop.period));
    return {QStringLiteral("setpts=PTS-STARTPTS"), QStringLiteral("select='%1'").arg(last),
            QStringLiteral("setpts='(%1*%2+max(%3-%4\\,0))/%5/TB'")
                .arg(pass.arg(QStringLiteral("T")), num(*loop.period), into(QStringLiteral("T")), num(loop.from), num(speed))};
}

} // namespace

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
        QStringList arguments{QStringLiteral("-stream_loop"), QStringLiteral("-1")};
        // A GIF's pictures last what the sticker decoder gives them: a delay under a hundredth
        // of a second is a fiftieth, every other one as written.
        if (isGIF(path))
            arguments << QStringLiteral("-min_delay") << QStringLiteral("1") << QStringLiteral("-default_delay")
                      << QStringLiteral("2");
        input.index = appendInput(FFmpegInput::argumentList(arguments << QStringLiteral("-i") << path), streams, state.inputCounter,
                                  state.inputs);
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
    const auto path = m_assetResolver ? m_assetResolver(segment.assetKey) : std::nullopt;
    // A looping sticker reads its whole file over and over, and shows the picture of each time
    // as the canvas, the player and the frame export do: over the asset's duration (the file's
    // own length where the asset does not say) from its in-point, its last picture held past
    // its end.
    const std::optional<double> length = stickerVideo && path ? ExportMediaProbe::playingLength(*path) : std::nullopt;
    if (length && *length > 0 && segment.speed > 0) {
        const double recorded = segment.assetKey ? m_assetsByKey.value(*segment.assetKey).duration : 0;
        filters << stickerLoopFilters(stickerMovieLoop(segment, recorded > 0 ? recorded : *length), *length, segment.speed);
        // The pictures before the in-point share the loop's start: the output's frame grid keeps
        // the last of them there, the one due, as it keeps the last picture starting at or before
        // each of its frames.
        const double onGrid = double(frameAt(segment.targetStart, m_fps)) / m_fps - segment.targetStart;
        filters << QStringLiteral("fps=fps=%1:round=up:start_time=%2").arg(m_fps).arg(num(std::max(onGrid, 0.0)));
    } else {
        // One whose file gives no length to loop over is cut at its range from the looped pictures.
        if (stickerVideo && (segment.sourceSpan() > 0 || segment.sourceStart > 0))
            filters << QStringLiteral("trim=") + num(segment.sourceStart)
                           + (segment.sourceSpan() > 0 ? QStringLiteral(":") + num(segment.effectiveSourceEnd()) : QString());
        if (std::abs(segment.speed - 1) > filterGraphTolerance)
            filters << QStringLiteral("setpts=(PTS-%1)/").arg(clockStart) + num(segment.speed);
        else
            filters << QStringLiteral("setpts=PTS-") + clockStart;
    }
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

} // namespace quorvel
