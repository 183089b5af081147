/*
 * Takes a server-sent event body line by line, turns each data line into a normalised event and
 * passes those that may concern one session to the mapper. readLine wraps readEventLine and sorts
 * the line into progress, keep-alive or neither by what the inner call changed. The reader, the
 * mapper and the drain coroutine share one state object; its messageComplete flag is what makes
 * readLine return false. The drain runs beside the reading and can end the agent stream on its
 * own, so each way out has to cancel it.
 */
#include "shared/opencode/OpenCodeEventStreamReader.h"

#include "platform/foundation/CancelledError.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/Sleep.h"
#include "shared/opencode/OpenCodeClient.h"
#include "shared/opencode/OpenCodeSSEEvent.h"

#include <QStringDecoder>

namespace quorvel {

using nlohmann::json;
using namespace OpenCodeSSE;

namespace {

const QString closingRule = QStringLiteral("[OpenCodeClient] ════════════════════════════════════════════════");

// Decides only which debug lines are logged, not where an event goes. "reasoning" matches anywhere
// in the type, as in response.reasoning_summary_text.delta, while the two thinking names must
// match in full.
bool isThoughtLike(const QString &type)
{
    const QString lowered = type.toLower();
    return lowered.contains(QLatin1String("reasoning")) || lowered == QLatin1String("thinking")
        || lowered == QLatin1String("thinking_delta");
}

// The event's own id comes before the one in "info", and that before the one in "part". No result
// means the session is unknown, not foreign: the caller lets such an event through.
std::optional<QString> eventSessionId(const json &properties)
{
    if (auto found = firstString(properties, {"sessionId", "session", "sessionID"}))
        return found;
    if (const json *info = objectMember(properties, "info"))
        if (auto found = firstString(*info, {"sessionID", "sessionId"}))
            return found;
    if (const json *part = objectMember(properties, "part"))
        if (auto found = firstString(*part, {"sessionID", "sessionId"}))
            return found;
    return std::nullopt;
}

// The parameters are taken by value because the coroutine outlives the call that starts it;
// references would dangle after the first suspension. Its shared pointer also keeps the state
// alive without the reader.
QCoro::Task<> drainAfterDelay(std::shared_ptr<OpenCodeStreamState> state, AgentEventStream::Sender sender,
                              OpenCodeStreamOptions options, std::shared_ptr<Clock> clock, CancellationToken token,
                              QString label)
{
    try {
        co_await sleep(std::chrono::duration_cast<Clock::Duration>(OpenCodeEventStreamReader::zeroTextDrainDelay), token, clock);
    } catch (const CancelledError &) {
        co_return;
    }
    // A cancel can still arrive between the end of the sleep and this point, when the sleep no
    // longer throws.
    if (token.isCancelled())
        co_return;
    options.log(QStringLiteral("[OpenCodeClient] ⚠️ Zero-text idle drain expired after ") + label
                + QStringLiteral("; finishing stream"));
    // The stop has to go out before finish() closes the stream. The flag then makes readEventLine
    // return false at the next event that gets through its session filter.
    sender.send(AgentEvents::MessageStop{0, 0});
    sender.finish();
    state->messageComplete = true;
}

} // namespace

// The mapper is given m_state, so m_state must stay declared before m_mapper in the class. The
// callback holds this, which is why the reader cannot be copied: a copy's mapper would start
// drains on the original.
OpenCodeEventStreamReader::OpenCodeEventStreamReader(const QString &sessionId, AgentEventStream::Sender sender,
                                                     OpenCodeStreamOptions options, std::shared_ptr<Clock> clock)
    : m_state(std::make_shared<OpenCodeStreamState>(sessionId)), m_sender(sender), m_options(options),
      m_clock(std::move(clock)),
      m_mapper(m_state, sender, options, [this](const QString &label) { startZeroTextIdleDrain(label); })
{
}

// A waiting drain has its own hold on the state and the sender, so without the cancel it would
// still wake after the reader is gone and send a MessageStop.
OpenCodeEventStreamReader::~OpenCodeEventStreamReader()
{
    cancelDrain();
}

// May be called at any time and repeatedly; with no drain stored it does nothing. The token is
// cancelled before it is dropped, as dropping it alone would leave the coroutine waiting.
void OpenCodeEventStreamReader::cancelDrain()
{
    if (m_state->zeroTextDrainTask) {
        m_state->zeroTextDrainTask->cancel();
        m_state->zeroTextDrainTask.reset();
    }
}

// At most one drain is pending: a second idle 10 s after the first cancels it, and the full 15 s
// run again from there.
void OpenCodeEventStreamReader::startZeroTextIdleDrain(const QString &label)
{
    cancelDrain();
    CancellationToken token;
    // Stored before the coroutine starts, so that cancelDrain can reach it from the first moment.
    // The task is not awaited; it goes on by itself while reading continues.
    m_state->zeroTextDrainTask = token;
    drainAfterDelay(m_state, m_sender, m_options, m_clock, token, label);
}

// Compares the progress counter before and after the line. A ": ping" comment leaves it unchanged
// and counts as a keep-alive, an event of this session raises it, and a blank line counts as
// neither.
bool OpenCodeEventStreamReader::readLine(const QByteArray &line)
{
    const qint64 progress = m_progressEvents;
    // Reset for each line, because readEventLine sets it only once an event is parsed; a stale
    // true would keep the next keep-alive from being counted.
    m_connectionNotice = false;
    const bool goesOn = readEventLine(line);
    if (m_progressEvents == progress && !m_connectionNotice && !line.trimmed().isEmpty())
        ++m_keepAliveLines;
    return goesOn;
}

// True means keep reading, also for lines that are skipped or do not parse, so one bad event does
// not end the answer. Each data line must hold a complete JSON object, as nothing is joined across
// lines.
bool OpenCodeEventStreamReader::readEventLine(const QByteArray &line)
{
    QByteArray data;
    if (line.startsWith("data: "))
        data = line.mid(6);
    else if (line.startsWith("data:"))
        data = line.mid(5);
    else
        return true;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString decoded = decoder(data);
    // Has to be read after the decoding above, which is what sets the error state. Invalid UTF-8
    // skips the parser and ends in the same branch as broken JSON.
    const bool utf8 = !decoder.hasError();
    const QString text = decoded.trimmed();
    if (text.isEmpty())
        return true;
    m_options.gptLog(QStringLiteral("⬇️ raw SSE"), text);

    const QByteArray bytes = text.toUtf8();
    json object = json::object();
    bool parsed = false;
    if (utf8) {
        try {
            object = json::parse(bytes.begin(), bytes.end());
            parsed = true;
        } catch (const json::exception &error) {
            LogSink::write(LogSink::Level::error, QStringLiteral("OpenCode"),
                           QStringLiteral("Failed to parse SSE event JSON: ") + QString::fromUtf8(error.what()));
        }
    }
    // Valid JSON that is not an object, such as [1] or 5, is turned away too, since the lookups
    // below need members.
    if (!parsed || !object.is_object()) {
        m_options.log(QStringLiteral("[OpenCodeClient] ⚠️ Failed to parse SSE event JSON"));
        m_options.gptLog(QStringLiteral("⚠️ unparsable SSE payload"), text);
        return true;
    }

    // An event may come wrapped in "payload" or bare; without the wrapper the whole object is the
    // event. The reference points into object, which must therefore stay unchanged until the end
    // of the method.
    const json *payloadMember = objectMember(object, "payload");
    const json &payload = payloadMember ? *payloadMember : object;
    const auto event = normalizeSSEEvent(payload);
    if (!event) {
        const QString keys = sortedKeys(object);
        if (m_options.writesLog)
            LogSink::write(LogSink::Level::debug, QStringLiteral("OpenCode"),
                           QStringLiteral("SSE event missing type field. Keys: [") + keys + QLatin1Char(']'));
        m_options.log(QStringLiteral("[OpenCodeClient] ⚠️ Event has no type field. Keys: [") + keys + QLatin1Char(']'));
        return true;
    }
    m_connectionNotice = event->type == QLatin1String("server.connected");
    // Counted ahead of the session filter, so the summary in endOfStream includes other sessions'
    // events. A sync event adds to two entries, its type and its "sync:" name.
    m_state->eventTypeCounts[event->type] += 1;
    if (event->syncName)
        m_state->eventTypeCounts[QStringLiteral("sync:") + *event->syncName] += 1;

    const bool thoughtLike = isThoughtLike(event->type);
    const std::optional<QString> session = eventSessionId(event->properties);
    // Only a known, different session is dropped here. Events without an id go on, and handlers
    // that could end the answer wrongly, such as those for idle, check the id again.
    if (session && *session != m_state->sessionId) {
        if (thoughtLike && m_options.debugLogging())
            m_options.log(QStringLiteral("[OpenCodeClient] 🧪 Thought-like event ignored due session mismatch: %1 (eventSession: %2, activeSession: %3)")
                              .arg(event->type, *session, m_state->sessionId));
        return true;
    }
    if (thoughtLike && m_options.debugLogging()) {
        m_options.log(QStringLiteral("[OpenCodeClient] 🧪 Thought event observed: ") + event->type);
        m_options.log(QStringLiteral("[OpenCodeClient]    Properties keys: ") + sortedKeys(event->properties));
    }
    if (event->type != QLatin1String("session.updated") && event->type != QLatin1String("session.diff")) {
        // Serves the log alone; a title reaches the user through the mapper's handleSessionTitle.
        const QStringList titles = OpenCodeClient::titleLikeFields(payload);
        if (!titles.isEmpty()) {
            m_options.log(QStringLiteral("[OpenCodeClient] 🧭 Title-like fields observed in event ") + event->type
                          + QStringLiteral(": ") + titles.join(QStringLiteral(" | ")));
            m_options.log(QStringLiteral("[OpenCodeClient]    Event preview: ") + jsonPreview(payload, 240));
        }
    }
    // Keep-alives and other sessions' news say nothing about this answer: they never count as
    // progress, so a provider that never answers still ends the turn at the idle limit.
    if (m_mapper.dispatchEvent(*event, payload, session) || (session && *session == m_state->sessionId))
        ++m_progressEvents;
    // Checked after the dispatch, so an event that completes the answer ends the reading with its
    // own line. A drain that expired between two lines is noticed here as well.
    if (m_state->messageComplete) {
        m_options.log(QStringLiteral("[OpenCodeClient] ✅ Message complete; ending SSE stream now"));
        return false;
    }
    return true;
}

// Writes the summary and sends no agent event itself. Texts of 12 and 0 characters are reported as
// two messages, one of them nonempty.
void OpenCodeEventStreamReader::endOfStream()
{
    const OpenCodeStreamState &s = *m_state;
    m_options.log(QStringLiteral("[OpenCodeClient] ✅ SSE streaming complete"));
    m_options.gptLog(QStringLiteral("✅ SSE stream finished"));
    json lengths = json::object();
    qint64 nonEmpty = 0;
    for (auto it = s.assistantTextByMessage.begin(); it != s.assistantTextByMessage.end(); ++it) {
        const qint64 count = characterCount(it.value());
        lengths[it.key().toStdString()] = count;
        nonEmpty += count > 0 ? 1 : 0;
    }
    m_options.log(QStringLiteral("[OpenCodeClient] 📈 Assistant text summary: chunks=%1 bytes=%2 messages=%3 nonempty_messages=%4")
                      .arg(s.assistantTextChunks)
                      .arg(s.assistantTextChars)
                      .arg(s.assistantTextByMessage.size())
                      .arg(nonEmpty));
    if (s.assistantTextChars == 0)
        m_options.log(QStringLiteral("[OpenCodeClient] ⚠️ Stream completed without assistant text. message_lengths=")
                      + jsonPreview(lengths, 800));
    QStringList sessionCounts;
    for (const auto &[type, count] : s.eventTypeCounts) {
        const QString lowered = type.toLower();
        if (lowered.contains(QLatin1String("session")) || lowered.contains(QLatin1String("title")))
            sessionCounts.append(type + QLatin1Char('=') + QString::number(count));
    }
    if (!sessionCounts.isEmpty())
        m_options.log(QStringLiteral("[OpenCodeClient] 📊 Session/title event summary: ") + sessionCounts.join(QStringLiteral(", ")));
    if (m_options.debugLogging()) {
        m_options.log(QStringLiteral("[OpenCodeClient] 📊 Event types:"));
        for (const auto &[type, count] : s.eventTypeCounts)
            m_options.log(QStringLiteral("[OpenCodeClient]    ") + type + QStringLiteral(": ") + QString::number(count));
        m_options.log(QStringLiteral("[OpenCodeClient] 🧠 Emitted thought updates: %1, total chars: %2")
                          .arg(s.thoughtUpdateCount)
                          .arg(s.thoughtCharCount));
    }
    m_options.log(closingRule);
    // The caller stops reading after this, so a drain still waiting must not send a MessageStop
    // later.
    cancelDrain();
}

} // namespace quorvel
