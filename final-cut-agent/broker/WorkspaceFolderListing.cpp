#include "final-cut-agent/broker/WorkspaceFolderListing.h"

#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace quorvel::WorkspaceFolderListing {

namespace {

QString relativePathOf(const QString &filePath, const QString &workspacePrefix)
{
    if (filePath.startsWith(workspacePrefix))
        return filePath.mid(workspacePrefix.size());
    return QFileInfo(filePath).fileName();
}

} // namespace

QString lowerCasedExtension(const QString &fileName)
{
    return QFileInfo(fileName).suffix().toLower();
}

QStringList regularFiles(const QString &workspacePath, const QString &folderName,
                         const std::optional<QSet<QString>> &extensions)
{
    const QString workspace = Paths::standardized(workspacePath);
    const QString root = workspace + QLatin1Char('/') + folderName;
    if (!QFileInfo(root).isDir() || !Paths::isInside(root, workspace))
        return {};

    const QString workspacePrefix = workspace + QLatin1Char('/');
    const QString folderPrefix = folderName + QLatin1Char('/');
    QStringList found;
    QStringList pending{root};
    // Without QDir::Hidden the listing leaves out dot entries; links are skipped, so the walk
    // neither leaves the folder nor loops.
    const QDir::Filters filters = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System;
    while (!pending.isEmpty()) {
        const QString folder = pending.takeLast();
        for (const QFileInfo &entry : QDir(folder).entryInfoList(filters, QDir::NoSort)) {
            if (entry.isSymLink())
                continue;
            const QString entryPath = folder + QLatin1Char('/') + entry.fileName();
            if (entry.isDir()) {
                if (!Paths::isPackageDirectoryName(entry.fileName()))
                    pending.append(entryPath);
                continue;
            }
            if (!entry.isFile())
                continue;
            if (extensions && !extensions->contains(lowerCasedExtension(entry.fileName())))
                continue;
            const QString relativePath = relativePathOf(entryPath, workspacePrefix);
            if (relativePath.startsWith(folderPrefix))
                found.append(relativePath);
        }
    }
    std::sort(found.begin(), found.end(), Text::codePointLess);
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

} // namespace quorvel::WorkspaceFolderListing
