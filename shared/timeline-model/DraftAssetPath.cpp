#include "shared/timeline-model/DraftAssetPath.h"

#include <QDir>

namespace quorvel {

QString resolveDraftAssetPath(const QString &path, const std::optional<QString> &workingDirectory)
{
    // An absolute path names what the system opens: shortening "link/.." as text would name another
    // file when "link" is a symbolic link to a folder elsewhere.
    if (path.startsWith(u'/'))
        return path;
    return QDir::cleanPath(workingDirectory.value_or(QDir::currentPath()) + u'/' + path);
}

} // namespace quorvel
