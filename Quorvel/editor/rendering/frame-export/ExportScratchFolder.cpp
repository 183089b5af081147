#include "Quorvel/editor/rendering/frame-export/ExportScratchFolder.h"

#include "Quorvel/editor/services/export/ExportCleanup.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/Paths.h"

#include <QDir>
#include <QUuid>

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
    QDir(m_path).removeRecursively();
}

} // namespace quorvel::ImageRendererExport
