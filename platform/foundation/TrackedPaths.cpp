#include "platform/foundation/TrackedPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <mutex>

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
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
}

} // namespace quorvel
