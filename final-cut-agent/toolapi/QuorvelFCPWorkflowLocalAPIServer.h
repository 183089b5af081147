#pragma once

#include "shared/local-api/LocalHTTPServerCore.h"

#include <QString>
#include <QUrl>

#include <memory>
#include <mutex>
#include <optional>

namespace quorvel {

class BackendProxy;
class LocalAPIMediaRoutes;
class FCPTurnStopwatch;
class LocalHTTPResponder;
class SerialQueue;

// The tool interface one agent turn (or one agent runtime) offers the coding agent it runs: it
// owns the loopback core, holds what the routes need (the active workspace, user and token,
// the backend location, the agent's XML snapshots, the turn's idle stopwatch) and routes each
// authorised request by method and path.
class QuorvelFCPWorkflowLocalAPIServer : public LocalHTTPServerCoreDelegate,
                                         public std::enable_shared_from_this<QuorvelFCPWorkflowLocalAPIServer> {
public:
    static constexpr quint16 defaultStartingPort = 19876;

    struct Configuration {
        quint16 startingPort = defaultStartingPort;
        QString secret;
        std::optional<QString> workspacePath;
        std::optional<QString> userID;
        std::optional<QString> accessToken;
        QUrl backendBaseURL;
        LocalHTTPLimits limits;
    };

    static std::shared_ptr<QuorvelFCPWorkflowLocalAPIServer> create(Configuration configuration);
    ~QuorvelFCPWorkflowLocalAPIServer() override;

    // The core, created on first access; start() and stop() it.
    LocalHTTPServerCore &serverCore();

    void setActiveWorkspaceURL(const QString &workspacePath);
    void setActiveUserID(const std::optional<QString> &userID);
    void setActiveAccessToken(const std::optional<QString> &accessToken);
    std::optional<QString> activeWorkspacePath() const;
    std::optional<QString> activeUserID() const;
    std::optional<QString> activeAccessToken() const;
    const QUrl &backendBaseURL() const { return m_backendBaseURL; }

    void setTurnStopwatch(const std::shared_ptr<FCPTurnStopwatch> &stopwatch);

    std::optional<QString> xmlSnapshot(const QString &sessionKey) const;
    void storeXMLSnapshot(const QString &document, const QString &sessionKey);

    // The request's JSON body (an empty object for anything else) with "workspace_path"
    // defaulted to the active workspace, as compact JSON.
    QByteArray finalCutRequestObject(const HTTPRequest &request) const;

    void route(const HTTPRequest &request, const std::shared_ptr<LocalHTTPResponder> &responder) override;

private:
    explicit QuorvelFCPWorkflowLocalAPIServer(Configuration configuration);

    void pauseTurnStopwatch(const QString &path, const std::shared_ptr<LocalHTTPResponder> &responder);
    void handleDebugEcho(const HTTPRequest &request, const std::shared_ptr<LocalHTTPResponder> &responder);
    // Whether the request is one of the Final Cut rows; if so it is answered from the work lane.
    void handleXMLEdit(const HTTPRequest &request, const std::shared_ptr<LocalHTTPResponder> &responder);
    bool routeFinalCut(const HTTPRequest &request, const std::shared_ptr<LocalHTTPResponder> &responder);

    const quint16 m_startingPort;
    const QString m_secret;
    const LocalHTTPLimits m_limits;
    const QUrl m_backendBaseURL;
    std::shared_ptr<SerialQueue> m_queue;
    // The Final Cut routes block on files, QuorvelCLI runs and the library gate: they run one at
    // a time on this lane, so the socket queue keeps reading and answering meanwhile.
    std::shared_ptr<SerialQueue> m_workQueue;

    // The backend rows; they read the access token from the server as each request arrives.
    std::unique_ptr<BackendProxy> m_backendProxy;
    // The media rows, shared with every host of the tool API.
    std::unique_ptr<LocalAPIMediaRoutes> m_mediaRoutes;

    std::once_flag m_coreOnce;
    std::unique_ptr<LocalHTTPServerCore> m_serverCore;

    // Held apart from the server so that an edit in flight reaches it weakly and never keeps
    // the server alive on its own work lane.
    struct SnapshotStore {
        std::optional<QString> read(const QString &key);
        void store(const QString &document, const QString &key);

        std::mutex lock;
        QHash<QString, QString> xmlSnapshotsBySession;
    };
    std::shared_ptr<SnapshotStore> m_snapshots = std::make_shared<SnapshotStore>();
    mutable std::mutex m_activeWorkspaceLock;
    std::optional<QString> m_activeWorkspacePath;
    mutable std::mutex m_activeUserLock;
    std::optional<QString> m_activeUserID;
    mutable std::mutex m_activeAccessTokenLock;
    std::optional<QString> m_activeAccessToken;
    mutable std::mutex m_turnStopwatchLock;
    std::weak_ptr<FCPTurnStopwatch> m_turnStopwatch;
};

} // namespace quorvel
