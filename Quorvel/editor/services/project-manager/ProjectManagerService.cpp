// Construction, errors, the data root's folders and the preparation of a workspace for agents.

#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"

#include "Quorvel/editor/services/project-manager/ProjectManagerSupport.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PlatformPaths.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UuidText.h"
#include "shared/config/AppDataPaths.h"
#include "shared/config/ErrorText.h"
#include "shared/runtimes/TerminalModePrologue.h"
#include "shared/runtimes/UserOnboardingService.h"

#include <QFileInfo>

#include <cerrno>

namespace quorvel {

using namespace ProjectManagerSupport;

namespace {

// The guide is a few kilobytes of Markdown; a larger resource is not ours.
constexpr qint64 kMaxSpecResourceBytes = 4 * BoundedFile::mebibyte;

} // namespace

// ---- Errors --------------------------------------------------------------------------------

ProjectManagerService::PersistenceError::PersistenceError(Kind kind, QString description)
    : QuorvelError(description.toStdString())
    , m_kind(kind)
    , m_description(std::move(description))
{
}

// The constructor is private, so code outside the class gets its errors from these factories, each
// of which ties one Kind to its wording. The braced returns work because that constructor is not
// explicit; marking it explicit would stop them compiling.
ProjectManagerService::PersistenceError ProjectManagerService::PersistenceError::incompleteWorkspaceTruth(const QUuid &projectID)
{
    return {Kind::incompleteWorkspaceTruth,
            QStringLiteral("Workspace truth is incomplete for project %1.").arg(uuidText(projectID))};
}

ProjectManagerService::PersistenceError
ProjectManagerService::PersistenceError::cloudDownloadProjectAlreadyExists(const QUuid &projectID)
{
    return {Kind::cloudDownloadProjectAlreadyExists,
            QStringLiteral("Cloud download refused to overwrite an existing local project with ID %1.").arg(uuidText(projectID))};
}

ProjectManagerService::PersistenceError
ProjectManagerService::PersistenceError::cloudDownloadWorkspaceAlreadyExists(const QUuid &projectID, const QString &path)
{
    // Both values go into one arg() call, which fills %1 and %2 in a single pass. Chained calls
    // would scan the inserted text again, so a path that itself contains "%1" or "%2" could be
    // garbled.
    return {Kind::cloudDownloadWorkspaceAlreadyExists,
            QStringLiteral("Cloud download refused to reuse project ID %1 because the workspace already contains local "
                           "files at %2.")
                .arg(uuidText(projectID), path)};
}

ProjectManagerService::PersistenceError
ProjectManagerService::PersistenceError::missingTimelineAssetSource(const QUuid &assetKey, const QString &fileName)
{
    return {Kind::missingTimelineAssetSource,
            QStringLiteral("Asset %1 is missing its source file while preparing workspace truth (%2).")
                .arg(uuidText(assetKey), fileName)};
}

ProjectManagerService::PersistenceError
ProjectManagerService::PersistenceError::missingWorkspaceRelativePath(const QUuid &assetKey)
{
    return {Kind::missingWorkspaceRelativePath,
            QStringLiteral("Asset %1 is missing a workspace-relative path.").arg(uuidText(assetKey))};
}

ProjectManagerService::EncodingError::EncodingError()
    : QuorvelError("Failed to encode workspace YAML as UTF-8.")
{
}

// No separate copy of the text is kept: it is decoded on each call from the message handed to the
// base class, so the two cannot drift apart.
QString ProjectManagerService::EncodingError::description() const
{
    return QString::fromUtf8(what());
}

// ---- Construction --------------------------------------------------------------------------

ProjectManagerService::ProjectManagerService()
    : ProjectManagerService(Dependencies{})
{
}

ProjectManagerService::ProjectManagerService(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
{
    // Only an empty function is filled in, so a test's replacement stays. prepareWorkspace() calls
    // the function without checking it, and calling an empty std::function throws
    // std::bad_function_call.
    if (!m_dependencies.bootstrapPythonEnvironment) {
        m_dependencies.bootstrapPythonEnvironment = [](const QString &workspace) {
            UserOnboardingService::shared().bootstrapWorkspacePythonVenv(workspace);
        };
    }
}

// ---- Layout ----------------------------------------------------------------------------------

QString ProjectManagerService::directory(const QString &name)
{
    // Always the Application Support root: the Movies fallback of AppDataPaths is not searched.
    const QString folder = Paths::joined(PlatformPaths::quorvelSupportDirectory(), name);
    // The check is made on every call, so a folder removed while the application runs is made
    // again the next time it is asked for.
    if (!FileOps::itemExists(folder))
        makeFolder(folder);
    return folder;
}

// Only the link step has its failure caught here. An exception from a later step leaves the
// earlier results on disk and skips the rest; a repeated call passes over the subfolders already
// made and carries on.
void ProjectManagerService::prepareWorkspace(const QUuid &projectID) const
{
    const QString workspace = AppDataPaths::workspaceDirectory(projectID);
    try {
        AppDataPaths::ensureWorkspaceUserLink(workspace);
    } catch (const std::exception &error) {
        warn(managerCategory(), QStringLiteral("Failed to ensure workspace user symlink for %1: %2. Continuing — agent "
                                               "features that depend on workspace/user may be degraded until the "
                                               "obstruction is resolved.")
                                    .arg(uuidText(projectID), errorText(error)));
    }
    for (const QString &name : {QStringLiteral("assets"), QStringLiteral("scripts"), QStringLiteral("docs")})
        ensureWorkspaceSubdirectory(name, workspace, projectID);
    TerminalModePrologue::writeInstructionFiles(workspace, false);
    placeSpecFile(workspace);
    // Comes last, so the three subfolders exist and the guide has been dealt with before the
    // environment is requested; if an earlier step throws, nothing is scheduled.
    m_dependencies.bootstrapPythonEnvironment(workspace);
}

void ProjectManagerService::ensureWorkspaceSubdirectory(const QString &name, const QString &workspace,
                                                        const QUuid &projectID)
{
    const QString folder = Paths::joined(workspace, name);
    if (FileOps::itemExists(folder))
        return; // whatever stands there (even a file) counts as present
    makeFolder(folder);
    // Reached only when the folder was missing, so preparing the same workspace again adds no line
    // to the log.
    progress(QStringLiteral("✓ Created workspace %1 directory for project: %2").arg(name, uuidText(projectID)));
}

// Three starting states are handled in order. With a guide at the root, any copy in docs is
// deleted; with one only in docs, it is moved up, keeping its content; with neither, the text
// comes from the application's resources. In the first two cases the resource is not even read.
void ProjectManagerService::placeSpecFile(const QString &workspace)
{
    const QString root = Paths::joined(workspace, specFileName());
    const QString legacy = Paths::joined(Paths::joined(workspace, QStringLiteral("docs")), specFileName());
    if (FileOps::itemExists(root)) {
        // The root copy is never rewritten, so an edited guide survives.
        removeLegacySpecFile(legacy);
        return;
    }
    if (FileOps::itemExists(legacy)) {
        // A guide written at the root since the check above (an agent's) is never replaced: the
        // move then meets the root copy as the check would have.
        try {
            FileOps::moveItemNoReplace(legacy, root);
        } catch (const std::exception &) {
            // The exception alone does not tell why the move failed, so the root is looked at
            // again. Still nothing there means a real failure, and the original exception goes on
            // to the caller; a file there means another writer got in first, and its guide wins
            // over the one in docs.
            if (!FileOps::itemExists(root))
                throw;
            removeLegacySpecFile(legacy);
            return;
        }
        progress(QStringLiteral("✓ Moved QUORVEL_SPEC.md to workspace root: ") + root);
        return;
    }
    const std::optional<QString> text = readSpecResource();
    // A missing or unreadable resource does not fail the preparation. The root stays without a
    // guide, so the next call comes through here and tries again.
    if (!text) {
        progress(QStringLiteral("⚠️ Missing QUORVEL_SPEC.md resource; skipping workspace write."));
        return;
    }
    AtomicFile::write(root, text->toUtf8());
    progress(QStringLiteral("✓ Added QUORVEL_SPEC.md to workspace: ") + root);
}

// A missing file is the normal case and returns quietly, so callers need not check first. That
// also covers a docs copy that vanished while placeSpecFile() was trying to move it.
void ProjectManagerService::removeLegacySpecFile(const QString &legacyPath)
{
    if (!FileOps::itemExists(legacyPath))
        return;
    FileOps::removeItem(legacyPath);
    progress(QStringLiteral("✓ Removed legacy docs/QUORVEL_SPEC.md: ") + legacyPath);
}

std::optional<QString> ProjectManagerService::readSpecResource()
{
    const QString resources = PlatformPaths::bundleResourcesDirectory();
    std::optional<QString> found;
    // With an empty directory the candidates would turn into absolute paths such as "/Resources/"
    // plus the file name, and the search would look at the root of the file system.
    if (!resources.isEmpty()) {
        for (const QString &candidate : {resources + QStringLiteral("/Resources/") + specFileName(),
                                         resources + QLatin1Char('/') + specFileName()}) {
            // isFile() is false for a folder and follows symbolic links, so a folder with the
            // guide's name is passed over. The first match is final: if reading it fails below,
            // the second candidate is not tried.
            if (QFileInfo(candidate).isFile()) {
                found = candidate;
                break;
            }
        }
    }
    if (!found) {
        progress(QStringLiteral("⚠️ Could not locate QUORVEL_SPEC.md in app bundle resources."));
        return std::nullopt;
    }
    try {
        const auto text = Text::strictUtf8(BoundedFile::read(*found, kMaxSpecResourceBytes));
        // Bytes that are not valid UTF-8 are turned into the same error type as a failed read, so
        // the one handler below reports both and answers with no text.
        if (!text)
            throw FileSystemError(FileSystemError::Kind::ioFailed, *found, EILSEQ, QStringLiteral("Reading UTF-8 text"));
        return text;
    } catch (const FileSystemError &error) {
        progress(QStringLiteral("⚠️ Failed to read QUORVEL_SPEC.md from bundle: ") + error.description());
        return std::nullopt;
    }
}

} // namespace quorvel
