/*
 * Turns segments and export settings into the parts of an ffmpeg command: drawing order,
 * transition names, crop filters, escaped values and the final argument list.
 * buildFFmpegArguments() takes filter graphs already written and needs them to label their outputs
 * [final_video] and, with sound, [final_audio]. No state is kept apart from constant tables built
 * on first use, though standardizedFileURL() also depends on the process's current directory.
 */
#include "Quorvel/editor/document/draft-document/FFmpegCommandAssembly.h"

#include "Quorvel/editor/document/draft-document/FFmpegExpressionBuilders.h"
#include "shared/timeline-model/TrackRowModel.h"

#include <QDir>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// Layer numbers closer than this count as one layer, so rounding noise in them does not override
// the start times.
constexpr double priorityTolerance = 0.000001;
// Crop edges this close to 0 or 1 count as the frame's own edges.
constexpr double fullFrameTolerance = 0.0001;

// Without a track number, sound sorts below video, and every other type is drawn above it.
double defaultLayer(AssetModelType type)
{
    switch (type) {
    case AssetModelType::video: return 0;
    case AssetModelType::audio: return -1;
    default: return 1;
    }
}

} // namespace

const QHash<QString, QString> &exportTransitionAliases()
{
    // Lookups go through normalizedTransitionName(), so a new row needs a key in lower case with
    // underscores to be found. Note that "fade" means the black fade here, not a dissolve.
    static const QHash<QString, QString> aliases = {
        {QStringLiteral("pull_in"), QStringLiteral("Pull_in")},     {QStringLiteral("pullin"), QStringLiteral("Pull_in")},
        {QStringLiteral("pull-in"), QStringLiteral("Pull_in")},     {QStringLiteral("pull in"), QStringLiteral("Pull_in")},
        {QStringLiteral("pull_out"), QStringLiteral("Pull_out")},   {QStringLiteral("pullout"), QStringLiteral("Pull_out")},
        {QStringLiteral("pull-out"), QStringLiteral("Pull_out")},   {QStringLiteral("pull out"), QStringLiteral("Pull_out")},
        {QStringLiteral("dissolve"), QStringLiteral("Dissolve")},   {QStringLiteral("fade"), QStringLiteral("Black_Fade")},
        {QStringLiteral("fade_black"), QStringLiteral("Black_Fade")}, {QStringLiteral("black_fade"), QStringLiteral("Black_Fade")},
        {QStringLiteral("wipe_left"), QStringLiteral("Wipe_Left")}, {QStringLiteral("wipe right"), QStringLiteral("Wipe_Right")},
        {QStringLiteral("wipe_right"), QStringLiteral("Wipe_Right")}, {QStringLiteral("wipe_up"), QStringLiteral("Wipe_Up")},
        {QStringLiteral("wipe up"), QStringLiteral("Wipe_Up")},     {QStringLiteral("wipe_down"), QStringLiteral("Wipe_Down")},
    };
    return aliases;
}

double compositionLayerPriority(const SegmentModel &segment, const QString &trackKey,
                                const QHash<QString, double> &trackZIndexes)
{
    // Presence in the map decides, not the value: a track explicitly set to 0 stays at 0 even for
    // a type whose default is 1.
    const auto found = trackZIndexes.constFind(trackKey);
    return found != trackZIndexes.constEnd() ? *found : defaultLayer(segment.type);
}

std::pair<QList<SegmentModel>, double> compositionOrder(const QList<SegmentModel> &segments,
                                                        const QHash<QString, double> &trackZIndexes)
{
    // Sorting moves these small entries instead of whole segments; `position` leads back to the
    // segment and also settles ties.
    struct Entry {
        qsizetype position;
        double priority;
    };
    QList<Entry> entries;
    double contentEnd = 0;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const SegmentModel &segment = segments.at(i);
        entries.append({i, compositionLayerPriority(segment, trackLayerKey(segment.type, segment.trackName), trackZIndexes)});
        // Starts from 0, so the result is never negative. The longest reach counts, not the last
        // segment: ends of 9 and 6 give 9.
        contentEnd = std::max(contentEnd, segment.targetStart + segment.duration);
    }
    // Layers 1 and 1.0000005 tie, so starts of 2 s and 5 s decide and the 2 s segment comes first.
    // With a real layer difference the start is not looked at.
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry &a, const Entry &b) {
        if (std::abs(a.priority - b.priority) > priorityTolerance)
            return a.priority < b.priority;
        const double startA = segments.at(a.position).targetStart;
        const double startB = segments.at(b.position).targetStart;
        if (startA != startB)
            return startA < startB;
        // Equal layer and start keep input order, which makes the drawing order repeatable.
        return a.position < b.position;
    });
    QList<SegmentModel> ordered;
    ordered.reserve(entries.size());
    for (const Entry &entry : entries)
        ordered.append(segments.at(entry.position));
    return {ordered, contentEnd};
}

QString normalizedTransitionName(const QString &name)
{
    // "Pull-In" and "pull in" both become "pull_in". Letters are not otherwise changed, so
    // "pullin" stays a separate spelling.
    QString text = name.toLower();
    text.replace(u' ', u'_');
    text.replace(u'-', u'_');
    return text;
}

QString canonicalTransitionName(const QString &name)
{
    // "Wipe-Left" is looked up as "wipe_left" and gives "Wipe_Left". An unknown name comes back as
    // the caller wrote it, not in its normalised form.
    return exportTransitionAliases().value(normalizedTransitionName(name), name);
}

QString xfadeTransitionName(const std::optional<QString> &name)
{
    if (!name)
        return QStringLiteral("fade");
    // Canonical names work here too, as "Pull_in" normalises to "pull_in". The alias table is not
    // consulted: "pullin" gives "zoomin" only if canonicalTransitionName() ran first.
    const QString normalized = normalizedTransitionName(*name);
    if (normalized == QLatin1String("pull_in"))
        return QStringLiteral("zoomin");
    // FFmpeg has no zoom-out transition: the closing circle is the nearest motion it draws.
    if (normalized == QLatin1String("pull_out"))
        return QStringLiteral("circleclose");
    return QStringLiteral("fade");
}

std::optional<QString> ffmpegCropFilter(const SegmentModel &segment)
{
    if (!segment.cropRect)
        return std::nullopt;
    const SegmentCropRect &rect = *segment.cropRect;
    // All four edges must match; a crop that trims a single side still needs the filter.
    if (std::abs(rect.minX) < fullFrameTolerance && std::abs(rect.minY) < fullFrameTolerance
        && std::abs(rect.maxX - 1) < fullFrameTolerance && std::abs(rect.maxY - 1) < fullFrameTolerance)
        return std::nullopt;
    // Edges are fractions of the frame, written as width, height, then offsets. A crop of x 0.1 to
    // 0.6 over the full height gives "crop=iw*0.5:ih*1.0:iw*0.1:ih*0.0". Reversed edges give a
    // size of 0 rather than a negative one.
    return QStringLiteral("crop=iw*%1:ih*%2:iw*%3:ih*%4")
        .arg(formatNumberForYAML(std::max(0.0, rect.maxX - rect.minX)), formatNumberForYAML(std::max(0.0, rect.maxY - rect.minY)),
             formatNumberForYAML(rect.minX), formatNumberForYAML(rect.minY));
}

QString escapeFFmpegFilterValue(const QString &value)
{
    QString text = value;
    // A typed backslash followed by "n" becomes a real line break first, so that the doubling
    // below does not split the pair.
    text.replace(QLatin1String("\\n"), QLatin1String("\n"));
    // Must run before the loop, or the backslashes the loop adds would be doubled as well. `C:\x`
    // ends up as `C\:\\x`.
    text.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    for (const char *special : {"'", ":", ",", ";", "[", "]"})
        text.replace(QLatin1String(special), QLatin1String("\\") + QLatin1String(special));
    // Comes after the doubling so that the two backslashes written here stay two. Dropping the
    // carriage return next leaves one break for a Windows line ending.
    text.replace(QLatin1String("\n"), QLatin1String("\\\\n"));
    text.remove(u'\r');
    return text;
}

QString joinFilterGraphs(const QString &videoGraph, const QString &audioGraph)
{
    // The separator is written only between two graphs; with one of them empty the other is
    // returned unchanged.
    if (audioGraph.isEmpty())
        return videoGraph;
    return videoGraph.isEmpty() ? audioGraph : videoGraph + QStringLiteral("; ") + audioGraph;
}

QStringList audioEncodingArguments(const VideoExportConfig &config)
{
    return {QStringLiteral("-c:a"), config.audioCodec, QStringLiteral("-b:a"), config.audioBitrate, QStringLiteral("-ac"),
            QString::number(config.audioChannels), QStringLiteral("-ar"), QString::number(config.audioSampleRate)};
}

QStringList bt709PictureTags()
{
    return {QStringLiteral("-colorspace"), QStringLiteral("bt709"), QStringLiteral("-color_primaries"), QStringLiteral("bt709"),
            QStringLiteral("-color_trc"), QStringLiteral("bt709"), QStringLiteral("-color_range"), QStringLiteral("tv")};
}

QStringList buildFFmpegArguments(const QList<FFmpegInput> &inputs, const QString &videoFilterGraph,
                                 const QString &audioFilterGraph, const VideoExportConfig &config)
{
    QStringList arguments = {QStringLiteral("ffmpeg"), QStringLiteral("-y"), QStringLiteral("-hide_banner"),
                             QStringLiteral("-loglevel"), QStringLiteral("info")};
    // ffmpeg numbers inputs in the order they are given, so this order must match the indexes the
    // filter graphs use. An argument list is copied as it stands and must bring its own "-i".
    for (const FFmpegInput &input : inputs) {
        if (const auto *positional = std::get_if<FFmpegInput::Positional>(&input.value))
            arguments << QStringLiteral("-i") << positional->path;
        else
            arguments << std::get<FFmpegInput::ArgumentList>(input.value).arguments;
    }
    arguments << QStringLiteral("-filter_complex") << joinFilterGraphs(videoFilterGraph, audioFilterGraph);
    // From here on the options describe the output, which ffmpeg requires to follow them; the
    // output itself must therefore stay last.
    arguments << QStringLiteral("-map") << QStringLiteral("[final_video]") << QStringLiteral("-c:v") << config.videoCodec;
    // libx264 takes a constant quality over a bit rate given beside it: with both, every bit rate
    // asked made the same file. The quality applies only when no bit rate is asked.
    if (config.videoCodec == QLatin1String("libx264")) {
        arguments << QStringLiteral("-preset") << config.preset;
        if (config.videoBitrate.isEmpty())
            arguments << QStringLiteral("-crf") << config.crf;
    }
    // An empty bit rate leaves the option out for every codec; only libx264 then gets the quality
    // value instead.
    if (!config.videoBitrate.isEmpty())
        arguments << QStringLiteral("-b:v") << config.videoBitrate;
    arguments << QStringLiteral("-r") << QString::number(config.fps)
              << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p") << bt709PictureTags();
    if (!audioFilterGraph.isEmpty()) {
        // [final_audio] is mapped only when there is an audio graph to define it; mapping a
        // missing label makes ffmpeg fail.
        arguments << QStringLiteral("-map") << QStringLiteral("[final_audio]") << audioEncodingArguments(config);
    } else {
        arguments << QStringLiteral("-an");
    }
    // The argument is used exactly as given, even when empty. Otherwise outputPath must be a file
    // URL, as toLocalFile() returns an empty string for other schemes.
    arguments << config.outputArgument.value_or(config.outputPath.toLocalFile());
    return arguments;
}

QList<double> segmentEndTimes(const QList<SegmentModel> &segments)
{
    QList<double> ends;
    ends.reserve(segments.size());
    // Results line up with the input by index. A segment at 4 s with duration -1 ends at 4, not 3.
    for (const SegmentModel &segment : segments)
        ends.append(segment.targetStart + std::max(segment.duration, 0.0));
    return ends;
}

std::optional<QUrl> standardizedFileURL(const std::optional<QString> &path)
{
    if (!path)
        return std::nullopt;
    // Run from /work, "clips/../a.mov" becomes /work/a.mov. The cleaning is done on the text
    // alone: symbolic links are not followed and the file need not exist.
    return QUrl::fromLocalFile(QDir::cleanPath(QDir(QDir::currentPath()).absoluteFilePath(*path)));
}

const QSet<QString> &stickerVideoExtensions()
{
    static const QSet<QString> extensions = {QStringLiteral("mov"), QStringLiteral("mp4")};
    return extensions;
}

const QSet<QString> &stickerImageExtensions()
{
    // GIF counts as an image here even though it can be animated. Lookups are case-sensitive, so
    // lower the extension first.
    static const QSet<QString> extensions = {QStringLiteral("gif"),  QStringLiteral("png"),  QStringLiteral("jpg"),
                                             QStringLiteral("jpeg"), QStringLiteral("bmp"),  QStringLiteral("tiff"),
                                             QStringLiteral("tif"),  QStringLiteral("webp"), QStringLiteral("heic"),
                                             QStringLiteral("heif")};
    return extensions;
}

} // namespace quorvel
