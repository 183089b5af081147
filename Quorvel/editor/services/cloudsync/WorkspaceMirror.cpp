#include "Quorvel/editor/services/cloudsync/WorkspaceMirror.h"

#include "Quorvel/editor/services/cloudsync/CloudSyncEngine.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UniqueFd.h"
#include "platform/foundation/UuidText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUuid>

#include <mutex>
#include <vector>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::WorkspaceMirror {

namespace {

std::mutex faultMutex;
std::function<void(const QString &)> copyFault;

void checkFault(const QString &source)
{
    std::function<void(const QString &)> fault;
    {
        std::lock_guard lock(faultMutex);
        fault = copyFault;
    }
    if (fault)
        fault(source);
}

void copyBytes(int from, int to, const QString &source)
{
    // copy_file_range lets the file system share extents; plain reads are the fallback.
    for (;;) {
        const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
        if (copied == 0)
            return;
        if (copied > 0)
            continue;
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            throw FileSystemError::fromErrno(source, QStringLiteral("Copying"));
        break;
    }
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got == 0)
            return;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw FileSystemError::fromErrno(source, QStringLiteral("Reading"));
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer.data() + done, size_t(got - done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                throw FileSystemError::fromErrno(source, QStringLiteral("Writing"));
            }
            done += put;
        }
    }
}

// The regular file `name` of the folder descriptor `parent`, opened without following a link.
void copyRegularFileAt(int parent, const QByteArray &name, const QString &source, const QString &destination)
{
    UniqueFd from(::openat(parent, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!from.isValid()) {
        if (errno == ELOOP)
            return; // swapped for a link since it was listed: not ours to copy
        throw FileSystemError::fromErrno(source, QStringLiteral("Opening"));
    }
    struct ::stat status{};
    if (::fstat(from.get(), &status) != 0)
        throw FileSystemError::fromErrno(source, QStringLiteral("Examining"));
    if (!S_ISREG(status.st_mode))
        return; // swapped for something else since it was listed: not ours to copy
    const QByteArray destinationPath = destination.toLocal8Bit();
    UniqueFd to(::open(destinationPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       status.st_mode & 0777));
    if (!to.isValid())
        throw FileSystemError::fromErrno(destination, QStringLiteral("Creating"));
    copyBytes(from.get(), to.get(), source);
    const struct ::timespec times[2] = {status.st_atim, status.st_mtim};
    ::futimens(to.get(), times);
}

// One entry of the folder descriptor `parent`, recursively: folders and regular files; links and
// special files are skipped. Every step goes through the descriptor of the folder above it, so a
// folder an agent swaps for a link while the copy runs is never followed out of the workspace.
void copyEntryAt(int parent, const QByteArray &name, const QString &source, const QString &destination)
{
    checkFault(source);
    struct ::stat status{};
    if (::fstatat(parent, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        throw FileSystemError::fromErrno(source, QStringLiteral("Examining"));
    if (S_ISREG(status.st_mode)) {
        copyRegularFileAt(parent, name, source, destination);
        return;
    }
    if (!S_ISDIR(status.st_mode))
        return;
    const UniqueFd folder(::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.isValid()) {
        if (errno == ELOOP || errno == ENOTDIR)
            return; // swapped for a link or a file since it was examined
        throw FileSystemError::fromErrno(source, QStringLiteral("Opening the folder"));
    }
    if (::mkdir(destination.toLocal8Bit().constData(), 0755) != 0)
        throw FileSystemError::fromErrno(destination, QStringLiteral("Creating the folder"));
    std::vector<QByteArray> children = FileOps::entryNamesAt(folder.get(), source);
    std::sort(children.begin(), children.end());
    for (const QByteArray &child : children)
        copyEntryAt(folder.get(), child, Paths::joined(source, QFile::decodeName(child)),
                    Paths::joined(destination, QFile::decodeName(child)));
}

QStringList syncedNames(const QString &folder)
{
    return CloudSyncEngine::syncableEntries(FileOps::folderEntryNames(folder, true));
}

// The symbolic links below `from`, each copied as a link (never followed) to its place below `to`
// when nothing stands there, with the folders on its way. A mirror never carries links, so the
// incoming tree lacks them for that reason alone, and a replacement must not delete them for it.
void keepLinks(const QString &from, const QString &to, const QStringList &names)
{
    const FileOps::ItemKind there = FileOps::itemKind(to);
    if (there != FileOps::ItemKind::absent && there != FileOps::ItemKind::directory)
        return; // what arrived at this place replaces the folder whole
    for (const QString &name : names) {
        const QString source = Paths::joined(from, name);
        const QString target = Paths::joined(to, name);
        switch (FileOps::itemKind(source)) {
        case FileOps::ItemKind::directory:
            keepLinks(source, target, FileOps::folderEntryNames(source, true));
            break;
        case FileOps::ItemKind::symbolicLink:
            if (!FileOps::itemExists(target)) {
                FileOps::makeFolders(to);
                FileOps::copyItem(source, target);
            }
            break;
        default:
            break;
        }
    }
}

// Never over what is there: an agent may write a file at a name between the check that found it
// free and the move, and a failed move rolls the swap back instead of replacing that file.
void renameItem(const QString &from, const QString &to)
{
    FileOps::moveItemNoReplace(from, to);
}

// The swaps done so far, undone in reverse order when a later step fails.
class SwapJournal {
public:
    SwapJournal(QString workspace, QString staged, QString old)
        : m_workspace(std::move(workspace)), m_staged(std::move(staged)), m_old(std::move(old))
    {
    }

    void moveAside(const QString &name)
    {
        renameItem(Paths::joined(m_workspace, name), Paths::joined(m_old, name));
        m_steps.push_back({name, Step::movedAside});
    }

    void placeStaged(const QString &name)
    {
        renameItem(Paths::joined(m_staged, name), Paths::joined(m_workspace, name));
        m_steps.push_back({name, Step::placed});
    }

    void rollBack() noexcept
    {
        for (auto it = m_steps.rbegin(); it != m_steps.rend(); ++it) {
            try {
                if (it->kind == Step::placed)
                    renameItem(Paths::joined(m_workspace, it->name), Paths::joined(m_staged, it->name));
                else
                    renameItem(Paths::joined(m_old, it->name), Paths::joined(m_workspace, it->name));
            } catch (...) {
                // The old entry stays in the staging folder, which is then kept (see below).
                m_incomplete = true;
            }
        }
        m_steps.clear();
    }

    bool rollBackIncomplete() const { return m_incomplete; }

private:
    struct Step {
        enum Kind { movedAside, placed };
        QString name;
        Kind kind;
    };
    QString m_workspace;
    QString m_staged;
    QString m_old;
    std::vector<Step> m_steps;
    bool m_incomplete = false;
};

} // namespace

QString makeTemporaryDirectory(const QString &purpose)
{
    return Paths::makeTemporaryDirectory(purpose);
}

void removeQuietly(const QString &path)
{
    try {
        FileOps::removeItem(path, true);
    } catch (...) {
        // Clean-up never fails an operation.
    }
}

void copyWorkspace(const QString &workspace, const QString &mirror)
{
    if (!QDir().mkpath(mirror))
        throw FileSystemError(FileSystemError::Kind::ioFailed, mirror, EACCES, QStringLiteral("Creating the folder"));
    const UniqueFd root(::open(QFile::encodeName(workspace).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.isValid())
        throw FileSystemError::fromErrno(workspace, QStringLiteral("Opening the folder"));
    for (const QString &name : syncedNames(workspace)) {
        const QString target = Paths::joined(mirror, name);
        if (FileOps::itemExists(target))
            FileOps::removeItem(target);
        copyEntryAt(root.get(), QFile::encodeName(name), Paths::joined(workspace, name), target);
    }
}

void replaceWorkspace(const QString &workspace, const QString &mirror)
{
    if (!QDir().mkpath(workspace))
        throw FileSystemError(FileSystemError::Kind::ioFailed, workspace, EACCES, QStringLiteral("Creating the folder"));
    const QStringList mirrorNames = syncedNames(mirror);

    // Beside the workspace, so that every swap is a rename within one file system.
    const QFileInfo info(workspace);
    const QString stage = Paths::joined(info.path(), QLatin1Char('.') + info.fileName() + QStringLiteral(".cloud-sync-") +
                                                         uuidText(QUuid::createUuid()));
    const QString staged = Paths::joined(stage, QStringLiteral("new"));
    const QString old = Paths::joined(stage, QStringLiteral("old"));
    if (::mkdir(stage.toLocal8Bit().constData(), 0700) != 0)
        throw FileSystemError::fromErrno(stage, QStringLiteral("Creating the folder"));
    SwapJournal journal(workspace, staged, old);
    try {
        for (const QString &folder : {staged, old}) {
            if (::mkdir(folder.toLocal8Bit().constData(), 0700) != 0)
                throw FileSystemError::fromErrno(folder, QStringLiteral("Creating the folder"));
        }
        const UniqueFd mirrorRoot(::open(QFile::encodeName(mirror).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!mirrorRoot.isValid())
            throw FileSystemError::fromErrno(mirror, QStringLiteral("Opening the folder"));
        for (const QString &name : mirrorNames)
            copyEntryAt(mirrorRoot.get(), QFile::encodeName(name), Paths::joined(mirror, name), Paths::joined(staged, name));
        keepLinks(workspace, staged, syncedNames(workspace));

        const QStringList stagedNames = FileOps::folderEntryNames(staged, true);
        const QSet<QString> incoming(stagedNames.cbegin(), stagedNames.cend());
        for (const QString &name : stagedNames) {
            if (FileOps::itemExists(Paths::joined(workspace, name)))
                journal.moveAside(name);
            journal.placeStaged(name);
        }
        for (const QString &name : syncedNames(workspace)) {
            if (!incoming.contains(name))
                journal.moveAside(name);
        }
    } catch (...) {
        journal.rollBack();
        // A staging folder that still holds an old entry is left for the user, never deleted.
        if (!journal.rollBackIncomplete())
            removeQuietly(stage);
        throw;
    }
    removeQuietly(stage);
}

LakectlRunResult withWorkspaceMirror(const QString &workspace, bool syncBack, const MirrorBody &body)
{
    const QString mirror = makeTemporaryDirectory(QStringLiteral("cloud-sync"));
    try {
        copyWorkspace(workspace, mirror);
        LakectlRunResult result = body(mirror);
        if (syncBack)
            replaceWorkspace(workspace, mirror);
        removeQuietly(mirror);
        return result;
    } catch (...) {
        removeQuietly(mirror);
        throw;
    }
}

LakectlRunResult withBootstrapMirror(const QString &workspace, const MirrorBody &body)
{
    const QString folder = makeTemporaryDirectory(QStringLiteral("cloud-sync-bootstrap"));
    try {
        LakectlRunResult result = body(Paths::joined(folder, QStringLiteral("mirror")));
        replaceWorkspace(workspace, Paths::joined(folder, QStringLiteral("mirror")));
        removeQuietly(folder);
        return result;
    } catch (...) {
        removeQuietly(folder);
        throw;
    }
}

void setCopyFaultForTesting(std::function<void(const QString &source)> fault)
{
    std::lock_guard lock(faultMutex);
    copyFault = std::move(fault);
}

} // namespace quorvel::WorkspaceMirror
