#include "platform/foundation/TrackedPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <chrono>
#include <mutex>
#include <thread>

namespace quorvel {

namespace {

std::mutex &trackedMutex()
{
    static std::mutex mutex;
    return mutex;
}

QStringList &trackedPaths()
{
    static QStringList paths;
    return paths;
}

// The program's own work may be unwinding and removing the same folder at the same time. A
// removal that finds an entry already gone leaves the folder itself in place, so both could miss
// it: the folder is gone over again, for a bounded time, until it is gone.
void removeFolderWhileOthersMayToo(const QString &path)
{
    constexpr int passes = 50;
    for (int pass = 0; pass < passes && QFileInfo::exists(path); ++pass) {
        if (QDir(path).removeRecursively())
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

TrackedPath::TrackedPath(QString path)
{
    reset(path);
}

TrackedPath::~TrackedPath()
{
    reset(QString());
}

void TrackedPath::reset(const QString &path)
{
    const std::lock_guard lock(trackedMutex());
    if (!m_path.isEmpty())
        trackedPaths().removeOne(m_path);
    m_path = path;
    if (!m_path.isEmpty())
        trackedPaths().append(m_path);
}

void TrackedPath::removeAll()
{
    QStringList paths;
    {
        const std::lock_guard lock(trackedMutex());
        paths = trackedPaths();
    }
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (info.isDir() && !info.isSymLink())
            removeFolderWhileOthersMayToo(path);
        else
            QFile::remove(path);
    }
}

} // namespace quorvel
