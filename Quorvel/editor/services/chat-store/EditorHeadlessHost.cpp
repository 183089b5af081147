#include "Quorvel/editor/services/chat-store/EditorHeadlessHost.h"

#include "Quorvel/editor/services/chat-store/ChatStore.h"

#include "shared/local-api/LocalHTTPRequestParser.h"
#include "shared/local-api/LocalHTTPResponder.h"
#include "platform/foundation/CallHolding.h"
#include "platform/foundation/CancelledError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace quorvel {

EditorHeadlessHost::EditorHeadlessHost(std::unique_ptr<HeadlessServer> server, std::shared_ptr<ChatStore> chatStore,
                                       std::shared_ptr<ProjectViewModel> projectViewModel, ChatProjectHost *projectHost,
                                       QObject *parent)
    : QObject(parent)
    , m_server(std::move(server))
    , m_chatStore(std::move(chatStore))
    , m_projectViewModel(std::move(projectViewModel))
    , m_requestHandler([](HTTPRequest) -> QCoro::Task<Response> { co_return Response{}; })
{
    m_server->setConnectionHandler([this](QTcpSocket *connection) { serve(connection); });
    if (m_chatStore && m_projectViewModel && projectHost) {
        m_projectHost = projectHost;
        m_chatStore->configure(projectHost);
    }
}

EditorHeadlessHost::~EditorHeadlessHost()
{
    // The server goes first: no connection reaches a host that is going away.
    m_server->setConnectionHandler({});
    m_server.reset();
    // The store may outlive the view model this host keeps alive: it lets go of it here.
    if (m_chatStore && m_projectHost && m_chatStore->projectViewModel() == m_projectHost)
        m_chatStore->configure(nullptr);
}

void EditorHeadlessHost::setRequestHandler(RequestHandler handler)
{
    m_requestHandler = std::move(handler);
}

void EditorHeadlessHost::serve(QTcpSocket *connection)
{
    auto parser = std::make_shared<LocalHTTPRequestParser>(LocalHTTPRequestParser::Limits{m_limits.maxHeaderBytes, m_limits.maxBodyBytes});
    auto answered = std::make_shared<bool>(false);
    QPointer<QTcpSocket> socket(connection);
    // A connection that sends nothing for a while is dropped, as the tool API's server drops one:
    // a body announced and never sent would hold its share of the bound for as long as its
    // client kept the connection open.
    auto *idle = new QTimer(connection);
    idle->setSingleShot(true);
    connect(idle, &QTimer::timeout, connection, [socket, answered] {
        if (socket && !*answered) {
            socket->abort();
            socket->deleteLater();
        }
    });
    idle->start(m_limits.idleTimeoutMilliseconds);
    connect(connection, &QTcpSocket::readyRead, this, [this, socket, parser, answered, idle] {
        if (!socket || *answered)
            return;
        idle->start(m_limits.idleTimeoutMilliseconds);
        parser->append(socket->readAll());
        for (;;) {
            switch (parser->advance()) {
            case LocalHTTPRequestParser::Progress::head:
                continue;
            case LocalHTTPRequestParser::Progress::refused:
                *answered = true;
                return refuse(socket, parser->refusal().status, parser->refusal().message);
            case LocalHTTPRequestParser::Progress::needMore:
                if (!m_heldBodies.hold(socket.data(), parser->bodyBytes())) {
                    *answered = true;
                    refuse(socket, 503, HeldBodyBytes::refusalMessage());
                }
                return;
            case LocalHTTPRequestParser::Progress::complete:
                *answered = true;
                if (!m_heldBodies.hold(socket.data(), parser->bodyBytes()))
                    return refuse(socket, 503, HeldBodyBytes::refusalMessage());
                m_tasks.start([this, socket, handler = m_requestHandler, received = parser->takeRequest()]() mutable {
                    return respond(socket, std::move(handler), std::move(received));
                });
                return;
            }
        }
    });
    // A body is held until its connection goes, its answer written.
    connect(connection, &QObject::destroyed, this, [this, connection] { m_heldBodies.release(connection); });
    connect(connection, &QTcpSocket::disconnected, connection, &QObject::deleteLater);
}

QCoro::Task<> EditorHeadlessHost::respond(QPointer<QTcpSocket> peer, RequestHandler handler, HTTPRequest request)
{
    Response response;
    try {
        // What the request drives belongs to the store and the view model, which may outlive the
        // host: a host that goes meanwhile only stops waiting to answer. The handler is held
        // while its work runs.
        QCoro::Task<Response> handling = unlessCancelled(callHolding(std::move(handler), std::move(request)), m_tasks.token());
        response = co_await std::move(handling);
    } catch (const CancelledError &) {
        throw;
    } catch (const std::exception &) {
        response = {500, QByteArrayLiteral("{\"error\":\"Internal error\"}"), QStringLiteral("application/json")};
    }
    if (peer && !m_tasks.token().isCancelled())
        answer(peer, response);
}

void EditorHeadlessHost::refuse(QTcpSocket *connection, int status, const QString &message)
{
    answer(connection, {status, QJsonDocument(QJsonObject{{QStringLiteral("error"), message}}).toJson(QJsonDocument::Compact),
                        QStringLiteral("application/json")});
}

void EditorHeadlessHost::answer(QTcpSocket *connection, const Response &response)
{
    connection->write(LocalHTTPResponder::headerBlock(response.status, response.contentType + QStringLiteral("; charset=utf-8"),
                                                      response.body.size())
                      + response.body);
    connection->disconnectFromHost();
}

} // namespace quorvel
