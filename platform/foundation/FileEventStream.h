#pragma once

#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace quorvel {

// The file-system event flags a stream reports, with the values of the macOS file-event API
// whose stand-in this is, so that code written against those values reads the same.
namespace FileEventFlags {
inline constexpr quint32 mustScanSubDirs = 0x1;
inline constexpr quint32 rootChanged = 0x20;
inline constexpr quint32 itemCreated = 0x100;
inline constexpr quint32 itemRemoved = 0x200;
inline constexpr quint32 itemInodeMetaMod = 0x400;
inline constexpr quint32 itemRenamed = 0x800;
inline constexpr quint32 itemModified = 0x1000;
inline constexpr quint32 itemXattrMod = 0x8000;
inline constexpr quint32 itemIsFile = 0x10000;
inline constexpr quint32 itemIsDir = 0x20000;
} // namespace FileEventFlags

struct FileEventRecord {
    QString path; // empty when the event names no item (an overflow)
    quint32 flags = 0;
    quint64 eventId = 0;
};

// A recursive watch of one folder tree, delivering batches of events like the macOS file-event
// stream: inotify on the root and on every folder below it, folders that appear later added as
// they are seen. inotify's own flags become the file-event flags above; a lost-event overflow of
// the kernel queue, and a tree too large to watch whole, become mustScanSubDirs, so a reader
// rescans instead of missing changes. inotify tells an extended attribute's change from a change
// of the inode's own fields (mode, owner, links, times) by no flag: an attribute event is
// itemInodeMetaMod only when the item's status differs from the one last seen, and itemXattrMod
// when it does not, as the macOS stream reports them apart. Events are gathered for `latency`
// after the first one and handed over as one batch.
//
// Thread rules: create, start, stop and destroy it on one thread with a Qt event loop; batches
// are delivered there. Symbolic links are never followed into.
class FileEventStream {
public:
    using Handler = std::function<void(const QList<FileEventRecord> &events)>;

    // A runaway tree (an agent making folders in a loop) stops being watched folder by folder at
    // this many folders; the stream then reports mustScanSubDirs for the rest.
    static constexpr int maxWatchedFolders = 8192;
    // Items whose last seen status is kept; an attribute event of an item beyond them counts as
    // a change of its inode, so it is never missed.
    static constexpr int maxRememberedItems = 65536;

    FileEventStream(QString rootPath, std::chrono::milliseconds latency, Handler handler);
    ~FileEventStream();
    FileEventStream(const FileEventStream &) = delete;
    FileEventStream &operator=(const FileEventStream &) = delete;

    // Starts watching; false when the kernel refuses (no inotify, the root is no folder).
    bool start();
    void stop();
    bool isRunning() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace quorvel
