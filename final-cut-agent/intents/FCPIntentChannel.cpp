/*
 * Carries one intent from request bytes to reply bytes without holding up the caller's thread.
 * handleIntent decodes the envelope, registers the job and queues run on the call thread; run
 * awaits the handler, directly or through one of the two lanes, undoes the registrations and
 * replies. The in-flight count rises before a call is queued and falls after its reply, which lets
 * the destructor wait until no task still needs the channel.
 */
#include "final-cut-agent/intents/FCPIntentChannel.h"

#include "final-cut-agent/intents/FCPBrokerConnectionTracker.h"
#include "final-cut-agent/intents/FCPBrokerRuntimeDataStore.h"
#include "final-cut-agent/intents/FCPIntentHandler.h"
#include "final-cut-agent/intents/FCPTurnRegistryCoordinator.h"
#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/UuidText.h"

#include <QThread>

#include <atomic>
#include <mutex>

namespace quorvel {
namespace {

const QString kLogCategory = QStringLiteral("FinalCutAgentBroker");

// Every error type of this system answers its one-line description through what().
QString describe(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

// Wraps the reply so that it runs once whatever the path.
FCPIntentReplyFunction once(FCPIntentReplyFunction reply)
{
    // The flag is shared, so copies of the returned function count as one reply, and the atomic
    // exchange lets just the first call through even when two threads race.
    auto sent = std::make_shared<std::atomic<bool>>(false);
    return [reply = std::move(reply), sent](const QByteArray &data) {
        if (!sent->exchange(true))
            reply(data);
    };
}

} // namespace

std::optional<QUuid> trackedJobID(const FCPIntent &intent)
{
    return std::visit(
        [](const auto &selected) -> std::optional<QUuid> {
            using Case = std::decay_t<decltype(selected)>;
            // The id for resolveTimelineMentions differs on every call of this function, so a
            // caller has to keep the result; handleIntent stores it in the call and releases the
            // job under the same id.
            if constexpr (std::is_same_v<Case, FCPIntent::PressRefresh> || std::is_same_v<Case, FCPIntent::AnalyzeAssets>
                          || std::is_same_v<Case, FCPIntent::SubmitPrompt>
                          || std::is_same_v<Case, FCPIntent::AuthenticateChatGPT>)
                return selected.value.jobID;
            else if constexpr (std::is_same_v<Case, FCPIntent::ResolveTimelineMentions>)
                return QUuid::createUuid();
            else
                return std::nullopt;
        },
        intent.value);
}

void emitClientEvent(const FCPClientEvent &event, const FCPClientEventSinkHandle &sink)
{
    if (!sink)
        return;
    QByteArray bytes;
    try {
        bytes = coding::encodeJson(event, coding::JsonStyle::wire);
    } catch (const std::exception &error) {
        // An event that cannot be encoded is logged and dropped. The exception stops here, so a
        // handler that emits progress does not fail because of it.
        LogSink::warning(kLogCategory,
                         QStringLiteral("[FinalCutAgentBroker] thin-client event encode failed (jobID %1): %2")
                             .arg(uuidText(event.jobID), describe(error)));
        return;
    }
    sink->receiveEvent(bytes);
}

// The thread on which the calls' tasks run between their steps; its event loop resumes them.
// It starts with the first call, so an agent that only answers health calls has none.
struct FCPIntentChannel::CallThread {
    QThread thread;
    QObject context;
    std::once_flag started;

    CallThread()
    {
        thread.setObjectName(QStringLiteral("quorvel.intent-calls"));
        // Functions queued to context run on the thread that context belongs to, which is how run
        // gets onto the call thread.
        context.moveToThread(&thread);
    }
    QObject *running()
    {
        std::call_once(started, [this] { thread.start(); });
        return &context;
    }
    ~CallThread()
    {
        // If no call ever started the thread, quit has no effect and wait returns at once. Waiting
        // in the destructor body means that context is destroyed only after the thread has
        // finished.
        thread.quit();
        thread.wait();
    }
};

// One accepted call, from its registration to its reply.
struct FCPIntentChannel::Call {
    FCPIntentEnvelope envelope;
    FCPClientEventSinkHandle sink;
    std::optional<QUuid> jobID;
    // Set only for a submitted prompt, whereas jobID is also set for the other tracked intents;
    // each drives its own cleanup in run.
    std::optional<QUuid> heldJob;
    std::shared_ptr<XpcConnection> connection;
    FCPIntentReplyFunction reply;
    bool onLongLane = false;
};

FCPIntentChannel::FCPIntentChannel(std::shared_ptr<FCPIntentHandler> handler)
    : m_handler(std::move(handler)), m_callThread(std::make_unique<CallThread>())
{
}

FCPIntentChannel::~FCPIntentChannel()
{
    // Tasks use this channel through a plain pointer, so they must all have replied first. The
    // thread is then joined explicitly because m_mutex and m_idle are declared after m_callThread
    // and would otherwise be destroyed while the thread may still be leaving ended().
    waitForIdle();
    m_callThread.reset();
}

bool FCPIntentChannel::isQuick(const FCPIntent &intent)
{
    return std::holds_alternative<FCPIntent::ViewRequest>(intent.value)
        || std::holds_alternative<FCPIntent::CancelTurn>(intent.value)
        || std::holds_alternative<FCPIntent::AbortAnalysis>(intent.value)
        || std::holds_alternative<FCPIntent::CancelChatGPTAuthentication>(intent.value);
}

void FCPIntentChannel::started()
{
    std::lock_guard guard(m_mutex);
    ++m_inFlight;
}

void FCPIntentChannel::ended()
{
    // Notifying with the mutex held keeps a waiter from returning, and then destroying the
    // condition variable, before notify_all is done.
    std::lock_guard guard(m_mutex);
    if (--m_inFlight == 0)
        m_idle.notify_all();
}

void FCPIntentChannel::handleIntent(const QByteArray &requestData, FCPIntentReplyFunction replyFunction,
                                    const std::shared_ptr<XpcConnection> &connection)
{
    auto reply = once(std::move(replyFunction));
    FCPIntentEnvelope envelope;
    try {
        envelope = decodeIntentEnvelope(requestData);
    } catch (const std::exception &error) {
        // Nothing has been counted or registered at this point, so a request that does not decode
        // needs no cleanup and is answered on the caller's thread.
        reply(encodeIntentReply(FCPIntentReply::envelopeDecodeFailure(error)));
        return;
    }
    started();

    auto call = std::make_shared<Call>();
    call->onLongLane = !isQuick(envelope.intent) && !m_handler->awaits(envelope.intent);
    call->jobID = trackedJobID(envelope.intent);
    const auto *submit = std::get_if<FCPIntent::SubmitPrompt>(&envelope.intent.value);
    if (connection) {
        if (call->jobID)
            FCPBrokerConnectionTracker::shared().registerJob(*call->jobID, connection.get());
        call->sink = FCPClientEventSink::ofConnection(connection);
    }
    // Held before this returns, so that a cancel or a lost connection arriving at once finds it.
    if (submit) {
        FCPTurnRegistryCoordinator::shared().registerHeldRequest(submit->value.jobID, submit->value.workspacePath);
        call->heldJob = submit->value.jobID;
    }
    // The envelope is moved only now because submit points into it; everything read through that
    // pointer has to come before this line.
    call->envelope = std::move(envelope);
    call->connection = connection;
    call->reply = std::move(reply);
    // The queued connection makes this return before run begins, even if the caller is already on
    // the call thread. run takes the shared pointer by value, so its coroutine frame keeps the
    // call alive while suspended.
    QMetaObject::invokeMethod(m_callThread->running(), [this, call] { run(call); }, Qt::QueuedConnection);
}

QCoro::Task<> FCPIntentChannel::run(std::shared_ptr<Call> call)
{
    BlockingExecutor &lane = call->onLongLane ? m_longLane : m_quickLane;
    FCPIntentReply answer;
    try {
        // A handler that awaits its work waits here, on the call thread, and takes no lane.
        QCoro::Task<FCPIntentReply> dispatch =
            m_handler->awaits(call->envelope.intent)
                ? m_handler->handleAwaiting(call->envelope, call->sink)
                : lane.runBlocking([handler = m_handler, call] { return handler->handle(call->envelope, call->sink); });
        answer = co_await std::move(dispatch);
    } catch (const std::exception &error) {
        // Both catches turn a failure into a refusal, so a handler that throws still passes
        // through the cleanup, the reply and ended() below. Skipping ended() would leave
        // waitForIdle blocked for good.
        answer = FCPIntentReply::refusal(describe(error));
    } catch (...) {
        answer = FCPIntentReply::refusal(QStringLiteral("The operation couldn’t be completed."));
    }
    // The task goes on where it started, on the call thread, never on a lane's.
    Q_ASSERT(QThread::currentThread() == &m_callThread->thread);
    // Both registrations go before the reply is sent, so a client that reacts to the reply at once
    // does not meet the finished job's entries.
    if (call->heldJob)
        FCPBrokerRuntimeDataStore::shared().perform(
            [&](FCPBrokerRuntimeData &data) { data.removeHeldRequest(*call->heldJob); });
    if (call->connection && call->jobID)
        FCPBrokerConnectionTracker::shared().release(*call->jobID, call->connection.get());
    call->reply(encodeIntentReply(answer));
    ended();
}

void FCPIntentChannel::connectionInvalidated(const XpcConnection &connection)
{
    FCPBrokerConnectionTracker::shared().connectionInvalidated(&connection);
}

void FCPIntentChannel::waitForIdle()
{
    std::unique_lock lock(m_mutex);
    // Returns at once with nothing in flight, and a call accepted during the wait prolongs it. It
    // must not run on the call thread, where the waiting tasks have to resume.
    m_idle.wait(lock, [&] { return m_inFlight == 0; });
}

} // namespace quorvel
