/*
 * Decides which proxies a source video needs, builds the ffmpeg commands, runs them and checks the
 * results. The caller gets a policy from decidePolicy and hands it to generateProxies with the
 * output paths. Each attempt encodes one or both proxies in a single ffmpeg run, then inspects
 * each new file with inspectVideo and compares it with the source in verifyOutput. A failure at
 * any of these steps removes the outputs, and the work is tried once more before the error reaches
 * the caller.
 */
#include "shared/media/VideoRepresentationService.h"

#include "platform/foundation/NumberFormat.h"
#include "shared/media/MediaFiles.h"
#include "shared/process/FFmpegService.h"

#include <QFile>

#include <cmath>

namespace quorvel::VideoRepresentationService {

// Reads the current upload mode from the user defaults; the overload below takes it as an
// argument, so its result depends only on what is passed in.
VideoRepresentationPolicy decidePolicy(const QString &sourcePath, const VideoMediaInfo &info)
{
    return decidePolicy(sourcePath, info, cloudVideoUploadMode());
}

VideoRepresentationPolicy decidePolicy(const QString &sourcePath, const VideoMediaInfo &info, CloudVideoUploadMode mode)
{
    const int longestEdge = std::max(info.displayWidth, info.displayHeight);
    VideoRepresentationPolicy policy;
    policy.requiresCanonical = longestEdge > canonicalMaxEdge;
    // The order of the cases matters. A frame over the web edge limit needs a web proxy in either
    // mode, and a file within both limits needs none. Only a large file with an acceptable edge
    // looks at the rate and mode, so the original mode spares it just when its rate is not above
    // fastFrameRate.
    if (longestEdge > policy.webMaxEdge)
        policy.requiresWeb = true;
    else if (info.fileSizeBytes <= largeFileBytes)
        policy.requiresWeb = false;
    else
        policy.requiresWeb = info.frameRate > fastFrameRate || mode == CloudVideoUploadMode::downscaleLargeVideos;
    // A source with alpha gets mov even when it is named .mp4, because outputArguments encodes it
    // as ProRes. An opaque source that is not .mp4 also gets mov, while the web proxy is mp4 in
    // all cases.
    const bool mp4 = !info.hasAlpha && MediaFiles::lowerExtension(sourcePath) == u"mp4";
    policy.canonicalFileExtension = mp4 ? QStringLiteral("mp4") : QStringLiteral("mov");
    policy.canonicalMimeType = mp4 ? QStringLiteral("video/mp4") : QStringLiteral("video/quicktime");
    policy.webFileExtension = QStringLiteral("mp4");
    policy.webMimeType = QStringLiteral("video/mp4");
    return policy;
}

namespace {

// Selects the first audio stream of the first input. The trailing question mark makes the mapping
// optional, so ffmpeg does not fail if that stream is absent.
const QString kAudioMap = QStringLiteral("0:a:0?");

// Builds the options for one output file. ffmpeg applies such options to the next output named on
// the command line, so the output path has to come last.
QStringList outputArguments(const QString &outputPath, const QString &label, bool includeAudio,
                            bool useProxyTranscode, const VideoMediaInfo &info)
{
    const QString output = MediaFiles::toolPathArgument(outputPath);
    if (useProxyTranscode)
        return FFmpegService::proxyTranscodeArguments(output, label, includeAudio, kAudioMap, info.creationTime);
    QStringList arguments{QStringLiteral("-map"), u'[' + label + u']'};
    if (includeAudio)
        arguments << QStringLiteral("-map") << kAudioMap;
    // Drops the metadata ffmpeg would copy from the source; the creation time is then written back
    // on its own if it is known.
    arguments << QStringLiteral("-map_metadata") << QStringLiteral("-1");
    if (info.creationTime)
        arguments << QStringLiteral("-metadata") << QStringLiteral("creation_time=") + *info.creationTime;
    if (info.hasAlpha) {
        // Profile 4 with a yuva pixel format keeps the transparency, which the yuv420p format of
        // the other branch cannot hold.
        arguments << QStringLiteral("-c:v") << QStringLiteral("prores_ks") << QStringLiteral("-profile:v")
                  << QStringLiteral("4") << QStringLiteral("-pix_fmt") << QStringLiteral("yuva444p10le");
    } else {
        arguments << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset")
                  << QStringLiteral("fast") << QStringLiteral("-crf") << QStringLiteral("20") << QStringLiteral("-pix_fmt")
                  << QStringLiteral("yuv420p");
        // Moves the index to the front of the mp4, so playback can start before the whole file has
        // been read.
        if (MediaFiles::lowerExtension(outputPath) == u"mp4")
            arguments << QStringLiteral("-movflags") << QStringLiteral("+faststart");
    }
    if (includeAudio)
        arguments << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-b:a") << QStringLiteral("128k");
    // Clears the rotation tag on the video stream; verifyOutput rejects an output that still
    // reports a rotation.
    arguments << QStringLiteral("-metadata:s:v:0") << QStringLiteral("rotate=0") << output;
    return arguments;
}

QString canonicalFilter(const VideoMediaInfo &info)
{
    // The alpha pixel format here must agree with the one outputArguments gives the encoder, or
    // the transparency could be lost on the way. Opaque sources pass none.
    return FFmpegService::scaleFilter(canonicalMaxEdge, canonicalMaxFrameRate, false,
                                      info.hasAlpha ? std::optional<QString>(QStringLiteral("yuva444p10le")) : std::nullopt,
                                      info.frameRate);
}

QString webFilter(const VideoMediaInfo &info, const VideoRepresentationPolicy &policy)
{
    return FFmpegService::scaleFilter(policy.webMaxEdge, policy.webMaxFrameRate, false, std::nullopt, info.frameRate);
}

QStringList inputArguments(const QString &sourcePath, const QString &graph)
{
    // The -y option lets ffmpeg overwrite an existing output without asking.
    return {QStringLiteral("-y"), QStringLiteral("-i"), MediaFiles::toolPathArgument(sourcePath),
            QStringLiteral("-filter_complex"), graph};
}

QString orientationClass(int width, int height)
{
    if (width == height)
        return QStringLiteral("square");
    return width > height ? QStringLiteral("landscape") : QStringLiteral("portrait");
}

// Deletes each path given, not just those being generated, so a path passed to generateProxies
// must not name a file that has to survive a failure. A file that is already gone is no error.
void removeProxyOutputs(const std::optional<QString> &canonicalOutputPath, const std::optional<QString> &webOutputPath)
{
    for (const std::optional<QString> &path : {canonicalOutputPath, webOutputPath})
        if (path)
            QFile::remove(*path);
}

// A proxy encode runs for minutes: the caller's cancellation ends the encoder too, not only the
// wait for its turn.
MediaToolRunOptions proxyRunOptions(const CancellationToken &cancellation)
{
    MediaToolRunOptions options;
    options.timeout = proxyTimeoutSeconds;
    options.cancellation = cancellation;
    return options;
}

// Takes its arguments by value, since they are still needed after the wait for ffprobe.
QCoro::Task<> inspectAndVerify(QString outputPath, VideoMediaInfo source, int maxEdge, bool expectAlpha,
                               CancellationToken cancellation)
{
    const VideoMediaInfo output = co_await inspectVideo(outputPath, cancellation);
    verifyOutput(output, source, maxEdge, expectAlpha);
}

// The reference parameters are valid only because generateProxies awaits this task at once and
// holds the values in its own frame. Starting it without awaiting it would leave them dangling.
QCoro::Task<> runProxyGeneration(const QString &sourcePath, const VideoMediaInfo &info,
                                 const VideoRepresentationPolicy &policy, bool needsCanonical, bool needsWeb,
                                 const std::optional<QString> &canonicalOutputPath,
                                 const std::optional<QString> &webOutputPath, CancellationToken cancellation)
{
    if (!needsCanonical && !needsWeb)
        co_return;
    if (needsCanonical && needsWeb) {
        if (!canonicalOutputPath || !webOutputPath)
            throw VideoRepresentationError(2010, QStringLiteral("Internal error: needsCanonicalProxy and needsWebProxy "
                                                                "are true but output URLs are nil."));
        // One run makes both files, so the source is decoded only once.
        co_await FFmpegService::runAsync(
            FFmpegService::applyHardwareAccelerationWhereAvailable(
                bothProxiesArguments(sourcePath, info, policy, *canonicalOutputPath, *webOutputPath)),
            proxyRunOptions(cancellation), cancellation);
        // The canonical proxy must keep the source's alpha, while the web proxy must have none.
        // Both files are checked only after the encoder has ended.
        co_await inspectAndVerify(*canonicalOutputPath, info, canonicalMaxEdge, info.hasAlpha, cancellation);
        co_await inspectAndVerify(*webOutputPath, info, policy.webMaxEdge, false, cancellation);
        co_return;
    }
    if (needsCanonical && !canonicalOutputPath)
        throw VideoRepresentationError(
            2011, QStringLiteral("Internal error: needsCanonicalProxy is true but canonicalOutputURL is nil."));
    if (needsWeb && !webOutputPath)
        throw VideoRepresentationError(2012,
                                       QStringLiteral("Internal error: needsWebProxy is true but webOutputURL is nil."));
    // Exactly one flag is true from here on, so needsCanonical picks the path and needsWeb picks
    // the filter, the edge limit and the expected alpha.
    const QString outputPath = needsCanonical ? *canonicalOutputPath : *webOutputPath;
    co_await FFmpegService::runAsync(FFmpegService::applyHardwareAccelerationWhereAvailable(
                                         singleProxyArguments(sourcePath, info, policy, outputPath, needsWeb)),
                                     proxyRunOptions(cancellation), cancellation);
    co_await inspectAndVerify(outputPath, info, needsWeb ? policy.webMaxEdge : canonicalMaxEdge,
                              needsWeb ? false : info.hasAlpha, cancellation);
}

} // namespace

QStringList bothProxiesArguments(const QString &sourcePath, const VideoMediaInfo &info,
                                 const VideoRepresentationPolicy &policy, const QString &canonicalOutputPath,
                                 const QString &webOutputPath)
{
    // A filter graph label can be consumed only once, so the video is split into two branches, one
    // for each scale filter. The final labels vappout and vwebout must match the names given to
    // the output arguments below.
    const QString graph = QStringLiteral("[0:v]split=2[vapp][vweb];[vapp]") + canonicalFilter(info) +
                          QStringLiteral("[vappout];[vweb]") + webFilter(info, policy) + QStringLiteral("[vwebout]");
    return inputArguments(sourcePath, graph) +
           outputArguments(canonicalOutputPath, QStringLiteral("vappout"), info.hasAudio, false, info) +
           FFmpegService::proxyTranscodeArguments(MediaFiles::toolPathArgument(webOutputPath), QStringLiteral("vwebout"),
                                                  info.hasAudio, kAudioMap, info.creationTime);
}

// The `web` flag chooses both the filter and the encoder arguments, so the two cannot disagree.
QStringList singleProxyArguments(const QString &sourcePath, const VideoMediaInfo &info,
                                 const VideoRepresentationPolicy &policy, const QString &outputPath, bool web)
{
    const QString filter = web ? webFilter(info, policy) : canonicalFilter(info);
    return inputArguments(sourcePath, QStringLiteral("[0:v]") + filter + QStringLiteral("[vout]")) +
           outputArguments(outputPath, QStringLiteral("vout"), info.hasAudio, web, info);
}

QCoro::Task<GeneratedRepresentations> generateProxies(QString sourcePath, VideoMediaInfo info,
                                                      VideoRepresentationPolicy policy, bool needsCanonicalProxy,
                                                      bool needsWebProxy, std::optional<QString> canonicalOutputPath,
                                                      std::optional<QString> webOutputPath,
                                                      CancellationToken cancellation)
{
    // At most two attempts are made. Every exception counts as a failure, whatever its type, and
    // the error of the first attempt is dropped.
    for (int attempt = 1;; ++attempt) {
        std::exception_ptr failure;
        try {
            co_await runProxyGeneration(sourcePath, info, policy, needsCanonicalProxy, needsWebProxy,
                                        canonicalOutputPath, webOutputPath, cancellation);
        } catch (...) {
            failure = std::current_exception();
        }
        // Returns the paths as they were passed in, even when neither proxy was needed and nothing
        // was encoded.
        if (!failure)
            co_return GeneratedRepresentations{canonicalOutputPath, webOutputPath};
        // Runs before both the retry and the final rethrow, so that a partial or rejected output
        // is not left for a later step to pick up.
        removeProxyOutputs(canonicalOutputPath, webOutputPath);
        if (attempt == 2)
            std::rethrow_exception(failure);
    }
}

// The checks run in order and the first breach throws, so the error names one problem even if
// there are several.
void verifyOutput(const VideoMediaInfo &output, const VideoMediaInfo &source, int maxEdge, bool expectAlpha)
{
    const int outputEdge = std::max(output.displayWidth, output.displayHeight);
    // An edge equal to the limit passes.
    if (outputEdge > maxEdge)
        throw VideoRepresentationError(
            2010, QStringLiteral("Output max edge %1 exceeded expected limit %2.").arg(outputEdge).arg(maxEdge));
    if (output.hasAlpha != expectAlpha)
        throw VideoRepresentationError(2011, QStringLiteral("Output alpha policy mismatch. expectedAlpha=%1 actualAlpha=%2")
                                                 .arg(expectAlpha ? u"true" : u"false", output.hasAlpha ? u"true" : u"false"));
    // Checks one direction only: a source without audio sets no demand on the output.
    if (source.hasAudio && !output.hasAudio)
        throw VideoRepresentationError(2012, QStringLiteral("Output unexpectedly dropped the source audio track."));
    // Allows 5 percent of the source's length but at least 0.2 seconds: a 60-second source may
    // differ by 3 seconds, a 2-second one by 0.2 and not 0.1. The floor applies below 4 seconds.
    const double tolerance = std::max(0.05 * source.durationSeconds, 0.2);
    if (std::abs(output.durationSeconds - source.durationSeconds) > tolerance)
        throw VideoRepresentationError(2013, QStringLiteral("Output duration diverged too far from source. source=%1 output=%2")
                                                 .arg(formatDouble(source.durationSeconds),
                                                      formatDouble(output.durationSeconds)));
    if (output.rotationDegrees != 0)
        throw VideoRepresentationError(
            2014, QStringLiteral("Output still carries rotation metadata (%1 degrees).").arg(output.rotationDegrees));
    const QString sourceClass = orientationClass(source.displayWidth, source.displayHeight);
    const QString outputClass = orientationClass(output.displayWidth, output.displayHeight);
    // Square frames are exempt because scaling can round a nearly square frame, such as 1001x1000,
    // to a square one. The ratio check below still limits the change.
    if (sourceClass != u"square" && outputClass != u"square" && sourceClass != outputClass)
        throw VideoRepresentationError(
            2016, QStringLiteral("Output orientation class changed. source=%1 output=%2").arg(sourceClass, outputClass));
    // The lower bound of 1 avoids a division by zero.
    const double sourceRatio = static_cast<double>(source.displayWidth) / std::max(source.displayHeight, 1);
    const double outputRatio = static_cast<double>(output.displayWidth) / std::max(output.displayHeight, 1);
    // The limit is an absolute difference of the ratios. A 1920x1080 source gives 1.778, so an
    // 854x480 output at 1.779 passes and a 640x480 one at 1.333 throws.
    if (std::abs(sourceRatio - outputRatio) > 0.05)
        throw VideoRepresentationError(2017, QStringLiteral("Output aspect ratio diverged too far from source. source=%1 output=%2")
                                                 .arg(formatDouble(sourceRatio), formatDouble(outputRatio)));
}

} // namespace quorvel::VideoRepresentationService
