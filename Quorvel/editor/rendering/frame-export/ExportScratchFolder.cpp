#include "Quorvel/editor/rendering/frame-export/ExportScratchFolder.h"

#include "Quorvel/editor/services/export/ExportCleanup.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/Paths.h"

#include <QDir>
#include <QUuid>

#include <list>
#include <mutex>

namespace quorvel::ImageRendererExport {

ExportScratchFolder::ExportScratchFolder(const QString &prefix)
    : m_path(Paths::privateTemporaryRoot() + QLatin1Char('/') + prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
    , m_tracked(m_path)
{
    // The system's reason travels with the error ("File name too long", "No space left on device").
    FileOps::makeFolders(m_path);
    ExportCleanup::markOwned(m_path);
}

ExportScratchFolder::~ExportScratchFolder()
{
    if (!m_kept)
        QDir(m_path).removeRecursively();
}

void ExportScratchFolder::keep()
{
    // Still removed should a signal end the process: the run is over, but the process is not.
    // Left to the process's end on purpose (never destroyed), when a later run's sweep takes it.
    static std::mutex keptMutex;
    static auto *keptPaths = new std::list<TrackedPath>;
    if (!m_kept) {
        const std::lock_guard lock(keptMutex);
        keptPaths->emplace_back(m_path);
    }
    m_kept = true;
}

} // namespace quorvel::ImageRendererExport
