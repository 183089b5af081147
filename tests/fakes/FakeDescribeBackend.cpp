/*
 * Answers POSTed video and audio chunks over loopback HTTP with whatever the test's responder
 * returns, and keeps a copy of each request that reaches the route. The constructor stores the
 * responder, registers the route and only then starts serving. Handlers run on httplib's threads
 * while the test may read the record from its own, so the mutex guards the request list.
 */
#include "tests/fakes/FakeDescribeBackend.h"

#include "tests/fakes/LoopbackHttpServing.h"

#include <nlohmann/json.hpp>

#include <mutex>
#include <thread>

namespace quorvel::testing {

struct FakeDescribeBackend::State {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    Responder responder;
    mutable std::mutex mutex;
    QList<Request> requests;
};

FakeDescribeBackend::FakeDescribeBackend(Responder responder) : m_state(std::make_unique<State>())
{
    // Must be set before serving starts, because the handler reads it without the lock.
    m_state->responder = std::move(responder);
    State *state = m_state.get();
    state->server.set_payload_max_length(64 * 1024 * 1024);
    state->server.Post(R"(/v1/lookat-qa/(video|audio)-chunk)", [state](const httplib::Request &in, httplib::Response &out) {
        Request request;
        request.path = QString::fromStdString(in.path);
        for (const auto &[name, value] : in.headers)
            request.headers.insert(QString::fromStdString(name).toLower(), QString::fromStdString(value));
        request.body = QByteArray::fromStdString(in.body);
        int number = 0;
        {
            // Taking the size and appending under one lock makes the number the request's index in
            // the list: with two recorded, the next gets 2. The lock ends before the responder
            // runs, so a responder may call requests() without deadlock.
            const std::lock_guard lock(state->mutex);
            number = static_cast<int>(state->requests.size());
            state->requests.append(request);
        }
        const Reply reply = state->responder(request, number);
        out.status = reply.status;
        if (!reply.location.isEmpty())
            out.set_header("Location", reply.location.toStdString());
        out.set_content(reply.body.toStdString(), reply.contentType.toStdString());
    });
    state->port = startLoopbackServing(state->server, state->thread);
}

FakeDescribeBackend::~FakeDescribeBackend()
{
    stopLoopbackServing(m_state->server, m_state->thread);
}

QString FakeDescribeBackend::baseURL() const
{
    return QStringLiteral("http://127.0.0.1:%1/v1").arg(m_state->port);
}

QList<FakeDescribeBackend::Request> FakeDescribeBackend::requests() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

FakeDescribeBackend::Reply FakeDescribeBackend::describing(const QString &text, const QString &model)
{
    const nlohmann::json body = {{"result", text.toStdString()}, {"model", model.toStdString()}, {"request_id", "req-1"}};
    return {200, QByteArray::fromStdString(body.dump())};
}

} // namespace quorvel::testing
