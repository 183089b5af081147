#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel::testing {

// A model provider and the hosted backend on one loopback port, for the real coding agents to
// run whole turns against: the Anthropic Messages API ("/v1/messages", streamed or not) that
// Claude Code calls through ANTHROPIC_BASE_URL, and the backend's OpenAI-compatible model proxy
// ("/llm-proxy/v1/chat/completions", streamed) with its key minting ("/api/llm-proxy/key") that
// OpenCode calls. A model call that offers tools is a step of the agent's turn and gets the
// script's next reply; a call without tools (a title, a quota check) gets a short answer of its
// own. Every other request is the backend's, answered by the test's responder (404 without one).
// Every request is recorded. It stops when the object dies.
class FakeModelServer {
public:
    struct Reply {
        enum class Kind {
            toolCall, // the model calls `toolName` with `toolInput`
            answer,   // the model answers `text` and ends its turn
            failure,  // the provider answers HTTP `status` with an error body
            cutStream, // the stream starts, says `text`, and the connection ends mid-answer
            endsEarly, // the stream says `text` and ends cleanly there, without the answer's end
            cutToolCall, // the model begins to call `toolName` and the stream ends cleanly in its arguments
            notJSON,     // the provider answers 200 with a body that is no JSON
            reset,       // the provider resets the connection after the answer's head
        };
        Kind kind = Kind::answer;
        QString text;
        QString toolName;
        nlohmann::json toolInput = nlohmann::json::object();
        int status = 500;
        // The "Retry-After" header of a failure, in seconds, when it sends one.
        std::optional<int> retryAfterSeconds;
        // The "retry-after-ms" header of a failure, in milliseconds, when it sends one.
        std::optional<int> retryAfterMilliseconds;
        // How many turn calls this reply answers; the script's last reply answers every call after.
        int times = 1;

        static Reply tool(QString name, nlohmann::json input);
        static Reply answered(QString text);
        static Reply failing(int status, int times = 1, std::optional<int> retryAfterSeconds = std::nullopt);
        // This failure with a "retry-after-ms" header: the agent waits that long before it tries
        // again instead of its own back-off.
        Reply retriedAfterMilliseconds(int milliseconds) const;
        static Reply cut(QString text);
        static Reply endedEarly(QString text);
        static Reply cutInToolCall(QString name, nlohmann::json input);
        static Reply answeredWithoutJSON();
        static Reply resetting();
    };
    struct Request {
        QString method;
        QString path; // as sent, query kept
        QMap<QString, QString> headers; // names lower-cased
        QByteArray body;
        bool isTurnCall = false; // a model call that offered tools
    };
    struct BackendReply {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
    };
    using BackendResponder = std::function<std::optional<BackendReply>(const Request &request)>;

    FakeModelServer();
    ~FakeModelServer();
    FakeModelServer(const FakeModelServer &) = delete;
    FakeModelServer &operator=(const FakeModelServer &) = delete;

    // "http://127.0.0.1:<port>"
    QString baseURL() const;
    // Replaces the replies still to come.
    void script(QList<Reply> replies);
    // Replaces them with replies that answer the turn calls in their order, round and round for
    // as long as the calls come (a provider that fails the same way at every step).
    void scriptRounds(QList<Reply> replies);
    void setBackendResponder(BackendResponder responder);

    QList<Request> requests() const;
    // The bodies of the model calls that were steps of a turn, in order.
    QList<nlohmann::json> turnCalls() const;

    // The text every tool result of a call's messages carries (both wires), joined by newlines.
    static QString toolResults(const nlohmann::json &call);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace quorvel::testing
