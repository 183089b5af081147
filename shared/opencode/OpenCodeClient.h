#pragma once

#include "shared/agents/AgentBackend.h"
#include "shared/agents/OpenCodeError.h"
#include "shared/agents/OpenCodeRecords.h"
#include "shared/config/NetworkSupport.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>

class QNetworkRequest;

namespace quorvel {

// The client of one running OpenCode server on a loopback port: its short session requests
// (health, create, read, list, messages, abort, delete) and the event streams of prompts. Every
// failure is an OpenCodeError of the operation's case. Lives on the thread that created it, like
// its network manager; an open stream keeps what it needs of the client alive by itself.
class OpenCodeClient {
public:
    struct Options {
        // The background agent writes none of the client's log lines.
        bool writesLog = true;
        // Process arguments and environment the timeout settings are read from.
        QStringList arguments;
        std::optional<QString> requestTimeoutEnvironment;
        std::optional<QString> streamIdleTimeoutEnvironment;

        // The running process's arguments and environment.
        static Options fromProcess();
    };

    OpenCodeClient(QUrl baseURL, const QString &model, const std::optional<QString> &password,
                   Options options = Options::fromProcess());
    OpenCodeClient(const OpenCodeClient &) = delete;
    OpenCodeClient &operator=(const OpenCodeClient &) = delete;

    QCoro::Task<bool> checkHealth();
    QCoro::Task<OpenCodeCreateSessionResponse> createSession();
    QCoro::Task<OpenCodeCreateSessionResponse> getSession(QString id);
    QCoro::Task<QList<OpenCodeCreateSessionResponse>> listSessions();
    QCoro::Task<QList<OpenCodeMessageResponse>> getMessages(QString sessionId);
    QCoro::Task<> deleteSession(QString id);
    QCoro::Task<> abortSession(QString id);

    // Opens the server's event stream, then posts the prompt, and yields the session's events
    // until the answer ends. Returns at once; a consumer that stops listening cancels the work.
    // The stream fails with an OpenCodeError: invalidResponse when the event stream is refused
    // (no prompt is then posted), messageSendFailed when the prompt is, connectionFailed or
    // timeout when the transport fails or the server tells nothing of the answer (its keep-alives
    // aside) for streamIdleTimeout().
    AgentEventStream sendMessage(const QString &sessionId, const QString &text);
    // The same for a prompt already posted: follows the events only.
    AgentEventStream resumeMessageStream(const QString &sessionId);

    const QUrl &baseURL() const { return m_baseURL; }
    double requestTimeout() const { return m_requestTimeout; }
    double streamIdleTimeout() const { return m_streamIdleTimeout; }
    // The larger of the request timeout and 60 s: the longest a short request may take in all.
    double requestTransferLimit() const;
    bool routeReasoningPartsToThoughts() const { return m_routeReasoningPartsToThoughts; }
    bool verboseGPTBackendLoggingEnabled() const { return m_verboseGPTBackendLogging; }
    const std::optional<QByteArray> &authorizationHeader() const { return m_authorizationHeader; }
    qint64 activeStreamCount() const;

    // The URL of a route below the base; `sessionId` (when given) replaces "<id>" percent-encoded,
    // so an id read from a workspace file can never change the route.
    QUrl routeURL(const QString &route, const QString &sessionId = {}) const;

    // A positive finite number of seconds from the option (as "--opt value" or "--opt=value",
    // the first match deciding), else from the environment value, else the default.
    static double timeoutSetting(const QStringList &arguments, const std::optional<QString> &environmentValue,
                                 const QString &option, double defaultValue);
    static std::optional<QString> commandLineValue(const QStringList &arguments, const QString &option);
    static bool isGPTModel(const QString &model);
    static bool routesReasoningPartsToThoughts(const QString &model);
    // "path=value" entries for keys naming a title or name, depth-first in key order.
    static QStringList titleLikeFields(const QByteArray &jsonObject);
    static QStringList titleLikeFields(const nlohmann::json &object);

    void log(const QString &message) const;

    // What the client's open streams share with it (defined with the streams' code).
    struct StreamShared;

private:
    struct Call {
        OpenCodeError::Case errorCase;
        QByteArray method;
        QUrl url;
        double timeoutSeconds = 60;
        std::optional<QByteArray> jsonBody;
        bool accepts404 = false;
        bool statusTextHasBody = true;
        QString unreadableBodyText = QStringLiteral("Unknown error");
        bool logsAbort = false;
    };
    // Sends the call and tests its status; every failure leaves as the call's OpenCodeError.
    QCoro::Task<QByteArray> perform(Call call);
    QNetworkRequest makeRequest(const QUrl &url, double timeoutSeconds) const;
    void logSessionDiagnostics(const QByteArray &body) const;

    QUrl m_baseURL;
    OwnedNetwork m_network;
    double m_requestTimeout = 30;
    double m_streamIdleTimeout = 120;
    bool m_routeReasoningPartsToThoughts = false;
    bool m_verboseGPTBackendLogging = false;
    std::shared_ptr<StreamShared> m_streams;
    AgentEventStream openStream(const QString &sessionId, const std::optional<QString> &text);
    std::optional<QByteArray> m_authorizationHeader;
    bool m_writesLog = true;
};

} // namespace quorvel
