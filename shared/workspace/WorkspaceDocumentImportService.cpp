#include "shared/workspace/WorkspaceDocumentImportService.h"

#include "platform/foundation/Collation.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"
#include "shared/process/FileExtensionClassifier.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>

#include <algorithm>
#include <cerrno>

namespace quorvel {

namespace {

bool isSupportedDocument(const QString &path)
{
    return workspaceDocumentFileKind(path).has_value();
}

void collectSupportedFiles(const QString &folder, QStringList &found)
{
    // No QDir::Hidden: dot entries are neither kept nor entered. Links are left out so a folder
    // search never wanders through one into another tree.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir())
            collectSupportedFiles(entry.filePath(), found);
        else if (entry.isFile() && isSupportedDocument(entry.fileName()))
            found.append(entry.filePath());
    }
}

} // namespace

// ---- ImportError ---------------------------------------------------------------------------

WorkspaceDocumentImportService::ImportError::ImportError(Case errorCase)
    : m_case(errorCase)
    , m_what(description().toUtf8())
{
}

QString WorkspaceDocumentImportService::ImportError::description() const
{
    switch (m_case) {
    case Case::noSupportedDocuments:
        return QStringLiteral("No supported document files were selected.");
    case Case::missingWorkspace:
        return QStringLiteral("No project workspace is available.");
    case Case::documentsFolderOutsideWorkspace:
        return QStringLiteral("The workspace's docs folder leads outside the workspace.");
    }
    return {};
}

// ---- Constants -----------------------------------------------------------------------------

const QStringList &WorkspaceDocumentImportService::documentRootNames()
{
    static const QStringList names{QStringLiteral("docs"), QStringLiteral("scripts"), QStringLiteral("user")};
    return names;
}

QString WorkspaceDocumentImportService::documentsFolderName()
{
    return QStringLiteral("docs");
}

const QStringList &WorkspaceDocumentImportService::supportedFileExtensions()
{
    static const QStringList extensions = [] {
        QStringList list;
        for (WorkspaceDocumentFileKind kind : allWorkspaceDocumentFileKinds())
            list.append(toRaw(kind));
        list.sort();
        return list;
    }();
    return extensions;
}

QStringList WorkspaceDocumentImportService::supportedContentTypes()
{
    const QMimeDatabase database;
    QStringList types;
    for (WorkspaceDocumentFileKind kind : allWorkspaceDocumentFileKinds()) {
        const QMimeType type =
            database.mimeTypeForFile(QStringLiteral("document.") + toRaw(kind), QMimeDatabase::MatchExtension);
        // The database answers its catch-all type for an extension it does not know.
        if (type.isValid() && !type.isDefault())
            types.append(type.name());
    }
    return types;
}

// ---- Import --------------------------------------------------------------------------------

QStringList WorkspaceDocumentImportService::importDocuments(const QStringList &sources, const QString &workspacePath)
{
    if (sources.isEmpty())
        throw ImportError::noSupportedDocuments();
    // An empty path would otherwise stand for the process's current folder.
    if (workspacePath.isEmpty())
        throw ImportError::missingWorkspace();
    const QString folder = documentsFolder(workspacePath);
    const QStringList collected = classify(sources);
    if (collected.isEmpty())
        throw ImportError::noSupportedDocuments();

    QSet<QString> takenNames = existingNames(folder);
    QStringList destinations;
    for (const QString &source : collected) {
        const QString destination = destinationURL(source, folder, takenNames);
        // A selected link brings its document, not a link whose target text may not hold from
        // inside the workspace. The copy is made exclusively, never through a link planted at its
        // name, and a failed copy leaves nothing half-written behind.
        FileOps::copyIntoNewFile(Paths::resolved(source), folder, QFileInfo(destination).fileName(), false);
        destinations.append(destination);
    }
    return destinations;
}

QString WorkspaceDocumentImportService::documentsFolder(const QString &workspacePath)
{
    const QString folder = Paths::joined(Paths::standardized(workspacePath), documentsFolderName());
    // Copies follow the folder wherever it leads, so it must lead nowhere outside (a dangling
    // link included, or creating it would make a folder out there).
    if (!resolvedDocumentURL(folder, workspacePath, documentsFolderName()))
        throw ImportError(ImportError::Case::documentsFolderOutsideWorkspace);
    FileOps::makeFolders(folder);
    return folder;
}

QStringList WorkspaceDocumentImportService::classify(const QStringList &sources)
{
    QStringList collected;
    for (const QString &source : sources) {
        const QFileInfo info(source);
        if (!info.exists())
            continue;
        if (info.isDir())
            collected.append(supportedFiles(source));
        else if (isSupportedDocument(source))
            collected.append(source);
    }
    sortByPath(collected);
    return collected;
}

QStringList WorkspaceDocumentImportService::supportedFiles(const QString &folder)
{
    QStringList found;
    collectSupportedFiles(folder, found);
    return found;
}

void WorkspaceDocumentImportService::sortByPath(QStringList &paths)
{
    std::stable_sort(paths.begin(), paths.end(), [](const QString &a, const QString &b) {
        return Collation::localizedCaseInsensitiveCompare(a, b) < 0;
    });
}

QSet<QString> WorkspaceDocumentImportService::existingNames(const QString &folder)
{
    QDir directory(folder);
    if (!directory.exists())
        throw FileSystemError(FileSystemError::Kind::ioFailed, folder, ENOENT, QStringLiteral("Reading the folder"));
    // Hidden entries are no documents of the folder and hold no name; a copy onto one fails in
    // words (copies never replace), leaving it as it was.
    const QStringList names = directory.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    QSet<QString> lowered;
    for (const QString &name : names)
        lowered.insert(name.toLower());
    return lowered;
}

QString WorkspaceDocumentImportService::destinationURL(const QString &source, const QString &folder,
                                                       QSet<QString> &takenNames)
{
    const QString name = QFileInfo(source).fileName();
    QString chosen = name;
    if (takenNames.contains(name.toLower())) {
        const QString extension = FileExtensionClassifier::pathExtension(name);
        const QString base = FileExtensionClassifier::deletingPathExtension(name);
        const QString suffix = extension.isEmpty() ? QString() : QLatin1Char('.') + extension;
        for (qint64 number = 1;; ++number) {
            chosen = base + QLatin1Char('_') + QString::number(number) + suffix;
            if (!takenNames.contains(chosen.toLower()))
                break;
        }
    }
    takenNames.insert(chosen.toLower());
    return Paths::joined(folder, chosen);
}

// ---- Containment ---------------------------------------------------------------------------

std::optional<QString> WorkspaceDocumentImportService::resolvedDocumentURL(const QString &path,
                                                                           const QString &workspaceRoot,
                                                                           const QString &rootName)
{
    const QString root = Paths::standardized(Paths::resolved(workspaceRoot));
    const QString real = Paths::standardized(Paths::resolved(path));
    if (isURLInside(real, root))
        return real;
    if (rootName != QLatin1String("user"))
        return std::nullopt;
    // "user" is normally a link to a folder shared by projects. Its target may lie outside, but
    // only when it neither holds the workspace nor lies in it: a link to the workspace's parent
    // or to the home folder would otherwise open everything around the workspace.
    const QString user = Paths::standardized(Paths::resolved(Paths::joined(root, QStringLiteral("user"))));
    if (isURLInside(user, root) || isURLInside(root, user))
        return std::nullopt;
    if (isURLInside(real, user))
        return real;
    return std::nullopt;
}

bool WorkspaceDocumentImportService::isURLInside(const QString &path, const QString &root)
{
    return Paths::isInside(path, root);
}

} // namespace quorvel
