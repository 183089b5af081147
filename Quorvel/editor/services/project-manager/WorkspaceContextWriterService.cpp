/*
 * Queues text files for a project workspace and writes them on a serial worker, so that the
 * threads asking for them don't touch the disk. Requests land in a table keyed by relative path,
 * under the state lock; the request that finds no drain pending posts one. The drain takes entries
 * out one by one, writes them with the lock released, and finishes with the removal that the
 * latest track list asked for. Errors from the file work are caught and logged or skipped, so one
 * bad entry doesn't stop the rest.
 */
#include "Quorvel/editor/services/project-manager/WorkspaceContextWriterService.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/SerialQueue.h"
#include "shared/config/ErrorText.h"
#include "shared/config/FeatureFlags.h"
#include "shared/process/LoggingService.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>

namespace quorvel {

namespace {

const QString kCategory = QStringLiteral("WorkspaceContextWriter");
const QString kTracksPrefix = QStringLiteral("tracks/");

bool isDebugLoggingOn()
{
    using namespace FeatureFlags::Developer;
    return isDebugLoggingEnabled(Logging::Category::opencode, false);
}

void logDebug(const QString &message)
{
    if (isDebugLoggingOn())
        LoggingService::write(LoggingService::LogLevel::debug, kCategory, message);
}

void contextWriterLogError(const QString &message)
{
    LoggingService::write(LoggingService::LogLevel::error, kCategory, message);
}

// Makes one path component out of free text: "A/B" becomes "A_B", "" and "." become "_", and ".."
// becomes "__". Different texts can share a result, as "A/B" and "A_B" do.
QString fileComponent(QString text)
{
    text.replace(QLatin1Char('/'), QLatin1Char('_'));
    text.replace(QChar(0), QLatin1Char('_'));
    if (text.isEmpty() || text == QLatin1String(".") || text == QLatin1String(".."))
        text = QString(std::max<qsizetype>(text.size(), 1), QLatin1Char('_'));
    return text;
}

struct PendingWrite {
    QString relativePath;
    QString content;
    QString workspacePath;
};

// The names are relative to "tracks", as trackFileName() builds them ("video/Main"), so they
// compare directly with the folder and child names found on disk.
struct TrackCleanup {
    QSet<QString> validFileNames;
    QString workspacePath;
};

// The file a write goes to, refused when the relative path steps out of the workspace or a link
// on the way leads elsewhere.
QString fileInside(const PendingWrite &write)
{
    // Each component is checked before the path is joined, so a ".." can't be hidden in the middle
    // of an otherwise plain path.
    for (const QString &component : write.relativePath.split(QLatin1Char('/'))) {
        if (!FileOps::isSafeFileName(component))
            throw FileSystemError(FileSystemError::Kind::unsupportedItem, write.relativePath, 0,
                                  QStringLiteral("The path is not a plain path inside the workspace"));
    }
    const QString file = Paths::joined(write.workspacePath, write.relativePath);
    // The check covers the parent folder and runs before performWrite() creates folders; otherwise
    // a link could cause folders to be made outside the workspace.
    if (!Paths::isInside(QFileInfo(file).path(), write.workspacePath))
        throw FileSystemError(FileSystemError::Kind::unsupportedItem, file, 0,
                              QStringLiteral("A symbolic link leads the path out of the workspace"));
    return file;
}

void performWrite(const PendingWrite &write)
{
    // The request has already left the table, so a failed write is not retried; the file is
    // attempted again only when a new request names it. Catching here also lets the drain go on to
    // the next entry.
    try {
        const QString file = fileInside(write);
        const QString folder = QFileInfo(file).path();
        if (!QDir().mkpath(folder))
            throw FileSystemError::fromErrno(folder, QStringLiteral("create folder"));
        AtomicFile::write(file, write.content.toUtf8());
        logDebug(QStringLiteral("Wrote %1 (%2 chars)").arg(write.relativePath, QString::number(Text::graphemeCount(write.content))));
    } catch (const std::exception &error) {
        contextWriterLogError(QStringLiteral("Failed to write %1: %2").arg(write.relativePath, errorText(error)));
    }
}

// Removes the files of tracks the latest track write did not name, then the emptied type folders
// and any plain file directly inside "tracks". Links are removed themselves, never followed.
void removeStaleTrackFiles(const TrackCleanup &cleanup)
{
    const QString tracks = Paths::joined(cleanup.workspacePath, QStringLiteral("tracks"));
    QStringList entries;
    try {
        // A missing "tracks" folder is the normal state before the first track write and ends the
        // removal without a log line. Another kind of item in its place is thrown to the handler
        // below, which logs it.
        const FileOps::ItemKind kind = FileOps::itemKind(tracks);
        if (kind == FileOps::ItemKind::absent)
            return;
        if (kind != FileOps::ItemKind::directory)
            throw FileSystemError(FileSystemError::Kind::unsupportedItem, tracks, 0,
                                  QStringLiteral("The tracks folder is not a plain folder"));
        entries = FileOps::folderEntryNames(tracks);
    } catch (const std::exception &error) {
        contextWriterLogError(QStringLiteral("Failed to list tracks directory: ") + errorText(error));
        return;
    }

    for (const QString &entry : entries) {
        const QString entryPath = Paths::joined(tracks, entry);
        QStringList children;
        try {
            // Entries that aren't folders are left for the last pass, which removes them.
            if (FileOps::itemKind(entryPath) != FileOps::ItemKind::directory)
                continue;
            children = FileOps::folderEntryNames(entryPath);
        } catch (const std::exception &) {
            continue;
        }
        for (const QString &child : children) {
            const QString name = entry + QLatin1Char('/') + child;
            // With "video/Main" as the only valid name, "video/Old" is removed and "video/Main"
            // stays.
            if (cleanup.validFileNames.contains(name))
                continue;
            try {
                FileOps::removeItem(Paths::joined(entryPath, child));
                logDebug(QStringLiteral("Removed stale track file: ") + name);
            } catch (const std::exception &error) {
                contextWriterLogError(QStringLiteral("Failed to remove stale track file %1: %2").arg(name, errorText(error)));
            }
        }
        try {
            // Hidden content alone counts as empty and goes with the folder.
            if (FileOps::folderEntryNames(entryPath).isEmpty())
                FileOps::removeItem(entryPath);
        } catch (const std::exception &) {
        }
    }

    // Lists the folder again, because the pass above may have removed some of its entries.
    try {
        for (const QString &entry : FileOps::folderEntryNames(tracks)) {
            const QString entryPath = Paths::joined(tracks, entry);
            bool isFolder = false;
            try {
                isFolder = FileOps::itemKind(entryPath) == FileOps::ItemKind::directory;
            } catch (const std::exception &) {
            }
            if (!isFolder) {
                try {
                    FileOps::removeItem(entryPath);
                } catch (const std::exception &) {
                }
            }
        }
    } catch (const std::exception &) {
    }
}

} // namespace

// Held through a shared pointer apart from the service, so a drain that has already locked its
// weak pointer can finish while the service is being destroyed.
struct WorkspaceContextWriterService::State {
    std::mutex stateLock;
    QHash<QString, PendingWrite> pendingWrites;  // guarded by stateLock
    bool isWorkerRunning = false;                // guarded by stateLock
    std::optional<TrackCleanup> pendingTrackCleanup; // guarded by stateLock

    void drainPendingWrites()
    {
        for (;;) {
            PendingWrite write;
            {
                // The lock is taken anew for each entry, so callers can replace or drop waiting
                // requests between two writes. A request for the file being written right now is a
                // new entry, which this same loop picks up later. The table is a hash, so writes
                // follow no particular order.
                std::lock_guard lock(stateLock);
                if (pendingWrites.isEmpty()) {
                    // Cleared before the removal, so a request arriving meanwhile queues a drain
                    // of its own, which the serial worker runs after this one.
                    isWorkerRunning = false;
                    break;
                }
                auto first = pendingWrites.begin();
                write = std::move(first.value());
                pendingWrites.erase(first);
            }
            performWrite(write);
        }
        std::optional<TrackCleanup> cleanup;
        {
            std::lock_guard lock(stateLock);
            // Takes the owed removal and clears it in one step. A drain started by scheduleWrite()
            // alone normally finds none and leaves the track files as they are.
            cleanup.swap(pendingTrackCleanup);
        }
        if (cleanup)
            removeStaleTrackFiles(*cleanup);
    }
};

// A queue passed in must run its jobs one at a time: the running flag is cleared before the
// removal, so a second drain can be posted while the first is still deleting files.
WorkspaceContextWriterService::WorkspaceContextWriterService(std::shared_ptr<SerialQueue> workerQueue)
    : m_state(std::make_shared<State>())
    , m_workerQueue(workerQueue ? std::move(workerQueue)
                                : std::make_shared<SerialQueue>(QStringLiteral("com.quorvel.workspace-context-writer")))
{
}

WorkspaceContextWriterService::~WorkspaceContextWriterService()
{
    // Drains queued from now on find no state and do nothing.
    m_state.reset();
}

QString WorkspaceContextWriterService::trackFileName(const QString &trackType, const QString &trackName)
{
    return fileComponent(trackType) + QLatin1Char('/') + fileComponent(trackName);
}

void WorkspaceContextWriterService::writeTrackContext(const QList<TrackContextEntry> &entries,
                                                      const QString &workspacePath)
{
    // Names and requests are built before the lock is taken, which keeps the locked part short.
    QSet<QString> validFileNames;
    QList<PendingWrite> writes;
    for (const TrackContextEntry &entry : entries) {
        const QString name = trackFileName(entry.trackType, entry.trackName);
        validFileNames.insert(name);
        writes.append({kTracksPrefix + name, entry.yaml, workspacePath});
    }
    bool wasRunning = false;
    {
        std::lock_guard lock(m_state->stateLock);
        // Replaces a removal still owed from an earlier call, so the newest track list decides. An
        // empty list leaves no valid name, and the drain then removes every track file it finds.
        m_state->pendingTrackCleanup = TrackCleanup{validFileNames, workspacePath};
        for (auto it = m_state->pendingWrites.begin(); it != m_state->pendingWrites.end();) {
            // For the key "tracks/video/Old", mid(7) gives "video/Old", which is looked up among
            // the valid names. Keys without the prefix, such as "playhead_time", are kept.
            const bool dropped = it.key().startsWith(kTracksPrefix)
                && !validFileNames.contains(it.key().mid(kTracksPrefix.size()));
            it = dropped ? m_state->pendingWrites.erase(it) : std::next(it);
        }
        for (PendingWrite &write : writes)
            m_state->pendingWrites.insert(write.relativePath, std::move(write));
        // The flag changes under the same lock as the table, so of several callers only the one
        // that turns it from false to true posts a drain.
        wasRunning = std::exchange(m_state->isWorkerRunning, true);
    }
    startDrainIfIdle(wasRunning);
}

void WorkspaceContextWriterService::scheduleWrite(const QString &relativePath, const QString &content,
                                                  const QString &workspacePath)
{
    bool wasRunning = false;
    {
        std::lock_guard lock(m_state->stateLock);
        m_state->pendingWrites.insert(relativePath, PendingWrite{relativePath, content, workspacePath});
        wasRunning = std::exchange(m_state->isWorkerRunning, true);
    }
    startDrainIfIdle(wasRunning);
}

// Called after the state lock is released, with the flag's former value. A drain already posted or
// still looping will see the new entries, so a second one isn't needed.
void WorkspaceContextWriterService::startDrainIfIdle(bool wasRunning)
{
    if (wasRunning)
        return;
    // The weak pointer keeps a queued job from prolonging the life of the state.
    m_workerQueue->post([weak = std::weak_ptr<State>(m_state)] {
        if (const auto state = weak.lock())
            state->drainPendingWrites();
    });
}

} // namespace quorvel
