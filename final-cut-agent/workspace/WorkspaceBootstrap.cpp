/*
 * Prepares a workspace folder and stores FCPXML in it. resolveWorkspaceURL turns a caller's path
 * into a checked one; the other workspace methods take the path as given and derive file locations
 * from it through QuorvelFinalCutWorkspacePaths. bootstrapWorkspace sets up the folders, the
 * library file and the metadata record, seedWorkspace copies the bundled prompts in, and
 * writeThreadSnapshots keeps a library and project copy for one thread. Text files are written
 * through WorkspaceFiles::writeInsideWorkspace, the record through writeMetadata.
 */
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"

#include "final-cut-agent/fcpxml/FCPXMLProfileService.h"
#include "final-cut-agent/workspace/WorkspaceFiles.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PlatformPaths.h"
#include "platform/foundation/UuidText.h"
#include "platform/foundation/TextUtilities.h"

namespace quorvel {

namespace {

// The value authoritativeDocument.path should have in a metadata record. bootstrapWorkspace
// repoints a reused record that names another file.
const QString currentLibraryRelativePath = QStringLiteral("fcp/current_library.fcpxml");

// Gives the record to carry on with, or nullopt when bootstrapWorkspace must create a new
// identity. It goes through readMetadataFile because loadMetadata would refuse a record with
// another profile.
std::optional<QuorvelFinalCutWorkspaceMetadata> reusableMetadata(const QString &workspacePath)
{
    const QString metadataPath = QuorvelFinalCutWorkspacePaths(workspacePath).metadata;
    if (!FileOps::itemExists(metadataPath))
        return std::nullopt;
    try {
        // Any record that decodes is the workspace's own, whatever profile it names.
        return QuorvelFinalCutWorkspaceService::readMetadataFile(metadataPath);
    } catch (const std::exception &) {
        // An unreadable or undecodable file is replaced by a new identity below.
        return std::nullopt;
    }
}

} // namespace

QString QuorvelFinalCutWorkspaceService::finalCutWorkspacesRoot()
{
    return Paths::joined(PlatformPaths::quorvelSupportDirectory(), QStringLiteral("FinalCutWorkspaces"));
}

QString QuorvelFinalCutWorkspaceService::resolveWorkspaceURL(const std::optional<QString> &path)
{
    return resolveWorkspaceURL(path, finalCutWorkspacesRoot());
}

QString QuorvelFinalCutWorkspaceService::resolveWorkspaceURL(const std::optional<QString> &path, const QString &workspacesRoot)
{
    if (!path || Text::isBlank(*path))
        throw WorkspaceError::missingWorkspacePath();
    QString expanded = *path;
    // The tilde is expanded only alone or before a slash: "~/a" becomes the home directory plus
    // "/a", while "~bob/a" is left as it stands and has to pass the checks below in that form.
    if (expanded == QStringLiteral("~") || expanded.startsWith(QStringLiteral("~/")))
        expanded = PlatformPaths::homeDirectory() + expanded.mid(1);
    const QString standardized = Paths::standardized(expanded);
    // The root itself is no workspace, nor is anything outside it once links are followed.
    if (standardized == QStringLiteral("/") || Paths::standardized(workspacesRoot) == standardized
        || !Paths::isInside(standardized, workspacesRoot)
        || Paths::resolved(standardized) == Paths::resolved(workspacesRoot))
        throw WorkspaceError::invalidWorkspacePath(*path);
    // The result is the standardized spelling, not the one with links followed. Links along it can
    // still change afterwards, which is why the write helpers check the folder again each time.
    return standardized;
}

// The raw text is used only for the path in the error. writeThreadSnapshots takes the parsed QUuid
// and spells the folder name from that.
QUuid QuorvelFinalCutWorkspaceService::parseThreadID(const QString &workspacePath, const QString &threadID)
{
    const std::optional<QUuid> uuid = parseUuid(threadID);
    if (!uuid)
        throw WorkspaceError::invalidWorkspacePath(QuorvelFinalCutWorkspacePaths(workspacePath).threadsDirectory
                                                   + QLatin1Char('/') + threadID);
    return *uuid;
}

// Overwrites the workspace's copies of the prompts on each call, so local edits to them are lost.
// It stops at the first resource that is missing, and files written before that stay.
void QuorvelFinalCutWorkspaceService::seedWorkspace(const QString &workspacePath)
{
    const QuorvelFinalCutWorkspacePaths paths(workspacePath);
    createWorkspaceDirectories(paths);
    for (const PromptResourceSeed &seed : promptResourceSeeds()) {
        const std::optional<QString> source = promptResourceURL(seed.resourceName);
        if (!source)
            throw WorkspaceError::missingBundledPromptResource(seed.resourceName);
        QByteArray bytes;
        try {
            bytes = BoundedFile::read(*source, WorkspaceFiles::smallFileCap);
        } catch (const FileSystemError &) {
            // A resource that exists but fails to read is reported like an absent one, so the
            // caller handles a single case.
            throw WorkspaceError::missingBundledPromptResource(seed.resourceName);
        }
        WorkspaceFiles::writeInsideWorkspace(paths.root, paths.join(seed.relativePath), bytes);
    }
}

// Keeps the two snapshots of a thread in step: the library is written each time, and the project
// file is either replaced or removed, so a project from an earlier call is not left beside a newer
// library.
ThreadSnapshotWriteResult QuorvelFinalCutWorkspaceService::writeThreadSnapshots(const QString &workspacePath,
                                                                                const QUuid &threadID,
                                                                                const QString &libraryXML,
                                                                                const std::optional<QString> &projectXML)
{
    const QuorvelFinalCutWorkspacePaths paths(workspacePath);
    createWorkspaceDirectories(paths);
    // One fixed spelling of the UUID maps a thread to the same folder on each call, even where
    // file names are case-sensitive.
    const QString threadFolder = paths.threadsDirectory + QLatin1Char('/') + uuidTextLowercase(threadID);
    // Must come before createDirectories, which follows links and could otherwise make the folder
    // outside the workspace. The check looks at the parent of the path it gets, so a file name is
    // appended to have threadFolder itself tested.
    WorkspaceFiles::requireInsideWorkspace(paths.root, threadFolder + QStringLiteral("/library.fcpxml"));
    WorkspaceFiles::createDirectories(threadFolder);

    ThreadSnapshotWriteResult result;
    result.librarySnapshotURL = threadFolder + QStringLiteral("/library.fcpxml");
    WorkspaceFiles::writeInsideWorkspace(paths.root, result.librarySnapshotURL,
                                         FCPXMLProfileService::canonicalXMLString(libraryXML).toUtf8());
    const QString projectFile = threadFolder + QStringLiteral("/project.fcpxml");
    if (projectXML) {
        WorkspaceFiles::writeInsideWorkspace(paths.root, projectFile,
                                             FCPXMLProfileService::canonicalXMLString(*projectXML).toUtf8());
        result.projectSnapshotURL = projectFile;
    } else {
        // projectSnapshotURL is not set on this branch, which tells the caller that the thread has
        // no project snapshot.
        removeItemIfExists(paths.root, projectFile);
    }
    return result;
}

// Creates or refreshes a workspace and returns its metadata record. The XML is canonicalised and
// the project name settled before any file is removed or written, so an exception from those steps
// leaves earlier files as they were. The metadata is written last, after the library file it
// describes.
QuorvelFinalCutWorkspaceMetadata QuorvelFinalCutWorkspaceService::bootstrapWorkspace(
    const QString &workspacePath, const QString &libraryXML, const WorkspaceBootstrapHost &host,
    const WorkspaceBootstrapOptions &options, const QDateTime &now)
{
    const QuorvelFinalCutWorkspacePaths paths(workspacePath);
    createWorkspaceDirectories(paths);
    const QString canonicalLibrary = FCPXMLProfileService::canonicalXMLString(libraryXML);
    const std::optional<QuorvelFinalCutWorkspaceMetadata> reused =
        options.reuseExistingMetadata ? reusableMetadata(workspacePath) : std::nullopt;

    // A blank name counts as none; a given one is kept trimmed.
    std::optional<QString> projectName;
    if (const QString trimmed = Text::trimmingWhitespaceAndNewlines(host.projectName.value_or(QString())); !trimmed.isEmpty())
        projectName = trimmed;
    // A reused record keeps the host fields it was stored with, so the XML is searched only for a
    // new one. For example, a host name of "   " trims to nothing and leads to this lookup, while
    // " Teaser " is taken as "Teaser" without it.
    if (!projectName && !reused) {
        const std::optional<ExtractedProjectXML> extracted =
            extractProjectXML(libraryXML, std::nullopt, host.eventName, host.contextKind);
        if (extracted)
            projectName = extracted->projectName;
    }

    removeDeprecatedWorkspaceFiles(paths);
    if (options.writeLibraryFile)
        WorkspaceFiles::writeInsideWorkspace(paths.root, paths.currentLibraryXML, canonicalLibrary.toUtf8());
    writePlaceholderAssetManifestIfMissing(paths);

    if (!reused) {
        // Fields not assigned here, such as workspaceProfile and authoritativeDocument.path, keep
        // the defaults of the type.
        QuorvelFinalCutWorkspaceMetadata metadata;
        metadata.workspaceId = QUuid::createUuid();
        metadata.createdAt = now;
        metadata.modifiedAt = now;
        metadata.host.libraryPath = host.libraryPath;
        metadata.host.eventPath = host.eventPath;
        metadata.host.eventName = host.eventName;
        metadata.host.projectName = projectName;
        metadata.host.contextKind = host.contextKind;
        metadata.host.assetScope = host.assetScope;
        // Hashes the canonical text rather than libraryXML as passed, because the canonical form
        // is what goes into the library file.
        metadata.authoritativeDocument.sourceHash = sha256Hex(canonicalLibrary);
        writeMetadata(metadata, paths.metadata);
        return metadata;
    }
    // The record already names the current library, so it is returned as read and the metadata
    // file is not rewritten. Whitespace around the stored path does not count as a difference.
    if (Text::trimmingWhitespaceAndNewlines(reused->authoritativeDocument.path) == currentLibraryRelativePath)
        return *reused;

    // Only the document's path, its hash and modifiedAt change below; workspaceId, createdAt and
    // the host fields survive, so the workspace keeps its identity.
    QuorvelFinalCutWorkspaceMetadata repointed = *reused;
    repointed.authoritativeDocument.path = currentLibraryRelativePath;
    // This text is right when the library file was just written from it, and it also serves when
    // no library file exists. Only a file kept from before, with writeLibraryFile off, has to be
    // read back.
    QString hashedText = canonicalLibrary;
    if (!options.writeLibraryFile && FileOps::itemExists(paths.currentLibraryXML)) {
        // The hash names the file's own text; a file that cannot be read as text ends the call.
        const std::optional<QString> stored =
            Text::strictUtf8(BoundedFile::read(paths.currentLibraryXML, WorkspaceFiles::largeFileCap));
        if (!stored)
            throw WorkspaceError::unreadableUTF8(paths.currentLibraryXML);
        hashedText = *stored;
    }
    repointed.authoritativeDocument.sourceHash = sha256Hex(hashedText);
    repointed.modifiedAt = now;
    writeMetadata(repointed, paths.metadata);
    return repointed;
}

} // namespace quorvel
