#pragma once

#include "platform/foundation/ThreadHop.h"
#include "shared/local-api/LocalHTTPServerCore.h"

#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace quorvel {

class BackendProxy;
class EditorDraftRoutes;
class LocalAPIMediaRoutes;
class LocalHTTPResponder;
class SerialQueue;

// The editor's local API on the loopback interface: the shared server core (secret, caps,
// depth limit, slow-client deadline) routes each authorised request here on its queue. The
// media and backend rows are the agent tool API's own shared code, on the open project's
// workspace; the manifest and draft rows are handed to the main thread's EditorDraftRoutes.
class EditorLocalAPIServer : public LocalHTTPServerCoreDelegate,
                             public std::enable_shared_from_this<EditorLocalAPIServer> {
public:
    // The first port tried: the editor's own, apart from the agent's tool API ports.
    static constexpr quint16 defaultStartingPort = 29876;

    struct Configuration {
        quint16 startingPort = defaultStartingPort;
        QString secret;
        QUrl backendBaseURL;
        // Read as each request arrives; none while nobody is signed in.
        std::function<std::optional<QString>()> accessToken;
        std::function<std::optional<QString>()> userID;
        LocalHTTPLimits limits;
    };

    // `routes` lives on the main thread; requests for it are posted there.
    static std::shared_ptr<EditorLocalAPIServer> create(Configuration configuration, QPointer<EditorDraftRoutes> routes);
    ~EditorLocalAPIServer() override;

    // Never on the queue: start() binds the first free port from the starting port.
    LocalHTTPServerCore &serverCore();
    const QString &secret() const { return m_configuration.secret; }

    // The open project's workspace that the media rows work in; none closes them.
    void setWorkspacePath(const std::optional<QString> &path);
    std::optional<QString> workspacePath() const;

    void route(const HTTPRequest &request, const std::shared_ptr<LocalHTTPResponder> &responder) override;

    // A fresh secret: 32 upper-case hexadecimal digits.
    static QString makeSecret();

private:
    EditorLocalAPIServer(Configuration configuration, QPointer<EditorDraftRoutes> routes);

    void postToRoutes(const HTTPRequest &request, const std::shared_ptr<LocalHTTPResponder> &responder);

    const Configuration m_configuration;
    const QPointer<EditorDraftRoutes> m_routes;
    std::shared_ptr<SerialQueue> m_queue;
    // The thread that made the server, where the routes live.
    const ThreadHop m_mainThread = ThreadHop::current();
    std::unique_ptr<BackendProxy> m_backendProxy;
    std::unique_ptr<LocalAPIMediaRoutes> m_mediaRoutes;
    mutable std::mutex m_workspaceLock;
    std::optional<QString> m_workspacePath;
    std::once_flag m_coreOnce;
    std::unique_ptr<LocalHTTPServerCore> m_serverCore;
};

} // namespace quorvel
