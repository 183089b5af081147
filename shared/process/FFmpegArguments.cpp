// The pure argument builders of FFmpegService.

#include "shared/process/FFmpegService.h"

#include <QHash>
#include <QSet>

namespace quorvel {

namespace {

// Encoders that need no translation. Each value of the table below is also listed here, so
// translated arguments pass through a second time unchanged.
const QSet<QString> &videoToolboxEncoders()
{
    static const QSet<QString> encoders{
        QStringLiteral("h264_videotoolbox"), QStringLiteral("hevc_videotoolbox"),
        QStringLiteral("vp9_videotoolbox"), QStringLiteral("prores_videotoolbox"),
    };
    return encoders;
}

// The keys mix encoder names and plain codec names, because ffmpeg's codec option takes either. A
// name without an entry keeps its software encoder.
const QHash<QString, QString> &hardwareEquivalents()
{
    static const QHash<QString, QString> equivalents{
        {QStringLiteral("libx264"), QStringLiteral("h264_videotoolbox")},
        {QStringLiteral("libx265"), QStringLiteral("hevc_videotoolbox")},
        {QStringLiteral("h264"), QStringLiteral("h264_videotoolbox")},
        {QStringLiteral("hevc"), QStringLiteral("hevc_videotoolbox")},
        {QStringLiteral("libvpx-vp9"), QStringLiteral("vp9_videotoolbox")},
        {QStringLiteral("prores"), QStringLiteral("prores_videotoolbox")},
        {QStringLiteral("prores_ks"), QStringLiteral("prores_videotoolbox")},
    };
    return equivalents;
}

// Options that only software encoders understand; each takes a value.
bool isSoftwareOnlyOption(const QString &argument)
{
    return argument == QLatin1String("-preset") || argument == QLatin1String("-tune")
        || argument == QLatin1String("-crf");
}

bool isVideoCodecOption(const QString &argument)
{
    return argument == QLatin1String("-c:v") || argument == QLatin1String("-vcodec")
        || argument == QLatin1String("-codec:v");
}

// Option and value leave together; a value left behind would be read by ffmpeg as an output file
// name.
QStringList withoutSoftwareOnlyOptions(const QStringList &arguments)
{
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (isSoftwareOnlyOption(arguments.at(i))) {
            ++i; // its value goes with it
            continue;
        }
        kept.append(arguments.at(i));
    }
    return kept;
}

} // namespace

bool FFmpegService::isHardwareAcceleratedCodec(const QString &encoder)
{
    return videoToolboxEncoders().contains(encoder);
}

std::optional<QString> FFmpegService::hardwareEquivalent(const QString &encoderOrCodec)
{
    const auto found = hardwareEquivalents().constFind(encoderOrCodec);
    if (found == hardwareEquivalents().cend())
        return std::nullopt;
    return *found;
}

// Rewrites arguments that don't include the program name. For example, "-i a.mov -c:v libx264 -crf
// 23 b.mp4" becomes "-hwaccel videotoolbox -i a.mov -c:v h264_videotoolbox b.mp4".
QStringList FFmpegService::applyHardwareAcceleration(const QStringList &arguments)
{
    const bool hasHwaccel = arguments.contains(QStringLiteral("-hwaccel"));
    const bool hasVideoCodec = std::any_of(arguments.cbegin(), arguments.cend(), isVideoCodecOption);

    QStringList output;
    // Placed at the front because ffmpeg applies this option to the input that follows it. A
    // caller's own -hwaccel is kept, whatever its value.
    if (!hasHwaccel)
        output << QStringLiteral("-hwaccel") << QStringLiteral("videotoolbox");

    bool replacedEncoder = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        output.append(argument);
        // A codec option in last place has no value to translate and is copied as it stands.
        if (!isVideoCodecOption(argument) || i + 1 >= arguments.size())
            continue;
        // Advancing the index here consumes the value, so the loop doesn't append it a second
        // time.
        const QString &codec = arguments.at(++i);
        // "copy" means the stream is not encoded at all, so it must not turn into an encoder.
        const std::optional<QString> equivalent =
            codec == QLatin1String("copy") || isHardwareAcceleratedCodec(codec) ? std::nullopt : hardwareEquivalent(codec);
        if (equivalent) {
            output.append(*equivalent);
            replacedEncoder = true;
        } else {
            output.append(codec);
        }
    }

    // Only after a swap: a software encoder that stayed in place still needs its -crf or -preset.
    if (replacedEncoder)
        output = withoutSoftwareOnlyOptions(output);
    // Without a codec option, the last argument is taken as the output file, unless it starts with
    // a dash. It is lifted off and put back behind the codec, since ffmpeg applies output options
    // to the file named after them.
    if (!hasVideoCodec && !output.isEmpty() && !output.last().startsWith(QLatin1Char('-'))) {
        const QString outputFile = output.takeLast();
        output << QStringLiteral("-c:v") << QStringLiteral("h264_videotoolbox") << outputFile;
    }
    return output;
}

QStringList FFmpegService::applyHardwareAccelerationToCommandString(const QString &commandString)
{
    QStringList tokens = TerminalService::splitArguments(commandString);
    // Done before the rewrite, which puts its own options at the front of the list.
    dropLeadingToolToken(tokens, QStringLiteral("ffmpeg"));
    return applyHardwareAcceleration(tokens);
}

// Settled by the platform at compile time, as VideoToolbox belongs to Apple's systems; neither the
// machine nor the ffmpeg binary is probed.
bool FFmpegService::isHardwareAccelerationAvailable()
{
#ifdef __APPLE__
    return true;
#else
    return false;
#endif
}

QStringList FFmpegService::applyHardwareAccelerationWhereAvailable(const QStringList &arguments)
{
    return isHardwareAccelerationAvailable() ? applyHardwareAcceleration(arguments) : arguments;
}

// Fits the picture into a square of maxDimension without enlarging it, keeping its shape and even
// sides. With 1280, a 3840x2160 source becomes 1280x720 and a 640x480 one keeps its size. The
// single quotes stop the commas inside min() from ending the filter.
QString FFmpegService::scaleFilter(int maxDimension, int maxFrameRate, bool forceFrameRate,
                                   const std::optional<QString> &pixelFormat, double sourceFrameRate)
{
    const QString n = QString::number(maxDimension);
    QStringList elements{QStringLiteral("scale=w='min(") + n + QStringLiteral(",iw)':h='min(") + n
                         + QStringLiteral(",ih)':force_original_aspect_ratio=decrease:force_divisible_by=2")};
    // The rate is only ever lowered: with a limit of 30, a source at 60 gets fps=30 and one at 24
    // is left alone, even when forced. Forcing matters only for an unknown rate, given as zero or
    // less.
    if (double(maxFrameRate) < sourceFrameRate || (forceFrameRate && sourceFrameRate <= 0))
        elements.append(QStringLiteral("fps=") + QString::number(maxFrameRate));
    if (pixelFormat)
        elements.append(QStringLiteral("format=") + *pixelFormat);
    return elements.join(QLatin1Char(','));
}

// Gives the output part of a command; the inputs and the filter graph that defines videoLabel must
// come before it.
QStringList FFmpegService::proxyTranscodeArguments(const QString &outputPath, const QString &videoLabel,
                                                   bool includeAudio, const QString &audioMap,
                                                   const std::optional<QString> &creationTime)
{
    // The brackets make ffmpeg look for a filter graph's output instead of an input stream.
    QStringList arguments{QStringLiteral("-map"), QLatin1Char('[') + videoLabel + QLatin1Char(']')};
    if (includeAudio)
        arguments << QStringLiteral("-map") << audioMap;
    // -1 turns off copying the source's global metadata, so a creation time has to be written
    // explicitly.
    arguments << QStringLiteral("-map_metadata") << QStringLiteral("-1");
    if (creationTime)
        arguments << QStringLiteral("-metadata") << QStringLiteral("creation_time=") + *creationTime;
    // The +faststart flag moves the index to the front of the file, so playback can begin before
    // all of it is read.
    arguments << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset")
              << QStringLiteral("veryfast") << QStringLiteral("-crf") << QStringLiteral("28")
              << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p") << QStringLiteral("-movflags")
              << QStringLiteral("+faststart");
    if (includeAudio)
        arguments << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-b:a") << QStringLiteral("96k");
    // The expression forces a key frame whenever the time reaches 30 seconds times the number
    // forced so far: at 0, 30, 60 and so on. The output path stays last, behind the options that
    // apply to it.
    arguments << QStringLiteral("-metadata:s:v:0") << QStringLiteral("rotate=0") << QStringLiteral("-force_key_frames")
              << QStringLiteral("expr:gte(t,n_forced*30)") << outputPath;
    return arguments;
}

} // namespace quorvel
