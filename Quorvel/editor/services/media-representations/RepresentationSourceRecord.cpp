/*
 * Ties proxies to the exact file they were made from through a small JSON record in the
 * representation folder. Writing fingerprints the source and, if given, the canonical proxy;
 * reading parses them back, and fingerprintMatches compares one with the file now on disk. A file
 * or entry that cannot be read gives an absent fingerprint, and an absent one never matches.
 */
#include "Quorvel/editor/services/media-representations/VideoRepresentationPublishing.h"

#include "Quorvel/editor/services/backend/AssetFingerprint.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/Paths.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace quorvel::VideoRepresentationService {

namespace {

const QString sourceRecordFileName = QStringLiteral("representation_source.json");

// Size and time are stored as text: a JSON number read as a double is exact only up to 2^53, while
// decimal text keeps every 64-bit size.
QJsonObject fingerprintObject(const RepresentationFileFingerprint &fingerprint)
{
    return QJsonObject{{QStringLiteral("size"), QString::number(fingerprint.size)},
                       {QStringLiteral("mtime"), formatFixed(fingerprint.modificationTime, 6)},
                       {QStringLiteral("quickHash"), fingerprint.quickHash},
                       {QStringLiteral("md5"), fingerprint.contentMD5}};
}

std::optional<RepresentationFileFingerprint> fingerprintFromObject(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    bool sizeRead = false;
    bool timeRead = false;
    RepresentationFileFingerprint fingerprint;
    fingerprint.size = object.value(QStringLiteral("size")).toString().toULongLong(&sizeRead);
    fingerprint.modificationTime = object.value(QStringLiteral("mtime")).toString().toDouble(&timeRead);
    fingerprint.quickHash = object.value(QStringLiteral("quickHash")).toString();
    fingerprint.contentMD5 = object.value(QStringLiteral("md5")).toString();
    // A JSON number in place of the text fails as well, since toString() gives an empty string for
    // it. An empty MD5 rejects the entry, but a missing quick hash is accepted as empty.
    if (!sizeRead || !timeRead || fingerprint.contentMD5.isEmpty())
        return std::nullopt;
    return fingerprint;
}

} // namespace

std::optional<RepresentationFileFingerprint> representationFileFingerprint(const QString &path, bool withContentMD5)
{
    if (FileOps::itemKind(path) != FileOps::ItemKind::regularFile)
        return std::nullopt;
    const std::optional<quint64> size = AssetFingerprint::fileSize(path);
    const std::optional<double> time = AssetFingerprint::modificationTime(path);
    // When no MD5 is asked for, the optional holds an empty string, so the check below fails only
    // for a hash that was wanted and not obtained.
    const std::optional<QString> md5 = withContentMD5 ? AssetFingerprint::contentMD5(path) : QString();
    if (!size || !time || !md5)
        return std::nullopt;
    // A failed quick hash becomes empty instead of failing the fingerprint; fingerprintMatches
    // uses the same fallback, so two failures compare equal.
    return RepresentationFileFingerprint{*size, *time, AssetFingerprint::quickHash(path).value_or(QString()), *md5};
}

RepresentationSourceRecord conversionRecord(const AssetModel &asset, const QString &sourcePath)
{
    RepresentationSourceRecord record;
    // The record's source is not optional, so an unreadable one falls back to zeros and empty
    // hashes, while an unreadable canonical file stays absent.
    record.source = representationFileFingerprint(sourcePath, false).value_or(RepresentationFileFingerprint{});
    record.canonical = representationFileFingerprint(Paths::standardized(asset.filePath()), false);
    return record;
}

bool fingerprintMatches(const std::optional<RepresentationFileFingerprint> &recorded, const QString &path)
{
    if (!recorded || FileOps::itemKind(path) != FileOps::ItemKind::regularFile)
        return false;
    // Size, time and the quick hash decide cheaply; a file that differs in any of them was
    // replaced or rewritten since the proxies were made.
    const std::optional<quint64> size = AssetFingerprint::fileSize(path);
    const std::optional<double> time = AssetFingerprint::modificationTime(path);
    // The tolerance absorbs the six-decimal rounding of the stored time: 100.123456 against
    // 100.1234564 passes, against 100.123476 it fails.
    if (!size || !time || *size != recorded->size || std::abs(*time - recorded->modificationTime) > 1e-5)
        return false;
    // Reached only when size and time agree; the recorded MD5 is not compared.
    return AssetFingerprint::quickHash(path).value_or(QString()) == recorded->quickHash;
}

QString sourceRecordPath(const QString &representationFolder)
{
    return representationFolder + u'/' + sourceRecordFileName;
}

std::optional<RepresentationSourceRecord> readSourceRecord(const QString &representationFolder)
{
    // An agent may have written the record: read bounded, a regular file only.
    const QString path = sourceRecordPath(representationFolder);
    if (FileOps::itemKind(path) != FileOps::ItemKind::regularFile)
        return std::nullopt;
    const std::optional<QByteArray> bytes = BoundedFile::readIfReadable(path, 16 * BoundedFile::kibibyte);
    if (!bytes)
        return std::nullopt;
    // Malformed JSON gives a null document with an empty object, so it ends at the missing source
    // below.
    const QJsonObject object = QJsonDocument::fromJson(*bytes).object();
    RepresentationSourceRecord record;
    const std::optional<RepresentationFileFingerprint> source = fingerprintFromObject(object.value(QStringLiteral("source")));
    if (!source)
        return std::nullopt;
    record.source = *source;
    record.canonical = fingerprintFromObject(object.value(QStringLiteral("canonical")));
    return record;
}

void writeSourceRecord(const QString &representationFolder, const QString &sourcePath,
                       const std::optional<QString> &canonicalProxyPath)
{
    // The MD5 is included by default, and the reader refuses an entry without one.
    const std::optional<RepresentationFileFingerprint> source = representationFileFingerprint(sourcePath);
    const QString path = sourceRecordPath(representationFolder);
    if (!source) {
        // Without a fingerprint nothing can be proven later: no record, so nothing is reused.
        FileOps::discardItem(path);
        return;
    }
    QJsonObject object{{QStringLiteral("source"), fingerprintObject(*source)}};
    if (canonicalProxyPath) {
        if (const auto canonical = representationFileFingerprint(*canonicalProxyPath))
            object.insert(QStringLiteral("canonical"), fingerprintObject(*canonical));
    }
    // A folder in the record's place is left alone; readSourceRecord then answers absent.
    if (FileOps::itemKind(path) == FileOps::ItemKind::directory)
        return;
    AtomicFile::write(path, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace quorvel::VideoRepresentationService
