/*
 * Turns a finished video file and its metadata into a MaterializationResult. The probe's facts and
 * the fingerprint entries are first added to a metadata map, which then goes to the final assembly
 * step. The file size reaches the result through that map: it is taken as text from the
 * fileSizeBytes entry and parsed, so the file is not measured here. Nothing is kept between calls.
 */
#include "Quorvel/editor/services/media-representations/VideoRepresentationPublishing.h"

#include "Quorvel/editor/services/backend/WorkspaceAssetRecordBuilder.h"
#include "platform/foundation/BlockingExecutor.h"

#include <limits>

namespace quorvel::VideoRepresentationService {

QCoro::Task<QMap<QString, QString>> fingerprintedMetadata(QString path, QMap<QString, QString> metadata)
{
    // The lambda captures its own copies of the path and map, so the blocking work does not lean
    // on this coroutine's parameters.
    QCoro::Task<QMap<QString, QString>> fingerprinting = BlockingExecutor::shared().runBlocking(
        [path, metadata] { return AssetIngestionPipeline::workspaceFingerprintMetadata(path, metadata); });
    co_return co_await std::move(fingerprinting);
}

QMap<QString, QString> representationMetadata(QMap<QString, QString> base, const VideoRepresentationPolicy &policy,
                                              const VideoMediaInfo &probe)
{
    // An insert replaces an entry of the same key, so the policy's type and the probe's size win
    // over what the map held before.
    base.insert(QStringLiteral("mimeType"), policy.canonicalMimeType);
    base.insert(QStringLiteral("width"), QString::number(probe.displayWidth));
    base.insert(QStringLiteral("height"), QString::number(probe.displayHeight));
    base.insert(QStringLiteral("has_audio_track"), probe.hasAudio ? QStringLiteral("true") : QStringLiteral("false"));
    return base;
}

std::optional<quint64> parseFileSize(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    QStringView digits(*text);
    // One leading plus is accepted: "+12" gives 12, while "+" alone and "++1" give nothing.
    if (digits.startsWith(u'+'))
        digits = digits.mid(1);
    if (digits.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    constexpr quint64 limit = std::numeric_limits<quint64>::max();
    for (const QChar character : digits) {
        if (character < u'0' || character > u'9')
            return std::nullopt;
        const quint64 digit = character.unicode() - u'0';
        // Tests for overflow before multiplying. The limit is 18446744073709551615: with
        // 1844674407370955161 read so far, a 5 still fits exactly, but for a 6 the quotient drops
        // to 1844674407370955160 and the text is refused.
        if (value > (limit - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

MaterializationResult materializationResult(const QString &canonicalPath, QMap<QString, QString> metadata,
                                            const VideoRepresentationPolicy &policy, double duration,
                                            QString humanReadableFileName, const std::optional<QString> &webPath,
                                            const std::optional<QString> &fullResolutionPath)
{
    const auto fileURL = [](const std::optional<QString> &path) {
        return path ? std::optional(QUrl::fromLocalFile(*path)) : std::nullopt;
    };
    MaterializationResult result;
    result.canonicalFileURL = QUrl::fromLocalFile(canonicalPath);
    // Must come before the map is moved into the result below. A missing entry and an unparsable
    // one both leave the size empty.
    result.fileSize = parseFileSize(metadata.contains(QStringLiteral("fileSizeBytes"))
                                        ? std::optional(metadata.value(QStringLiteral("fileSizeBytes")))
                                        : std::nullopt);
    result.metadata = std::move(metadata);
    result.mimeType = policy.canonicalMimeType;
    result.duration = duration;
    result.humanReadableFileName = std::move(humanReadableFileName);
    result.webRepresentationFileURL = fileURL(webPath);
    result.fullResolutionRepresentationFileURL = fileURL(fullResolutionPath);
    return result;
}

} // namespace quorvel::VideoRepresentationService
