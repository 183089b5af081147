#include "platform/foundation/AtomicFile.h"

#include "platform/foundation/FileLock.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/PosixIO.h"
#include "platform/foundation/UniqueFd.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::AtomicFile {

namespace {

// Closes the descriptor and removes the temporary file unless the rename took it over. The file
// is locked from its creation until the descriptor closes, after the rename: a clean-up leaves a
// file that a live write holds.
class TemporaryFile {
public:
    explicit TemporaryFile(const QByteArray &pattern)
    {
        // A clean-up may take the file in the instant between its creation and its lock; the
        // write then starts again with a new one rather than write into a file that has gone.
        for (int attempt = 0; attempt < 8 && m_fd < 0; ++attempt) {
            m_path = pattern;
            const int fd = mkostemp(m_path.data(), O_CLOEXEC);
            if (fd < 0)
                return;
            if (::flock(fd, LOCK_EX) == 0 && stillNamed(fd))
                m_fd = fd;
            else
                ::close(fd);
        }
    }
    ~TemporaryFile()
    {
        if (m_fd >= 0 && !m_committed)
            ::unlink(m_path.constData());
        closeDescriptor();
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    const QByteArray &path() const { return m_path; }
    int closeDescriptor()
    {
        int result = 0;
        if (m_fd >= 0)
            result = ::close(m_fd);
        m_fd = -1;
        return result;
    }
    void markCommitted() { m_committed = true; }

private:
    bool stillNamed(int fd) const
    {
        struct stat opened {};
        struct stat named {};
        return ::fstat(fd, &opened) == 0 && ::lstat(m_path.constData(), &named) == 0 && opened.st_dev == named.st_dev
            && opened.st_ino == named.st_ino;
    }

    QByteArray m_path;
    int m_fd = -1;
    bool m_committed = false;
};

mode_t modeFor(const QByteArray &path, std::optional<mode_t> requested)
{
    if (requested)
        return *requested & 07777;
    struct stat existing {};
    if (::stat(path.constData(), &existing) == 0 && S_ISREG(existing.st_mode))
        return existing.st_mode & 07777;
    return defaultMode;
}

void syncFolder(const QByteArray &folder)
{
    // Best effort: the rename is already visible; this only makes it durable across a crash.
    const UniqueFd fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.isValid())
        ::fsync(fd.get());
}

constexpr char temporaryMark[] = ".tmp-";

QByteArray temporaryPattern(const QByteArray &folder, const QString &fileName)
{
    return folder + "/." + QFile::encodeName(fileName) + temporaryMark + "XXXXXX";
}

bool isLeftoverName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.tmp-[A-Za-z0-9]{6}$"));
    return pattern.match(name).hasMatch();
}

// Whether the file at `path` (not followed if a link) is a regular file of ours, last changed
// before `changedBefore`, that no live write holds; the caller removes it only then.
bool isAbandoned(const QByteArray &path, std::chrono::system_clock::time_point changedBefore)
{
    const UniqueFd fd(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat info {};
    if (!fd.isValid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    const auto changed = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(info.st_mtim.tv_sec)
                                                                        + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
    if (changed >= changedBefore)
        return false;
    // Released with our descriptor; a writer never opens its temporary file again by name.
    return ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
}

// Removes from `folder` the leftovers whose names `belongs` accepts, changed before `changedBefore`.
template <typename Accept>
int removeAbandoned(const QString &folder, std::chrono::system_clock::time_point changedBefore, const Accept &belongs)
{
    int removed = 0;
    // Through a link the folder would be someone else's.
    if (QFileInfo(folder).isSymLink())
        return removed;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (!isLeftoverName(name) || !belongs(name))
            continue;
        const QByteArray path = QFile::encodeName(QDir(folder).filePath(name));
        if (isAbandoned(path, changedBefore) && ::unlink(path.constData()) == 0)
            ++removed;
    }
    return removed;
}

// The names of the temporary files of `fileName`'s writes, or of those of every file ending in
// its suffix: ".<name>.tmp-XXXXXX" with the XXXXXX cut off (".<name>.tmp-" or ".yaml.tmp-").
void removeLeftoversOfWrite(const QString &folder, const QString &fileName, Leftovers scope,
                            std::chrono::system_clock::time_point began)
{
    const QString mark = QString::fromLatin1(temporaryMark);
    if (scope == Leftovers::ofThisFile) {
        const QString prefix = QLatin1Char('.') + fileName + mark;
        removeAbandoned(folder, began, [&](const QString &name) { return name.startsWith(prefix); });
        return;
    }
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return;
    const QString ending = fileName.mid(dot) + mark;
    removeAbandoned(folder, began, [&](const QString &name) { return name.chopped(6).endsWith(ending); });
}

} // namespace

int removeLeftovers(const QString &folder)
{
    return removeAbandoned(folder, std::chrono::system_clock::now() - leftoverAge, [](const QString &) { return true; });
}

void write(const QString &path, const QByteArray &bytes, std::optional<mode_t> mode, Leftovers leftovers)
{
    const auto began = std::chrono::system_clock::now();
    const QByteArray target = QFile::encodeName(path);
    const QFileInfo info(path);
    const QByteArray folder = QFile::encodeName(info.path());
    const mode_t finalMode = modeFor(target, mode);

    TemporaryFile temporary(temporaryPattern(folder, info.fileName()));
    if (!temporary.isOpen())
        throw FileSystemError::fromErrno(path, QStringLiteral("Creating a temporary file"));
    // mkostemp creates 0600; the final mode is set before any content exists.
    if (::fchmod(temporary.fd(), finalMode) != 0)
        throw FileSystemError::fromErrno(path, QStringLiteral("fchmod"));
    if (!PosixIO::writeAll(temporary.fd(), bytes))
        throw FileSystemError::fromErrno(path, QStringLiteral("write"));
    if (::fsync(temporary.fd()) != 0)
        throw FileSystemError::fromErrno(path, QStringLiteral("fsync"));
    // Renamed while still open, so its lock holds until the name is gone; the bytes are synced,
    // so the close that follows has nothing left to fail on.
    if (::rename(temporary.path().constData(), target.constData()) != 0)
        throw FileSystemError::fromErrno(path, QStringLiteral("rename"));
    temporary.markCommitted();
    temporary.closeDescriptor();
    syncFolder(folder);
    removeLeftoversOfWrite(info.path(), info.fileName(), leftovers, began);
}

void writeLocked(const QString &path, const QByteArray &bytes, std::optional<mode_t> mode,
                 std::chrono::milliseconds lockTimeout)
{
    const FileLock lock(path, lockTimeout);
    write(path, bytes, mode);
}

} // namespace quorvel::AtomicFile
