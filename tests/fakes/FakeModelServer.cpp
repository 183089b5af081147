/*
 * Plays a scripted model provider over HTTP, so that an agent's turn meets exactly the replies,
 * failures and broken connections a test has lined up. Each GET or POST reaches State::handle,
 * which records the request and then picks a branch: model call, token count, key minting or the
 * test's backend responder. A model call takes a Reply from the script, has it shaped for one of
 * two wire formats by the free functions at the top, and is sent whole, streamed or deliberately
 * broken off. The server's threads and the test's thread meet only in State, whose mutex guards
 * the script, the responder, the recorded requests and the serial number. A test normally sets the
 * script first, runs the agent, and then reads back requests() or turnCalls().
 */
#include "tests/fakes/FakeModelServer.h"

#include "tests/fakes/LoopbackHttpServing.h"

#include <QDateTime>

#include <mutex>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvel::testing {

using nlohmann::json;

namespace {

// Chosen once per request in State::handle from the path, then passed down to every function whose
// JSON differs between the two APIs.
enum class Wire { anthropic, openAI };

// Frames one event for the stream. The Anthropic wire names the event in a line of its own, taken
// from the data's "type", so on that wire the data must have one. dump() without an indent writes
// no raw newline, so a single "data:" line holds the whole object, and the blank line ends the
// event.
std::string sseEvent(Wire wire, const json &data)
{
    if (wire == Wire::anthropic)
        return "event: " + data["type"].get<std::string>() + "\ndata: " + data.dump() + "\n\n";
    return "data: " + data.dump() + "\n\n";
}

// Fixed counts, the same for every reply, so a test can expect exact totals: n answered calls add
// up to 12n input and 7n output tokens. The OpenAI total must stay the sum of the other two, 12 +
// 7 = 19.
json usage(Wire wire)
{
    if (wire == Wire::anthropic)
        return {{"input_tokens", 12}, {"output_tokens", 7}};
    return {{"prompt_tokens", 12}, {"completion_tokens", 7}, {"total_tokens", 19}};
}

// The arguments of a reply's tool call as the stream carries them: for a call cut short, the
// first half of their JSON, which no reader can parse.
std::string toolArguments(const FakeModelServer::Reply &reply)
{
    std::string arguments = reply.toolInput.dump();
    // Halving always loses the closing brace: {"a":1} has 7 bytes and keeps 3, {"a and even {}
    // keeps only its opening brace.
    if (reply.kind == FakeModelServer::Reply::Kind::cutToolCall)
        arguments.resize(arguments.size() / 2);
    return arguments;
}

// The events of one reply of the Anthropic Messages stream, up to `cutAfter` events when set.
std::vector<json> anthropicEvents(const FakeModelServer::Reply &reply, const std::string &model, int serial)
{
    using Kind = FakeModelServer::Reply::Kind;
    const std::string id = "msg_fake_" + std::to_string(serial);
    // The list is complete for every kind of reply: six events, from message_start to
    // message_stop. Cutting it short is left to answerModel, which counts on the first three being
    // the message's start, the block's start and the delta with the content, so keep that order.
    std::vector<json> events;
    events.push_back({{"type", "message_start"},
                      {"message",
                       {{"id", id}, {"type", "message"}, {"role", "assistant"}, {"model", model},
                        {"content", json::array()}, {"stop_reason", nullptr}, {"stop_sequence", nullptr},
                        {"usage", {{"input_tokens", 12}, {"output_tokens", 1}}}}}});
    const bool tool = reply.kind == Kind::toolCall || reply.kind == Kind::cutToolCall;
    // The opening block is empty on purpose, since the content follows in the delta: a client
    // builds the tool's input by joining the partial_json strings and parsing them at the block's
    // stop.
    json block = tool ? json{{"type", "tool_use"}, {"id", "toolu_fake_" + std::to_string(serial)},
                             {"name", reply.toolName.toStdString()}, {"input", json::object()}}
                      : json{{"type", "text"}, {"text", ""}};
    events.push_back({{"type", "content_block_start"}, {"index", 0}, {"content_block", block}});
    json delta = tool ? json{{"type", "input_json_delta"}, {"partial_json", toolArguments(reply)}}
                      : json{{"type", "text_delta"}, {"text", reply.text.toStdString()}};
    events.push_back({{"type", "content_block_delta"}, {"index", 0}, {"delta", delta}});
    events.push_back({{"type", "content_block_stop"}, {"index", 0}});
    events.push_back({{"type", "message_delta"},
                      {"delta", {{"stop_reason", tool ? "tool_use" : "end_turn"}, {"stop_sequence", nullptr}}},
                      {"usage", {{"output_tokens", 7}}}});
    events.push_back({{"type", "message_stop"}});
    return events;
}

json anthropicMessage(const FakeModelServer::Reply &reply, const std::string &model, int serial)
{
    // Only a complete tool call gets a tool_use block. A cutToolCall takes the text shape here,
    // which does not matter to the client, because answerModel sends just half of an unstreamed
    // body for that kind.
    const bool tool = reply.kind == FakeModelServer::Reply::Kind::toolCall;
    json content = tool ? json{{"type", "tool_use"}, {"id", "toolu_fake_" + std::to_string(serial)},
                               {"name", reply.toolName.toStdString()}, {"input", reply.toolInput}}
                        : json{{"type", "text"}, {"text", reply.text.toStdString()}};
    return {{"id", "msg_fake_" + std::to_string(serial)}, {"type", "message"}, {"role", "assistant"}, {"model", model},
            {"content", json::array({content})}, {"stop_reason", tool ? "tool_use" : "end_turn"},
            {"stop_sequence", nullptr}, {"usage", usage(Wire::anthropic)}};
}

// One chunk of the stream. The finish reason is JSON null on every chunk but the last, which is
// how a client tells that more is to come.
json openAIChunk(const std::string &model, int serial, json delta, json finish)
{
    return {{"id", "chatcmpl-fake-" + std::to_string(serial)}, {"object", "chat.completion.chunk"}, {"created", 1},
            {"model", model}, {"choices", json::array({{{"index", 0}, {"delta", std::move(delta)}, {"finish_reason", std::move(finish)}}})}};
}

// Two chunks are enough: the first carries the role and the whole content or tool call, the last
// an empty delta with the finish reason and the usage. answerModel stops after the first for a
// broken reply, so the client then sees content but no finish reason.
std::vector<json> openAIEvents(const FakeModelServer::Reply &reply, const std::string &model, int serial)
{
    using Kind = FakeModelServer::Reply::Kind;
    const bool tool = reply.kind == Kind::toolCall || reply.kind == Kind::cutToolCall;
    json delta = tool ? json{{"role", "assistant"},
                             {"tool_calls", json::array({{{"index", 0}, {"id", "call_fake_" + std::to_string(serial)},
                                                          {"type", "function"},
                                                          {"function", {{"name", reply.toolName.toStdString()},
                                                                        {"arguments", toolArguments(reply)}}}}})}}
                      : json{{"role", "assistant"}, {"content", reply.text.toStdString()}};
    std::vector<json> events{openAIChunk(model, serial, std::move(delta), nullptr)};
    json last = openAIChunk(model, serial, json::object(), tool ? "tool_calls" : "stop");
    last["usage"] = usage(Wire::openAI);
    events.push_back(std::move(last));
    return events;
}

// Built from the reply's text alone, whatever its kind; on this wire a tool call takes shape in
// openAIEvents.
json openAIMessage(const FakeModelServer::Reply &reply, const std::string &model, int serial)
{
    return {{"id", "chatcmpl-fake-" + std::to_string(serial)}, {"object", "chat.completion"}, {"created", 1}, {"model", model},
            {"choices", json::array({{{"index", 0},
                                      {"message", {{"role", "assistant"}, {"content", reply.text.toStdString()}}},
                                      {"finish_reason", "stop"}}})},
            {"usage", usage(Wire::openAI)}};
}

// Gives a failure the error type and message that match its status. 429 is taken out of the 4xx
// range first, so 400 is an invalid request while 429 is a rate limit. 529 has a type of its own
// only on the Anthropic wire; on the OpenAI wire it is a "server_error" like 500 and 503, told
// apart by its message.
json errorBody(Wire wire, int status)
{
    const bool limited = status == 429;
    const bool refused = status >= 400 && status < 500 && !limited;
    const bool overloaded = status == 529;
    const bool unavailable = status == 503;
    const std::string message = limited ? "Rate limited by the scripted provider"
        : refused                       ? "The scripted provider refuses this request"
        : overloaded                    ? "The scripted provider is overloaded"
        : unavailable                   ? "The scripted provider is unavailable"
                                        : "Internal Server Error";
    if (wire == Wire::anthropic) {
        const char *type = limited ? "rate_limit_error" : refused ? "invalid_request_error" : overloaded ? "overloaded_error" : "api_error";
        return {{"type", "error"}, {"error", {{"type", type}, {"message", message}}}};
    }
    const char *type = limited ? "rate_limit_exceeded" : refused ? "invalid_request_error" : "server_error";
    return {{"error", {{"message", message}, {"type", type}, {"code", nullptr}}}};
}

// Makes the kernel reset the connection of `request` when it is closed, rather than end it: the
// socket is found by its two ports, and a close without lingering sends a reset.
void resetOnClose(const httplib::Request &request)
{
    // httplib does not hand the handler its socket, so the process's descriptors are tried in
    // turn, from 3 because 0 to 2 are the standard streams. Files fail getsockname and the
    // listening socket fails getpeername, so both are passed over.
    for (int fd = 3; fd < 4096; ++fd) {
        sockaddr_in local{}, peer{};
        socklen_t localSize = sizeof local, peerSize = sizeof peer;
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localSize) != 0 || local.sin_family != AF_INET
            || ::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerSize) != 0)
            continue;
        // Both ports must match in this direction. A client in the same process has a socket with
        // the same two ports swapped, and must not be the one changed. The kernel gives ports in
        // network byte order, hence ntohs.
        if (ntohs(local.sin_port) != request.local_port || ntohs(peer.sin_port) != request.remote_port)
            continue;
        // Linger switched on with a time of zero: close then discards what is unsent and sends a
        // reset instead of the normal ending.
        const linger immediately{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &immediately, sizeof immediately);
        return;
    }
}

// Reads message content in either form the APIs allow: a plain string, or an array of blocks, of
// which the text ones are joined by newlines. Other blocks, such as images, are skipped, and any
// other type gives an empty string.
QString contentText(const json &content)
{
    if (content.is_string())
        return QString::fromStdString(content.get<std::string>());
    QStringList parts;
    if (content.is_array())
        for (const json &part : content)
            if (part.is_object() && part.value("type", "") == "text" && part.contains("text") && part["text"].is_string())
                parts.append(QString::fromStdString(part["text"].get<std::string>()));
    return parts.join(QLatin1Char('\n'));
}

} // namespace

FakeModelServer::Reply FakeModelServer::Reply::tool(QString name, nlohmann::json input)
{
    Reply reply;
    reply.kind = Kind::toolCall;
    reply.toolName = std::move(name);
    reply.toolInput = std::move(input);
    return reply;
}

FakeModelServer::Reply FakeModelServer::Reply::answered(QString text)
{
    Reply reply;
    reply.text = std::move(text);
    return reply;
}

// Every retry by the agent is a new turn call and uses up one of `times`: failing(500, 2) followed
// by an answer fails the first try and the first retry, and the second retry succeeds.
FakeModelServer::Reply FakeModelServer::Reply::failing(int status, int times, std::optional<int> retryAfterSeconds)
{
    Reply reply;
    reply.kind = Kind::failure;
    reply.status = status;
    reply.times = times;
    reply.retryAfterSeconds = retryAfterSeconds;
    return reply;
}

// Works on a copy, so it can be chained onto failing() and leaves the original reply as it was.
// The header is sent only for the failure kind, next to "Retry-After" if that is set too.
FakeModelServer::Reply FakeModelServer::Reply::retriedAfterMilliseconds(int milliseconds) const
{
    Reply reply = *this;
    reply.retryAfterMilliseconds = milliseconds;
    return reply;
}

FakeModelServer::Reply FakeModelServer::Reply::cut(QString text)
{
    Reply reply;
    reply.kind = Kind::cutStream;
    reply.text = std::move(text);
    return reply;
}

FakeModelServer::Reply FakeModelServer::Reply::endedEarly(QString text)
{
    Reply reply;
    reply.kind = Kind::endsEarly;
    reply.text = std::move(text);
    return reply;
}

// Starts as a complete tool call and changes only the kind, so name and input stay whole in the
// reply; toolArguments does the cutting when the stream is built.
FakeModelServer::Reply FakeModelServer::Reply::cutInToolCall(QString name, nlohmann::json input)
{
    Reply reply = tool(std::move(name), std::move(input));
    reply.kind = Kind::cutToolCall;
    return reply;
}

FakeModelServer::Reply FakeModelServer::Reply::answeredWithoutJSON()
{
    Reply reply;
    reply.kind = Kind::notJSON;
    return reply;
}

FakeModelServer::Reply FakeModelServer::Reply::resetting()
{
    Reply reply;
    reply.kind = Kind::reset;
    return reply;
}

// Shared by the server's handlers and the test's thread. Lock the mutex around script, round,
// backend, requests and serial; it is not recursive, so nothing may call nextReply or a public
// method that locks while holding it.
struct FakeModelServer::State {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    mutable std::mutex mutex;
    QList<Reply> script;
    // Set while the script answers round and round rather than using its replies up: the turn
    // calls it has answered so far.
    std::optional<qsizetype> round;
    BackendResponder backend;
    QList<Request> requests;
    int serial = 0;

    // The reply to the next turn call: the script's first, used up after its count, the last kept.
    Reply nextReply()
    {
        const std::lock_guard lock(mutex);
        // This test comes first because the round below divides by the script's size, which must
        // not be zero.
        if (script.isEmpty())
            return Reply::answered(QStringLiteral("Done."));
        // With three replies, calls 0 to 5 get replies 0, 1, 2, 0, 1, 2. A reply's `times` plays
        // no part here.
        if (round)
            return script.at((*round)++ % script.size());
        // The reply is copied before the count is touched, because removeFirst would leave the
        // reference dangling. For a script of A with times 2 and then B, the first call lowers A
        // to 1, the second to 0 and removes it, and the third gets B. The size is checked first,
        // so the last reply is neither counted down nor removed. A reply with times 0 still
        // answers once.
        Reply &first = script.first();
        const Reply reply = first;
        if (script.size() > 1 && --first.times <= 0)
            script.removeFirst();
        return reply;
    }

    // Picks the reply, then leaves early for the kinds that need no model output: failure, notJSON
    // and reset. The rest is built as one string in the request's wire format and handed over
    // whole or through a chunked provider.
    void answerModel(Wire wire, const httplib::Request &in, const Request &request, httplib::Response &out)
    {
        // Parsing without exceptions turns a malformed body into a discarded value, which is not
        // an object, so the defaults apply: model "fake-model", not streamed.
        const json body = json::parse(request.body.toStdString(), nullptr, false);
        const std::string model = body.is_object() ? body.value("model", "fake-model") : "fake-model";
        const bool streamed = body.is_object() && body.value("stream", false);
        // A call without tools must not take from the script, or an agent's title request would
        // swallow the reply meant for its next step.
        const Reply reply = request.isTurnCall ? nextReply() : Reply::answered(QStringLiteral("Agent turn"));
        // Every model call gets a number, failed ones included, so message and tool call ids do
        // not repeat during the server's life. The lock is taken anew here because nextReply has
        // already locked and released the same mutex.
        int number = 0;
        {
            const std::lock_guard lock(mutex);
            number = ++serial;
        }
        if (reply.kind == Reply::Kind::failure) {
            out.status = reply.status;
            if (reply.retryAfterSeconds)
                out.set_header("Retry-After", std::to_string(*reply.retryAfterSeconds));
            if (reply.retryAfterMilliseconds)
                out.set_header("retry-after-ms", std::to_string(*reply.retryAfterMilliseconds));
            out.set_content(errorBody(wire, reply.status).dump(), "application/json");
            return;
        }
        // The status is left at its default and the content type is the one the client asked for,
        // so the client discovers the trouble only when it reads the body.
        if (reply.kind == Reply::Kind::notJSON) {
            out.set_content("<html><head><title>Bad Gateway</title></head><body>The upstream sent nothing.</body></html>",
                            streamed ? "text/event-stream" : "application/json");
            return;
        }
        // The socket has to be marked while it is still open, before the provider runs. httplib
        // sends the head first, then calls the provider, whose false makes it drop the connection
        // without a body.
        if (reply.kind == Reply::Kind::reset) {
            resetOnClose(in);
            out.set_chunked_content_provider(streamed ? "text/event-stream" : "application/json",
                                             [](size_t, httplib::DataSink &) { return false; });
            return;
        }
        // The two flags part a clean early end from a dropped connection. A streamed endsEarly or
        // cutToolCall is early but not cut. An unstreamed body cannot stop between events, so for
        // those kinds it counts as cut and is halved like a cutStream.
        const bool early = reply.kind == Reply::Kind::endsEarly || reply.kind == Reply::Kind::cutToolCall;
        const bool cut = reply.kind == Reply::Kind::cutStream || (early && !streamed);
        std::string text;
        if (!streamed) {
            const json message = wire == Wire::anthropic ? anthropicMessage(reply, model, number) : openAIMessage(reply, model, number);
            text = message.dump();
            // A cut connection cuts an agent's unstreamed second try as well.
            if (cut)
                text.resize(text.size() / 2);
        } else {
            std::vector<json> events =
                wire == Wire::anthropic ? anthropicEvents(reply, model, number) : openAIEvents(reply, model, number);
            // A cut stream ends after its first words, in the middle of its next event.
            // An early end stops after the same first words, between events.
            // A call cut in its arguments has sent half of them by then.
            const std::size_t count = cut || early ? std::min<std::size_t>(events.size() - 1, wire == Wire::anthropic ? 3 : 1)
                                                   : events.size();
            for (std::size_t i = 0; i < count; ++i)
                text += sseEvent(wire, events[i]);
            // Forty bytes end inside the next event: on the Anthropic wire that is the
            // content_block_stop event, broken off just after the "index" key of its data. An
            // early end gets neither a torn event nor the OpenAI "[DONE]" mark, so its stream is
            // well formed as far as it goes.
            if (cut)
                text += sseEvent(wire, events[count]).substr(0, 40);
            else if (wire == Wire::openAI && !early)
                text += "data: [DONE]\n\n";
        }
        // Only an intact unstreamed body goes out with its length known up front. A cut one needs
        // the chunked provider below, which can drop the connection midway.
        if (!streamed && !cut) {
            out.set_content(text, "application/json");
            return;
        }
        // httplib calls the provider after this function has returned, so the text must outlive
        // it, and a shared pointer keeps the lambda copyable as std::function requires. The first
        // call writes everything and empties the string; the second finds it empty and either
        // fails, dropping the connection, or ends the body properly.
        auto pending = std::make_shared<std::string>(std::move(text));
        out.set_chunked_content_provider(streamed ? "text/event-stream" : "application/json", [pending, cut](size_t, httplib::DataSink &sink) {
            if (!pending->empty()) {
                const std::string chunk = std::exchange(*pending, std::string());
                return sink.write(chunk.data(), chunk.size());
            }
            if (cut)
                return false; // the connection goes without the stream's end
            sink.done();
            return true;
        });
    }

    // The expiry is worked out at each call as one hour ahead, so a key is never already expired
    // when the client receives it.
    void answerKey(httplib::Response &out)
    {
        const QString expires = QDateTime::currentDateTimeUtc().addSecs(3600).toString(Qt::ISODate);
        out.set_content(json{{"api_key", "qvpk_scripted-model-proxy-key"}, {"expires_at", expires.toStdString()}}.dump(),
                        "application/json");
    }

    void answerBackend(const Request &request, httplib::Response &out)
    {
        // The responder is copied under the lock but called outside it. It may therefore call
        // requests() or setBackendResponder() itself without deadlock, and a slow one does not
        // hold up other requests. It runs on a server thread, so state it shares with the test
        // needs its own protection.
        BackendResponder responder;
        {
            const std::lock_guard lock(mutex);
            responder = backend;
        }
        const std::optional<BackendReply> reply = responder ? responder(request) : std::nullopt;
        if (!reply) {
            out.status = 404;
            out.set_content(R"({"error":"not found"})", "application/json");
            return;
        }
        out.status = reply->status;
        out.set_content(reply->body.toStdString(), reply->contentType.toStdString());
    }

    void handle(const httplib::Request &in, httplib::Response &out)
    {
        Request request;
        request.method = QString::fromStdString(in.method);
        // The record keeps the target with its query, while the routing below uses the path
        // without it, so "/v1/messages?beta=true" is still a model call. The proxy's path is
        // matched by its end and may have any prefix.
        request.path = QString::fromStdString(in.target);
        for (const auto &[name, value] : in.headers)
            request.headers.insert(QString::fromStdString(name).toLower(), QString::fromStdString(value));
        request.body = QByteArray::fromStdString(in.body);
        const QString path = QString::fromStdString(in.path);
        const bool anthropic = request.method == u"POST" && path == u"/v1/messages";
        const bool openAI = request.method == u"POST" && path.endsWith(u"/llm-proxy/v1/chat/completions");
        if (anthropic || openAI) {
            const json body = json::parse(in.body, nullptr, false);
            // Decided before the request is recorded, since turnCalls() later relies on this flag
            // in the stored copy. An empty "tools" array does not make a turn call.
            request.isTurnCall = body.is_object() && body.contains("tools") && body["tools"].is_array() && !body["tools"].empty();
        }
        {
            // Recorded before it is answered, so a test that has seen a response will find its
            // request in requests(). The lock ends with this block because the answering functions
            // lock again.
            const std::lock_guard lock(mutex);
            requests.append(request);
        }
        if (anthropic || openAI)
            answerModel(anthropic ? Wire::anthropic : Wire::openAI, in, request, out);
        else if (request.method == u"POST" && path == u"/v1/messages/count_tokens")
            out.set_content(R"({"input_tokens":12})", "application/json");
        else if (request.method == u"POST" && path == u"/api/llm-proxy/key")
            answerKey(out);
        else
            answerBackend(request, out);
    }
};

FakeModelServer::FakeModelServer() : m_state(std::make_unique<State>())
{
    // The handlers keep a plain pointer to the State, which stays put on the heap for as long as
    // the server runs. Both routes are registered before serving starts, so no early request can
    // miss them. PUT and DELETE have no route and so are not recorded.
    State *state = m_state.get();
    const auto handler = [state](const httplib::Request &in, httplib::Response &out) { state->handle(in, out); };
    state->server.Get(".*", handler);
    state->server.Post(".*", handler);
    state->port = startLoopbackServing(state->server, state->thread);
}

FakeModelServer::~FakeModelServer()
{
    // Must happen while m_state still exists: the handlers use it through their plain pointer, and
    // a std::thread destroyed while joinable ends the program.
    stopLoopbackServing(m_state->server, m_state->thread);
}

QString FakeModelServer::baseURL() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_state->port);
}

// Also leaves the round-robin mode, so `times` counts again. Recorded requests and the serial
// number carry on, which allows a new script between turns.
void FakeModelServer::script(QList<Reply> replies)
{
    const std::lock_guard lock(m_state->mutex);
    m_state->script = std::move(replies);
    m_state->round.reset();
}

void FakeModelServer::scriptRounds(QList<Reply> replies)
{
    const std::lock_guard lock(m_state->mutex);
    m_state->script = std::move(replies);
    // Starts at the first reply again, even when a round was already under way.
    m_state->round = 0;
}

void FakeModelServer::setBackendResponder(BackendResponder responder)
{
    const std::lock_guard lock(m_state->mutex);
    m_state->backend = std::move(responder);
}

// Returns a snapshot; requests that arrive later do not appear in it.
QList<FakeModelServer::Request> FakeModelServer::requests() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

// Goes through requests() and so parses outside the lock. Each body here has already parsed as an
// object, or isTurnCall would not be set.
QList<json> FakeModelServer::turnCalls() const
{
    QList<json> calls;
    for (const Request &request : requests())
        if (request.isTurnCall)
            calls.append(json::parse(request.body.toStdString(), nullptr, false));
    return calls;
}

// Covers all the messages in the call, so results of earlier steps that the agent sends again are
// included, in message order. Input of another shape gives an empty string.
QString FakeModelServer::toolResults(const json &call)
{
    QStringList results;
    if (!call.is_object() || !call.contains("messages") || !call["messages"].is_array())
        return {};
    for (const json &message : call["messages"]) {
        if (!message.is_object())
            continue;
        // The OpenAI wire gives each result a message of its own with the role "tool". The
        // Anthropic wire puts tool_result blocks inside a message's content array, which the loop
        // below reads.
        if (message.value("role", "") == "tool" && message.contains("content")) {
            results.append(contentText(message["content"]));
            continue;
        }
        if (!message.contains("content") || !message["content"].is_array())
            continue;
        for (const json &block : message["content"])
            if (block.is_object() && block.value("type", "") == "tool_result" && block.contains("content"))
                results.append(contentText(block["content"]));
    }
    return results.join(QLatin1Char('\n'));
}

} // namespace quorvel::testing
