#pragma once

#include "Quorvel/editor/document/draft-document/ExportValues.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <utility>
#include <variant>

namespace quorvel {

struct SegmentModel;

// One input of the export command: options of its own ending in "-i", or a plain path.
struct FFmpegInput {
    struct ArgumentList {
        QStringList arguments;
    };
    struct Positional {
        QString path;
    };
    std::variant<ArgumentList, Positional> value;

    static FFmpegInput argumentList(QStringList arguments) { return {ArgumentList{std::move(arguments)}}; }
    static FFmpegInput positional(QString path) { return {Positional{std::move(path)}}; }
};

// Normalised transition name → the name the export uses (18 rows, built once).
const QHash<QString, QString> &exportTransitionAliases();

// The track map's number for the segment's track key, else its type's default layer.
double compositionLayerPriority(const SegmentModel &segment, const QString &trackKey,
                                const QHash<QString, double> &trackZIndexes);
// Lower layers first (priorities within 1e-6 equal), then earlier starts, then input order;
// and the largest segment end (0 without segments).
std::pair<QList<SegmentModel>, double> compositionOrder(const QList<SegmentModel> &segments,
                                                        const QHash<QString, double> &trackZIndexes);

// Lower case, blanks and hyphens turned into underscores.
QString normalizedTransitionName(const QString &name);
// The alias table's name for the normalised text, else the text unchanged.
QString canonicalTransitionName(const QString &name);
// "zoomin" for pull in, "circleclose" for pull out, "fade" for a black fade, every other name
// and none: each a transition FFmpeg's xfade draws.
QString xfadeTransitionName(const std::optional<QString> &name);

// "crop=iw*W:ih*H:iw*X:ih*Y" for a crop that is not the full frame, else none.
std::optional<QString> ffmpegCropFilter(const SegmentModel &segment);
// Escapes an option value placed inside a filter graph.
QString escapeFFmpegFilterValue(const QString &value);
QString joinFilterGraphs(const QString &videoGraph, const QString &audioGraph);
// The sound's encoder, bit rate, channels and rate.
QStringList audioEncodingArguments(const VideoExportConfig &config);
// What both exports say of the pictures they write: BT.709 matrix, primaries and transfer in
// limited range, the colour the pictures were converted to.
QStringList bt709PictureTags();
// The whole command line, beginning with "ffmpeg".
QStringList buildFFmpegArguments(const QList<FFmpegInput> &inputs, const QString &videoFilterGraph,
                                 const QString &audioFilterGraph, const VideoExportConfig &config);
// targetStart + max(duration, 0) of each segment.
QList<double> segmentEndTimes(const QList<SegmentModel> &segments);
// The path's file URL with "." and ".." resolved; none without a path.
std::optional<QUrl> standardizedFileURL(const std::optional<QString> &path);

// The sticker file kinds, by lower-case extension.
const QSet<QString> &stickerVideoExtensions();
const QSet<QString> &stickerImageExtensions();

} // namespace quorvel
