/*
 * Records HTTP requests of several methods on any path and answers them through a responder that
 * the test can replace while the server runs. Each route leads to State::handle, which copies the
 * request into Qt types, records it and then asks the responder. One mutex guards both the list
 * and the responder, since httplib's threads and the test share them.
 */
#include "tests/fakes/FakeEditorBackend.h"

#include "tests/fakes/LoopbackHttpServing.h"

#include <mutex>
#include <thread>

namespace quorvel::testing {

struct FakeEditorBackend::State {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    mutable std::mutex mutex;
    Responder responder;
    QList<Request> requests;

    void handle(const httplib::Request &in, httplib::Response &out)
    {
        Request request;
        request.method = QString::fromStdString(in.method);
        request.target = QString::fromStdString(in.target);
        request.path = QString::fromStdString(in.path);
        // A repeated name keeps only its last value in the map: a=1&a=2 leaves 2. The target still
        // holds both.
        for (const auto &[name, value] : in.params)
            request.query.insert(QString::fromStdString(name), QString::fromStdString(value));
        for (const auto &[name, value] : in.headers)
            request.headers.insert(QString::fromStdString(name).toLower(), QString::fromStdString(value));
        request.body = QByteArray::fromStdString(in.body);
        Responder answer;
        int number = 0;
        {
            const std::lock_guard lock(mutex);
            number = int(requests.size());
            requests.append(request);
            // The copy lets setResponder swap the function while a request is being answered; that
            // request finishes with the one it took here.
            answer = responder;
        }
        // Called outside the lock, so a responder may itself use requests() or setResponder().
        // With none set, the default Reply gives status 200 and the body {}.
        const Reply reply = answer ? answer(request, number) : Reply{};
        out.status = reply.status;
        out.set_content(reply.body.toStdString(), reply.contentType.toStdString());
    }
};

FakeEditorBackend::FakeEditorBackend(Responder responder) : m_state(std::make_unique<State>())
{
    State *state = m_state.get();
    state->responder = std::move(responder);
    state->server.set_payload_max_length(64 * 1024 * 1024);
    const auto handler = [state](const httplib::Request &in, httplib::Response &out) { state->handle(in, out); };
    state->server.Get(".*", handler);
    state->server.Post(".*", handler);
    state->server.Put(".*", handler);
    state->server.Delete(".*", handler);
    state->port = startLoopbackServing(state->server, state->thread);
}

FakeEditorBackend::~FakeEditorBackend()
{
    // Handlers use the state through a raw pointer, so serving has to end before m_state is freed.
    stopLoopbackServing(m_state->server, m_state->thread);
}

void FakeEditorBackend::setResponder(Responder responder)
{
    const std::lock_guard lock(m_state->mutex);
    m_state->responder = std::move(responder);
}

QString FakeEditorBackend::baseURL() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_state->port);
}

QList<FakeEditorBackend::Request> FakeEditorBackend::requests() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

} // namespace quorvel::testing
