/*
 * Answers HTTP requests on a loopback port with whatever the test's responder returns, and keeps a
 * copy of each request for later checks. One handler takes GET, POST and DELETE on any path: it
 * records the request, asks the responder, then sends either a complete body or a stream that
 * stays open. Open streams watch a stopping flag, which the destructor sets before it stops the
 * server.
 */
#include "tests/fakes/FakeOpenCodeServer.h"

#include "tests/fakes/LoopbackHttpServing.h"
#include "tests/testkit/TestEnvironment.h"

#include <nlohmann/json.hpp>

#include <QFile>

#include <atomic>
#include <mutex>
#include <thread>

namespace quorvel::testing {

struct FakeOpenCodeServer::State {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    Responder responder;
    // Guards the request list only; the responder is called without it.
    mutable std::mutex mutex;
    QList<Request> requests;
    std::atomic<bool> stopping{false};
};

FakeOpenCodeServer::FakeOpenCodeServer(Responder responder) : m_state(std::make_unique<State>())
{
    // Has to be in place before serving starts below, as a request may arrive at once.
    m_state->responder = std::move(responder);
    State *state = m_state.get();
    const auto handler = [state](const httplib::Request &in, httplib::Response &out) {
        Request request;
        request.method = QString::fromStdString(in.method);
        // The target keeps the query string, so a responder that compares paths sees
        // "/session?limit=5" in full.
        request.path = QString::fromStdString(in.target);
        for (const auto &[name, value] : in.headers)
            request.headers.insert(QString::fromStdString(name).toLower(), QString::fromStdString(value));
        request.body = QByteArray::fromStdString(in.body);
        {
            const std::lock_guard lock(state->mutex);
            state->requests.append(request);
        }
        // Runs after the lock is released, so a responder may call requests() without a deadlock,
        // and the current request is already in that list. Parallel requests can run it at the
        // same time.
        const Reply reply = state->responder(request);
        out.status = reply.status;
        if (!reply.holdsOpen) {
            out.set_content(reply.body.toStdString(), reply.contentType.toStdString());
            return;
        }
        // Shared because the provider is called again and again after this handler has returned,
        // and each call must see what earlier ones used up.
        auto body = std::make_shared<std::string>(reply.body.toStdString());
        auto later = std::make_shared<QList<std::pair<std::chrono::milliseconds, QByteArray>>>(reply.later);
        // Each call does one step: the first body, one later chunk, or up to a second of silence.
        // Returning false drops the connection; sink.done() is never called, so the client sees no
        // regular end of the stream.
        out.set_chunked_content_provider(reply.contentType.toStdString(), [state, body, later, delay = reply.bodyDelay](
                                                                              size_t, httplib::DataSink &sink) {
            // The exchange empties the body, so it goes out once. An empty body skips the delay
            // too.
            if (!body->empty()) {
                std::this_thread::sleep_for(delay);
                const std::string chunk = std::exchange(*body, std::string());
                return sink.write(chunk.data(), chunk.size());
            }
            if (!later->isEmpty()) {
                const auto [wait, chunk] = later->takeFirst();
                // Sleeps in slices of at most 10 ms to notice a stop or a departed client early: a
                // wait of 25 ms becomes 10, 10 and 5.
                for (auto waited = std::chrono::milliseconds(0); waited < wait && !state->stopping && sink.is_writable();
                     waited += std::chrono::milliseconds(10))
                    std::this_thread::sleep_for(std::min(std::chrono::milliseconds(10), wait - waited));
                return !state->stopping && sink.write(chunk.constData(), size_t(chunk.size()));
            }
            // Silence until the client goes or the server stops (bounded by the fake's life).
            for (int tick = 0; tick < 100 && !state->stopping && sink.is_writable(); ++tick)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return !state->stopping && sink.is_writable();
        });
    };
    state->server.Get(".*", handler);
    state->server.Post(".*", handler);
    state->server.Delete(".*", handler);
    state->port = startLoopbackServing(state->server, state->thread);
}

FakeOpenCodeServer::~FakeOpenCodeServer()
{
    // Set first, so that silent or waiting streams return within about one slice instead of
    // holding their server threads.
    m_state->stopping = true;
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

QByteArray FakeOpenCodeServer::sseScript(const QString &scriptName)
{
    QFile file(testing::sourceDir() + QStringLiteral("/tests/fakes/sse/") + scriptName);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing SSE script " + scriptName.toStdString());
    return file.readAll();
}

// With holdsOpen false the script is a complete body and the client sees it end; with true the
// connection stays open after the last event.
FakeOpenCodeServer::Reply FakeOpenCodeServer::eventStream(const QString &scriptName, bool holdsOpen)
{
    return Reply{200, sseScript(scriptName), "text/event-stream", holdsOpen};
}

// Only id and title vary. All records carry the same times, so sorting by time can't tell them
// apart.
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
