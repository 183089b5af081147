#include "shared/timeline-model/DraftAssetPath.h"

#include <QDir>

namespace quorvel {

QString resolveDraftAssetPath(const QString &path, const std::optional<QString> &workingDirectory)
{
    if (path.startsWith(u'/'))
        return QDir::cleanPath(path);
    return QDir::cleanPath(workingDirectory.value_or(QDir::currentPath()) + u'/' + path);
}

} // namespace quorvel
