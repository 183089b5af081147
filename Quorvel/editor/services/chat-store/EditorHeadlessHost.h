#pragma once

#include "shared/config/HeadlessServer.h"
#include "shared/local-api/HTTPRequest.h"
#include "shared/local-api/HeldBodyBytes.h"
#include "shared/local-api/LocalHTTPServerCore.h"
#include "platform/foundation/TaskScope.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QTcpSocket;

namespace quorvel {

class ChatProjectHost;
class ChatStore;
class ProjectViewModel;

// The editor's side of a headless run: the shared/config HeadlessServer listens, and this host
// holds what its requests drive (the chat store and the project view model) and answers each
// connection. A connection carries one HTTP request, read within the bounds of the tool API's
// server (its header block, its body, and the bodies of all connections together), and gets one
// answer; the requests served are the handler's, and without one every request is answered
// 404. The chat store is bound to the view model (its ChatProjectHost, passed beside it since
// this floor cannot see the view model's type) for the host's lifetime, so replies, titles,
// sessions and agent YAML reach the open project.
class EditorHeadlessHost : public QObject {
    Q_OBJECT

public:
    struct Response {
        int status = 404;
        QByteArray body = QByteArrayLiteral("{\"error\":\"No such route\"}");
        QString contentType = QStringLiteral("application/json");
    };
    using RequestHandler = std::function<QCoro::Task<Response>(HTTPRequest request)>;

    EditorHeadlessHost(std::unique_ptr<HeadlessServer> server, std::shared_ptr<ChatStore> chatStore,
                       std::shared_ptr<ProjectViewModel> projectViewModel, ChatProjectHost *projectHost,
                       QObject *parent = nullptr);
    ~EditorHeadlessHost() override;

    HeadlessServer &server() const { return *m_server; }
    const std::shared_ptr<ChatStore> &chatStore() const { return m_chatStore; }
    const std::shared_ptr<ProjectViewModel> &projectViewModel() const { return m_projectViewModel; }

    void setRequestHandler(RequestHandler handler);

private:
    void serve(QTcpSocket *connection);
    QCoro::Task<> respond(QPointer<QTcpSocket> peer, RequestHandler handler, HTTPRequest request);
    void answer(QTcpSocket *connection, const Response &response);
    void refuse(QTcpSocket *connection, int status, const QString &message);

    std::unique_ptr<HeadlessServer> m_server;
    std::shared_ptr<ChatStore> m_chatStore;
    std::shared_ptr<ProjectViewModel> m_projectViewModel;
    ChatProjectHost *m_projectHost = nullptr; // the store's binding while this host lives
    RequestHandler m_requestHandler;
    const LocalHTTPLimits m_limits;
    HeldBodyBytes m_heldBodies{m_limits.maxHeldBodyBytes};
    // Last: a request's wait for its handler ends before the members its answer reads go.
    TaskScope m_tasks{QStringLiteral("EditorHeadlessHost")};
};

} // namespace quorvel
