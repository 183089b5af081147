/*
 * Accepts feedback and diagnostics posts on a loopback port, keeps a copy of what arrived and
 * answers as the test's responder decides. The constructor stores the responder and registers the
 * route before serving starts. The handler appends to the request list under a mutex, and
 * requests() copies that list out under the same mutex.
 */
#include "tests/fakes/FakeFeedbackBackend.h"

#include "tests/fakes/LoopbackHttpServing.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace quorvel::testing {

struct FakeFeedbackBackend::State {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    Responder responder;
    mutable std::mutex mutex;
    QList<Request> requests;
};

FakeFeedbackBackend::FakeFeedbackBackend(Responder responder) : m_state(std::make_unique<State>())
{
    m_state->responder = std::move(responder);
    State *state = m_state.get();
    state->server.Post(R"(/v1/(feedback(/report)?|support/diagnostics))", [state](const httplib::Request &in, httplib::Response &out) {
        Request request;
        request.path = QString::fromStdString(in.path);
        for (const auto &[name, value] : in.headers)
            request.headers.insert(QString::fromStdString(name).toLower(), QString::fromStdString(value));
        request.body = QByteArray::fromStdString(in.body);
        int number = 0;
        {
            // The number is the list's size before the append, so the first request gets 0. The
            // lock ends before the responder runs, which lets a responder call requests() without
            // deadlock.
            const std::lock_guard lock(state->mutex);
            number = static_cast<int>(state->requests.size());
            state->requests.append(request);
        }
        const Reply reply = state->responder ? state->responder(request, number) : Reply{};
        out.status = reply.status;
        if (!reply.trickles) {
            out.set_content(reply.body.toStdString(), "application/json");
            return;
        }
        // The count is shared because std::function may copy the provider, and it must survive
        // from call to call.
        auto sent = std::make_shared<int>(0);
        out.set_chunked_content_provider("application/json", [sent, body = reply.body](size_t, httplib::DataSink &sink) {
            if (*sent >= 200)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // A 3-byte body goes out in the first three calls and spaces follow; 200 calls of 50
            // ms make the 10 s limit.
            const char byte = *sent < body.size() ? body.at(*sent) : ' ';
            ++*sent;
            return sink.write(&byte, 1);
        });
    });
    state->port = startLoopbackServing(state->server, state->thread);
}

FakeFeedbackBackend::~FakeFeedbackBackend()
{
    stopLoopbackServing(m_state->server, m_state->thread);
}

QString FakeFeedbackBackend::baseURL() const
{
    return QStringLiteral("http://127.0.0.1:%1/v1").arg(m_state->port);
}

QList<FakeFeedbackBackend::Request> FakeFeedbackBackend::requests() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

} // namespace quorvel::testing
