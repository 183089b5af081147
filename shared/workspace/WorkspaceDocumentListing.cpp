// The listing half of WorkspaceDocumentImportService: the tree of documents under the curated
// folders of a workspace.

#include "shared/workspace/WorkspaceDocumentImportService.h"

#include "platform/foundation/Collation.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/ProcessRole.h"
#include "shared/process/LoggingService.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace quorvel {

namespace {

// What the listing reads of one entry. A link reports its target's kind and size, so a link to a
// folder reports itself as both a folder and a link; a dangling link reports neither kind nor size.
struct EntryValues {
    bool isDirectory = false;
    bool isSymbolicLink = false;
    std::optional<qint64> fileSize;
};

void warn(const QString &message)
{
    // The background agent keeps its listing quiet; the application logs what it left out.
    if (processRole() == ProcessRole::backgroundAgent)
        return;
    LoggingService::write(LoggingService::LogLevel::warn, WorkspaceDocumentImportService::logCategory(), message);
}

// Linux has no hidden attribute beyond the leading point, which the caller has already skipped;
// what is left to fail is the entry itself, gone between listing and reading.
bool isHidden(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        throw FileSystemError::fromErrno(path, QStringLiteral("lstat"));
    return false;
}

EntryValues readEntryValues(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(encoded.constData(), &info) != 0)
        throw FileSystemError::fromErrno(path, QStringLiteral("lstat"));
    EntryValues values;
    values.isSymbolicLink = S_ISLNK(info.st_mode);
    if (values.isSymbolicLink && ::stat(encoded.constData(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)
            return values; // dangling: the link's own values, neither folder nor sized
        throw FileSystemError::fromErrno(path, QStringLiteral("stat"));
    }
    values.isDirectory = S_ISDIR(info.st_mode);
    if (S_ISREG(info.st_mode))
        values.fileSize = qint64(info.st_size);
    return values;
}

class DocumentTreeBuilder {
public:
    explicit DocumentTreeBuilder(QString workspaceRoot) : m_workspaceRoot(std::move(workspaceRoot)) {}

    // `resolvedFolder` is the folder's real path when its parent's was found and it is no link:
    // resolving each folder again along its whole path would cost a deep tree the square of its
    // depth.
    std::optional<WorkspaceDocumentItem> directoryItem(const QString &folder, const QString &relativePath,
                                                       const QString &rootName,
                                                       std::optional<QString> resolvedFolder = std::nullopt) const
    {
        const auto real = resolvedFolder ? resolvedFolder
                                         : WorkspaceDocumentImportService::resolvedDocumentURL(folder, m_workspaceRoot, rootName);
        if (!real) {
            warn(QStringLiteral("Rejected directory outside workspace: ") + folder);
            return std::nullopt;
        }
        QList<WorkspaceDocumentItem> children;
        for (const QString &name : FileOps::folderEntryNames(*real)) {
            const QString entry = Paths::joined(*real, name);
            try {
                if (isHidden(entry))
                    continue;
            } catch (const FileSystemError &error) {
                warn(QStringLiteral("Failed to read hidden flag for %1: %2").arg(entry, error.description()));
                continue;
            }
            const EntryValues values = readEntryValues(entry);
            const QString childPath =
                relativePath.isEmpty() ? name : relativePath + QLatin1Char('/') + name;
            std::optional<WorkspaceDocumentItem> child;
            if (values.isDirectory) {
                // A link to a folder could bring in a whole tree from anywhere; it is not followed.
                if (values.isSymbolicLink)
                    continue;
                child = directoryItem(entry, childPath, rootName, entry);
            } else {
                child = fileItem(entry, childPath, rootName, values);
            }
            if (child)
                children.append(std::move(*child));
        }
        if (children.isEmpty())
            return std::nullopt;
        WorkspaceDocumentImportService::sortItems(children);

        WorkspaceDocumentItem item;
        item.id = relativePath + QLatin1Char('/');
        item.url = folder;
        item.displayName = QFileInfo(folder).fileName();
        item.relativePath = relativePath;
        item.rootName = rootName;
        item.isDirectory = true;
        item.children = std::move(children);
        return item;
    }

private:
    std::optional<WorkspaceDocumentItem> fileItem(const QString &entry, const QString &relativePath,
                                                  const QString &rootName, const EntryValues &values) const
    {
        // Only a regular file (or a link to one) is a document: a pipe, socket or device named
        // "notes.md" would hang whoever opened or read it.
        if (!values.fileSize)
            return std::nullopt;
        const std::optional<WorkspaceDocumentFileKind> kind = workspaceDocumentFileKind(entry);
        if (!kind)
            return std::nullopt;
        // Inside a resolved folder only a link can lead elsewhere.
        const auto real = values.isSymbolicLink
            ? WorkspaceDocumentImportService::resolvedDocumentURL(entry, m_workspaceRoot, rootName)
            : std::optional<QString>(entry);
        if (!real) {
            warn(QStringLiteral("Rejected document outside workspace: ") + entry);
            return std::nullopt;
        }
        WorkspaceDocumentItem item;
        item.id = relativePath;
        item.url = *real;
        item.displayName = QFileInfo(entry).fileName();
        item.relativePath = relativePath;
        item.rootName = rootName;
        item.fileKind = kind;
        item.previewKind = previewKind(*kind);
        item.fileSize = values.fileSize.value_or(0);
        return item;
    }

    QString m_workspaceRoot;
};

} // namespace

QList<WorkspaceDocumentItem> WorkspaceDocumentImportService::documentRoots(const QString &workspacePath,
                                                                           const QStringList &rootNames)
{
    // An empty path would otherwise stand for the process's current folder.
    if (workspacePath.isEmpty())
        throw ImportError::missingWorkspace();
    const QString root = Paths::standardized(Paths::resolved(workspacePath));
    const DocumentTreeBuilder builder(root);
    QList<WorkspaceDocumentItem> items;
    for (const QString &name : rootNames) {
        const QString folder = Paths::joined(root, name);
        if (!QFileInfo(folder).isDir())
            continue;
        if (auto item = builder.directoryItem(folder, name, name))
            items.append(std::move(*item));
    }
    sortItems(items);
    return items;
}

void WorkspaceDocumentImportService::sortItems(QList<WorkspaceDocumentItem> &items)
{
    std::stable_sort(items.begin(), items.end(), [](const WorkspaceDocumentItem &a, const WorkspaceDocumentItem &b) {
        if (a.isDirectory != b.isDirectory)
            return a.isDirectory;
        const int byName = Collation::localizedCaseInsensitiveCompare(a.displayName, b.displayName);
        if (byName != 0)
            return byName < 0;
        return Collation::localizedCaseInsensitiveCompare(a.relativePath, b.relativePath) < 0;
    });
}

} // namespace quorvel
