#pragma once

#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class BackendAPIService;
struct Project;
struct ProjectWorkspaceMetadata;

// The cloud backup client's dependencies and the workspace metadata edits that cloud download
// and restore share. The backup transfer itself is not part of the application: nothing creates
// a client, and the view model's cloudBackupService stays empty.
class CloudBackupService {
public:
    using AuthTokenProvider = std::function<QCoro::Task<std::optional<QString>>()>;
    using UserIDProvider = std::function<std::optional<QString>()>;
    // Edits the record in place; answers whether it changed anything.
    using MetadataMutation = std::function<bool(ProjectWorkspaceMetadata &)>;

    CloudBackupService(QUrl backendBaseURL, std::shared_ptr<BackendAPIService> backendAPIService,
                       AuthTokenProvider authTokenProvider, UserIDProvider userIDProvider);

    const QUrl &backendBaseURL() const { return m_backendBaseURL; }
    const std::shared_ptr<BackendAPIService> &backendAPIService() const { return m_backendAPIService; }

    // Reads ".project_metadata.json" of the workspace, applies the mutation and writes the record
    // back (atomically, pretty-printed with sorted keys) only when it reports a change. A missing
    // file stays missing. Read, decode, mutation and write failures are thrown; the file then
    // keeps its content.
    static void updateWorkspaceMetadata(const QString &workspace, const MetadataMutation &mutation);
    // Copies the project's identity, slug, dates, draft identity, name and dates and the owner
    // into the record, field by field; an absent owner removes a stored one.
    static bool syncWorkspaceMetadata(ProjectWorkspaceMetadata &metadata, const Project &project,
                                      const std::optional<QString> &ownerID);
    // Sets the record's owner; writes nothing when it already holds this owner or there is no file.
    static void stampWorkspaceOwnerID(const QString &workspace, const QString &ownerID);

private:
    QUrl m_backendBaseURL;
    std::shared_ptr<BackendAPIService> m_backendAPIService;
    AuthTokenProvider m_authTokenProvider;
    UserIDProvider m_userIDProvider;
};

} // namespace quorvel
