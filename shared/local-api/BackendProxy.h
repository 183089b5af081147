#pragma once

#include "shared/local-api/HTTPRequest.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class LocalHTTPResponder;

// The backend routes of the tool API: each checks the agent's request and sends exactly one
// request to the configured backend with the signed-in user's bearer token, then hands the
// backend's status, Content-Type and body back unchanged. Requests only ever go to the
// configured backend (same scheme, host and port, redirects not followed), none of the agent's
// own headers are forwarded, and the token is never logged. Runs on a thread with an event
// loop (the server's queue); every operation returns at once and answers later.
class BackendProxy {
public:
    using TokenProvider = std::function<std::optional<QString>()>;

    struct Call {
        QString path;
        QString method;
        std::optional<QByteArray> body;
        QString contentType;
        QString accept;
        int timeoutSeconds = 60;
        bool useSharedSession = true;
        bool asDownload = false;
    };

    BackendProxy(QUrl backendBaseURL, TokenProvider accessToken);

    // Whether the request is one of the backend rows; if so it is answered.
    bool route(const HTTPRequest &request, const std::shared_ptr<LocalHTTPResponder> &responder) const;

    void proxyBackendRequest(const Call &call, const std::shared_ptr<LocalHTTPResponder> &responder) const;
    void handleSocialVideoDownload(const HTTPRequest &request, const std::shared_ptr<LocalHTTPResponder> &responder) const;
    void handleVoiceLibrarySearch(const HTTPRequest &request, const std::shared_ptr<LocalHTTPResponder> &responder) const;
    void handleVoiceLibraryAdd(const HTTPRequest &request, const std::shared_ptr<LocalHTTPResponder> &responder) const;
    void handleOpenRouterProxy(const HTTPRequest &request, const std::shared_ptr<LocalHTTPResponder> &responder) const;
    void handleElevenLabsProxy(const HTTPRequest &request, const std::shared_ptr<LocalHTTPResponder> &responder) const;

    // The JSON proxy hop envelope for a multipart body, else the body and type unchanged.
    struct WrappedBody {
        std::optional<QByteArray> body;
        QString contentType;
    };
    static std::optional<WrappedBody> wrapMultipartBodyForJSONHop(const std::optional<QByteArray> &body, const QString &contentType);

    // The passthrough path below a prefix: absent when it names "." or ".." (also
    // percent-encoded) or would leave the prefix once resolved.
    static std::optional<QString> passthroughRest(const QString &path, const QString &prefix);

private:
    // The backend path of a passthrough request, or nothing once it has been refused.
    static std::optional<QString> passthroughBackendPath(const HTTPRequest &request, const QString &prefix,
                                                         const QString &backendPrefix, const char *serviceName,
                                                         const std::shared_ptr<LocalHTTPResponder> &responder);
    QUrl resolvedBackendURL(const QString &path) const;

    const QUrl m_backendBaseURL;
    const TokenProvider m_accessToken;
};

} // namespace quorvel
