/*
 * Mixes the audible clips of a timeline's audio and video tracks into one M4A file. bounce() runs
 * a BounceJob on a blocking executor; the job decodes each usable clip with ffmpeg into raw PCM in
 * a scratch folder, plans volume events from the clips' ranges, and has BounceRenderLoop mix them
 * into a temporary CAF file that convertToM4A() encodes. A clip that cannot be used is passed
 * over, while a failed set-up or conversion, or a timeline with no usable clip, throws. The steps
 * share the job's members, so set-up comes before the clips, and the clips before the plan.
 */
#include "Quorvel/editor/services/audio/AVFoundationAudioBounceService.h"

#include "Quorvel/editor/services/asset-ingest/AssetSnapshotManager.h"
#include "Quorvel/editor/services/audio/AVFoundationAudioBounceError.h"
#include "Quorvel/editor/services/audio/AudioEnvelopePlanner.h"
#include "Quorvel/editor/services/audio/BounceRenderLoop.h"
#include "Quorvel/editor/services/audio/PcmCafFile.h"
#include "Quorvel/editor/services/export/ExportAudioProcessingHelper.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TrackedPaths.h"
#include "platform/foundation/UuidText.h"
#include "platform/media/MP4HeaderBounds.h"
#include "shared/media/MediaFiles.h"
#include "shared/process/AssetModelType.h"
#include "shared/process/FFmpegService.h"
#include "shared/process/LoggingService.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/TrackRowModel.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>

#include <sys/stat.h>

namespace quorvel {

namespace {

constexpr float kSilentVolume = 0.001f;
// 366 days, or 31,622,400 s. At 48,000 Hz that is about 1.5 trillion frames, well inside qint64,
// whereas casting a double too large for the type would be undefined.
constexpr double kLongestTimelineSeconds = 24.0 * 3600.0 * 366.0;

// An earlier output goes, never a folder standing at its name.
void removeEarlierOutput(const QString &path)
{
    if (FileOps::itemKind(path) == FileOps::ItemKind::directory)
        throw FileSystemError(FileSystemError::Kind::itemExists, path, EISDIR, QStringLiteral("Replacing the output"));
    FileOps::removeItem(path, true);
}

void log(const QString &line)
{
    LoggingService::log(QStringLiteral("[AVFoundationAudioBounce] ") + line);
}

void diagnostic(int track, int segment, const QString &text)
{
    log(QStringLiteral("[DIAG] Track %1 seg %2: ").arg(track).arg(segment) + text);
}

void warn(const QString &message)
{
    LoggingService::warn(QStringLiteral("AudioBounce"), message);
}

// A file's size for the finishing lines: 0, after a warning with the system's reason, when it
// cannot be read.
qint64 loggedFileSize(const QString &path)
{
    struct ::stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        warn(QStringLiteral("attributesOfItem failed: ") + QString::fromLocal8Bit(std::strerror(errno)));
        return 0;
    }
    return qint64(status.st_size);
}

// A 32-bit float as its shortest text with at least one decimal ("0.8", "1.0").
QString floatText(float value)
{
    char buffer[32];
    // Without a precision, to_chars writes the fewest digits that read back as the same float,
    // whatever the locale: 0.8f gives 0.8, not 0.800000012. The 32 characters hold any float in
    // that form.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, int(result.ptr - buffer));
    // A whole number such as 1 has neither point nor exponent and becomes 1.0; infinity and NaN
    // stay as they are.
    if (std::isfinite(value) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

// ffmpeg on one input file, saying only what fails, for as long as it takes; throws
// MediaToolError.
void runFFmpeg(const QString &input, const QStringList &outputArguments)
{
    MediaToolRunOptions options;
    // ffmpeg applies options to the file named after them, so the caller's output arguments have
    // to follow the input. The first option keeps it from reading this program's standard input.
    FFmpegService::run(QStringList{QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                                   QStringLiteral("error"), QStringLiteral("-i"), MediaFiles::toolPathArgument(input)}
                           + outputArguments,
                       options);
}

// Negative times down to the same bound pass; NaN and infinity do not.
bool isUsableTime(double seconds)
{
    return std::isfinite(seconds) && std::abs(seconds) <= kLongestTimelineSeconds;
}

QString avErrorText(int code)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return QString::fromUtf8(buffer);
}

struct InputCloser {
    // avformat_close_input() wants the address of the pointer and sets it to null. Here that
    // clears only the parameter, which is enough, as the unique_ptr is already letting go of its
    // own.
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};

// What a clip's file offers as sound: its first audio stream's rate and length.
struct SourceAudio {
    int audioStreams = 0;
    int sampleRate = 0;
    int channels = 0;
    QString sampleFormat;
    std::optional<qint64> lengthFrames; // absent when the container does not say
};

// Opens the file with libavformat; throws its error text.
SourceAudio probeSourceAudio(const QString &path)
{
    // FFmpeg would narrate a damaged file on standard error; the error thrown here reports it.
    static std::once_flag quiet;
    // The log level holds for the whole process, so it is set once, even when several bounces
    // probe files at the same time.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); });
    // Asked before libavformat opens the file, so a refused file never gets that far.
    if (const std::optional<QString> refused = MP4HeaderBounds::refusal(path))
        throw std::runtime_error(refused->toStdString());
    AVFormatContext *context = nullptr;
    const QByteArray encoded = QFile::encodeName(path);
    if (const int code = avformat_open_input(&context, encoded.constData(), nullptr, nullptr); code < 0)
        throw std::runtime_error(avErrorText(code).toStdString());
    // Owned only from here on, because avformat_open_input() frees the context itself when it
    // fails. After this line every way out closes the file.
    std::unique_ptr<AVFormatContext, InputCloser> input(context);
    if (const int code = avformat_find_stream_info(context, nullptr); code < 0)
        throw std::runtime_error(avErrorText(code).toStdString());
    SourceAudio audio;
    for (unsigned index = 0; index < context->nb_streams; ++index) {
        const AVStream *stream = context->streams[index];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        // All audio streams are counted but only the first is described, the same one that
        // decodeClip() picks with 0:a:0.
        if (audio.audioStreams++ > 0)
            continue;
        audio.sampleRate = stream->codecpar->sample_rate;
        audio.channels = stream->codecpar->ch_layout.nb_channels;
        const char *format = av_get_sample_fmt_name(AVSampleFormat(stream->codecpar->format));
        audio.sampleFormat = format ? QString::fromLatin1(format) : QStringLiteral("unknown");
        // The negative start value stands for an unknown length and leaves lengthFrames empty. The
        // stream's own duration wins over the container's: 90,000 ticks of 1/30,000 s are 3 s,
        // which at 44,100 Hz makes 132,300 frames.
        double seconds = -1;
        if (stream->duration != AV_NOPTS_VALUE)
            seconds = double(stream->duration) * av_q2d(stream->time_base);
        else if (context->duration != AV_NOPTS_VALUE)
            seconds = double(context->duration) / AV_TIME_BASE;
        if (seconds >= 0 && std::isfinite(seconds))
            audio.lengthFrames = qint64(std::llround(seconds * audio.sampleRate));
    }
    return audio;
}

// One bounce from the scheduling of its clips to the converted file, on one blocking thread.
class BounceJob {
public:
    BounceJob(Draft draft, QString outputPath, std::shared_ptr<SnapshotBatch> batch, bool applyEdgeRamps)
        : m_tracks(draft.timeline.tracks),
          m_assets(draft.timeline.assets),
          m_outputPath(std::move(outputPath)),
          m_batch(std::move(batch)),
          m_applyEdgeRamps(applyEdgeRamps)
    {
        // Fallback volumes by track key, read by scheduleTrack() for tracks that have none of
        // their own.
        m_volumeByLayer = TrackRowModel::trackLayerMetadata(m_tracks).volumeByLayer;
    }

    // Also runs when run() throws, so the decoded clips go with the folder in that case too. The
    // name is still empty when setUp() ended before making it.
    ~BounceJob()
    {
        if (!m_scratchFolder.isEmpty())
            FileOps::discardItem(m_scratchFolder);
    }

    QString run();

private:
    void setUp();
    void scheduleTrack(int trackIndex, const TrackRowModel &track);
    void scheduleClip(int trackIndex, int segmentIndex, const TrackRowModel &track, const QString &trackIdentifier,
                      float trackVolume);
    std::optional<qint64> decodeClip(int trackIndex, int segmentIndex, const QString &source, const QString &pcmPath,
                                     qint64 startFrame, qint64 frameCount, double speed, int channels);
    void render(const QString &intermediatePath, qint64 totalFrames, const QList<BounceVolumeEvent> &events);
    const AssetModel *assetFor(const SegmentModel &clip) const;

    QList<TrackRowModel> m_tracks;
    QList<AssetModel> m_assets;
    QString m_outputPath;
    // May be null; clips are then read from their asset's own file.
    std::shared_ptr<SnapshotBatch> m_batch;
    bool m_applyEdgeRamps;
    QHash<QString, double> m_volumeByLayer;
    QString m_ffmpeg;
    QString m_scratchFolder;
    TrackedPath m_trackedScratch; // removed as well when a signal ends the program

    // One entry for each decoded clip; its size also numbers the next PCM file.
    QList<BounceNodeInfo> m_nodes;
    QList<QString> m_rangeOrder; // track identifiers in the order they first got a range
    // Looked up through m_rangeOrder, since a QHash keeps no useful order of its own.
    QHash<QString, QList<AudioPlanRange>> m_ranges;
    int m_scheduledCount = 0;
    // End of the clip that ends last, in timeline seconds; it sets the length of the mix.
    double m_timelineDuration = 0;
};

void BounceJob::setUp()
{
    log(QStringLiteral("Starting audio bounce via AVAudioEngine offline rendering"));
    log(QStringLiteral("[DIAG] Thread: %1, isMain: %2")
            .arg(QThread::currentThread()->objectName().isEmpty() ? QStringLiteral("worker")
                                                                   : QThread::currentThread()->objectName(),
                 QThread::currentThread() == QCoreApplication::instance()->thread() ? QStringLiteral("true")
                                                                                      : QStringLiteral("false")));
    log(QStringLiteral("[DIAG] AVAudioFormat created OK"));
    // An earlier output goes first, so a bounce that fails later leaves none behind.
    removeEarlierOutput(m_outputPath);
    // The engine here is FFmpeg, which decodes each clip, and the scratch folder of the decoded
    // clips, which the render loop mixes; the lines name the steps of the set-up as they go.
    log(QStringLiteral("[DIAG] Creating AVAudioEngine..."));
    const std::optional<QUrl> ffmpeg = FFmpegService::executableURL();
    // Checked before any clip is touched: if each clip failed for want of ffmpeg, all of them
    // would be skipped and the bounce would end as noAudioTracks(), which stands for a timeline
    // without sound.
    if (!ffmpeg)
        throw AVFoundationAudioBounceError::engineSetupFailed(QStringLiteral("ffmpeg was not found"));
    m_ffmpeg = ffmpeg->toLocalFile();
    log(QStringLiteral("[DIAG] AVAudioEngine created, enabling manual rendering mode..."));
    try {
        m_scratchFolder = Paths::makeTemporaryDirectory(QStringLiteral("bounce"));
        m_trackedScratch.reset(m_scratchFolder);
    } catch (const FileSystemError &error) {
        throw AVFoundationAudioBounceError::engineSetupFailed(QStringLiteral("enableManualRenderingMode failed: ")
                                                              + error.description());
    }
    log(QStringLiteral("[DIAG] Manual rendering mode enabled OK"));
    log(QStringLiteral("[DIAG] Got mainMixerNode, connecting to outputNode..."));
    log(QStringLiteral("[DIAG] Mixer → outputNode connected OK"));
    log(QStringLiteral("[DIAG] Starting track iteration, %1 tracks total").arg(m_tracks.size()));
}

// Gives the first asset with the clip's key, or null when the clip has no key or no asset matches.
// The pointer leads into m_assets, so that list must not change while it is in use.
const AssetModel *BounceJob::assetFor(const SegmentModel &clip) const
{
    if (!clip.assetKey)
        return nullptr;
    for (const AssetModel &asset : m_assets)
        if (asset.assetKey == *clip.assetKey)
            return &asset;
    return nullptr;
}

void BounceJob::scheduleTrack(int trackIndex, const TrackRowModel &track)
{
    if (!track.type || (*track.type != AssetModelType::audio && *track.type != AssetModelType::video))
        return;
    // Has to be built like the keys of m_volumeByLayer, or the lookup below would fall back to
    // 1.0.
    const QString trackKey = toRaw(*track.type) + QStringLiteral("::") + track.trackName;
    // The index keeps two tracks of the same type and name apart in m_ranges.
    const QString trackIdentifier = trackKey + QStringLiteral("::") + QString::number(trackIndex);
    const double volume = track.volume ? *track.volume : m_volumeByLayer.value(trackKey, 1.0);
    const float trackVolume = float(volume);
    log(QStringLiteral("[DIAG] Track %1: '%2' type=%3 vol=%4 segments=%5")
            .arg(QString::number(trackIndex), track.trackName, toRaw(*track.type), floatText(trackVolume),
                 QString::number(track.segments.size())));
    // Written as a negation so that a NaN volume is skipped as well, since every comparison with
    // NaN is false.
    if (!(trackVolume > kSilentVolume)) {
        log(QStringLiteral("Skipping track '%1' (volume ≈ 0)").arg(track.trackName));
        return;
    }
    for (int segmentIndex = 0; segmentIndex < track.segments.size(); ++segmentIndex)
        scheduleClip(trackIndex, segmentIndex, track, trackIdentifier, trackVolume);
}

// Takes one clip through a row of checks that end in a plain return, so a single bad clip does not
// stop the bounce. The nodes, the ranges, the count and the duration change only after decoding
// has succeeded and therefore describe the same set of clips.
void BounceJob::scheduleClip(int trackIndex, int segmentIndex, const TrackRowModel &track,
                             const QString &trackIdentifier, float trackVolume)
{
    const SegmentModel &clip = track.segments[segmentIndex];
    const float clipVolume = clip.volume ? float(*clip.volume) : 1.0f;
    if (!(clipVolume > kSilentVolume)) {
        log(QStringLiteral("Skipping segment %1 on track '%2' (segment volume ≈ 0)").arg(segmentIndex).arg(track.trackName));
        return;
    }
    const AssetModel *asset = assetFor(clip);
    if (!asset)
        return;
    const QString source = m_batch ? m_batch->url(*asset) : asset->fileURL.toLocalFile();
    diagnostic(trackIndex, segmentIndex, QStringLiteral("file=") + QFileInfo(source).fileName());

    // Times and speeds that no frame position can come from: passed over like a clip without sound.
    const double speed = clip.speed;
    if (!(speed > 0) || !std::isfinite(speed) || !isUsableTime(clip.targetStart) || !isUsableTime(clip.duration)
        || !isUsableTime(clip.sourceStart) || (clip.sourceEnd && !isUsableTime(*clip.sourceEnd))) {
        diagnostic(trackIndex, segmentIndex, QStringLiteral("speed or times out of range, skipping"));
        return;
    }

    // A video without sound is an ordinary case and leaves with a diagnostic line only. The probe
    // after this block, which audio tracks also reach, gives a warning when it finds none.
    if (*track.type == AssetModelType::video) {
        diagnostic(trackIndex, segmentIndex, QStringLiteral("checking video for audio tracks (async)..."));
        SourceAudio audio;
        try {
            audio = probeSourceAudio(source);
        } catch (const std::runtime_error &error) {
            diagnostic(trackIndex, segmentIndex,
                       QStringLiteral("loadTracks failed: %1, skipping").arg(QString::fromUtf8(error.what())));
            return;
        }
        if (audio.audioStreams == 0) {
            diagnostic(trackIndex, segmentIndex, QStringLiteral("no audio in video, skipping"));
            return;
        }
        diagnostic(trackIndex, segmentIndex, QStringLiteral("video has %1 audio track(s)").arg(audio.audioStreams));
    }

    diagnostic(trackIndex, segmentIndex, QStringLiteral("opening AVAudioFile..."));
    SourceAudio audio;
    try {
        audio = probeSourceAudio(source);
        // A rate of zero would turn every position into frame 0. The throw lands in the handler
        // just below, so such a file is treated like one that cannot be opened.
        if (audio.audioStreams == 0 || audio.sampleRate <= 0)
            throw std::runtime_error("The file holds no sound.");
    } catch (const std::runtime_error &error) {
        warn(QStringLiteral("AVAudioFile(forReading:) failed: ") + QString::fromUtf8(error.what()));
        diagnostic(trackIndex, segmentIndex, QStringLiteral("AVAudioFile open failed, skipping"));
        return;
    }
    diagnostic(trackIndex, segmentIndex,
               QStringLiteral("AVAudioFile opened OK, format=%1 Hz, %2 ch, %3")
                   .arg(audio.sampleRate)
                   .arg(audio.channels)
                   .arg(audio.sampleFormat));

    const double rate = audio.sampleRate;
    // Without an end of its own, a clip uses up its source at its speed: 4 s on the timeline at
    // speed 2, from 1 s in the source, end at 9 s there.
    const double sourceEnd = clip.sourceEnd ? *clip.sourceEnd : clip.sourceStart + clip.duration * std::max(speed, 0.000001);
    // Counted at the source's rate: the 8 s of that example are 384,000 frames at 48,000 Hz. The
    // cast drops fractions, so an end less than one frame before the start gives 0 and leaves at
    // the frameCount test.
    const qint64 wanted = qint64((sourceEnd - clip.sourceStart) * rate);
    if (wanted < 0) {
        diagnostic(trackIndex, segmentIndex, QStringLiteral("source end before its start, skipping"));
        return;
    }
    // A start before the file's beginning reads from its first frame.
    const qint64 startFrame = std::max<qint64>(0, qint64(clip.sourceStart * rate));
    // With a file of 480,000 frames and a start at 400,000, a clip that wants 100,000 gets 80,000.
    // When the length is unknown the whole wish stands, and the decoder stops at the end of the
    // file.
    const qint64 available = audio.lengthFrames ? std::max<qint64>(0, *audio.lengthFrames - startFrame) : wanted;
    const qint64 frameCount = std::min<qint64>({available, wanted, qint64(UINT32_MAX)});
    if (frameCount == 0)
        return;

    // m_nodes grows only on success, so the clip after a failed one uses the same name again;
    // decodeClip() lets ffmpeg overwrite what was left there.
    const QString pcmPath = m_scratchFolder + QStringLiteral("/clip-%1.f32").arg(m_nodes.size());
    const std::optional<qint64> decoded = decodeClip(trackIndex, segmentIndex, source, pcmPath, startFrame, frameCount, speed, audio.channels);
    if (!decoded)
        return;

    diagnostic(trackIndex, segmentIndex, QStringLiteral("scheduling segment..."));
    BounceNodeInfo node;
    node.trackIdentifier = trackIdentifier;
    node.pcmPath = pcmPath;
    // Counted in frames of the mix, not of the source file, whose rate may differ. A clip that
    // starts at 1.5 s would begin at frame 72,000 of a 48,000 Hz mix.
    node.startFrame = qint64(clip.targetStart * BounceFormat::sampleRate);
    node.frameCount = *decoded;
    // The two gains multiply: a clip at 0.5 on a track at 0.8 plays at 0.4.
    node.volume = clipVolume * trackVolume;
    m_nodes.append(node);
    diagnostic(trackIndex, segmentIndex, QStringLiteral("schedule complete"));

    // Tested before the append below, because operator[] creates the missing entry and the
    // identifier would then never enter m_rangeOrder.
    if (!m_ranges.contains(trackIdentifier))
        m_rangeOrder.append(trackIdentifier);
    // The range covers the clip's whole place on the timeline, even when its file gave fewer
    // frames than that.
    m_ranges[trackIdentifier].append(AudioPlanRange{trackIdentifier, clip.targetStart, clip.targetStart + clip.duration,
                                                    double(clipVolume) * double(trackVolume)});
    ++m_scheduledCount;
    m_timelineDuration = std::max(m_timelineDuration, clip.targetStart + clip.duration);
    log(QStringLiteral("Scheduled #%1: '%2' at %3s dur=%4s speed=%5 vol=%6")
            .arg(m_scheduledCount)
            .arg(track.trackName, formatFixed(clip.targetStart, 2), formatFixed(clip.duration, 2), formatDouble(speed),
                 floatText(trackVolume)));
}

// The clip's frames [startFrame, startFrame + frameCount) of its file, at its speed (a speed
// within 0.001 of 1 plays unchanged), in the mix format, into the scratch folder. Gives the
// frames written; nothing (after a warning) when ffmpeg cannot decode the file.
std::optional<qint64> BounceJob::decodeClip(int trackIndex, int segmentIndex, const QString &source,
                                            const QString &pcmPath, qint64 startFrame, qint64 frameCount, double speed,
                                            int channels)
{
    // The trim counts in samples of the source, so it has to come before the filters that change
    // the number of samples. Start 48,000 and count 96,000 keep samples 48,000 up to but not
    // including 144,000; the second filter then moves the cut to time zero.
    QStringList filters{QStringLiteral("atrim=start_sample=%1:end_sample=%2").arg(startFrame).arg(startFrame + frameCount),
                        QStringLiteral("asetpts=PTS-STARTPTS")};
    // Tempo filters change the length and keep the pitch: 96,000 frames at speed 2 become about
    // 48,000.
    if (std::abs(speed - 1) > 0.001)
        filters += ExportAudioProcessingHelper::atempoFilters(speed);
    // Brings the clip to the rate of the mix, so that the frames counted at the end are in the
    // same unit as the node's start frame.
    filters << QStringLiteral("aresample=%1").arg(BounceFormat::sampleRate);
    // A mono source plays on both channels at its own level, as the mixer plays a mono node.
    if (channels == 1)
        filters << QStringLiteral("pan=stereo|c0=c0|c1=c0");
    // More channels (5.1) fold down with FFmpeg's normalised downmix, as the other exports fold
    // them: a fold in float would add the centre and surround channels at full level.
    else if (channels > 2)
        filters << QStringLiteral("aresample=rematrix_maxval=1:ochl=stereo");
    // Interleaved 32-bit float stereo, whatever the source held; the frame count at the end relies
    // on this layout.
    filters << QStringLiteral("aformat=sample_fmts=flt:channel_layouts=stereo");
    try {
        runFFmpeg(source, {QStringLiteral("-map"), QStringLiteral("0:a:0"), QStringLiteral("-vn"), QStringLiteral("-af"),
                           filters.join(QLatin1Char(',')), QStringLiteral("-c:a"), QStringLiteral("pcm_f32le"),
                           QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("-y"), MediaFiles::toolPathArgument(pcmPath)});
    } catch (const MediaToolError &error) {
        warn(QStringLiteral("AVAudioFile(forReading:) failed: ") + error.description());
        diagnostic(trackIndex, segmentIndex, QStringLiteral("AVAudioFile open failed, skipping"));
        return std::nullopt;
    }
    // The raw format has no header, so the size is samples alone: with two channels a frame takes
    // 8 bytes, and 800,000 bytes are 100,000 frames.
    const qint64 frames = QFileInfo(pcmPath).size() / qint64(sizeof(float) * BounceFormat::channels);
    // An empty result, for instance a cut that begins past the end of the sound, drops the clip
    // without a warning.
    return frames > 0 ? std::optional<qint64>(frames) : std::nullopt;
}

void BounceJob::render(const QString &intermediatePath, qint64 totalFrames, const QList<BounceVolumeEvent> &events)
{
    // Optional, so that the file can be opened inside the try block and still be used after it.
    std::optional<PcmCafFile> intermediate;
    try {
        intermediate.emplace(intermediatePath, BounceFormat::sampleRate, BounceFormat::channels);
    } catch (const FileSystemError &error) {
        throw AVFoundationAudioBounceError::engineSetupFailed(QStringLiteral("Cannot create output .caf file: ")
                                                              + error.description());
    }
    log(QStringLiteral("Rendering %1 frames (%2s) offline...").arg(totalFrames).arg(formatFixed(m_timelineDuration, 2)));
    BounceRenderLoop loop(m_nodes, events, totalFrames);
    loop.run([&](const float *interleaved, qint64 frames) { intermediate->write(interleaved, frames); },
             [&](qint64 block, qint64 rendered) {
                 // Logs the blocks numbered below 4 and then each multiple of 200, which keeps the
                 // log of a long timeline short.
                 if (block < 4 || block % 200 == 0)
                     log(QStringLiteral("Progress: %1/%2 frames (%3s)")
                             .arg(rendered)
                             .arg(totalFrames)
                             .arg(formatFixed(double(rendered) / BounceFormat::sampleRate, 1)));
             });
    // Reached only after the loop has run through. If it throws, the unfinished file is left to
    // the cleanup in run().
    intermediate->finish();
}

QString BounceJob::run()
{
    setUp();
    for (int trackIndex = 0; trackIndex < m_tracks.size(); ++trackIndex)
        scheduleTrack(trackIndex, m_tracks[trackIndex]);
    // Also the outcome when tracks held clips but each of them was passed over. No intermediate
    // file exists yet, but setUp() has already removed the earlier output.
    if (m_scheduledCount == 0)
        throw AVFoundationAudioBounceError::noAudioTracks();
    log(QStringLiteral("Scheduled %1 segments, timeline duration: %2s")
            .arg(m_scheduledCount)
            .arg(formatFixed(m_timelineDuration, 2)));

    QList<AudioPlanInput> inputs;
    // Follows m_rangeOrder, so the planner gets the tracks in the order of the timeline.
    for (const QString &identifier : m_rangeOrder)
        inputs.append(AudioPlanInput{identifier, m_ranges.value(identifier)});
    const QList<BounceVolumeEvent> events = bounceVolumeEvents(AudioEnvelopePlanner::plan(inputs, m_applyEdgeRamps));
    log(QStringLiteral("Computed %1 volume automation events from AudioEnvelopePlanner").arg(events.size()));

    // Stands beside the output, not in the scratch folder; the fresh id in its name keeps bounces
    // into the same folder apart.
    const QString intermediatePath = Paths::joined(QFileInfo(m_outputPath).absolutePath(),
                                                   QStringLiteral("bounce_temp_") + uuidText(QUuid::createUuid())
                                                       + QStringLiteral(".caf"));
    // The intermediate goes on every way out, the failed ones included.
    struct Removal {
        QString path;
        ~Removal() { FileOps::discardItem(path); }
    } removal{intermediatePath};
    // Fractions of a frame are dropped: 2.5 s would be 120,000 frames at 48,000 Hz.
    const qint64 totalFrames = qint64(m_timelineDuration * BounceFormat::sampleRate);
    render(intermediatePath, totalFrames, events);

    const qint64 intermediateSize = loggedFileSize(intermediatePath);
    log(QStringLiteral("Offline render complete: %1 bytes PCM. Converting to M4A...").arg(intermediateSize));
    AVFoundationAudioBounceService::convertToM4A(intermediatePath, m_outputPath);
    log(QStringLiteral("Export complete: %1 (%2 bytes)")
            .arg(QFileInfo(m_outputPath).fileName(), QString::number(loggedFileSize(m_outputPath))));
    return m_outputPath;
}

} // namespace

// Takes the draft and the path by value, because the work runs on another thread and must not
// depend on what the caller keeps alive.
QCoro::Task<QString> AVFoundationAudioBounceService::bounce(Draft draft, QString outputPath,
                                                            std::shared_ptr<AssetSnapshotManager> snapshotManager)
{
    std::shared_ptr<SnapshotBatch> batch;
    // Made before the work is handed over, and before the draft it reads from is moved into the
    // lambda below.
    if (snapshotManager)
        batch = snapshotManager->makeBatch(draft.timeline.assets);
    // Ramps are on unless the program was started with the flag.
    const bool applyEdgeRamps = !QCoreApplication::arguments().contains(noEdgeRampsFlag);
    // The batch lives until the bounce ends, and is released with the job.
    auto work = [draft = std::move(draft), outputPath = std::move(outputPath), batch = std::move(batch), applyEdgeRamps]() {
        // A local of the work, so the scratch folder is cleaned up before the result or the
        // exception reaches the awaiting caller.
        BounceJob job(draft, outputPath, batch, applyEdgeRamps);
        return job.run();
    };
    QCoro::Task<QString> rendering = BlockingExecutor::shared().runBlocking(std::move(work));
    co_return co_await std::move(rendering);
}

void AVFoundationAudioBounceService::convertToM4A(const QString &from, const QString &to)
{
    // Necessary because of -n below, with which ffmpeg refuses to write over an existing file.
    removeEarlierOutput(to);
    try {
        // "ipod" is ffmpeg's name for its M4A container; naming it makes the format independent of
        // the output's file extension. At 256 kbit/s a minute of sound takes about 1.9 MB.
        runFFmpeg(from, {QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("256k"),
                         QStringLiteral("-f"), QStringLiteral("ipod"), QStringLiteral("-n"), MediaFiles::toolPathArgument(to)});
    } catch (const MediaToolError &error) {
        log(QStringLiteral("M4A conversion failed: ") + error.description());
        // A half-written file is no conversion.
        FileOps::discardItem(to);
        // Turned into the bounce's own error type, with the tool's description kept as the detail.
        throw AVFoundationAudioBounceError::conversionFailed(error.description());
    }
    log(QStringLiteral("M4A conversion complete"));
}

} // namespace quorvel
