/*
 * Runs ffprobe on a video and turns its JSON report into a VideoMediaInfo. Control goes from
 * inspectVideo to inspectArguments for the command, then through decodeReport, which checks the
 * JSON's structure and copies the values out, to mediaInfo, which picks the primary video stream
 * and derives display size, rotation, frame rate and alpha. A badly shaped report throws
 * DecodingError, while a well-typed text that does not parse, such as an odd frame rate, falls
 * back to a default. The helpers share no state, so a report can be decoded and interpreted
 * without running the tool.
 */
#include "shared/media/VideoRepresentationService.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/DecodingError.h"
#include "platform/foundation/Iso8601.h"
#include "platform/foundation/JsonMemberText.h"
#include "platform/foundation/NumberParsing.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/media/MediaFiles.h"
#include "shared/process/FFprobeService.h"

#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace quorvel {

CloudVideoUploadMode cloudVideoUploadMode()
{
    // Only the exact text "original" selects the original mode; a missing value or another
    // spelling such as "Original" gives downscaleLargeVideos. The setting is looked up on each
    // call.
    const std::optional<QString> stored =
        UserDefaults::standard()->string(QStringLiteral("FeatureFlags.UserSettings.cloudVideoUploadMode"));
    return stored && *stored == u"original" ? CloudVideoUploadMode::original : CloudVideoUploadMode::downscaleLargeVideos;
}

namespace VideoRepresentationService {

namespace {

using nlohmann::json;
using coding::CodingKey;
using coding::CodingPath;
using coding::DecodingError;

// Takes the path by value, so the caller's path stays as it was and sibling keys can extend the
// same parent.
CodingPath childPath(CodingPath path, const char *key)
{
    path.append(CodingKey::key(QString::fromLatin1(key)));
    return path;
}

// Absent or null gives none; a present value of another type fails the whole report.
const json *presentValue(const json &object, const char *key)
{
    // The returned pointer points into `object`, so it must not outlive the parsed document.
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

std::optional<QString> optionalText(const json &object, const char *key, const CodingPath &path)
{
    const json *value = presentValue(object, key);
    if (!value)
        return std::nullopt;
    return coding::jsonText(*value, childPath(path, key));
}

std::optional<qint64> optionalInteger(const json &object, const char *key, const CodingPath &path)
{
    const json *value = presentValue(object, key);
    if (!value)
        return std::nullopt;
    // 1920 and 1920.0 both give 1920, but 1920.5 or the text "1920" throws. The 9.2e18 bound lies
    // just under the qint64 maximum of about 9.22e18, so the cast stays in range.
    if (value->is_number_integer())
        return value->get<qint64>();
    if (value->is_number_float()) {
        const double number = value->get<double>();
        if (std::isfinite(number) && std::trunc(number) == number && std::abs(number) < 9.2e18)
            return static_cast<qint64>(number);
    }
    throw DecodingError::typeMismatch(QStringLiteral("Int"), childPath(path, key),
                                      QStringLiteral("Expected to decode Int but found another type instead."));
}

std::optional<QMap<QString, QString>> optionalTags(const json &object, const char *key, const CodingPath &path)
{
    const json *value = presentValue(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_object())
        throw DecodingError::typeMismatch(QStringLiteral("Dictionary<String, String>"), childPath(path, key),
                                          QStringLiteral("Expected to decode a dictionary but found another type instead."));
    QMap<QString, QString> tags;
    for (const auto &[name, entry] : value->items()) {
        // The path grows by both the dictionary key and the tag name, so an error can point at one
        // entry, for example streams, 0, tags, rotate.
        tags.insert(QString::fromStdString(name), coding::jsonText(entry, childPath(childPath(path, key), name.c_str())));
    }
    return tags;
}

// The side-data rotation is read leniently: integers, reals and integer texts are all seen.
std::optional<qint64> lenientRotation(const json &entry)
{
    // An entry of an unexpected shape gives none here instead of failing the report, unlike the
    // stricter readers above.
    if (!entry.is_object())
        return std::nullopt;
    const json *value = presentValue(entry, "rotation");
    if (!value)
        return std::nullopt;
    if (value->is_number_integer())
        return value->get<qint64>();
    if (value->is_number_float()) {
        // Rounds to the nearest whole degree, so -89.6 becomes -90. The range test must come
        // before the cast, because converting a double that does not fit in qint64 is undefined.
        const double rounded = std::round(value->get<double>());
        if (!std::isfinite(rounded) || rounded >= 9.2e18 || rounded <= -9.2e18)
            return std::nullopt;
        return static_cast<qint64>(rounded);
    }
    if (value->is_string())
        return parseDecimalInt64(Text::trimmingWhitespaceAndNewlines(QString::fromStdString(value->get<std::string>())));
    return std::nullopt;
}

FFprobeMediaInfoStream decodeStream(const json &object, const CodingPath &path)
{
    // `path` already holds the stream's index, so errors from the fields below name the stream
    // they came from.
    if (!object.is_object())
        throw DecodingError::typeMismatch(QStringLiteral("FFprobeMediaInfoStream"), path,
                                          QStringLiteral("Expected to decode a dictionary but found another type instead."));
    FFprobeMediaInfoStream stream;
    stream.codecType = optionalText(object, "codec_type", path);
    stream.codecName = optionalText(object, "codec_name", path);
    stream.pixFmt = optionalText(object, "pix_fmt", path);
    stream.width = optionalInteger(object, "width", path);
    stream.height = optionalInteger(object, "height", path);
    stream.avgFrameRate = optionalText(object, "avg_frame_rate", path);
    stream.rFrameRate = optionalText(object, "r_frame_rate", path);
    stream.sampleAspectRatio = optionalText(object, "sample_aspect_ratio", path);
    stream.tags = optionalTags(object, "tags", path);
    if (const json *sideData = presentValue(object, "side_data_list")) {
        if (!sideData->is_array())
            throw DecodingError::typeMismatch(QStringLiteral("Array<FFprobeMediaInfoSideData>"),
                                              childPath(path, "side_data_list"),
                                              QStringLiteral("Expected to decode Array but found another type instead."));
        // An entry without a usable rotation still takes a slot as none, so the list stays as long
        // as side_data_list; rotationDegrees skips those slots. When the key is absent the member
        // stays unset.
        QList<std::optional<qint64>> rotations;
        for (const json &entry : *sideData)
            rotations.append(lenientRotation(entry));
        stream.sideDataRotations = rotations;
    }
    return stream;
}

} // namespace

FFprobeMediaInfoResponse decodeReport(const QByteArray &bytes)
{
    // The last argument turns off the parser's exceptions: bad or empty input comes back as a
    // discarded value, which is then reported as DecodingError like the other failures.
    const json document = json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (document.is_discarded())
        throw DecodingError::dataCorrupted({}, QStringLiteral("The given data was not valid JSON."));
    if (!document.is_object())
        throw DecodingError::typeMismatch(QStringLiteral("FFprobeMediaInfoResponse"), {},
                                          QStringLiteral("Expected to decode a dictionary but found another type instead."));
    FFprobeMediaInfoResponse report;
    // This key is required, so it is looked up directly and not through presentValue: a missing
    // key and a null each throw, with different errors. An empty array passes here and is rejected
    // later by mediaInfo, which finds no video stream.
    const auto streams = document.find("streams");
    if (streams == document.end())
        throw DecodingError::keyNotFound(QStringLiteral("streams"), {});
    if (!streams->is_array())
        throw DecodingError::typeMismatch(QStringLiteral("Array<FFprobeMediaInfoStream>"),
                                          {CodingKey::key(QStringLiteral("streams"))},
                                          QStringLiteral("Expected to decode Array but found another type instead."));
    // The index is taken before the append, so it equals the position of the entry being decoded:
    // the third stream is reported as index 2.
    for (const json &entry : *streams)
        report.streams.append(decodeStream(entry, {CodingKey::key(QStringLiteral("streams")),
                                                   CodingKey::index(static_cast<int>(report.streams.size()))}));
    // The format section is optional. Without it mediaInfo leaves the duration untouched and takes
    // the creation time from the file's modification date.
    if (const json *format = presentValue(document, "format")) {
        const CodingPath path{CodingKey::key(QStringLiteral("format"))};
        if (!format->is_object())
            throw DecodingError::typeMismatch(QStringLiteral("FFprobeMediaInfoFormat"), path,
                                              QStringLiteral("Expected to decode a dictionary but found another type instead."));
        FFprobeMediaInfoFormat decoded;
        decoded.duration = optionalText(*format, "duration", path);
        decoded.size = optionalText(*format, "size", path);
        if (const json *tags = presentValue(*format, "tags")) {
            if (!tags->is_object())
                throw DecodingError::typeMismatch(QStringLiteral("FFprobeMediaInfoFormatTags"), childPath(path, "tags"),
                                                  QStringLiteral("Expected to decode a dictionary but found another type instead."));
            decoded.creationTime = optionalText(*tags, "creation_time", childPath(path, "tags"));
        }
        report.format = decoded;
    }
    return report;
}

// Gives a value from 0 to 359. The first side-data entry that has a rotation wins, and the
// "rotate" tag is read only when there is none. For entries none, -90 the loop stops at -90 and
// the result is 270.
int rotationDegrees(const FFprobeMediaInfoStream &stream)
{
    std::optional<qint64> raw;
    if (stream.sideDataRotations) {
        for (const std::optional<qint64> &rotation : *stream.sideDataRotations) {
            if (rotation) {
                raw = rotation;
                break;
            }
        }
    }
    // A side-data rotation of 0 counts as found, so it also keeps the tag from being read.
    if (!raw && stream.tags && stream.tags->contains(QStringLiteral("rotate")))
        raw = parseDecimalInt64(stream.tags->value(QStringLiteral("rotate")));
    if (!raw)
        return 0;
    // The remainder keeps the sign of the dividend in C++, so -450 gives -90 first and the added
    // 360 makes it 270.
    qint64 degrees = *raw % 360;
    if (degrees < 0)
        degrees += 360;
    return static_cast<int>(degrees);
}

std::optional<double> parseFrameRate(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    // "30000/1001" gives about 29.97. A fraction with a missing part or a zero denominator yields
    // no quotient, and the whole text then goes to the plain number parser below.
    if (text->contains(u'/')) {
        const QStringList pieces = text->split(u'/', Qt::SkipEmptyParts);
        if (pieces.size() == 2) {
            const std::optional<double> numerator = parseCLocaleDouble(pieces[0]);
            const std::optional<double> denominator = parseCLocaleDouble(pieces[1]);
            if (numerator && denominator && *denominator != 0)
                return *numerator / *denominator;
        }
    }
    return parseCLocaleDouble(*text);
}

bool hasAlphaChannel(const FFprobeMediaInfoStream &stream)
{
    // The tag is checked first because the pixel format can hide alpha: a VP9 WebM with
    // transparency may report yuv420p and carry alpha_mode=1.
    if (stream.tags && stream.tags->value(QStringLiteral("alpha_mode")) == u"1")
        return true;
    if (stream.pixFmt) {
        const QString format = stream.pixFmt->toLower();
        // Matching by prefix covers the depth and byte-order variants: yuva444p10le matches "yuva"
        // and ya8 matches "ya", while yuv420p matches none.
        for (const char *prefix : {"yuva", "rgba", "bgra", "argb", "abgr", "gbrap", "ya", "ayuv"})
            if (format.startsWith(QLatin1String(prefix)))
                return true;
    }
    if (stream.codecName) {
        const QString codec = stream.codecName->toLower();
        // These codecs count as having alpha whatever the pixel format says. The result steers
        // decidePolicy to a mov container and outputArguments to the ProRes encoder.
        return codec == u"qtrle" || codec == u"png" || codec == u"webp";
    }
    return false;
}

std::optional<QString> creationTime(const std::optional<QString> &tag, const QString &path)
{
    // A tag with text wins and is returned trimmed but not checked as a date. A blank tag counts
    // as missing, so the file's modification time in UTC is used, or none if the file does not
    // exist.
    if (tag) {
        const QString trimmed = Text::trimmingWhitespaceAndNewlines(*tag);
        if (!trimmed.isEmpty())
            return trimmed;
    }
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    const QDateTime modified = info.lastModified().toUTC();
    if (!modified.isValid())
        return std::nullopt;
    return iso8601Text(modified);
}

// "n:d" with both parts positive; anything else (ffprobe's "0:1" or "N/A") is square.
double sampleAspect(const std::optional<QString> &text)
{
    if (!text)
        return 1;
    // "4:3" gives 1.333 and "4:3:1" has three parts, so it gives 1. The conversion to double below
    // matters, since integer division would turn 4:3 into 1.
    const QStringList parts = text->split(u':');
    const auto numerator = parts.size() == 2 ? parseDecimalInt64(parts[0]) : std::nullopt;
    const auto denominator = parts.size() == 2 ? parseDecimalInt64(parts[1]) : std::nullopt;
    if (!numerator || !denominator || *numerator <= 0 || *denominator <= 0)
        return 1;
    return double(*numerator) / double(*denominator);
}

VideoMediaInfo mediaInfo(const FFprobeMediaInfoResponse &report, const QString &path, std::optional<qint64> fileSize)
{
    const QString name = QFileInfo(path).fileName();
    // The first video stream is the primary one even if a later one is larger. If its size is
    // missing or below 1 the call throws and does not try the next stream.
    const FFprobeMediaInfoStream *primary = nullptr;
    for (const FFprobeMediaInfoStream &stream : report.streams) {
        if (stream.codecType && *stream.codecType == u"video") {
            primary = &stream;
            break;
        }
    }
    if (!primary || !primary->width || !primary->height || *primary->width < 1 || *primary->height < 1)
        throw VideoRepresentationError(2008, QStringLiteral("No primary video stream found for %1.").arg(name));

    VideoMediaInfo info;
    // Clamps before narrowing, so a huge reported size becomes the largest int and does not wrap
    // to a negative one.
    info.width = static_cast<int>(std::min<qint64>(*primary->width, std::numeric_limits<int>::max()));
    info.height = static_cast<int>(std::min<qint64>(*primary->height, std::numeric_limits<int>::max()));
    info.rotationDegrees = rotationDegrees(*primary);
    // Only exact quarter turns swap the sides: 1920x1080 with rotation 270 displays as 1080x1920,
    // while 180 or an odd angle such as 45 keeps 1920x1080.
    const bool quarterTurn = info.rotationDegrees == 90 || info.rotationDegrees == 270;
    info.displayWidth = quarterTurn ? info.height : info.width;
    info.displayHeight = quarterTurn ? info.width : info.height;
    if (report.format && report.format->duration)
        info.durationSeconds = parseCLocaleDouble(*report.format->duration).value_or(0);
    // The average rate comes first, the other rate is used only when the average does not parse,
    // and 0 means unknown. An average of "0/25" parses as 0 and is kept.
    info.frameRate = parseFrameRate(primary->avgFrameRate).value_or(parseFrameRate(primary->rFrameRate).value_or(0));
    if (primary->pixFmt)
        info.pixelFormat = primary->pixFmt->toLower();
    info.hasAlpha = hasAlphaChannel(*primary);
    info.codecName = primary->codecName;
    // Looks at all streams, since audio may come before or after the primary video stream.
    for (const FFprobeMediaInfoStream &stream : report.streams)
        info.hasAudio = info.hasAudio || (stream.codecType && *stream.codecType == u"audio");
    info.creationTime = creationTime(report.format ? report.format->creationTime : std::nullopt, path);
    info.sampleAspect = sampleAspect(primary->sampleAspectRatio);
    // An unknown size becomes 0, so decidePolicy cannot tell it from an empty file.
    info.fileSizeBytes = fileSize.value_or(0);
    return info;
}

// Limits ffprobe to the entries the decoder reads. The two must change together: a field decoded
// above but not requested here would be absent from the report and read as none, with no error.
QStringList inspectArguments(const QString &path)
{
    return {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
            QStringLiteral("stream=index,codec_type,codec_name,pix_fmt,width,height,avg_frame_rate,r_frame_rate,"
                           "sample_aspect_ratio:"
                           "stream_tags=alpha_mode,rotate:stream_side_data=rotation:format=duration,size:"
                           "format_tags=creation_time"),
            QStringLiteral("-of"), QStringLiteral("json"), MediaFiles::toolPathArgument(path)};
}

// The path and token are taken by value so that they live in the coroutine's frame across the wait
// for ffprobe.
QCoro::Task<VideoMediaInfo> inspectVideo(QString path, CancellationToken cancellation)
{
    const std::optional<qint64> size = MediaFiles::fileSize(path);
    MediaToolRunOptions options;
    options.timeout = inspectTimeoutSeconds;
    const TerminalProcessResult result = co_await FFprobeService::runAsync(inspectArguments(path), options, cancellation);
    // The runner decodes standard output as UTF-8 already (output that is not UTF-8 arrives
    // empty and fails to decode as JSON), so the text always converts back without loss.
    co_return mediaInfo(decodeReport(result.stdout.toUtf8()), path, size);
}

} // namespace VideoRepresentationService
} // namespace quorvel
