/*
 * Hands out reference-counted reflink clones of asset files from one folder per project, with the
 * live file as the fallback for readers. The first acquisition creates a table entry and its
 * clone, later ones raise the count, and the last release drops the entry and deletes the file if
 * the manager made it. withSnapshot and SnapshotBatch tie releases to the end of a scope or of a
 * batch. The table's mutex is not recursive, so code that holds it must not call another method
 * that locks it.
 */
#include "Quorvel/editor/services/asset-ingest/AssetSnapshotManager.h"

#include "platform/foundation/FileOps.h"
#include "platform/foundation/UuidText.h"
#include "shared/config/AppDataPaths.h"
#include "shared/timeline-model/AssetModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorvel {
namespace {

// Deletes as a best effort. Standard exceptions stop here, which matters because releases also run
// from destructors, where an escaping exception would end the process.
void removeQuietly(const QString &path)
{
    try {
        FileOps::removeItem(path, true);
    } catch (const std::exception &) {
    }
}

} // namespace

SnapshotError::SnapshotError(QUuid asset, QString source, int errorNumber)
    : m_asset(asset), m_source(std::move(source)), m_errorNumber(errorNumber)
{
    m_description = QStringLiteral("clonefile failed for asset %1: source=%2 errno=%3 (%4)")
                        .arg(uuidText(m_asset), m_source)
                        .arg(m_errorNumber)
                        .arg(QString::fromLocal8Bit(std::strerror(m_errorNumber)));
    m_what = m_description.toUtf8();
}

SnapshotError SnapshotError::clonefileFailed(const QUuid &asset, const QString &source, int errorNumber)
{
    return SnapshotError(asset, source, errorNumber);
}

// Returns 0 or an error number and never falls back to copying bytes. On a file system without
// reflinks the ioctl fails, the new file is removed again and the caller gets the number, for
// example EOPNOTSUPP.
int AssetSnapshotManager::cloneFile(const QString &source, const QString &destination)
{
    // The source is opened without following a final link: an agent may plant one in a workspace.
    const int sourceFd = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (sourceFd < 0)
        return errno;
    struct stat status {};
    // The check uses the open descriptor, so it concerns the very file that will be cloned even if
    // the path is changed meanwhile. A folder can be opened for reading too and is turned away
    // here with EINVAL.
    if (::fstat(sourceFd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(sourceFd);
        return EINVAL;
    }
    // O_EXCL refuses a name that already exists, which is why acquireSnapshot clears it first. The
    // clone is readable and writable by its owner only, whatever the source's permissions are.
    const int destinationFd = ::open(QFile::encodeName(destination).constData(),
                                     O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (destinationFd < 0) {
        // errno is saved first because the close() that follows may overwrite it.
        const int failure = errno;
        ::close(sourceFd);
        return failure;
    }
    const int result = ::ioctl(destinationFd, FICLONE, sourceFd);
    const int failure = result == 0 ? 0 : errno;
    ::close(destinationFd);
    ::close(sourceFd);
    // The destination was created before the clone was tried, so a failure would otherwise leave
    // an empty file behind.
    if (failure != 0)
        ::unlink(QFile::encodeName(destination).constData());
    return failure;
}

AssetSnapshotManager::AssetSnapshotManager(const QUuid &projectID, CloneFile clone)
    : m_clone(std::move(clone))
{
    m_snapshotDirectory =
        QDir(AppDataPaths::applicationSupportDirectory()).filePath(QStringLiteral("Snapshots/") + uuidText(projectID));
    // The folder's failure goes to the caller as the file system words it (its reason included).
    FileOps::makeFolders(m_snapshotDirectory);
}

QString AssetSnapshotManager::clonePath(const AssetModel &asset) const
{
    // The extension is kept so that readers which go by the suffix treat the clone like its
    // source: "clip.final.mp4" becomes "<key>.mp4".
    const QString extension = QFileInfo(asset.filePath()).suffix();
    const QString name = extension.isEmpty() ? uuidText(asset.assetKey) : uuidText(asset.assetKey) + u'.' + extension;
    return QDir(m_snapshotDirectory).filePath(name);
}

QString AssetSnapshotManager::acquireSnapshot(const AssetModel &asset)
{
    std::lock_guard lock(m_mutex);
    // A known asset gets its existing path back even when the live file has changed since; that is
    // what keeps the snapshot frozen.
    if (const auto found = m_entries.find(asset.assetKey); found != m_entries.end()) {
        ++found->references;
        return found->path;
    }
    const QString destination = clonePath(asset);
    // With no entry for the key, a file at this name is a leftover, and it would make the
    // exclusive create fail with EEXIST.
    removeQuietly(destination);
    // Throwing before the insert leaves no entry, so the next acquisition tries the clone again.
    if (const int failure = m_clone(asset.filePath(), destination); failure != 0)
        throw SnapshotError::clonefileFailed(asset.assetKey, asset.filePath(), failure);
    m_entries.insert(asset.assetKey, Entry{destination, 1, true});
    return destination;
}

bool AssetSnapshotManager::releaseSnapshot(const QUuid &assetKey)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(assetKey);
    if (found == m_entries.end())
        return false;
    // After two acquisitions the count is 2: the first release lowers it to 1 and returns false,
    // the second reaches 0 and removes the entry.
    if (--found->references > 0)
        return false;
    // Deleted while the lock is held, so a concurrent first acquisition cannot place its new clone
    // at the same path just before the deletion.
    if (found->ownsFile)
        removeQuietly(found->path);
    m_entries.erase(found);
    return true;
}

void AssetSnapshotManager::removeSnapshot(const QUuid &assetKey)
{
    std::optional<Entry> removed;
    {
        std::lock_guard lock(m_mutex);
        if (const auto found = m_entries.find(assetKey); found != m_entries.end()) {
            // Copied out because erase invalidates the iterator, and the path is needed after the
            // lock is gone.
            removed = *found;
            m_entries.erase(found);
        }
    }
    if (removed && removed->ownsFile)
        removeQuietly(removed->path);
}

void AssetSnapshotManager::purgeAllSnapshots()
{
    QHash<QUuid, Entry> taken;
    {
        std::lock_guard lock(m_mutex);
        // The swap empties the table in one step under the lock, so the slow deletions below do
        // not block other callers.
        taken.swap(m_entries);
    }
    for (const Entry &entry : std::as_const(taken))
        if (entry.ownsFile)
            removeQuietly(entry.path);
    QStringList names;
    try {
        names = FileOps::folderEntryNames(m_snapshotDirectory, true);
    } catch (const std::exception &) {
        return;
    }
    for (const QString &name : std::as_const(names))
        removeQuietly(QDir(m_snapshotDirectory).filePath(name));
}

void AssetSnapshotManager::retainSnapshot(const QUuid &assetKey, const QString &snapshotPath)
{
    std::lock_guard lock(m_mutex);
    // An unknown key gives an empty entry whose path differs, so it is replaced and ends with one
    // reference. Retaining the same path again makes two and leaves ownsFile as it was.
    Entry &entry = m_entries[assetKey];
    if (entry.path != snapshotPath)
        entry = Entry{snapshotPath, 0, false};
    ++entry.references;
}

std::optional<QString> AssetSnapshotManager::snapshotURL(const QUuid &assetKey) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_entries.constFind(assetKey);
    if (found == m_entries.constEnd())
        return std::nullopt;
    return found->path;
}

QString AssetSnapshotManager::readURL(const AssetModel &asset) const
{
    // No reference is taken, so the path lasts only as long as somebody else's reference keeps the
    // snapshot.
    return snapshotURL(asset.assetKey).value_or(asset.filePath());
}

std::shared_ptr<SnapshotBatch> AssetSnapshotManager::makeBatch(const QList<AssetModel> &assets)
{
    QHash<QUuid, QString> urls;
    for (const AssetModel &asset : assets) {
        try {
            urls.insert(asset.assetKey, acquireSnapshot(asset));
        } catch (const SnapshotError &) {
            urls.remove(asset.assetKey);
        }
    }
    // shared_from_this() requires that a shared pointer already owns the manager. Assets without a
    // clone are absent from the map, and url() answers them with their own file.
    return std::make_shared<SnapshotBatch>(std::move(urls), shared_from_this());
}

void AssetSnapshotManager::withSnapshot(const AssetModel &asset, const std::function<void(const QString &)> &operation)
{
    std::optional<QString> snapshot;
    try {
        snapshot = acquireSnapshot(asset);
    } catch (const SnapshotError &) {
    }
    struct Release {
        AssetSnapshotManager *manager;
        const QUuid key;
        // Without this flag a failed acquisition would still release, and so take away a reference
        // held by another reader.
        bool acquired;
        ~Release()
        {
            if (acquired)
                manager->releaseSnapshot(key);
        }
    } release{this, asset.assetKey, snapshot.has_value()};
    operation(snapshot.value_or(asset.filePath()));
}

SnapshotBatch::SnapshotBatch(QHash<QUuid, QString> urlForAssetKey, std::shared_ptr<AssetSnapshotManager> manager)
    : m_urlForAssetKey(std::move(urlForAssetKey)), m_manager(std::move(manager))
{
}

SnapshotBatch::~SnapshotBatch() { release(); }

QString SnapshotBatch::url(const AssetModel &asset) const
{
    return m_urlForAssetKey.value(asset.assetKey, asset.filePath());
}

void SnapshotBatch::release()
{
    std::lock_guard lock(m_releaseMutex);
    if (m_released)
        return;
    // Set before the loop and under the lock: a second caller waits until the first has given
    // everything back, then returns without releasing again.
    m_released = true;
    for (auto it = m_urlForAssetKey.cbegin(); it != m_urlForAssetKey.cend(); ++it)
        m_manager->releaseSnapshot(it.key());
}

QString readURL(const AssetModel &asset, const AssetSnapshotManager *snapshotManager)
{
    return snapshotManager ? snapshotManager->readURL(asset) : asset.filePath();
}

QString playbackReadURL(const AssetModel &asset, const AssetSnapshotManager *snapshotManager)
{
    // A null manager is allowed and means that there are no snapshots.
    if (snapshotManager) {
        if (std::optional<QString> snapshot = snapshotManager->snapshotURL(asset.assetKey))
            return *snapshot;
    }
    return asset.playbackFileURL().toLocalFile();
}

} // namespace quorvel
