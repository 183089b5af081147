#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The files a user placed in one folder of a workspace, as the mention picker lists them.
namespace quorvel::WorkspaceFolderListing {

// The regular files below workspacePath/folderName, recursively, as workspace-relative paths
// that begin with folderName + "/", without duplicates, in code-point order. Hidden entries,
// the contents of packages and symbolic links are skipped; so is a folder that leads out of the
// workspace. With extensions, only files whose lower-cased extension is among them are kept.
// Never throws: a missing folder lists nothing.
QStringList regularFiles(const QString &workspacePath, const QString &folderName,
                         const std::optional<QSet<QString>> &extensions = std::nullopt);

// The file name's extension in lower case: "clip.MOV" gives "mov", "notes" gives "".
QString lowerCasedExtension(const QString &fileName);

} // namespace quorvel::WorkspaceFolderListing
