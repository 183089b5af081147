/*
 * Carries out the logging, folder creation, per-project state and asset checks that the project
 * manager's sources share. The per-project state lives in one process-wide table:
 * projectFolderState finds or creates an entry under the table's mutex, and callers then lock the
 * entry's own mutex before touching its fields, as rememberYAMLDigest does.
 */
#include "Quorvel/editor/services/project-manager/ProjectManagerSupport.h"

#include "Quorvel/editor/document/project-yaml/ProjectFileBase.h"

#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"
#include "shared/config/ErrorText.h"
#include "shared/config/FeatureFlags.h"
#include "shared/process/LoggingService.h"
#include "shared/runtimes/WorkspaceAssetIdentity.h"

#include <QDir>
#include <QHash>
#include <QFileInfo>

#include <cerrno>

namespace quorvel::ProjectManagerSupport {

namespace {

const QString kServiceCategory = QStringLiteral("ProjectManagerService");

} // namespace

void progress(const QString &line)
{
    using namespace FeatureFlags::Developer;
    if (isDebugLoggingEnabled(Logging::Category::projectState, false))
        info(line);
}

void info(const QString &line)
{
    LoggingService::log(QStringList{line}, QStringLiteral(" "), kServiceCategory);
}

void warn(const QString &category, const QString &message)
{
    LoggingService::write(LoggingService::LogLevel::warn, category, message);
}

void makeFolder(const QString &path)
{
    // QDir::mkpath reports only success or failure, so errno is cleared first; otherwise a value
    // left by some earlier call could end up in the exception.
    errno = 0;
    if (!QDir().mkpath(path)) {
        if (errno == 0 || errno == EEXIST)
            errno = ENOTDIR; // a file stands in the way
        throw FileSystemError::fromErrno(path, QStringLiteral("create folder"));
    }
}

QString draftDisplayName(const QString &name)
{
    return name.isEmpty() ? QStringLiteral("Untitled Draft") : name;
}

std::shared_ptr<ProjectFolderState> projectFolderState(const QUuid &projectID)
{
    // The table's own mutex is held only for the lookup, never during file work.
    static std::mutex tableMutex;
    static auto *const states = new QHash<QUuid, std::shared_ptr<ProjectFolderState>>;  // outlives executor threads
    const std::lock_guard lock(tableMutex);
    // operator[] adds an empty pointer for a new project, filled in just below, so later calls for
    // the same ID share one state. The reference is used only under the lock, since another
    // insertion may rehash the table.
    std::shared_ptr<ProjectFolderState> &entry = (*states)[projectID];
    if (!entry)
        entry = std::make_shared<ProjectFolderState>();
    return entry;
}

void rememberYAMLDigest(const QUuid &projectID, const QByteArray &yaml)
{
    // Hashed before the lock is taken, so the mutex is held only for the assignment.
    const QByteArray digest = ProjectFileBase::digestOf(yaml);
    const auto state = projectFolderState(projectID);
    const std::lock_guard lock(state->mutex);
    state->yamlDigest = digest;
}

bool isRegularFileEntry(const QString &path)
{
    try {
        return FileOps::itemKind(path) == FileOps::ItemKind::regularFile;
    } catch (const std::exception &error) {
        warn(managerCategory(),
             QStringLiteral("resourceValues failed for %1: %2").arg(QFileInfo(path).fileName(), errorText(error)));
        return false;
    }
}

AssetModel storedFields(const AssetModel &asset)
{
    // Everything is copied and the runtime fields are then reset by name, so a new runtime field
    // must be reset here too or it will be carried along as stored data.
    AssetModel fields = asset;
    fields.preprocessingCompleted.reset();
    fields.runtimeVideoRepresentationWebFileURL.reset();
    fields.runtimeVideoRepresentationWebLookupCompleted = false;
    fields.runtimeVideoRepresentationFullResolutionFileURL.reset();
    fields.runtimeVideoRepresentationFullResolutionLookupCompleted = false;
    fields.runtimeCheckpointState = {};
    fields.isExternalPathReference = false;
    return fields;
}

std::optional<QString> ownAssetRelativePath(const QString &filePath, const QString &assetsDirectory)
{
    const auto relative = WorkspaceAssetIdentity::assetRelativePath(filePath);
    if (!relative)
        return std::nullopt;
    // With the assets folder "/w/p/assets", "/w/p/assets/a/b.png" gives "a/b.png", which joins
    // back to the same path. "/x/assets/b.png" gives "b.png", which joins to "/w/p/assets/b.png"
    // instead and is refused.
    if (Paths::standardized(filePath) != Paths::joined(Paths::standardized(assetsDirectory), *relative))
        return std::nullopt;
    return relative;
}

} // namespace quorvel::ProjectManagerSupport
