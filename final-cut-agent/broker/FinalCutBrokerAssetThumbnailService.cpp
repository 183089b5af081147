/*
 * Picks the file a manifest record's preview is drawn from, names the cached preview after what
 * identifies that picture, and hands the decoding to the drawing module. The pieces chain:
 * thumbnailSource gives the path, sourceStamp describes the file at that path, and cacheKey
 * combines both with the record and the size from previewSize. A source that is replaced on disk
 * gets another stamp and so another key, which leaves its old preview unused. No state is kept
 * between calls.
 */
#include "final-cut-agent/broker/FinalCutBrokerAssetThumbnailService.h"

#include "final-cut-agent/broker/AssetPreviewDrawing.h"
#include "final-cut-agent/media/QuorvelFCPMediaManifest.h"
#include "platform/foundation/NonEmptyTrimmed.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <sys/stat.h>

namespace quorvel {

namespace {

using Service = FinalCutBrokerAssetThumbnailService;
using Reply = QuorvelFinalCutAssetThumbnailReply;

Service::ThumbnailSourceResolution sourceFailure(Reply::Outcome outcome, const QString &statusText)
{
    // No source and success false; the five empty braces leave the reply's remaining fields
    // without picture data.
    return {std::nullopt, Reply{false, outcome, statusText, {}, {}, {}, {}, {}}};
}

// Only what may appear in a file name of ours; everything else becomes "_".
QString sanitizedKeyPart(const QString &text)
{
    QString sanitized = text;
    // Works on UTF-16 units, so an emoji outside the basic plane becomes two underscores and the
    // length stays the same.
    for (QChar &c : sanitized) {
        const ushort u = c.unicode();
        // Plain ASCII ranges on purpose of the file name: an accented letter is replaced too, as
        // are "/" and ".", so no path step can form.
        const bool allowed = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
        if (!allowed)
            c = QLatin1Char('_');
    }
    return sanitized;
}

} // namespace

bool Service::isRegularFile(const QString &path)
{
    // Links are followed, as opening the file would; a device, a pipe or a folder is no source.
    return QFileInfo(path).isFile();
}

int Service::previewSize(std::optional<qint64> maxPixelSize)
{
    if (!maxPixelSize || *maxPixelSize <= 0)
        return 320;
    // Clamped as 64 bits before the narrowing, so a huge request cannot wrap: 100 gives 128, 500
    // stays 500, 5000000000 gives 640.
    return int(std::clamp<qint64>(*maxPixelSize, 128, 640));
}

Service::ThumbnailSourceResolution Service::thumbnailSource(const QuorvelFCPMediaManifestRecord &record)
{
    // Compared trimmed and in lower case, so " Video" still counts as "video".
    const QString kind = Text::trimmingWhitespaceAndNewlines(record.kind).toLower();
    const auto resolved = nonEmptyTrimmed(record.resolvedPath);
    if (kind == QLatin1String("video")) {
        // The preprocessed file wins, but only while it is a regular file on disk; a stale path in
        // the manifest falls through to the resolved one.
        if (const auto preprocessed = nonEmptyTrimmed(record.preprocessingResolvedPath)) {
            const QString path = Paths::standardized(*preprocessed);
            if (Service::isRegularFile(path))
                return {ThumbnailSource{path, record.preprocessingRepresentationKind.value_or(QStringLiteral("preprocessing")),
                                        EncodedImageKind::jpeg},
                        {}};
        }
        // Existence is not tested for this path; a file that is gone shows up when sourceStamp
        // finds nothing to stat.
        if (resolved)
            return {ThumbnailSource{Paths::standardized(*resolved), QStringLiteral("resolved"), EncodedImageKind::jpeg}, {}};
        return sourceFailure(Reply::Outcome::missingSource, QStringLiteral("Video preview source is missing from the manifest."));
    }
    if (kind == QLatin1String("image") || kind == QLatin1String("sticker")) {
        if (resolved)
            return {ThumbnailSource{Paths::standardized(*resolved), QStringLiteral("resolved"), EncodedImageKind::png}, {}};
        return sourceFailure(Reply::Outcome::missingSource, QStringLiteral("Image preview source is missing from the manifest."));
    }
    // A kind of "Audio" reads "No preview is available for audio."
    return sourceFailure(Reply::Outcome::unsupported,
                         QStringLiteral("No preview is available for ")
                             + (kind.isEmpty() ? QStringLiteral("this asset type") : kind) + QLatin1Char('.'));
}

std::optional<QString> Service::sourceStamp(const QString &path)
{
    struct ::stat status {};
    // stat follows links, as isRegularFile does, so the stamp describes the target and not the
    // link.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    const double modified = double(status.st_mtim.tv_sec) + double(status.st_mtim.tv_nsec) / 1e9;
    return QStringLiteral("source-size:") + QString::number(qint64(status.st_size)) + QStringLiteral("|source-modified:")
           + formatFixed(modified, 6);
}

QString Service::cacheKey(const QuorvelFCPMediaManifestRecord &record, const ThumbnailSource &source, int maxPixelSize,
                          const QString &sourceStamp)
{
    QString identity;
    // Trimming only decides whether a fingerprint counts as present; the untrimmed text goes into
    // the key. A blank one falls back to the recorded size and time.
    if (const auto fingerprint = nonEmptyTrimmed(record.fingerprint); fingerprint)
        identity = *record.fingerprint;
    else
        identity = QStringLiteral("size:")
                   + (record.sizeBytes ? QString::number(*record.sizeBytes) : QStringLiteral("unknown"))
                   + QStringLiteral("|modified:") + record.modifiedAt.value_or(QStringLiteral("unknown"));
    const QStringList parts{record.id,       identity,    record.kind, source.representationToken,
                            source.url,      sourceStamp, QString::number(maxPixelSize)};
    const QByteArray digest =
        QCryptographicHash::hash(parts.join(QLatin1Char('|')).toUtf8(), QCryptographicHash::Sha256).toHex();
    // An id starting "a/b.mov-clip" gives the prefix "a_b_mov-clip". Ids that share a prefix still
    // get different keys, because the digest covers the whole unsanitized id.
    return sanitizedKeyPart(record.id.left(12)) + QLatin1Char('-') + QString::fromLatin1(digest.left(32))
           + QLatin1Char('-') + QString::number(maxPixelSize);
}

std::optional<QSize> Service::imagePixelSize(const QByteArray &data)
{
    return AssetPreviewDrawing::module().imagePixelSize(data);
}

std::optional<Service::EncodedThumbnail> Service::generateThumbnail(const ThumbnailSource &source, int maxPixelSize)
{
    return AssetPreviewDrawing::module().generateThumbnail(source, maxPixelSize);
}

QString Service::mimeType(EncodedImageKind kind)
{
    return kind == EncodedImageKind::png ? QStringLiteral("image/png") : QStringLiteral("image/jpeg");
}

QString Service::fileExtension(EncodedImageKind kind)
{
    return kind == EncodedImageKind::png ? QStringLiteral("png") : QStringLiteral("jpg");
}

} // namespace quorvel
