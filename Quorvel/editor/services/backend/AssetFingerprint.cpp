/*
 * Decides whether a workspace file still holds the content recorded for it, reading as little of
 * the file as it can. The two hash functions open the path through one guarded helper and feed
 * bytes to MD5 in pieces, while time and size come from lstat without opening anything.
 * hasContentChanged runs these from cheapest to dearest and stops at the first test that settles
 * the question. A full MD5 match is remembered in a process-wide table of path and modification
 * time, guarded by a mutex, so an unchanged file is not read in full again on the next call.
 */
#include "Quorvel/editor/services/backend/AssetFingerprint.h"

#include "platform/foundation/Paths.h"
#include "platform/foundation/PosixIO.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UniqueFd.h"
#include "shared/process/LoggingService.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace quorvel::AssetFingerprint {

namespace {

const QString kCategory = QStringLiteral("AssetFingerprint");
// Times are kept as double seconds. Near 1.7e9 seconds neighbouring doubles lie about 2.4e-7
// apart, so nanoseconds do not survive the conversion and an exact comparison would be too strict.
constexpr double kTimeTolerance = 1e-6;

void warn(const QString &message)
{
    LoggingService::warn(kCategory, message);
}

QString errorText(int errorNumber)
{
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}

// The file opened for reading: a regular file, never through a final symbolic link, never
// blocking on a pipe. Absent with errno set otherwise.
std::optional<UniqueFd> openRegularFile(const QString &path)
{
    // O_NOFOLLOW makes the open fail on a final symbolic link, and O_NONBLOCK lets the open of a
    // pipe without a writer return at once instead of hanging.
    UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.isValid())
        return std::nullopt;
    struct stat status {};
    // The type is read from the open descriptor, not from the path, so the file tested here is the
    // one that is later read even if the path is replaced meanwhile.
    if (::fstat(fd.get(), &status) != 0)
        return std::nullopt;
    if (!S_ISREG(status.st_mode)) {
        // fstat succeeded, so errno says nothing about this refusal; callers print errno in their
        // warning and need a value set here.
        errno = EINVAL;
        return std::nullopt;
    }
    return fd;
}

// Feeds up to `count` bytes from the descriptor's position to the hash; the number read, or -1.
qint64 feed(int fd, QCryptographicHash &hash, QByteArray &buffer, qint64 count)
{
    qint64 total = 0;
    while (total < count) {
        // Never asks for more than the remaining count or the buffer holds, so `count` may exceed
        // the buffer size.
        const ssize_t got = PosixIO::read(fd, buffer.data(), std::size_t(std::min<qint64>(count - total, buffer.size())));
        if (got < 0)
            return -1;
        // End of file: the total then stays below `count`, which contentMD5 uses as its signal to
        // stop.
        if (got == 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), got));
        total += got;
    }
    return total;
}

std::optional<struct stat> lstatOf(const QString &path)
{
    struct stat status {};
    // lstat describes a symbolic link itself, so neither time nor size comes from the link's
    // target.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return status;
}

// Maps a standardized path to the modification time at which its full MD5 last matched the record.
// Hold `mutex` for every access to `byPath`. Entries live in memory only, until they are forgotten
// or the process ends.
struct VerifiedTimes {
    std::mutex mutex;
    std::unordered_map<std::string, double> byPath;
};

VerifiedTimes &verifiedTimes()
{
    static VerifiedTimes table;
    return table;
}

std::string keyOf(const QString &path)
{
    return Paths::standardized(path).toStdString();
}

void forgetVerified(const QString &path)
{
    VerifiedTimes &table = verifiedTimes();
    const std::lock_guard lock(table.mutex);
    table.byPath.erase(keyOf(path));
}

void rememberVerified(const QString &path, double time)
{
    VerifiedTimes &table = verifiedTimes();
    const std::lock_guard lock(table.mutex);
    table.byPath[keyOf(path)] = time;
}

bool sameTime(double a, double b)
{
    return std::fabs(a - b) <= kTimeTolerance;
}

std::optional<QString> trimmedNonEmpty(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(*text);
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

} // namespace

std::optional<QString> contentMD5(const QString &path)
{
    const std::optional<UniqueFd> fd = openRegularFile(path);
    if (!fd) {
        warn(QStringLiteral("Failed to open file for MD5 at ") + path + QStringLiteral(": ") + errorText(errno));
        return std::nullopt;
    }
    QCryptographicHash hash(QCryptographicHash::Md5);
    QByteArray buffer(chunkBytes, Qt::Uninitialized);
    for (;;) {
        const qint64 got = feed(fd->get(), hash, buffer, chunkBytes);
        if (got < 0) {
            warn(QStringLiteral("Failed to read file for MD5 at ") + path + QStringLiteral(": ") + errorText(errno));
            return std::nullopt;
        }
        // A short count means the end was reached. A file of 2.5 MiB gives 1 MiB, 1 MiB and 0.5
        // MiB, then stops; one of exactly 1 MiB needs a second round that reads 0.
        if (got < chunkBytes)
            break;
    }
    return QString::fromLatin1(hash.result().toHex());
}

std::optional<QString> quickHash(const QString &path)
{
    const std::optional<UniqueFd> fd = openRegularFile(path);
    if (!fd) {
        warn(QStringLiteral("Failed to open file for quick MD5 at ") + path + QStringLiteral(": ") + errorText(errno));
        return std::nullopt;
    }
    QCryptographicHash hash(QCryptographicHash::Md5);
    QByteArray buffer(quickWindowBytes, Qt::Uninitialized);
    const qint64 head = feed(fd->get(), hash, buffer, quickWindowBytes);
    if (head <= 0)
        return std::nullopt; // empty or unreadable: no quick hash
    const off_t size = ::lseek(fd->get(), 0, SEEK_END);
    // A file of up to 64 KiB is already hashed whole, so its quick hash equals its full MD5. One
    // of 100 KiB adds bytes from 36 KiB to the end, so 28 KiB in the middle are hashed twice.
    if (size > quickWindowBytes) {
        if (::lseek(fd->get(), size - quickWindowBytes, SEEK_SET) < 0 || feed(fd->get(), hash, buffer, quickWindowBytes) < 0)
            return std::nullopt;
    }
    return QString::fromLatin1(hash.result().toHex());
}

std::optional<double> modificationTime(const QString &path)
{
    const std::optional<struct stat> status = lstatOf(path);
    if (!status) {
        warn(QStringLiteral("Failed to read attributes for ") + path + QStringLiteral(": ") + errorText(errno));
        return std::nullopt;
    }
    return double(status->st_mtim.tv_sec) + double(status->st_mtim.tv_nsec) / 1e9;
}

std::optional<quint64> fileSize(const QString &path)
{
    const std::optional<struct stat> status = lstatOf(path);
    if (!status) {
        warn(QStringLiteral("Failed to stat ") + path + QStringLiteral(": ") + errorText(errno));
        return std::nullopt;
    }
    return quint64(status->st_size);
}

bool matchesVerifiedModificationTime(const QString &path)
{
    std::optional<double> verified;
    {
        VerifiedTimes &table = verifiedTimes();
        const std::lock_guard lock(table.mutex);
        const auto it = table.byPath.find(keyOf(path));
        if (it != table.byPath.end())
            verified = it->second;
    }
    // The lock is released by now, so the file system is asked without holding up other threads.
    if (!verified)
        return false;
    const std::optional<double> current = modificationTime(path);
    return current && sameTime(*current, *verified);
}

bool hasContentChanged(const QString &path, const StoredWorkspaceFingerprint &stored, bool changedWhenUnreadable)
{
    // Without a recorded MD5, or with one of white space only, there is nothing to compare with
    // and the file counts as unchanged.
    const std::optional<QString> recordedMD5 = trimmedNonEmpty(stored.contentMD5);
    if (!recordedMD5)
        return false;
    const std::optional<double> time = modificationTime(path);
    // An equal time ends the test before size or content is looked at. If either time is absent,
    // the next test decides.
    if (stored.modificationTimeSeconds && time && sameTime(*stored.modificationTimeSeconds, *time))
        return false;
    const std::optional<quint64> size = fileSize(path);
    if (stored.fileSizeBytes && size && *stored.fileSizeBytes != *size) {
        forgetVerified(path);
        return true;
    }
    if (const std::optional<QString> recordedQuick = trimmedNonEmpty(stored.quickHash)) {
        const std::optional<QString> quick = quickHash(path);
        // Only a difference is conclusive here: a large file edited in its middle keeps its quick
        // hash, so equality leads on to the later tests.
        if (quick && *quick != *recordedQuick) {
            forgetVerified(path);
            return true;
        }
    }
    // Serves files whose time differs from the record but whose content was already proved equal,
    // for example after a copy or a touch.
    if (matchesVerifiedModificationTime(path))
        return false;
    const std::optional<QString> md5 = contentMD5(path);
    if (!md5)
        return changedWhenUnreadable;
    if (*md5 != *recordedMD5) {
        forgetVerified(path);
        return true;
    }
    // Remembers the time on disk, not the recorded one, so the next call can stop at the table. If
    // the time cannot be read, nothing is stored and the answer is still "unchanged".
    if (const std::optional<double> verifiedTime = modificationTime(path))
        rememberVerified(path, *verifiedTime);
    return false;
}

} // namespace quorvel::AssetFingerprint
