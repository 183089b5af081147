#pragma once

#include "Quorvel/editor/services/backend/BackendRecords.h"
#include "platform/foundation/CancellationToken.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace quorvel {

class BackendAPIService;

// What the generate page needs of the open project: its workspace folder and the backend
// requests of the voice tools. The project view model provides it; the page store only holds it
// weakly, so a page outliving its project finds it gone.
class GenerateProjectContext {
public:
    virtual ~GenerateProjectContext();

    // The open project's workspace folder; none when no project is open or the folder could not
    // be resolved (that lookup reports its own failure).
    virtual std::optional<QString> currentProjectWorkspaceURL() = 0;
    virtual QCoro::Task<VoiceOptionsResponse> fetchVoiceOptions() = 0;
    // Cancelling ends the request; it then fails with CancelledError.
    virtual QCoro::Task<std::optional<QString>> fetchUserConfig(QString key, CancellationToken cancellation) = 0;
};

// The context over a backend client and a lookup of the open project's workspace.
class BackendGenerateProjectContext : public GenerateProjectContext {
public:
    using WorkspaceLookup = std::function<std::optional<QString>()>;

    BackendGenerateProjectContext(BackendAPIService &backend, WorkspaceLookup currentProjectWorkspace);

    std::optional<QString> currentProjectWorkspaceURL() override;
    QCoro::Task<VoiceOptionsResponse> fetchVoiceOptions() override;
    QCoro::Task<std::optional<QString>> fetchUserConfig(QString key, CancellationToken cancellation) override;

private:
    BackendAPIService &m_backend;
    WorkspaceLookup m_currentProjectWorkspace;
};

} // namespace quorvel
