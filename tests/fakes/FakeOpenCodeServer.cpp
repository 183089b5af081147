#include "tests/fakes/FakeOpenCodeServer.h"

#include "tests/fakes/LoopbackHttpServing.h"

#include <nlohmann/json.hpp>

#include <mutex>
#include <thread>

namespace quorvel::testing {

struct FakeOpenCodeServer::State {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    Responder responder;
    mutable std::mutex mutex;
    QList<Request> requests;
};

FakeOpenCodeServer::FakeOpenCodeServer(Responder responder) : m_state(std::make_unique<State>())
{
    m_state->responder = std::move(responder);
    State *state = m_state.get();
    const auto handler = [state](const httplib::Request &in, httplib::Response &out) {
        Request request;
        request.method = QString::fromStdString(in.method);
        request.path = QString::fromStdString(in.target);
        for (const auto &[name, value] : in.headers)
            request.headers.insert(QString::fromStdString(name).toLower(), QString::fromStdString(value));
        request.body = QByteArray::fromStdString(in.body);
        {
            const std::lock_guard lock(state->mutex);
            state->requests.append(request);
        }
        const Reply reply = state->responder(request);
        out.status = reply.status;
        out.set_content(reply.body.toStdString(), reply.contentType.toStdString());
    };
    state->server.Get(".*", handler);
    state->server.Post(".*", handler);
    state->server.Delete(".*", handler);
    state->port = startLoopbackServing(state->server, state->thread);
}

FakeOpenCodeServer::~FakeOpenCodeServer()
{
    stopLoopbackServing(m_state->server, m_state->thread);
}

QString FakeOpenCodeServer::baseURL() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_state->port);
}

QList<FakeOpenCodeServer::Request> FakeOpenCodeServer::requests() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

QByteArray FakeOpenCodeServer::sessionJSON(const QString &id, const QString &title)
{
    const nlohmann::json session = {
        {"id", id.toStdString()},        {"slug", "brave-otter"},  {"version", "1.14.49"},
        {"projectID", "global"},         {"directory", "/tmp/ws"}, {"title", title.toStdString()},
        {"time", {{"created", 1700000000000}, {"updated", 1700000001000}}},
    };
    return QByteArray::fromStdString(session.dump());
}

} // namespace quorvel::testing
