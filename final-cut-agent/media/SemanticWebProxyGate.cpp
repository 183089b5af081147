/*
 * Turns ffprobe's JSON report on a video into a VideoProbe and decides from it whether the video
 * needs a lightweight proxy before upload. probe runs ffprobe and hands its output to
 * probeFromOutput, which reads fields through the small helpers at the top; shouldUseUploadProxy
 * then judges the finished probe without touching the file. The helpers answer a missing or
 * malformed field with an empty value or 0, so optional facts degrade to defaults, while a missing
 * video stream or unusable dimensions throw. No state is kept between calls.
 */
#include "final-cut-agent/media/SemanticWebProxyGate.h"

#include "platform/foundation/NumberParsing.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/process/FFprobeService.h"

#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <cmath>

namespace quorvel {

// m_what is built from the member, not the parameter, which has been moved from by then. This
// relies on m_description being declared before m_what in the class. Keeping the UTF-8 text as a
// member lets what() return a pointer that lives as long as the error.
SemanticWebProxyGateError::SemanticWebProxyGateError(int code, QString description)
    : m_code(code)
    , m_description(std::move(description))
    , m_what(m_description.toStdString())
{
}

namespace SemanticWebProxyGate {

namespace {

// Accepts a JSON integer, a float or a decimal string, because ffprobe writes some numbers, such
// as the format's size, as strings. Null stands for an absent field, so the result of member can
// be passed straight in.
std::optional<qint64> readInteger(const nlohmann::json *value)
{
    if (!value)
        return std::nullopt;
    if (value->is_number_integer())
        return value->get<qint64>();
    if (value->is_number_float()) {
        const double number = value->get<double>();
        // The range test must precede the cast: converting a double outside qint64's range, about
        // 9.22e18, is undefined behaviour. A fraction is cut off, so 12.9 gives 12.
        return std::isfinite(number) && std::abs(number) < 9.2e18 ? std::optional<qint64>(qint64(number)) : std::nullopt;
    }
    if (!value->is_string())
        return std::nullopt;
    const std::string text = value->get<std::string>();
    bool ok = false;
    const qint64 number = QString::fromStdString(text).toLongLong(&ok, 10);
    // toLongLong tolerates surrounding whitespace, so " 12" would pass without the extra tests.
    // The empty test has to stand before front() and back(), which need at least one character.
    if (!ok || text.empty() || std::isspace(uchar(text.front())) || std::isspace(uchar(text.back())))
        return std::nullopt;
    return number;
}

std::optional<double> readDecimal(const nlohmann::json *value)
{
    if (!value)
        return std::nullopt;
    if (value->is_number())
        return value->get<double>();
    if (!value->is_string())
        return std::nullopt;
    return parseCLocaleDouble(QString::fromStdString(value->get<std::string>()));
}

// The pointer refers into the given object and is valid only while that JSON value lives
// unchanged.
const nlohmann::json *member(const nlohmann::json &object, const char *key)
{
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// Reads ffprobe's fraction form: "30000/1001" gives about 29.97. A plain number has one piece and
// is parsed whole. Zero means no known rate, which the caller uses to try another field.
double frameRate(const nlohmann::json *value)
{
    if (!value || !value->is_string())
        return 0;
    const QString text = QString::fromStdString(value->get<std::string>());
    const QStringList pieces = text.split(u'/', Qt::SkipEmptyParts);
    if (pieces.size() == 2) {
        const auto numerator = parseCLocaleDouble(pieces[0]);
        const auto denominator = parseCLocaleDouble(pieces[1]);
        // A rate of "0/0" must not be divided; it falls through to the parse of the whole text.
        if (numerator && denominator && *denominator > 0)
            return *numerator / *denominator;
    }
    return parseCLocaleDouble(text).value_or(0);
}

} // namespace

VideoProbe probeFromOutput(const QByteArray &output, const QString &videoPath)
{
    const QString name = QFileInfo(videoPath).fileName();
    // Empty or broken output throws nlohmann's parse error here, before any of the gate's own
    // errors.
    const nlohmann::json root = nlohmann::json::parse(output.constBegin(), output.constEnd());
    const SemanticWebProxyGateError noVideo(1, "Could not probe video dimensions/fps for " + name);
    if (!root.is_object() || !root.contains("streams") || !root["streams"].is_array())
        throw noVideo;
    const nlohmann::json &streams = root["streams"];
    // One entry that is not an object rejects the whole output, so the code below can look up keys
    // in each stream without checking again.
    for (const auto &stream : streams)
        if (!stream.is_object())
            throw noVideo;
    // The first match wins. A stream without a "video" type still qualifies when its width and
    // height are both readable.
    const auto chosen = std::find_if(streams.begin(), streams.end(), [](const nlohmann::json &stream) {
        const auto type = member(stream, "codec_type");
        return (type && type->is_string() && type->get<std::string>() == "video")
            || (readInteger(member(stream, "width")) && readInteger(member(stream, "height")));
    });
    if (chosen == streams.end())
        throw noVideo;

    VideoProbe probe;
    const auto width = readInteger(member(*chosen, "width"));
    const auto height = readInteger(member(*chosen, "height"));
    probe.width = int(width.value_or(0));
    probe.height = int(height.value_or(0));
    // With a readable height, one positive side is enough: 0 by 720 passes. Without one, the width
    // alone must be positive.
    const bool usable = height ? std::max(probe.width, probe.height) >= 1 : probe.width > 0;
    if (!usable)
        throw SemanticWebProxyGateError(2, "Video stream reported no usable dimensions for " + name);
    probe.framesPerSecond = frameRate(member(*chosen, "avg_frame_rate"));
    // The average rate is preferred and r_frame_rate is the fallback. The negated comparison also
    // catches NaN, which "<= 0" would let through.
    if (!(probe.framesPerSecond > 0))
        probe.framesPerSecond = frameRate(member(*chosen, "r_frame_rate"));

    const nlohmann::json *format = member(root, "format");
    if (format && format->is_object()) {
        // A duration that is zero, negative or not finite is left absent, which keeps
        // shouldUseUploadProxy from dividing by it.
        if (const auto duration = readDecimal(member(*format, "duration")); duration && std::isfinite(*duration) && *duration > 0)
            probe.durationSeconds = duration;
        if (const auto size = readInteger(member(*format, "size")); size && *size >= 1)
            probe.sizeBytes = *size;
    }
    // Without a size in the report the file on disk is measured; 0 remains when it does not exist
    // and means unknown.
    if (probe.sizeBytes < 1) {
        const QFileInfo info(videoPath);
        probe.sizeBytes = info.exists() ? info.size() : 0;
    }
    // Looks for the first audio stream with a named codec; an empty name or "none" is passed over.
    // The search ends at that stream even if its index cannot be read, and audioStreamIndex then
    // stays empty.
    for (const auto &stream : streams) {
        const auto type = member(stream, "codec_type");
        const auto codec = member(stream, "codec_name");
        if (!type || !type->is_string() || type->get<std::string>() != "audio" || !codec || !codec->is_string())
            continue;
        const QString codecName = Text::trimmingWhitespaceAndNewlines(QString::fromStdString(codec->get<std::string>())).toLower();
        if (codecName.isEmpty() || codecName == u"none")
            continue;
        if (const auto index = readInteger(member(stream, "index")))
            probe.audioStreamIndex = int(*index);
        break;
    }
    return probe;
}

QCoro::Task<VideoProbe> probe(QString videoPath)
{
    MediaToolRunOptions options;
    options.timeout = 30;
    const QStringList arguments{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                QStringLiteral("stream=index,codec_type,codec_name,width,height,avg_frame_rate,r_frame_rate"),
                                QStringLiteral("-show_entries"), QStringLiteral("format=duration,size"), QStringLiteral("-of"),
                                QStringLiteral("json"), videoPath};
    const TerminalProcessResult result = co_await FFprobeService::runAsync(arguments, options);
    co_return probeFromOutput(result.stdout.toUtf8(), videoPath);
}

bool shouldUseUploadProxy(const VideoProbe &probe)
{
    // Both limits are exclusive: exactly 8 fps and 512 pixels still pass.
    if (probe.framesPerSecond > maxFramesPerSecond || std::max(probe.width, probe.height) > maxLongerSide)
        return true;
    // With an unknown size only the rate and dimensions above can call for a proxy.
    if (probe.sizeBytes < 1)
        return false;
    if (probe.durationSeconds)
        return double(probe.sizeBytes) / *probe.durationSeconds * 60 >= double(maxBytesPerMinute);
    return probe.sizeBytes >= maxBytesPerMinute;
}

} // namespace SemanticWebProxyGate

} // namespace quorvel
