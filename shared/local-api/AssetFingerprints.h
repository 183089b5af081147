#pragma once

// Content fingerprints of media files: a summary made from a file is reused while the file has
// not changed, and these facts decide that cheaply. A matching modification time settles
// "unchanged" without reading; a different size or head-and-tail digest settles "changed"; a
// full digest already verified at this modification time settles "unchanged" without hashing
// again; otherwise the full digest decides.

#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/JsonCoding.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace quorvel {

// "source_fingerprint.json" of a summary folder. Every field may be absent.
struct AssetStoredFingerprint {
    std::optional<QString> contentMD5;
    std::optional<QString> quickMD5;
    std::optional<quint64> fileSizeBytes;
    std::optional<double> modificationTimeSeconds;

    template <class C>
    void code(C &c)
    {
        c.optional("content_md5", contentMD5);
        c.optional("quick_md5", quickMD5);
        c.optional("file_size_bytes", fileSizeBytes);
        c.optional("modification_time_seconds", modificationTimeSeconds);
    }
    bool operator==(const AssetStoredFingerprint &) const = default;
};

namespace AssetFingerprints {

QByteArray encode(const AssetStoredFingerprint &fingerprint);
// Throws coding::DecodingError.
AssetStoredFingerprint decode(const QByteArray &bytes);

// Two lowercase hexadecimal digits per byte.
QString md5HexText(const QByteArray &digest);

// The MD5 of the whole file, read in 1 MiB chunks; nothing when it is not a readable regular file.
std::optional<QString> computeContentMD5(const QString &path);
// The MD5 of the first 64 KiB followed by the last 64 KiB (overlapping bytes twice); of the
// whole file when it is at most 64 KiB long; nothing for an empty or unreadable file.
std::optional<QString> computeQuickMD5(const QString &path);
std::optional<quint64> readFileSizeBytes(const QString &path);
// Seconds since 1970 with the fraction the file system keeps.
std::optional<double> readModificationTimeSeconds(const QString &path);

// computeContentMD5 on a thread of its own, at most four at once in the whole process, handed
// out first come first served. Throws CancelledError when the token is cancelled around the
// hashing (a hashing already running is waited for), FCPMediaError::failedToComputeMD5 when the
// file cannot be read.
QCoro::Task<QString> computeContentMD5Async(QString path, CancellationToken cancellation = {});

// Whether the file's full MD5 last matched a stored digest at its present modification time.
// checkStoredFingerprint trusts that match only for the same digest.
bool isVerifiedAtCurrentModificationTime(const QString &path);

struct CheckResult {
    bool changed = false;
    // Handed back only when the file proved unchanged by its content or a verified digest, so
    // the caller can store the new size and time and skip the work next time.
    std::optional<AssetStoredFingerprint> refreshed;
};
CheckResult checkStoredFingerprint(const QString &path, const AssetStoredFingerprint &stored,
                                   bool changedWhenUnreadable);

} // namespace AssetFingerprints

} // namespace quorvel
