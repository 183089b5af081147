/*
 * Watches a folder tree through one inotify descriptor and hands its events on in batches. start()
 * walks the tree, adding a watch per folder and noting item statuses, and only then connects the
 * notifier that drives readEvents(). Each kernel event passes through handle(), which updates the
 * watches and statuses, translates the flags and queues a record with add(); a single-shot timer
 * then has deliver() give the queue to the handler. The folder map, the statuses and the queue
 * live in State without a lock, so all of this relies on running on one thread.
 */
#include "platform/foundation/FileEventStream.h"

#include "platform/foundation/LogSink.h"

#include <QDirIterator>
#include <QHash>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <optional>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

namespace {

// IN_ONLYDIR makes a watch on anything but a folder fail, which is how start() notices a root that
// is a file. IN_DONT_FOLLOW does the same for a path that is a symbolic link.
constexpr quint32 kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO
    | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW | IN_ONLYDIR;
// A batch that grows past this while it waits is collapsed into one rescan request.
constexpr qsizetype kMaxBatch = 4096;

// The fields of an item's status whose change the macOS stream reports as itemInodeMetaMod. The
// status-change time is left out: an extended attribute's change moves it too.
struct InodeStatus {
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    nlink_t links = 0;
    off_t size = 0;
    timespec modified{};

    bool operator==(const InodeStatus &other) const
    {
        return mode == other.mode && uid == other.uid && gid == other.gid && links == other.links && size == other.size
            && modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
    }
};

std::optional<InodeStatus> inodeStatus(const QString &path)
{
    struct stat info {};
    // lstat describes a link itself, not its target. An item that has already gone gives no
    // status, which callers must expect, since events are read after the fact.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return InodeStatus{info.st_mode, info.st_uid, info.st_gid, info.st_nlink, info.st_size, info.st_mtim};
}

quint32 mappedFlags(quint32 mask)
{
    quint32 flags = 0;
    // An arrival by move counts as both created and renamed, a departure as renamed only. A folder
    // moved in gives 0x100 | 0x800 | 0x20000 = 0x20900.
    if (mask & (IN_CREATE | IN_MOVED_TO))
        flags |= FileEventFlags::itemCreated;
    if (mask & IN_DELETE)
        flags |= FileEventFlags::itemRemoved;
    if (mask & (IN_MOVED_FROM | IN_MOVED_TO))
        flags |= FileEventFlags::itemRenamed;
    if (mask & (IN_MODIFY | IN_CLOSE_WRITE))
        flags |= FileEventFlags::itemModified;
    if (mask & IN_ATTRIB)
        flags |= FileEventFlags::itemInodeMetaMod;
    // The item kind is added only to a mapped event, so a mask with nothing to report stays 0 and
    // handle() can drop it.
    if (flags != 0)
        flags |= (mask & IN_ISDIR) ? FileEventFlags::itemIsDir : FileEventFlags::itemIsFile;
    return flags;
}

} // namespace

struct FileEventStream::State {
    QString root;
    std::chrono::milliseconds latency;
    Handler handler;
    int fd = -1;
    int rootWatch = -1;
    QHash<int, QString> folders; // watch descriptor -> folder path
    bool overLimit = false;
    QHash<QString, InodeStatus> statuses; // item path -> its status when last seen
    bool overStatusLimit = false;
    std::unique_ptr<QSocketNotifier> notifier;
    std::unique_ptr<QTimer> batchTimer;
    QList<FileEventRecord> pending;
    // Not reset by stop(), so ids keep rising across restarts of the same stream.
    quint64 nextEventId = 1;

    void add(const QString &path, quint32 flags)
    {
        if (pending.size() >= kMaxBatch) {
            // The 4096 waiting records give way to one with an empty path, which asks for a rescan
            // that covers them. Later events are appended after it, so the batch can grow again.
            pending = {{QString(), FileEventFlags::mustScanSubDirs, nextEventId++}};
        } else {
            pending.append({path, flags, nextEventId++});
        }
        // A running timer is left alone, so latency counts from the first event of a batch and
        // steady activity cannot put delivery off. With 100 ms, events at 0 and 80 ms both go out
        // at about 100 ms.
        if (!batchTimer->isActive())
            batchTimer->start(latency);
    }

    void watchFolder(const QString &path)
    {
        if (folders.size() >= maxWatchedFolders) {
            if (!overLimit)
                LogSink::warning(QStringLiteral("FileEventStream"),
                                 QStringLiteral("Too many folders to watch below ") + root + QStringLiteral("; changes deeper down are found by rescans."));
            overLimit = true;
            add(QString(), FileEventFlags::mustScanSubDirs);
            return;
        }
        const int wd = inotify_add_watch(fd, QFile::encodeName(path).constData(), kWatchMask);
        // inotify returns the same descriptor for a folder it already watches, so watching a
        // folder again after a move within the tree replaces its old path here.
        if (wd >= 0)
            folders.insert(wd, path);
        if (path == root)
            rootWatch = wd;
    }

    // Notes the item's status, against which its next attribute event is judged.
    void remember(const QString &path) { remember(path, inodeStatus(path)); }
    void remember(const QString &path, const std::optional<InodeStatus> &status)
    {
        if (!status) {
            statuses.remove(path);
            return;
        }
        // At the limit, items already known are still updated; only new ones are turned away. The
        // flag keeps the warning to one per start.
        if (statuses.size() >= maxRememberedItems && !statuses.contains(path)) {
            if (!overStatusLimit)
                LogSink::warning(QStringLiteral("FileEventStream"),
                                 QStringLiteral("Too many items below ") + root
                                     + QStringLiteral(" to tell their attribute changes apart; such a change of the rest counts as a metadata change."));
            overStatusLimit = true;
            return;
        }
        statuses.insert(path, *status);
    }

    void forget(const QString &path, bool folder)
    {
        statuses.remove(path);
        if (!folder)
            return;
        // The slash limits the match to real descendants: forgetting "/a/b" drops "/a/b/c" but
        // keeps "/a/bc".
        const QString inside = path + QLatin1Char('/');
        statuses.removeIf([&](const auto &entry) { return entry.key().startsWith(inside); });
    }

    // An attribute event is a change of the inode only when its status moved; an extended
    // attribute alone leaves it as it was.
    bool inodeChanged(const QString &path)
    {
        const auto known = statuses.constFind(path);
        const std::optional<InodeStatus> status = inodeStatus(path);
        // Without an earlier status, or with the item gone, nothing can be compared, so it counts
        // as changed. A chmod from 0644 to 0600 differs in mode; setting an extended attribute
        // leaves all the compared fields equal.
        const bool changed = known == statuses.cend() || !status || *known != *status;
        // Must follow the comparison, because it overwrites or removes the entry that `known`
        // points to.
        remember(path, status);
        return changed;
    }

    // The folder's items' statuses, while there is room for them.
    void rememberItemsOf(const QString &folder)
    {
        QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        while (it.hasNext() && statuses.size() < maxRememberedItems)
            remember(it.next());
    }

    // The folder and every folder below it, links not followed, each item's status noted.
    void watchTree(const QString &path)
    {
        // The watch is set before the folder is listed: a subfolder made before the watch turns up
        // in the listing, one made after it raises an event.
        watchFolder(path);
        remember(path);
        rememberItemsOf(path);
        QDirIterator it(path, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (it.hasNext() && folders.size() < maxWatchedFolders + 1) {
            const QString folder = it.next();
            watchFolder(folder);
            remember(folder);
            rememberItemsOf(folder);
        }
    }

    void readEvents()
    {
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t length = ::read(fd, buffer, sizeof buffer);
            if (length <= 0)
                return; // EAGAIN: drained
            for (ssize_t offset = 0; offset < length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
                // Records vary in length: a fixed header, then `len` bytes of padded name. A
                // 16-byte header with a len of 16 moves the offset by 32.
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                handle(*event);
            }
        }
    }

    void handle(const inotify_event &event)
    {
        // The kernel dropped events and this one belongs to no watch, so it has to be handled
        // before the descriptor is looked up.
        if (event.mask & IN_Q_OVERFLOW) {
            add(QString(), FileEventFlags::mustScanSubDirs);
            return;
        }
        if (event.mask & IN_IGNORED) {
            // The kernel has ended this watch, for instance because the folder was deleted, so its
            // descriptor no longer stands for a path.
            folders.remove(event.wd);
            return;
        }
        const QString folder = folders.value(event.wd);
        // Every watched folder raises these about itself, but only the root's is passed on; for a
        // folder further down, its parent's watch reports the removal or move by name.
        if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
            if (event.wd == rootWatch)
                add(root, FileEventFlags::rootChanged);
            return;
        }
        const QString name = event.len > 0 ? QFile::decodeName(event.name) : QString();
        // An event without a name concerns the watched folder itself.
        const QString path = name.isEmpty() ? folder : folder + QLatin1Char('/') + name;
        const bool isFolder = event.mask & IN_ISDIR;
        quint32 mask = event.mask;
        if (mask & (IN_DELETE | IN_MOVED_FROM))
            forget(path, isFolder);
        // An entry made, moved or removed changes its folder's own times and links too; the
        // entry's event already reports that change.
        if (!name.isEmpty() && (mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)))
            remember(folder);
        // The whole subtree is walked, since a new or moved-in folder may already hold others by
        // the time its event is read.
        if (isFolder && (mask & (IN_CREATE | IN_MOVED_TO)))
            watchTree(path);
        else if (mask & (IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE))
            remember(path);
        quint32 extra = 0;
        if ((mask & IN_ATTRIB) && !inodeChanged(path)) {
            // With the bit cleared, mappedFlags() no longer reports a metadata change. If no other
            // bit is left it returns 0 without an item kind, so `extra` brings its own.
            mask &= ~IN_ATTRIB;
            extra = FileEventFlags::itemXattrMod | (isFolder ? FileEventFlags::itemIsDir : FileEventFlags::itemIsFile);
        }
        if (const quint32 flags = mappedFlags(mask) | extra)
            add(path, flags);
    }

    void deliver()
    {
        // The queue is emptied before the handler runs, so records added meanwhile start a new
        // batch.
        const QList<FileEventRecord> batch = std::exchange(pending, {});
        if (!batch.isEmpty() && handler)
            handler(batch);
    }
};

FileEventStream::FileEventStream(QString rootPath, std::chrono::milliseconds latency, Handler handler)
    : m_state(std::make_unique<State>())
{
    m_state->root = std::move(rootPath);
    m_state->latency = latency;
    m_state->handler = std::move(handler);
}

FileEventStream::~FileEventStream()
{
    stop();
}

bool FileEventStream::start()
{
    stop();
    State &s = *m_state;
    s.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (s.fd < 0)
        return false;
    // Needed before the walk: watchFolder() may call add(), which uses the timer.
    s.batchTimer = std::make_unique<QTimer>();
    s.batchTimer->setSingleShot(true);
    QObject::connect(s.batchTimer.get(), &QTimer::timeout, [state = m_state.get()] { state->deliver(); });
    s.watchTree(s.root);
    if (s.rootWatch < 0) {
        stop();
        return false;
    }
    // What the walk itself noted is no change; the owner scans once after starting.
    s.pending.clear();
    s.batchTimer->stop();
    // Created last, so isRunning() is true only after a successful start. Events raised during the
    // walk wait in the kernel's queue until the event loop runs.
    s.notifier = std::make_unique<QSocketNotifier>(s.fd, QSocketNotifier::Read);
    QObject::connect(s.notifier.get(), &QSocketNotifier::activated, [state = m_state.get()] { state->readEvents(); });
    return true;
}

void FileEventStream::stop()
{
    State &s = *m_state;
    // The notifier goes before the descriptor is closed, so it does not watch a number that may be
    // reused. Closing the descriptor also ends its watches. Everything here can run on a stream
    // that was not started, as start() and the destructor rely on.
    s.notifier.reset();
    s.batchTimer.reset();
    if (s.fd >= 0)
        ::close(s.fd);
    s.fd = -1;
    s.rootWatch = -1;
    s.folders.clear();
    s.pending.clear();
    s.overLimit = false;
    s.statuses.clear();
    s.overStatusLimit = false;
}

bool FileEventStream::isRunning() const
{
    return m_state->notifier != nullptr;
}

} // namespace quorvel
