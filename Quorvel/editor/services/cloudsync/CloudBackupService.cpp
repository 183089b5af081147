/*
 * Edits a workspace's metadata record by reading it, changing it in memory and writing it back
 * only if something differs. The answer whether it differs travels from assignIfDifferent through
 * the mutation to updateWorkspaceMetadata, which decides on the write. These edits are static and
 * use none of the dependencies an instance holds.
 */
#include "Quorvel/editor/services/cloudsync/CloudBackupService.h"

#include "shared/workspace/Project.h"
#include "shared/workspace/ProjectWorkspaceMetadata.h"

namespace quorvel {

namespace {

// Both arguments must deduce the same T, so a plain value for an optional field has to be wrapped
// first, as stampWorkspaceOwnerID does.
template <class T>
bool assignIfDifferent(T &field, const T &value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

CloudBackupService::CloudBackupService(QUrl backendBaseURL, std::shared_ptr<BackendAPIService> backendAPIService,
                                       AuthTokenProvider authTokenProvider, UserIDProvider userIDProvider)
    : m_backendBaseURL(std::move(backendBaseURL)), m_backendAPIService(std::move(backendAPIService)),
      m_authTokenProvider(std::move(authTokenProvider)), m_userIDProvider(std::move(userIDProvider))
{
}

void CloudBackupService::updateWorkspaceMetadata(const QString &workspace, const MetadataMutation &mutation)
{
    std::optional<ProjectWorkspaceMetadata> metadata = ProjectWorkspaceMetadata::read(workspace);
    if (!metadata)
        return;
    // A mutation that changes the record but answers false loses its change, as the record is only
    // a local copy.
    if (mutation(*metadata))
        metadata->write(workspace);
}

bool CloudBackupService::syncWorkspaceMetadata(ProjectWorkspaceMetadata &metadata, const Project &project,
                                               const std::optional<QString> &ownerID)
{
    bool changed = false;
    // The |= evaluates its right side whatever changed holds, so the later fields are still copied
    // after a first difference; a short-circuiting || would stop there.
    changed |= assignIfDifferent(metadata.projectID, project.id);
    changed |= assignIfDifferent(metadata.projectSlug, project.slug);
    changed |= assignIfDifferent(metadata.projectCreatedAt, project.createdAt);
    changed |= assignIfDifferent(metadata.projectModifiedAt, project.modifiedAt);
    changed |= assignIfDifferent(metadata.draftID, project.draft.id);
    changed |= assignIfDifferent(metadata.draftName, project.draft.name);
    changed |= assignIfDifferent(metadata.draftCreatedAt, project.draft.createdAt);
    changed |= assignIfDifferent(metadata.draftModifiedAt, project.draft.modifiedAt);
    changed |= assignIfDifferent(metadata.ownerID, ownerID);
    return changed;
}

void CloudBackupService::stampWorkspaceOwnerID(const QString &workspace, const QString &ownerID)
{
    updateWorkspaceMetadata(workspace, [&](ProjectWorkspaceMetadata &metadata) {
        return assignIfDifferent(metadata.ownerID, std::optional<QString>(ownerID));
    });
}

} // namespace quorvel
