/*
 * Answers the generate page's questions about the open project by forwarding them: the workspace
 * to a stored lookup, the voice and config requests to the backend client.
 */
#include "Quorvel/editor/services/generate/GenerateProjectContext.h"

#include "Quorvel/editor/services/backend/BackendAPIService.h"

namespace quorvel {

GenerateProjectContext::~GenerateProjectContext() = default;

// The client is kept by reference and must outlive this object; the lookup is owned.
BackendGenerateProjectContext::BackendGenerateProjectContext(BackendAPIService &backend,
                                                             WorkspaceLookup currentProjectWorkspace)
    : m_backend(backend), m_currentProjectWorkspace(std::move(currentProjectWorkspace))
{
}

std::optional<QString> BackendGenerateProjectContext::currentProjectWorkspaceURL()
{
    // Calling an empty std::function would throw std::bad_function_call, so a missing lookup reads
    // as no open project.
    return m_currentProjectWorkspace ? m_currentProjectWorkspace() : std::nullopt;
}

QCoro::Task<VoiceOptionsResponse> BackendGenerateProjectContext::fetchVoiceOptions()
{
    return m_backend.fetchVoiceOptions();
}

QCoro::Task<std::optional<QString>> BackendGenerateProjectContext::fetchUserConfig(QString key,
                                                                                 CancellationToken cancellation)
{
    return m_backend.fetchUserConfig(std::move(key), std::move(cancellation));
}

} // namespace quorvel
