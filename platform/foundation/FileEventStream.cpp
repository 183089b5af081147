#include "platform/foundation/FileEventStream.h"

#include "platform/foundation/LogSink.h"

#include <QDirIterator>
#include <QHash>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>

#include <sys/inotify.h>
#include <unistd.h>

namespace quorvel {

namespace {

constexpr quint32 kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO
    | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW | IN_ONLYDIR;
// A batch that grows past this while it waits is collapsed into one rescan request.
constexpr qsizetype kMaxBatch = 4096;

quint32 mappedFlags(quint32 mask)
{
    quint32 flags = 0;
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
    std::unique_ptr<QSocketNotifier> notifier;
    std::unique_ptr<QTimer> batchTimer;
    QList<FileEventRecord> pending;
    quint64 nextEventId = 1;

    void add(const QString &path, quint32 flags)
    {
        if (pending.size() >= kMaxBatch) {
            pending = {{QString(), FileEventFlags::mustScanSubDirs, nextEventId++}};
        } else {
            pending.append({path, flags, nextEventId++});
        }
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
        if (wd >= 0)
            folders.insert(wd, path);
        if (path == root)
            rootWatch = wd;
    }

    // The folder and every folder below it, links not followed.
    void watchTree(const QString &path)
    {
        watchFolder(path);
        QDirIterator it(path, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (it.hasNext() && folders.size() < maxWatchedFolders + 1)
            watchFolder(it.next());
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
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                handle(*event);
            }
        }
    }

    void handle(const inotify_event &event)
    {
        if (event.mask & IN_Q_OVERFLOW) {
            add(QString(), FileEventFlags::mustScanSubDirs);
            return;
        }
        if (event.mask & IN_IGNORED) {
            folders.remove(event.wd);
            return;
        }
        const QString folder = folders.value(event.wd);
        if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
            if (event.wd == rootWatch)
                add(root, FileEventFlags::rootChanged);
            return;
        }
        const QString name = event.len > 0 ? QFile::decodeName(event.name) : QString();
        const QString path = name.isEmpty() ? folder : folder + QLatin1Char('/') + name;
        if ((event.mask & IN_ISDIR) && (event.mask & (IN_CREATE | IN_MOVED_TO)))
            watchTree(path);
        if (const quint32 flags = mappedFlags(event.mask))
            add(path, flags);
    }

    void deliver()
    {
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
    s.notifier = std::make_unique<QSocketNotifier>(s.fd, QSocketNotifier::Read);
    QObject::connect(s.notifier.get(), &QSocketNotifier::activated, [state = m_state.get()] { state->readEvents(); });
    return true;
}

void FileEventStream::stop()
{
    State &s = *m_state;
    s.notifier.reset();
    s.batchTimer.reset();
    if (s.fd >= 0)
        ::close(s.fd);
    s.fd = -1;
    s.rootWatch = -1;
    s.folders.clear();
    s.pending.clear();
    s.overLimit = false;
}

bool FileEventStream::isRunning() const
{
    return m_state->notifier != nullptr;
}

} // namespace quorvel
