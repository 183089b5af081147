// The two streaming calls of the OpenCode client: the event stream of a prompt and its reader.
#include "shared/opencode/OpenCodeClientStreams.h"

#include "platform/foundation/CancelledError.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/OneShot.h"
#include "shared/process/APIError.h"
#include "shared/opencode/OpenCodeEventStreamReader.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <cmath>

namespace quorvel {

namespace {

const QString rule = QStringLiteral("[OpenCodeClient] ════════════════════════════════════════════════");

// What one stream needs of its client, copied when it starts.
struct StreamConfig {
    QUrl eventURL;
    QUrl promptURL;
    std::optional<QByteArray> authorization;
    double requestTimeout = 30;
    double streamIdleTimeout = 120;
    OpenCodeStreamOptions options;
};

// The requests in flight of one stream, so a cancellation can abort them.
struct InFlight {
    QPointer<QNetworkReply> events;
    QPointer<QNetworkReply> prompt;
};

struct ReplyDeleter {
    void operator()(QNetworkReply *reply) const
    {
        if (reply)
            reply->deleteLater();
    }
};
using StreamReply = std::unique_ptr<QNetworkReply, ReplyDeleter>;

int timeoutMilliseconds(double seconds)
{
    return int(std::min(std::llround(seconds * 1000.0), qint64(std::numeric_limits<int>::max())));
}

using SteadyTime = std::chrono::steady_clock::time_point;

// Resumes once the reply has news: data, its head, or its end; with a deadline, at the latest then.
QCoro::Task<> nextActivity(QNetworkReply *reply, std::optional<SteadyTime> deadline = std::nullopt)
{
    OneShot<> activity;
    QObject context;
    QObject::connect(reply, &QIODevice::readyRead, &context, [activity] { activity.resume(); });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &context, [activity] { activity.resume(); });
    QObject::connect(reply, &QNetworkReply::finished, &context, [activity] { activity.resume(); });
    QTimer timer;
    if (deadline) {
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &context, [activity] { activity.resume(); });
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
        timer.start(std::max(left, std::chrono::milliseconds(0)));
    }
    co_await activity.wait();
}

// The stream's end when the server keeps sending its keep-alives but nothing of the answer for
// the idle limit: a provider that accepts the request and never answers would otherwise hold the
// turn open for ever, since the keep-alives stop the transport's own idle limit from firing.
// While a tool of the answer runs, the keep-alives do hold the stream open: a long render or
// command says nothing until it ends.
// When the last news was the server's retry of a failed call, that failure is the cause seen, and
// the silence is the wait for the next try (a provider's Retry-After may ask for an hour).
OpenCodeError idleTimeout(std::chrono::milliseconds idleLimit, const std::optional<QString> &retryingAfter)
{
    const QString seconds = QString::number(std::chrono::duration<double>(idleLimit).count(), 'g', 6);
    if (!retryingAfter)
        return OpenCodeError::timeout(
            QStringLiteral("OpenCode reported no progress for %1 s; the model provider may be unreachable or not answering.")
                .arg(seconds));
    if (retryingAfter->isEmpty())
        return OpenCodeError::timeout(
            QStringLiteral("OpenCode reported no progress for %1 s after the model provider failed.").arg(seconds));
    return OpenCodeError::timeout(
        QStringLiteral("OpenCode reported no progress for %1 s after the model provider failed: %2").arg(seconds, *retryingAfter));
}

// A transport failure of the stream (refused, timed out, cut), passed on as the transport's own.
NetworkTransferError transportError(QNetworkReply *reply)
{
    return NetworkTransferError(int(reply->error()), reply->errorString());
}

// The transport's time-out: nothing at all arrived for the idle limit. (Qt's own transfer
// timeout would report it as a cancellation.)
NetworkTransferError silenceTimeout()
{
    return NetworkTransferError(int(QNetworkReply::TimeoutError), QStringLiteral("The request timed out."));
}

void throwIfCancelled(const CancellationToken &token)
{
    if (token.isCancelled())
        throw CancelledError();
}

// The server answers the subscription's head before it listens to its own events, and says
// "server.connected" once it does: a prompt sent in between loses its first events (the user's
// own message among them, whose text would then read as the answer). So the prompt waits for
// that first event, for a few seconds at most in case a server never sends one.
constexpr std::chrono::seconds firstEventWait{5};

QCoro::Task<> firstEvent(QNetworkReply *reply, const CancellationToken &token)
{
    const SteadyTime deadline = std::chrono::steady_clock::now() + firstEventWait;
    while (reply->bytesAvailable() == 0 && !reply->isFinished() && std::chrono::steady_clock::now() < deadline) {
        throwIfCancelled(token);
        co_await nextActivity(reply, deadline);
    }
    throwIfCancelled(token);
}

QCoro::Task<> readBody(QNetworkReply *reply, OpenCodeEventStreamReader &reader, CancellationToken token,
                       std::chrono::milliseconds idleLimit)
{
    QByteArray buffer;
    qint64 progress = reader.progressEvents();
    SteadyTime idleDeadline = std::chrono::steady_clock::now() + idleLimit;
    SteadyTime silenceDeadline = idleDeadline;
    qint64 keepAlives = reader.keepAliveLines();
    for (;;) {
        throwIfCancelled(token);
        const QByteArray arrived = reply->readAll();
        // Whatever arrives while a tool runs, keep-alives included, shows the server is at work.
        const bool toolAtWork = !arrived.isEmpty() && reader.toolRunning();
        buffer += arrived;
        qsizetype start = 0;
        for (qsizetype newline = buffer.indexOf('\n'); newline >= 0; newline = buffer.indexOf('\n', start)) {
            QByteArray line = buffer.mid(start, newline - start);
            start = newline + 1;
            if (line.endsWith('\r'))
                line.chop(1);
            if (!reader.readLine(line))
                co_return;
            throwIfCancelled(token);
        }
        buffer.remove(0, start);
        if (buffer.size() > OpenCodeEventStreamReader::maxEventBytes)
            throw OpenCodeError::invalidResponse(
                QStringLiteral("OpenCode sent an event larger than %1 MiB; the stream was ended")
                    .arg(OpenCodeEventStreamReader::maxEventBytes / (1024 * 1024)));
        if (reply->isFinished() && reply->bytesAvailable() == 0) {
            if (reply->error() != QNetworkReply::NoError) {
                throwIfCancelled(token);
                throw transportError(reply);
            }
            if (!buffer.isEmpty())
                reader.readLine(buffer);
            co_return;
        }
        const SteadyTime now = std::chrono::steady_clock::now();
        if (!arrived.isEmpty())
            silenceDeadline = now + idleLimit;
        else if (now >= silenceDeadline)
            throw silenceTimeout();
        // Keep-alives since the last news of the answer hold the transport open: this limit ends
        // the stream then. Without them a silent stream is the transport's to end.
        const bool keptAlive = reader.keepAliveLines() != keepAlives;
        if (reader.progressEvents() != progress || toolAtWork) {
            progress = reader.progressEvents();
            keepAlives = reader.keepAliveLines();
            idleDeadline = now + idleLimit;
        } else if (now >= idleDeadline && keptAlive) {
            throw idleTimeout(idleLimit, reader.state().retryingAfter);
        }
        co_await nextActivity(reply, keptAlive ? std::min(idleDeadline, silenceDeadline) : silenceDeadline);
    }
}

QCoro::Task<> streamEvents(std::shared_ptr<OpenCodeClient::StreamShared> shared, StreamConfig config,
                           std::shared_ptr<InFlight> inFlight, QString sessionId, std::optional<QString> text,
                           AgentEventStream::Sender sender, CancellationToken token)
{
    const OpenCodeStreamOptions &options = config.options;
    options.clientLog(rule);
    if (text) {
        options.clientLog(QStringLiteral("[OpenCodeClient] 📤 Sending message to session: ") + sessionId);
        options.clientLog(QStringLiteral("[OpenCodeClient] 🔄 Using STREAMING mode (prompt_async + SSE)"));
        options.gptLog(QStringLiteral("📤 session=") + sessionId);
        options.gptLog(QStringLiteral("📝 outbound user message"), *text);
    } else {
        options.clientLog(QStringLiteral("[OpenCodeClient] 🔌 Reconnecting SSE stream for session: ") + sessionId);
        options.clientLog(QStringLiteral("[OpenCodeClient] 🔄 Using STREAM-ONLY mode (SSE reconnect, no prompt_async)"));
    }
    shared->activeStreamCount += 1;
    struct CountGuard {
        std::shared_ptr<OpenCodeClient::StreamShared> shared;
        ~CountGuard() { shared->activeStreamCount -= 1; }
    } countGuard{shared};

    QNetworkRequest eventRequest(config.eventURL);
    eventRequest.setRawHeader("Accept", "text/event-stream");
    if (config.authorization)
        eventRequest.setRawHeader("Authorization", *config.authorization);
    // The idle limit (readBody): a stream ends when it falls silent for that long, never on its
    // total length, and also when its keep-alives carry nothing of the answer for that long.
    const auto idleLimit = std::chrono::milliseconds(timeoutMilliseconds(config.streamIdleTimeout));
    eventRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    options.clientLog(QStringLiteral("[OpenCodeClient] 📡 Subscribing to SSE stream"));
    throwIfCancelled(token);
    StreamReply events(shared->network->get(eventRequest));
    events->setReadBufferSize(1024 * 1024);
    inFlight->events = events.get();
    const SteadyTime subscribed = std::chrono::steady_clock::now() + idleLimit;
    while (!events->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() && !events->isFinished()) {
        throwIfCancelled(token);
        if (std::chrono::steady_clock::now() >= subscribed)
            throw silenceTimeout();
        co_await nextActivity(events.get(), subscribed);
    }
    throwIfCancelled(token);
    const QVariant status = events->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() && events->error() != QNetworkReply::NoError)
        throw transportError(events.get());
    const int code = status.isValid() ? status.toInt() : -1;
    if (code < 200 || code > 299)
        throw OpenCodeError::invalidResponse(QStringLiteral("SSE subscription failed: HTTP %1").arg(code));
    options.clientLog(QStringLiteral("[OpenCodeClient] ✅ SSE stream connected"));
    if (text)
        co_await firstEvent(events.get(), token);

    if (!text) {
        options.clientLog(QStringLiteral("[OpenCodeClient] ⏭️ Skipping prompt_async during stream reconnect"));
    } else {
        const nlohmann::json body = {{"parts", nlohmann::json::array({{{"type", "text"}, {"text", text->toStdString()}}})}};
        const QByteArray bytes = QByteArray::fromStdString(body.dump());
        options.gptLog(QStringLiteral("📨 prompt_async body"), QString::fromUtf8(bytes));
        options.clientLog(QStringLiteral("[OpenCodeClient] 🧾 prompt_async body bytes=%1").arg(bytes.size()));
        options.clientLog(QStringLiteral("[OpenCodeClient] 🧾 prompt_async request url=") + config.promptURL.toString(QUrl::FullyEncoded));
        options.clientLog(QStringLiteral("[OpenCodeClient] ⏳ Triggering async prompt..."));
        QNetworkRequest promptRequest(config.promptURL);
        promptRequest.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        if (config.authorization)
            promptRequest.setRawHeader("Authorization", *config.authorization);
        promptRequest.setTransferTimeout(timeoutMilliseconds(config.requestTimeout));
        promptRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        const auto started = std::chrono::steady_clock::now();
        StreamReply prompt(shared->network->post(promptRequest, bytes));
        inFlight->prompt = prompt.get();
        while (!prompt->isFinished())
            co_await nextActivity(prompt.get());
        throwIfCancelled(token);
        const QVariant promptStatus = prompt->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!promptStatus.isValid() && prompt->error() != QNetworkReply::NoError)
            throw transportError(prompt.get());
        const int promptCode = promptStatus.isValid() ? promptStatus.toInt() : -1;
        if (promptCode < 200 || promptCode > 299)
            throw OpenCodeError::messageSendFailed(QStringLiteral("prompt_async failed: HTTP %1").arg(promptCode));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        options.clientLog(QStringLiteral("[OpenCodeClient] ✅ Async prompt triggered in %1s").arg(formatFixed(seconds, 2)));
    }

    options.clientLog(QStringLiteral("[OpenCodeClient] 📡 Reading SSE events..."));
    OpenCodeEventStreamReader reader(sessionId, sender, options);
    if (text)
        reader.promptSent(*text);
    co_await readBody(events.get(), reader, token, idleLimit);
    reader.endOfStream();
}

QCoro::Task<> runStream(std::shared_ptr<OpenCodeClient::StreamShared> shared, StreamConfig config, QString sessionId,
                        std::optional<QString> text, AgentEventStream::Sender sender, CancellationToken token,
                        std::shared_ptr<InFlight> inFlight)
{
    try {
        co_await streamEvents(shared, std::move(config), inFlight, sessionId, text, sender, token);
        sender.finish();
    } catch (const CancelledError &) {
        sender.finish();
    } catch (...) {
        if (token.isCancelled())
            sender.finish();
        else
            sender.finish(std::current_exception());
    }
}

} // namespace

std::shared_ptr<OpenCodeClient::StreamShared> makeStreamShared()
{
    auto shared = std::make_shared<OpenCodeClient::StreamShared>();
    shared->network->setAutoDeleteReplies(false);
    return shared;
}

qint64 OpenCodeClient::activeStreamCount() const
{
    return m_streams->activeStreamCount;
}

AgentEventStream OpenCodeClient::sendMessage(const QString &sessionId, const QString &text)
{
    return openStream(sessionId, text);
}

AgentEventStream OpenCodeClient::resumeMessageStream(const QString &sessionId)
{
    return openStream(sessionId, std::nullopt);
}

AgentEventStream OpenCodeClient::openStream(const QString &sessionId, const std::optional<QString> &text)
{
    AgentEventStream stream;
    StreamConfig config;
    config.eventURL = routeURL(QStringLiteral("/global/event"));
    config.promptURL = routeURL(QStringLiteral("/session/<id>/prompt_async"), sessionId);
    config.authorization = m_authorizationHeader;
    config.requestTimeout = m_requestTimeout;
    config.streamIdleTimeout = m_streamIdleTimeout;
    std::weak_ptr<StreamShared> weakShared = m_streams;
    config.options.activeStreamCount = [weakShared] {
        const auto shared = weakShared.lock();
        return shared ? shared->activeStreamCount : 0;
    };
    config.options.routeReasoningPartsToThoughts = m_routeReasoningPartsToThoughts;
    config.options.verboseGPTBackendLogging = m_verboseGPTBackendLogging;
    config.options.writesLog = m_writesLog;

    // Whoever ends the stream (the consumer going away, or the drain finishing it) stops the
    // work: the requests in flight are aborted on the client's thread.
    CancellationToken token;
    auto inFlight = std::make_shared<InFlight>();
    QPointer<QNetworkAccessManager> network = m_streams->network.get();
    token.onCancel([network, inFlight] {
        QMetaObject::invokeMethod(
            network.data(),
            [inFlight] {
                if (inFlight->events)
                    inFlight->events->abort();
                if (inFlight->prompt)
                    inFlight->prompt->abort();
            },
            Qt::QueuedConnection);
    });
    stream.sender().onTermination([token](AsyncChannelTermination) mutable { token.cancel(); });
    runStream(m_streams, std::move(config), sessionId, text, stream.sender(), token, inFlight);
    return stream;
}

} // namespace quorvel
