/*
 * Finds the Final Cut library a workspace is bound to and stores that binding in the workspace's
 * metadata file. Reading prefers an explicitly requested library, falls back to the stored one,
 * and then loads its inventory and the project target; missing pieces come back as refusal text or
 * empty values. Writing compares canonical paths under the metadata lock and saves only what
 * differs. No state is kept between calls, so each one works from the files on disk.
 */
#include "final-cut-agent/intents/FCPLibraryBinding.h"

#include "final-cut-agent/media/QuorvelFCPBundleMetadataReader.h"
#include "final-cut-agent/workspace/QuorvelFinalCutProjectTargetResolver.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspacePaths.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"
#include "final-cut-agent/workspace/WorkspaceMetadataLock.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/config/StandardDefaults.h"

#include <QFileInfo>

namespace quorvel::FCPLibraryBinding {

namespace {

const QString kLogCategory = QStringLiteral("FinalCutAgentBroker");

// Trimmed, or empty for an absent value.
QString trimmed(const std::optional<QString> &value)
{
    return Text::trimmingWhitespaceAndNewlines(value.value_or(QString()));
}

bool confiningWorkspaces()
{
    const QString key = QString::fromLatin1(confineWorkspacesKey);
    // Confinement is on unless the setting is present and false; testing for presence first makes
    // an unset key count as on.
    return !StandardDefaults::hasObject(key) || StandardDefaults::boolValue(key);
}

} // namespace

QString confinedWorkspacePath(const QString &workspacePath)
{
    if (confiningWorkspaces())
        return QuorvelFinalCutWorkspaceService::resolveWorkspaceURL(workspacePath);
    return Paths::standardized(workspacePath);
}

// A missing file and an unreadable one both give nullopt, and only the second leaves a warning.
// Callers therefore treat a damaged file as an unbound workspace.
std::optional<QuorvelFinalCutWorkspaceMetadata> readWorkspaceMetadataIfPresent(const QString &workspacePath)
{
    const QString metadataPath = QuorvelFinalCutWorkspacePaths(Paths::standardized(workspacePath)).metadata;
    if (!QFileInfo::exists(metadataPath))
        return std::nullopt;
    try {
        return QuorvelFinalCutWorkspaceService::readMetadataFile(metadataPath);
    } catch (const std::exception &error) {
        LogSink::warning(kLogCategory,
                         QStringLiteral("[FinalCutAgentBroker] workspace.json at %1 exists but is unreadable/corrupt: %2")
                             .arg(metadataPath, QString::fromUtf8(error.what())));
        return std::nullopt;
    }
}

std::optional<QString> boundLibraryPath(const std::optional<QuorvelFinalCutWorkspaceMetadata> &metadata)
{
    if (!metadata || !metadata->host.libraryPath || metadata->host.libraryPath->isEmpty())
        return std::nullopt;
    return metadata->host.libraryPath;
}

std::optional<QString> resolveLibraryPath(const std::optional<QString> &requested, const QString &workspacePath)
{
    // A requested path wins as it stands, without the metadata being read; an empty string counts
    // as no request.
    if (requested && !requested->isEmpty())
        return requested;
    return boundLibraryPath(readWorkspaceMetadataIfPresent(workspacePath));
}

QString noLibraryText()
{
    return QStringLiteral("No Final Cut library is bound to this workspace yet; open a library and Refresh.");
}

// Stops at the first failure, so refusal has to be checked before the rest is used. When the
// inventory fails, libraryPath is already filled in but target has not been resolved.
BoundLibraryRead readBoundLibrary(const QString &workspacePath, const std::optional<QString> &requestedLibrary)
{
    BoundLibraryRead read;
    const QString workspace = Paths::standardized(workspacePath);
    const std::optional<QString> library = resolveLibraryPath(requestedLibrary, workspace);
    if (!library) {
        read.refusal = noLibraryText();
        return read;
    }
    read.libraryPath = *library;
    read.inventory = QuorvelFCPBundleMetadataReader::libraryInventory(*library);
    if (!read.inventory.success) {
        read.refusal = read.inventory.statusText;
        return read;
    }
    read.target = QuorvelFinalCutProjectTargetResolver::resolve(workspace, library, readWorkspaceMetadataIfPresent(workspace));
    return read;
}

bool isTrashEvent(const QString &eventName)
{
    return eventName == QLatin1String("_Trash") || eventName == QLatin1String("__Trash");
}

// Only the arguments are trimmed; the inventory's names are compared exactly. With project " Cut 1
// " and a blank event, any event outside the trash that holds "Cut 1" matches; with event "Day 2",
// only events of that name are searched. Naming a trash event gives false.
bool isBackedByLibraryInventory(const QString &projectName, const QString &eventName, const QString &libraryPath)
{
    const QString project = Text::trimmingWhitespaceAndNewlines(projectName);
    if (project.isEmpty())
        return false;
    const QuorvelFinalCutLibraryInventoryReply inventory = QuorvelFCPBundleMetadataReader::libraryInventory(libraryPath);
    // An inventory that cannot be read also gives false, so that answer does not prove the project
    // is absent.
    if (!inventory.success)
        return false;
    const QString event = Text::trimmingWhitespaceAndNewlines(eventName);
    for (const auto &candidate : inventory.events) {
        if (isTrashEvent(candidate.name) || (!event.isEmpty() && candidate.name != event))
            continue;
        if (candidate.projects.contains(project))
            return true;
    }
    return false;
}

QString libraryFileName(const QString &libraryPath)
{
    return QuorvelFinalCutProjectTargetResolver::libraryNameOfPath(libraryPath);
}

// writeLibraryBinding compares results of this function as plain strings, so both sides of the
// comparison have to pass through it.
QString canonicalLibraryPath(const QString &libraryPath)
{
    return Paths::standardized(Paths::resolved(Paths::standardized(Text::trimmingWhitespaceAndNewlines(libraryPath))));
}

void bindWorkspaceLibrary(const QString &workspacePath, const QString &libraryPath, const QDateTime &now)
{
    // A blank path leaves an existing binding as it is rather than clearing it.
    if (Text::isBlank(libraryPath))
        return;
    const QString canonical = canonicalLibraryPath(libraryPath);
    const QuorvelFinalCutWorkspacePaths paths(workspacePath);
    QuorvelFinalCutWorkspaceService::createWorkspaceDirectories(paths);
    // The canonical path and the directories are prepared beforehand, so the lock is held just for
    // reading, comparing and writing the metadata.
    withWorkspaceMetadataLock(workspacePath, [&] { writeLibraryBinding(paths, canonical, now); });
}

// Call this with the workspace metadata lock held: the whole file is read, edited and written
// back, and a change made by another writer in between would be lost. canonicalLibrary must come
// from canonicalLibraryPath, or an unchanged library may look different.
void writeLibraryBinding(const QuorvelFinalCutWorkspacePaths &paths, const QString &canonicalLibrary, const QDateTime &now)
{
    if (!QFileInfo::exists(paths.metadata)) {
        const auto metadata = QuorvelFinalCutWorkspaceMetadata::makeNew(canonicalLibrary, QStringLiteral("library"), now);
        QuorvelFinalCutWorkspaceService::writeMetadata(metadata, paths.metadata);
        return;
    }
    // Unlike readWorkspaceMetadataIfPresent, this lets a read error escape, so a damaged file is
    // not replaced by fresh metadata.
    QuorvelFinalCutWorkspaceMetadata metadata = QuorvelFinalCutWorkspaceService::readMetadataFile(paths.metadata);
    auto &host = metadata.host;
    bool changed = false;
    const QString old = trimmed(host.libraryPath);
    // The stored path is made canonical for the comparison too. A stored "/Movies/A.fcpbundle "
    // with a trailing space equals the same path without it, so the file keeps its old spelling.
    if ((old.isEmpty() ? QString() : canonicalLibraryPath(old)) != canonicalLibrary) {
        host.libraryPath = canonicalLibrary;
        changed = true;
    }
    // Only blank fields are filled in; a value already present survives even when the library
    // changes.
    for (std::optional<QString> *field : {&host.contextKind, &host.assetScope}) {
        if (trimmed(*field).isEmpty()) {
            *field = QStringLiteral("library");
            changed = true;
        }
    }
    if (Text::isBlank(host.app)) {
        host.app = QStringLiteral("final_cut_pro");
        changed = true;
    }
    // Binding the same library again leaves both the file and its modifiedAt untouched.
    if (!changed)
        return;
    metadata.modifiedAt = now;
    QuorvelFinalCutWorkspaceService::writeMetadata(metadata, paths.metadata);
}

} // namespace quorvel::FCPLibraryBinding
