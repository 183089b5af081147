/*
 * Sorts each request handed over by the server core: a health answer, the draft routes, the media
 * routes, the backend proxy, or else a 404. Draft requests hop to the main thread with copies of
 * what they need and answer through the shared responder; the others are handled on the calling
 * thread. The workspace path is set from outside while requests read it, so it has its own lock.
 */
#include "Quorvel/editor/services/local-api/EditorLocalAPIServer.h"

#include "Quorvel/editor/services/local-api/EditorDraftRoutes.h"
#include "Quorvel/editor/services/local-api/LocalAPIConfigFile.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/ThreadHop.h"
#include "shared/local-api/BackendProxy.h"
#include "shared/local-api/LocalAPIMediaRoutes.h"
#include "shared/local-api/LocalHTTPResponder.h"
#include "shared/local-api/ToolAPIJSON.h"

#include <QUuid>

#include <nlohmann/json.hpp>

namespace quorvel {

std::shared_ptr<EditorLocalAPIServer> EditorLocalAPIServer::create(Configuration configuration, QPointer<EditorDraftRoutes> routes)
{
    return std::shared_ptr<EditorLocalAPIServer>(new EditorLocalAPIServer(std::move(configuration), std::move(routes)));
}

EditorLocalAPIServer::EditorLocalAPIServer(Configuration configuration, QPointer<EditorDraftRoutes> routes)
    : m_configuration(std::move(configuration))
    , m_routes(std::move(routes))
    , m_queue(std::make_shared<SerialQueue>(QStringLiteral("quorvel.editor.localapi")))
{
    Q_ASSERT(!m_configuration.secret.isEmpty());
    const auto token = m_configuration.accessToken;
    m_backendProxy = std::make_unique<BackendProxy>(m_configuration.backendBaseURL, [token]() -> std::optional<QString> {
        return token ? token() : std::nullopt;
    });
    const auto projectWorkspace = [](const QString &workspace) {
        return LocalAPIMediaPaths::workspaceOnly(workspace, QStringLiteral("project workspace"));
    };
    // The workspace is passed as a function and not as a value, so that a later setWorkspacePath()
    // can be seen. It calls back into this server, which owns the routes.
    m_mediaRoutes = std::make_unique<LocalAPIMediaRoutes>(LocalAPIMediaRoutes::Host{
        [this] { return workspacePath(); }, projectWorkspace, m_configuration.accessToken, m_configuration.userID,
        m_configuration.backendBaseURL});
}

EditorLocalAPIServer::~EditorLocalAPIServer()
{
    // The core closes its connections on the queue, which must still run then.
    m_serverCore.reset();
    // A route in flight may hold the last reference: a queue never ends from its own jobs.
    if (m_queue->isCurrent())
        BlockingExecutor::shared().post([queue = std::move(m_queue)] {});
}

LocalHTTPServerCore &EditorLocalAPIServer::serverCore()
{
    // Built on first use and not in the constructor, because weak_from_this() is empty until
    // create() has put the object into a shared_ptr. With call_once, first calls from several
    // threads still make one core.
    std::call_once(m_coreOnce, [this] {
        m_serverCore = std::make_unique<LocalHTTPServerCore>(m_configuration.startingPort, m_configuration.secret, m_queue,
                                                             weak_from_this(), m_configuration.limits);
    });
    return *m_serverCore;
}

void EditorLocalAPIServer::setWorkspacePath(const std::optional<QString> &path)
{
    std::lock_guard lock(m_workspaceLock);
    m_workspacePath = path ? std::optional(Paths::standardized(*path)) : std::nullopt;
}

std::optional<QString> EditorLocalAPIServer::workspacePath() const
{
    std::lock_guard lock(m_workspaceLock);
    return m_workspacePath;
}

QString EditorLocalAPIServer::makeSecret()
{
    // Id128 leaves out braces and dashes, which takes the default form's 38 characters down to 32.
    return QUuid::createUuid().toString(QUuid::Id128).toUpper();
}

void EditorLocalAPIServer::route(const HTTPRequest &request, const std::shared_ptr<LocalHTTPResponder> &responder)
{
    const QString &method = request.method;
    const QString &path = request.path;
    if (method == u"GET" && (path == u"/health" || path == LocalAPIConfigFile::instancePath))
        return responder->sendJSON(200, ToolAPIJSON::compact({{"status", "ok"}}));
    // A draft path with another method, such as GET, is not refused here: it falls through to the
    // rows below and gets the 404 if none takes it.
    if (method == u"POST" && EditorDraftRoutes::handles(path))
        return postToRoutes(request, responder);
    // A true result means the request was taken, so the order counts: the proxy sees only what the
    // media routes passed over.
    if (m_mediaRoutes->route(request, responder))
        return;
    if (m_backendProxy->route(request, responder))
        return;
    responder->sendJSON(404, ToolAPIJSON::compact({{"success", false}, {"error", "Not found"}}));
}

void EditorLocalAPIServer::postToRoutes(const HTTPRequest &request, const std::shared_ptr<LocalHTTPResponder> &responder)
{
    // The body's object is copied here, off the main thread; the project is touched only there.
    nlohmann::json body = ToolAPIJSON::objectOrEmpty(request);
    const QString session = request.header(QStringLiteral("x-quorvel-session")).value_or(QString());
    CancellationToken callerGone;
    // Registered before the hop, so a caller who hangs up while the job still waits for the main
    // thread has cancelled the token by the time serve() gets it.
    responder->whenClientGone([callerGone]() mutable { callerGone.cancel(); });
    // The QPointer is tested inside the job, on the thread where the routes live, so they cannot
    // be deleted between the test and the call. The job, and then the reply, keep the responder
    // alive for the answer.
    m_mainThread.post([routes = m_routes, path = request.path, body = std::move(body), session, responder, callerGone]() mutable {
        if (!routes)
            return responder->sendJSON(503, ToolAPIJSON::compact({{"success", false}, {"error", "The editor is closing."}}));
        routes->serve(
            path, std::move(body), session,
            [responder](const EditorDraftRoutes::Answer &answer) { responder->sendJSON(answer.status, ToolAPIJSON::compact(answer.body)); },
            callerGone);
    });
}

} // namespace quorvel
