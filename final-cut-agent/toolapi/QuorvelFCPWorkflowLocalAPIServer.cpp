/*
 * Answers the Final Cut agent's local HTTP requests: health check, debug echo and the Final Cut
 * operations first, then the shared media routes and the backend proxy, and 404 when none of them
 * takes the request. Final Cut operations run on a separate work lane, each with its own copy of
 * the request and the workspace that was active on arrival, and reply through the responder. The
 * active workspace, user, token and stopwatch each have their own lock, because they can be
 * replaced while requests read them. The server has to be owned by a shared_ptr, as create()
 * returns it, since its core receives weak_from_this().
 */
#include "final-cut-agent/toolapi/QuorvelFCPWorkflowLocalAPIServer.h"

#include "final-cut-agent/media/FCPTurnStopwatch.h"
#include "shared/local-api/BackendProxy.h"
#include "final-cut-agent/toolapi/AgentMediaPaths.h"
#include "final-cut-agent/toolapi/FCPLibraryAccessGate.h"
#include "shared/local-api/LocalAPIMediaRoutes.h"
#include "shared/local-api/LocalHTTPResponder.h"
#include "final-cut-agent/toolapi/QuorvelFinalCutLocalAPIService.h"
#include "shared/local-api/ToolAPIJSON.h"
#include "platform/foundation/NonEmptyTrimmed.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/TextUtilities.h"

#include <nlohmann/json.hpp>

namespace quorvel {

namespace {

const QString healthRoute = QStringLiteral("/health");

bool holdsNonBlankText(const nlohmann::json &object, const char *key)
{
    const auto found = object.find(key);
    // The type is tested before the read because get<std::string>() throws on any other JSON type.
    return found != object.end() && found->is_string()
        && !Text::isBlank(QString::fromStdString(found->get<std::string>()));
}

// The request's JSON object with "workspace_path" defaulted to the active workspace. Copied
// from the document the core parsed, on the lane that runs the route, never the socket queue.
nlohmann::json finalCutRequestBody(const HTTPRequest &request, const std::optional<QString> &workspace)
{
    nlohmann::json object = ToolAPIJSON::objectOrEmpty(request);
    // Either spelling counts as given, while a blank or non-string value counts as absent. So
    // {"workspacePath": " "} keeps that key and gains "workspace_path" with the active workspace;
    // without an active workspace the object stays as sent.
    if (!holdsNonBlankText(object, "workspace_path") && !holdsNonBlankText(object, "workspacePath")) {
        if (workspace)
            object["workspace_path"] = workspace->toStdString();
    }
    return object;
}

} // namespace

std::shared_ptr<QuorvelFCPWorkflowLocalAPIServer> QuorvelFCPWorkflowLocalAPIServer::create(Configuration configuration)
{
    return std::shared_ptr<QuorvelFCPWorkflowLocalAPIServer>(new QuorvelFCPWorkflowLocalAPIServer(std::move(configuration)));
}

QuorvelFCPWorkflowLocalAPIServer::QuorvelFCPWorkflowLocalAPIServer(Configuration configuration)
    : m_startingPort(configuration.startingPort)
    , m_secret(std::move(configuration.secret))
    , m_limits(configuration.limits)
    , m_backendBaseURL(std::move(configuration.backendBaseURL))
    , m_queue(std::make_shared<SerialQueue>(QStringLiteral("quorvel.finalcut.localapi")))
    , m_workQueue(std::make_shared<SerialQueue>(QStringLiteral("quorvel.finalcut.localapi.work")))
    , m_activeUserID(nonEmptyTrimmed(configuration.userID))
    , m_activeAccessToken(nonEmptyTrimmed(configuration.accessToken))
{
    Q_ASSERT(!m_secret.isEmpty());
    // Set without the lock, since no other thread can know the object yet.
    if (configuration.workspacePath)
        m_activeWorkspacePath = Paths::standardized(*configuration.workspacePath);
    // The callbacks fetch the token when they are called instead of holding a copy, so a later
    // setActiveAccessToken() takes effect. They may capture a plain `this` because the server owns
    // both the proxy and the media routes.
    m_backendProxy = std::make_unique<BackendProxy>(m_backendBaseURL, [this] { return activeAccessToken(); });
    m_mediaRoutes = std::make_unique<LocalAPIMediaRoutes>(LocalAPIMediaRoutes::Host{
        [this] { return activeWorkspacePath(); }, &AgentMediaPaths::scope, [this] { return activeAccessToken(); },
        [this] { return activeUserID(); }, m_backendBaseURL});
}

QuorvelFCPWorkflowLocalAPIServer::~QuorvelFCPWorkflowLocalAPIServer()
{
    // The core closes its connections on the queue, which must still run then; work still on
    // the lane finishes and its answers find their connections gone.
    m_serverCore.reset();
    m_workQueue.reset();
    m_mediaRoutes.reset();
    // A route in flight may hold the last reference: a queue never ends from its own jobs.
    if (m_queue->isCurrent())
        BlockingExecutor::shared().post([queue = std::move(m_queue)] {});
}

LocalHTTPServerCore &QuorvelFCPWorkflowLocalAPIServer::serverCore()
{
    // Built on first use and not in the constructor, because weak_from_this() is empty until a
    // shared_ptr owns the server. call_once keeps simultaneous first callers from building two
    // cores.
    std::call_once(m_coreOnce, [this] {
        m_serverCore = std::make_unique<LocalHTTPServerCore>(m_startingPort, m_secret, m_queue, weak_from_this(), m_limits);
    });
    return *m_serverCore;
}

void QuorvelFCPWorkflowLocalAPIServer::setActiveWorkspaceURL(const QString &workspacePath)
{
    std::lock_guard lock(m_activeWorkspaceLock);
    m_activeWorkspacePath = Paths::standardized(workspacePath);
}

void QuorvelFCPWorkflowLocalAPIServer::setActiveUserID(const std::optional<QString> &userID)
{
    std::lock_guard lock(m_activeUserLock);
    m_activeUserID = nonEmptyTrimmed(userID);
}

void QuorvelFCPWorkflowLocalAPIServer::setActiveAccessToken(const std::optional<QString> &accessToken)
{
    std::lock_guard lock(m_activeAccessTokenLock);
    m_activeAccessToken = nonEmptyTrimmed(accessToken);
}

// Returns a copy made under the lock, so the caller keeps one consistent value even if a setter
// replaces the member meanwhile. The next two getters work the same way.
std::optional<QString> QuorvelFCPWorkflowLocalAPIServer::activeWorkspacePath() const
{
    std::lock_guard lock(m_activeWorkspaceLock);
    return m_activeWorkspacePath;
}

std::optional<QString> QuorvelFCPWorkflowLocalAPIServer::activeUserID() const
{
    std::lock_guard lock(m_activeUserLock);
    return m_activeUserID;
}

std::optional<QString> QuorvelFCPWorkflowLocalAPIServer::activeAccessToken() const
{
    std::lock_guard lock(m_activeAccessTokenLock);
    return m_activeAccessToken;
}

void QuorvelFCPWorkflowLocalAPIServer::setTurnStopwatch(const std::shared_ptr<FCPTurnStopwatch> &stopwatch)
{
    std::lock_guard lock(m_turnStopwatchLock);
    // Held weakly, so the server doesn't prolong the stopwatch's life; passing null turns the
    // pausing off.
    m_turnStopwatch = stopwatch;
}

std::optional<QString> QuorvelFCPWorkflowLocalAPIServer::xmlSnapshot(const QString &sessionKey) const
{
    return m_snapshots->read(sessionKey);
}

void QuorvelFCPWorkflowLocalAPIServer::storeXMLSnapshot(const QString &document, const QString &sessionKey)
{
    m_snapshots->store(document, sessionKey);
}

std::optional<QString> QuorvelFCPWorkflowLocalAPIServer::SnapshotStore::read(const QString &key)
{
    std::lock_guard guard(lock);
    const auto found = xmlSnapshotsBySession.constFind(key);
    // No entry gives nullopt, which stays distinct from a stored empty document.
    if (found == xmlSnapshotsBySession.constEnd())
        return std::nullopt;
    return *found;
}

void QuorvelFCPWorkflowLocalAPIServer::SnapshotStore::store(const QString &document, const QString &key)
{
    std::lock_guard guard(lock);
    // Each session key has one document: a second store replaces the first.
    xmlSnapshotsBySession.insert(key, document);
}

QByteArray QuorvelFCPWorkflowLocalAPIServer::finalCutRequestObject(const HTTPRequest &request) const
{
    // Serializes the same body the Final Cut routes work on, with the default workspace already
    // filled in.
    return ToolAPIJSON::compact(finalCutRequestBody(request, activeWorkspacePath()));
}

// Stops the turn's clock while a request is being answered. Health checks are left out, so polling
// doesn't affect the measured time; any other path pauses it, even one that ends in 404.
void QuorvelFCPWorkflowLocalAPIServer::pauseTurnStopwatch(const QString &path, const std::shared_ptr<LocalHTTPResponder> &responder)
{
    if (path == healthRoute)
        return;
    std::shared_ptr<FCPTurnStopwatch> stopwatch;
    {
        // The lock covers only taking a strong reference, so pause() runs without it.
        std::lock_guard lock(m_turnStopwatchLock);
        stopwatch = m_turnStopwatch.lock();
    }
    if (!stopwatch)
        return;
    // Pausing comes before the callback is registered, so resume() can't run ahead of it. The
    // callback's strong reference keeps the stopwatch alive until the response is finished.
    stopwatch->pause();
    responder->whenFinished([stopwatch] { stopwatch->resume(); });
}

void QuorvelFCPWorkflowLocalAPIServer::route(const HTTPRequest &request, const std::shared_ptr<LocalHTTPResponder> &responder)
{
    // Must come before the first send, so that the resume callback is in place when the response
    // finishes.
    pauseTurnStopwatch(request.path, responder);
    const QString &method = request.method;
    const QString &path = request.path;
    if (method == u"GET" && path == healthRoute)
        return responder->sendJSON(200, ToolAPIJSON::compact({{"status", "ok"}}));
    if (method == u"POST" && path == u"/debug/echo")
        return handleDebugEcho(request, responder);
    // This and the two checks below return true once they have taken the request and its answer,
    // after which nothing more may be sent here. False passes it on to the next.
    if (method == u"POST" && routeFinalCut(request, responder))
        return;
    if (m_mediaRoutes->route(request, responder))
        return;
    if (m_backendProxy->route(request, responder))
        return;
    responder->sendJSON(404, ToolAPIJSON::compact({{"success", false}, {"error", "Not found"}}));
}

bool QuorvelFCPWorkflowLocalAPIServer::routeFinalCut(const HTTPRequest &request, const std::shared_ptr<LocalHTTPResponder> &responder)
{
    using Service = QuorvelFinalCutLocalAPIService;
    using Operation = FinalCutRouteAnswer (*)(const nlohmann::json &, const Service::Context &);
    // Holds the operations that need just a body and a context and return their answer. Edit and
    // import stay outside because their signatures differ: edit also takes the session and
    // snapshot access, import the library gate and a send callback.
    static const QHash<QString, Operation> operations{
        {QStringLiteral("/final-cut/workspace/initialize"), &Service::initializeWorkspace},
        {QStringLiteral("/final-cut/xml/get"), &Service::getXML},
        {QStringLiteral("/final-cut/xml/validate"), &Service::validateXML},
        {QStringLiteral("/final-cut/xml/normalize-times"), &Service::normalizeTimes},
        {QStringLiteral("/final-cut/xml/preview"), &Service::preview},
        {QStringLiteral("/final-cut/xml/propose"), &Service::propose},
    };
    const bool isImport = request.path == u"/final-cut/xml/import-proposal";
    const Operation operation = operations.value(request.path, nullptr);
    if (request.path == u"/final-cut/xml/edit") {
        handleXMLEdit(request, responder);
        return true;
    }
    if (!operation && !isImport)
        return false;

    // The workspace is fixed on arrival, so switching it while the job waits on the lane doesn't
    // redirect this request.
    const Service::Context context{activeWorkspacePath()};
    const auto send = [responder](const FinalCutRouteAnswer &answer) {
        responder->send(answer.status, answer.body, answer.contentType);
    };
    // Captures copies and no `this`, so a job still on the lane during destruction doesn't touch
    // the server's members.
    m_workQueue->post([request, context, operation, isImport, send] {
        const nlohmann::json body = finalCutRequestBody(request, context.activeWorkspace);
        // Import receives the send callback instead of returning an answer, so its reply need not
        // be ready when this lane job ends.
        if (isImport)
            return Service::handleImportProposal(body, context, FCPLibraryAccessGate::shared(), send);
        send(operation(body, context));
    });
    return true;
}

void QuorvelFCPWorkflowLocalAPIServer::handleXMLEdit(const HTTPRequest &request, const std::shared_ptr<LocalHTTPResponder> &responder)
{
    const QuorvelFinalCutLocalAPIService::Context context{activeWorkspacePath()};
    const std::optional<QString> session = request.header(QStringLiteral("x-quorvel-session"));
    // Weak, so a queued edit doesn't keep the snapshots alive after the server: it then reads no
    // snapshot and its write is dropped.
    const std::weak_ptr<SnapshotStore> weakStore = m_snapshots;
    // Edits share one serial lane, so one edit's read and write of a snapshot can't interleave
    // with those of another.
    m_workQueue->post([request, context, session, weakStore, responder] {
        const auto read = [weakStore](const QString &key) -> std::optional<QString> {
            const auto store = weakStore.lock();
            return store ? store->read(key) : std::nullopt;
        };
        const auto write = [weakStore](const QString &text, const QString &key) {
            if (const auto store = weakStore.lock())
                store->store(text, key);
        };
        const nlohmann::json body = finalCutRequestBody(request, context.activeWorkspace);
        const FinalCutRouteAnswer answer = QuorvelFinalCutLocalAPIService::editXML(body, context, session, read, write);
        responder->send(answer.status, answer.body, answer.contentType);
    });
}

void QuorvelFCPWorkflowLocalAPIServer::handleDebugEcho(const HTTPRequest &request, const std::shared_ptr<LocalHTTPResponder> &responder)
{
    // Starts as an explicit object, so a request without headers shows {} and not null.
    nlohmann::json headers = nlohmann::json::object();
    for (auto it = request.headers.constBegin(); it != request.headers.constEnd(); ++it)
        headers[it.key().toStdString()] = it.value().toStdString();
    nlohmann::json answer = {
        {"success", true},
        {"method", request.method.toStdString()},
        {"path", request.path.toStdString()},
        {"body_bytes", request.body ? request.body->size() : 0},
        {"headers", headers},
    };
    if (request.body) {
        // A body that isn't valid UTF-8 is reported by its size alone, with no text and no JSON
        // fields.
        if (const auto text = Text::strictUtf8(*request.body)) {
            answer["body_text"] = text->toStdString();
            // This pointer has to stay in scope as long as `parsed`, which refers into the
            // document it holds.
            const std::shared_ptr<const nlohmann::json> document = ToolAPIJSON::document(request);
            const nlohmann::json &parsed = *document;
            // {"a":1} is echoed as "json" with "json_keys" ["a"]. An array such as [1] adds
            // nothing beyond "body_text", and any other result, a bare 42 included, gets
            // "json_error".
            if (parsed.is_object()) {
                nlohmann::json keys = nlohmann::json::array();
                for (const auto &item : parsed.items())
                    keys.push_back(item.key());
                answer["json"] = parsed;
                answer["json_keys"] = keys;
            } else if (!parsed.is_array()) {
                answer["json_error"] = "The data couldn't be read because it isn't in the correct format.";
            }
        }
    }
    responder->sendJSON(200, ToolAPIJSON::compact(answer));
}

} // namespace quorvel
