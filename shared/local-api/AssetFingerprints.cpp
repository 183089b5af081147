#include "shared/local-api/AssetFingerprints.h"

#include "shared/local-api/FCPMediaError.h"
#include "platform/foundation/NonEmptyTrimmed.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PosixIO.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UniqueFd.h"
#include "shared/process/FIFOPermitLimiter.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>

#include <cmath>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::AssetFingerprints {

namespace {

constexpr qint64 chunkSize = 1024 * 1024;
constexpr qint64 quickSpan = 65536;
// Modification times within a microsecond count as equal: file systems and JSON round trips
// keep different fractions.
constexpr double timeTolerance = 1e-6;

FIFOPermitLimiter &hashingLimiter()
{
    static FIFOPermitLimiter limiter(4);
    return limiter;
}

bool sameTime(double a, double b)
{
    return std::fabs(a - b) <= timeTolerance;
}

// The standardized path of a file to the modification time at which its full MD5 last matched a
// stored digest, and that digest: a cache hit vouches only for the same digest, so a stamp
// replaced by another one is never taken as current.
struct Verified {
    double modificationTime = 0;
    QString digest;
};
struct VerifiedTimes {
    std::mutex lock;
    QHash<QString, Verified> times;
};

VerifiedTimes &verifiedTimes()
{
    static VerifiedTimes cache;
    return cache;
}

void forget(const QString &path)
{
    auto &cache = verifiedTimes();
    const std::lock_guard guard(cache.lock);
    cache.times.remove(Paths::standardized(path));
}

void remember(const QString &path, double modificationTime, const QString &digest)
{
    auto &cache = verifiedTimes();
    const std::lock_guard guard(cache.lock);
    cache.times.insert(Paths::standardized(path), {modificationTime, digest});
}

// The verified entry of the file when its modification time is still the verified one.
std::optional<Verified> verifiedNow(const QString &path)
{
    std::optional<Verified> verified;
    {
        auto &cache = verifiedTimes();
        const std::lock_guard guard(cache.lock);
        const auto found = cache.times.constFind(Paths::standardized(path));
        if (found != cache.times.constEnd())
            verified = *found;
    }
    if (!verified)
        return std::nullopt;
    const auto current = readModificationTimeSeconds(path);
    if (!current || !sameTime(*current, verified->modificationTime))
        return std::nullopt;
    return verified;
}

// Media files lie in folders the agent can change: only a regular file is read, opened without
// blocking so that a named pipe planted in its place never stalls the hashing.
UniqueFd openRegularFile(const QString &path)
{
    UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct ::stat status{};
    if (!fd.isValid() || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return UniqueFd();
    return fd;
}

// Reads up to `size` bytes at the current offset; nothing on a read error.
std::optional<QByteArray> readChunk(int fd, qint64 size)
{
    QByteArray chunk(size, Qt::Uninitialized);
    qint64 filled = 0;
    while (filled < size) {
        const ssize_t got = PosixIO::read(fd, chunk.data() + filled, std::size_t(size - filled));
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        filled += got;
    }
    chunk.truncate(filled);
    return chunk;
}

std::optional<struct ::stat> statusOf(const QString &path)
{
    struct ::stat status{};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return status;
}

// A plain function, not a coroutine: a lambda capturing a coroutine's parameter is destroyed
// twice by this compiler.
QCoro::Task<std::optional<QString>> hashOnBlockingThread(const QString &path)
{
    return BlockingExecutor::shared().runBlocking([path] { return computeContentMD5(path); });
}

} // namespace

QByteArray encode(const AssetStoredFingerprint &fingerprint)
{
    return coding::encodeJson(fingerprint, coding::JsonStyle::file);
}

AssetStoredFingerprint decode(const QByteArray &bytes)
{
    return coding::decodeJson<AssetStoredFingerprint>(bytes);
}

QString md5HexText(const QByteArray &digest)
{
    return QString::fromLatin1(digest.toHex());
}

std::optional<QString> computeContentMD5(const QString &path)
{
    const UniqueFd fd = openRegularFile(path);
    if (!fd.isValid())
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Md5);
    for (;;) {
        const auto chunk = readChunk(fd.get(), chunkSize);
        if (!chunk)
            return std::nullopt;
        if (chunk->isEmpty())
            break;
        hash.addData(*chunk);
    }
    return md5HexText(hash.result());
}

std::optional<QString> computeQuickMD5(const QString &path)
{
    const UniqueFd fd = openRegularFile(path);
    if (!fd.isValid())
        return std::nullopt;
    const auto head = readChunk(fd.get(), quickSpan);
    if (!head || head->isEmpty())
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(*head);
    const off_t length = ::lseek(fd.get(), 0, SEEK_END);
    if (length < 0)
        return std::nullopt;
    if (length > quickSpan) {
        if (::lseek(fd.get(), length - quickSpan, SEEK_SET) < 0)
            return std::nullopt;
        const auto tail = readChunk(fd.get(), quickSpan);
        if (!tail)
            return std::nullopt;
        hash.addData(*tail);
    }
    return md5HexText(hash.result());
}

std::optional<quint64> readFileSizeBytes(const QString &path)
{
    const auto status = statusOf(path);
    if (!status)
        return std::nullopt;
    return quint64(status->st_size);
}

std::optional<double> readModificationTimeSeconds(const QString &path)
{
    const auto status = statusOf(path);
    if (!status)
        return std::nullopt;
    return double(status->st_mtim.tv_sec) + double(status->st_mtim.tv_nsec) / 1e9;
}

QCoro::Task<QString> computeContentMD5Async(QString path, CancellationToken cancellation)
{
    co_await hashingLimiter().acquire(cancellation);
    PermitGuard permit(hashingLimiter());
    cancellation.throwIfCancelled();
    // The hashing itself is not cancelled with the caller; it is waited for.
    const std::optional<QString> digest = co_await hashOnBlockingThread(path);
    cancellation.throwIfCancelled();
    const auto trimmed = nonEmptyTrimmed(digest);
    if (!trimmed)
        throw FCPMediaError::failedToComputeMD5(path);
    co_return *trimmed;
}

bool isVerifiedAtCurrentModificationTime(const QString &path)
{
    return verifiedNow(path).has_value();
}

CheckResult checkStoredFingerprint(const QString &path, const AssetStoredFingerprint &stored,
                                   bool changedWhenUnreadable)
{
    const auto storedDigest = nonEmptyTrimmed(stored.contentMD5);
    if (!storedDigest)
        return {};
    const auto modified = readModificationTimeSeconds(path);
    if (stored.modificationTimeSeconds && modified && sameTime(*stored.modificationTimeSeconds, *modified))
        return {};
    const auto size = readFileSizeBytes(path);
    if (stored.fileSizeBytes && size && *stored.fileSizeBytes != *size) {
        forget(path);
        return {true, std::nullopt};
    }
    std::optional<QString> quick;
    if (const auto storedQuick = nonEmptyTrimmed(stored.quickMD5)) {
        quick = computeQuickMD5(path);
        if (quick && *quick != *storedQuick) {
            forget(path);
            return {true, std::nullopt};
        }
    }
    const auto refreshed = [&](const QString &digest, std::optional<quint64> currentSize) {
        return AssetStoredFingerprint{digest, quick ? quick : stored.quickMD5,
                                      currentSize ? currentSize : stored.fileSizeBytes, modified};
    };
    if (const auto verified = verifiedNow(path); verified && verified->digest == *storedDigest)
        return {false, refreshed(*storedDigest, size)};
    const auto full = computeContentMD5(path);
    if (!full)
        return {changedWhenUnreadable, std::nullopt};
    if (*full != *storedDigest) {
        forget(path);
        return {true, std::nullopt};
    }
    if (const auto verifiedAt = readModificationTimeSeconds(path))
        remember(path, *verifiedAt, *full);
    if (!quick)
        quick = computeQuickMD5(path);
    return {false, refreshed(*full, size ? size : readFileSizeBytes(path))};
}

} // namespace quorvel::AssetFingerprints
