#pragma once

// What the panel's host wires into the model: the workflow session's access token, binding
// another library, a fresh read of Final Cut's host and the chat rename prompt. Until the host
// wires one, each does nothing (the token is none; there is no rename prompt).

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace quorvel {

// What the chat rename prompt shows; the prompt answers with the entered title, or nothing
// when the user cancels.
struct FCPRenamePromptRequest {
    QString messageText;
    QString informativeText;
    QString confirmTitle;
    QString cancelTitle;
    QString currentTitle;
};

class PanelHostHooks {
public:
    using AccessTokenProvider = std::function<QCoro::Task<std::optional<QString>>()>;
    using BindLibraryRequest = std::function<void(const QString &libraryPath)>;
    using HostContextRefreshRequest = std::function<void()>;
    // Shows the rename prompt without blocking the main thread and answers once.
    using RenamePrompt = std::function<QCoro::Task<std::optional<QString>>(FCPRenamePromptRequest request)>;

    PanelHostHooks();

    void setAccessTokenProvider(AccessTokenProvider provider) { m_accessTokenProvider = std::move(provider); }
    const AccessTokenProvider &accessTokenProvider() const { return m_accessTokenProvider; }
    // The provider's answer; a provider wired meanwhile is asked next time.
    QCoro::Task<std::optional<QString>> accessToken() const;

    void setBindLibraryRequest(BindLibraryRequest request) { m_bindLibraryRequest = std::move(request); }
    const BindLibraryRequest &bindLibraryRequest() const { return m_bindLibraryRequest; }

    // Asks for a fresh read of Final Cut's host; does nothing until the panel's controller wires it.
    void setHostContextRefreshRequest(HostContextRefreshRequest request)
    {
        m_hostContextRefreshRequest = std::move(request);
    }
    const HostContextRefreshRequest &hostContextRefreshRequest() const { return m_hostContextRefreshRequest; }

    void setRenamePrompt(RenamePrompt prompt) { m_renamePrompt = std::move(prompt); }
    const RenamePrompt &renamePrompt() const { return m_renamePrompt; }

private:
    AccessTokenProvider m_accessTokenProvider;
    BindLibraryRequest m_bindLibraryRequest;
    HostContextRefreshRequest m_hostContextRefreshRequest;
    RenamePrompt m_renamePrompt;
};

} // namespace quorvel
