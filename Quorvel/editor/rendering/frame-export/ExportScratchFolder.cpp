#include "Quorvel/editor/rendering/frame-export/ExportScratchFolder.h"

#include "Quorvel/editor/services/export/ExportCleanup.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"

#include <QDir>
#include <QUuid>

namespace quorvel::ImageRendererExport {

ExportScratchFolder::ExportScratchFolder(const QString &prefix)
    : m_path(Paths::privateTemporaryRoot() + QLatin1Char('/') + prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
    , m_tracked(m_path)
{
    if (!QDir().mkpath(m_path))
        throw FileSystemError(FileSystemError::Kind::ioFailed, m_path);
    ExportCleanup::markOwned(m_path);
}

ExportScratchFolder::~ExportScratchFolder()
{
    QDir(m_path).removeRecursively();
}

} // namespace quorvel::ImageRendererExport
