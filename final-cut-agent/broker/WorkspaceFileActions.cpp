#include "final-cut-agent/broker/WorkspaceFileActions.h"

#include "final-cut-agent/broker/FCPFilesBrokerError.h"
#include "final-cut-agent/broker/QuorvelFinalCutAgentBrokerService.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"
#include "platform/desktop/DesktopWorkspace.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/protocol/FCPContextRequests.h"
#include "shared/workspace/WorkspaceDocumentImportService.h"

#include <sys/stat.h>

#include <QFileInfo>
#include <QSet>

namespace quorvel {

namespace {

using Status = WorkspaceTextFileReadStatus;

// Built once, on first use, and never changed.
const QSet<QString> &curatedRoots()
{
    static const QSet<QString> roots(WorkspaceDocumentImportService::documentRootNames().cbegin(),
                                     WorkspaceDocumentImportService::documentRootNames().cend());
    return roots;
}

WorkspaceTextFileReadResult readResult(Status status, QString message, qint64 byteCount = 0)
{
    return {status, std::nullopt, byteCount, std::move(message)};
}

// The resolution of a request, or the failure pair the actions answer with.
std::optional<ResolvedWorkspaceFile> resolveForAction(const FCPWorkspaceFileRequest &request,
                                                      WorkspaceFileActionResult &failure)
{
    try {
        return QuorvelFinalCutAgentBrokerService::resolveWorkspaceFile(request.workspacePath, request.relativePath);
    } catch (const std::exception &error) {
        failure = {false, brokerErrorDescription(error)};
        return std::nullopt;
    }
}

// An item at the path itself, a dangling link included.
bool itemExists(const QString &path)
{
    struct ::stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

class SystemDesktopFileActions final : public DesktopFileActions {
public:
    bool open(const QString &path) const override { return DesktopWorkspace::openPath(path); }
    bool reveal(const QString &path) const override { return DesktopWorkspace::revealPath(path); }
    bool copyText(const QString &text) const override { return DesktopWorkspace::copyToClipboard(text); }
};

} // namespace

QString toRaw(WorkspaceTextFileReadStatus status)
{
    switch (status) {
    case Status::loaded: return QStringLiteral("loaded");
    case Status::tooLarge: return QStringLiteral("tooLarge");
    case Status::notUtf8: return QStringLiteral("notUtf8");
    case Status::notFound: return QStringLiteral("notFound");
    case Status::escapedWorkspace: return QStringLiteral("escapedWorkspace");
    case Status::ioError: return QStringLiteral("ioError");
    }
    return QStringLiteral("ioError");
}

const DesktopFileActions &DesktopFileActions::system()
{
    static const SystemDesktopFileActions actions;
    return actions;
}

QString QuorvelFinalCutAgentBrokerService::validatedWorkspaceURL(const QString &workspacePath)
{
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(workspacePath);
    if (trimmed.isEmpty())
        throw FCPFilesBrokerError::invalidRequest(QStringLiteral("workspacePath is required."));
    const QString workspace = QuorvelFinalCutWorkspaceService::resolveWorkspaceURL(trimmed);
    QuorvelFinalCutWorkspaceService::loadMetadata(workspace);
    return workspace;
}

ResolvedWorkspaceFile QuorvelFinalCutAgentBrokerService::resolveWorkspaceFile(const QString &workspacePath,
                                                                              const QString &relativePath)
{
    const QString workspace = validatedWorkspaceURL(workspacePath);
    const QString path = Text::trimmingWhitespaceAndNewlines(relativePath);
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')))
        throw FCPFilesBrokerError::invalidRequest(QStringLiteral("relativePath must be workspace-relative."));
    const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (components.isEmpty())
        throw FCPFilesBrokerError::invalidRequest(QStringLiteral("relativePath must include a curated root."));
    const QString &root = components.first();
    if (!curatedRoots().contains(root))
        throw FCPFilesBrokerError::unsupportedRoot(root);
    for (const QString &component : components) {
        if (component == QLatin1String("..") || component.startsWith(QLatin1Char('.')))
            throw FCPFilesBrokerError::escapedWorkspace(path);
    }
    const QString candidate = Paths::joined(workspace, path);
    const std::optional<QString> confined =
        WorkspaceDocumentImportService::resolvedDocumentURL(candidate, workspace, root);
    if (!confined)
        throw FCPFilesBrokerError::escapedWorkspace(path);
    if (!itemExists(*confined))
        throw FCPFilesBrokerError::notFound(path);
    return {workspace, *confined, root};
}

WorkspaceTextFileReadResult QuorvelFinalCutAgentBrokerService::readWorkspaceTextFile(
    const FCPWorkspaceFileRequest &request)
{
    ResolvedWorkspaceFile file;
    try {
        file = resolveWorkspaceFile(request.workspacePath, request.relativePath);
    } catch (const FCPFilesBrokerError &error) {
        switch (error.errorCase()) {
        case FCPFilesBrokerError::Case::notFound:
            return readResult(Status::notFound, QStringLiteral("Workspace file was not found: ") + error.value());
        case FCPFilesBrokerError::Case::escapedWorkspace:
            return readResult(Status::escapedWorkspace,
                              QStringLiteral("Workspace file path escaped the Files roots: ") + error.value());
        default:
            return readResult(Status::ioError, error.description());
        }
    } catch (const std::exception &error) {
        return readResult(Status::ioError, brokerErrorDescription(error));
    }

    const QFileInfo info(file.fileURL);
    if (!info.exists())
        return readResult(Status::notFound, QStringLiteral("That file no longer exists."));
    if (info.isDir())
        return readResult(Status::ioError, QStringLiteral("Selected item is a folder."));
    const qint64 byteLimit = request.byteLimit.value_or(0);
    if (byteLimit <= 0)
        return readResult(Status::ioError, QStringLiteral("Preview byteLimit must be positive."));
    // A peer's limit is never taken as leave to load a huge file into memory.
    if (byteLimit > maxPreviewByteLimit)
        return readResult(Status::ioError, QStringLiteral("Preview byteLimit must be at most %1 bytes.").arg(maxPreviewByteLimit));
    const QString tooLarge = QStringLiteral("Preview is size-capped.");
    // The size the file system reports decides before anything is read.
    const qint64 reportedSize = info.size();
    if (reportedSize > byteLimit)
        return readResult(Status::tooLarge, tooLarge, reportedSize);

    QByteArray data;
    try {
        data = BoundedFile::read(file.fileURL, byteLimit);
    } catch (const FileSystemError &error) {
        if (error.kind() == FileSystemError::Kind::tooLarge) // it grew since its size was read
            return readResult(Status::tooLarge, tooLarge, std::max(QFileInfo(file.fileURL).size(), byteLimit + 1));
        if (error.kind() == FileSystemError::Kind::ioFailed && error.errorNumber() == ENOENT)
            return readResult(Status::notFound, QStringLiteral("That file no longer exists."));
        return readResult(Status::ioError, error.description());
    }
    const std::optional<QString> text = Text::strictUtf8(data);
    if (!text)
        return readResult(Status::notUtf8, QStringLiteral("This file is not valid UTF-8 text."));
    return {Status::loaded, *text, reportedSize, std::nullopt};
}

WorkspaceFileActionResult QuorvelFinalCutAgentBrokerService::openFileInDefaultApp(const FCPWorkspaceFileRequest &request,
                                                                                  const DesktopFileActions &desktop)
{
    WorkspaceFileActionResult failure;
    const auto file = resolveForAction(request, failure);
    if (!file)
        return failure;
    if (!desktop.open(file->fileURL))
        return {false, QStringLiteral("macOS could not open this file in the default app.")};
    return {true, std::nullopt};
}

WorkspaceFileActionResult QuorvelFinalCutAgentBrokerService::revealInFinder(const FCPWorkspaceFileRequest &request,
                                                                            const DesktopFileActions &desktop)
{
    WorkspaceFileActionResult failure;
    const auto file = resolveForAction(request, failure);
    if (!file)
        return failure;
    if (!desktop.reveal(file->fileURL))
        return {false, QStringLiteral("Finder could not reveal this file.")};
    return {true, std::nullopt};
}

WorkspaceFileActionResult QuorvelFinalCutAgentBrokerService::copyFilePath(const FCPWorkspaceFileRequest &request,
                                                                          const DesktopFileActions &desktop)
{
    WorkspaceFileActionResult failure;
    const auto file = resolveForAction(request, failure);
    if (!file)
        return failure;
    if (!desktop.copyText(file->fileURL))
        return {false, QStringLiteral("Could not copy the path to the clipboard.")};
    return {true, QStringLiteral("Copied path.")};
}

} // namespace quorvel
