#include "final-cut-agent/intents/FCPIntentChannel.h"

#include "final-cut-agent/intents/FCPBrokerConnectionTracker.h"
#include "final-cut-agent/intents/FCPBrokerRuntimeDataStore.h"
#include "final-cut-agent/intents/FCPIntentHandler.h"
#include "final-cut-agent/intents/FCPTurnRegistryCoordinator.h"
#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/UuidText.h"

#include <atomic>
#include <limits>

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

QByteArray encodeIntentReply(const FCPIntentReply &reply)
{
    try {
        return coding::encodeJson(reply, coding::JsonStyle::wire);
    } catch (...) {
        return QByteArray(kFCPIntentReplyEncodeFailureText);
    }
}

void emitClientEvent(const FCPClientEvent &event, const FCPClientEventSinkHandle &sink)
{
    if (!sink)
        return;
    QByteArray bytes;
    try {
        bytes = coding::encodeJson(event, coding::JsonStyle::wire);
    } catch (const std::exception &error) {
        LogSink::warning(kLogCategory,
                         QStringLiteral("[FinalCutAgentBroker] thin-client event encode failed (jobID %1): %2")
                             .arg(uuidText(event.jobID), describe(error)));
        return;
    }
    sink->receiveEvent(bytes);
}

FCPIntentChannel::FCPIntentChannel(std::shared_ptr<FCPIntentHandler> handler) : m_handler(std::move(handler))
{
    // Long calls (a chat turn, a refresh) hold a worker for their whole run, and nothing may
    // wait behind them: a cancel must reach the turn it stops. Idle workers are reused.
    m_workers.setMaxThreadCount(std::numeric_limits<int>::max());
}

FCPIntentChannel::~FCPIntentChannel()
{
    m_workers.waitForDone();
}

void FCPIntentChannel::handleIntent(const QByteArray &requestData, FCPIntentReplyFunction replyFunction,
                                    const std::shared_ptr<XpcConnection> &connection)
{
    auto reply = once(std::move(replyFunction));
    FCPIntentEnvelope envelope;
    try {
        envelope = coding::decodeJson<FCPIntentEnvelope>(requestData);
    } catch (const std::exception &error) {
        reply(encodeIntentReply(
            FCPIntentReply::refusal(QStringLiteral("Failed to decode FCPIntentEnvelope: ") + describe(error))));
        return;
    }

    const std::optional<QUuid> jobID = trackedJobID(envelope.intent);
    const auto *submit = std::get_if<FCPIntent::SubmitPrompt>(&envelope.intent.value);
    const XpcConnection *connectionIdentity = connection.get();
    FCPClientEventSinkHandle sink;
    if (connection) {
        if (jobID)
            FCPBrokerConnectionTracker::shared().registerJob(*jobID, connectionIdentity);
        sink = FCPClientEventSink::ofConnection(connection);
    }
    // Held before this returns, so that a cancel or a lost connection arriving at once finds it.
    if (submit)
        FCPTurnRegistryCoordinator::shared().registerHeldRequest(submit->value.jobID, submit->value.workspacePath);

    m_workers.start([handler = m_handler, envelope = std::move(envelope), sink, jobID, connectionIdentity,
                     heldJob = submit ? std::optional<QUuid>(submit->value.jobID) : std::nullopt,
                     reply = std::move(reply)] {
        FCPIntentReply answer;
        try {
            answer = handler->handle(envelope, sink);
        } catch (const std::exception &error) {
            answer = FCPIntentReply::refusal(describe(error));
        } catch (...) {
            answer = FCPIntentReply::refusal(QStringLiteral("The operation couldn’t be completed."));
        }
        if (heldJob)
            FCPBrokerRuntimeDataStore::shared().perform(
                [&](FCPBrokerRuntimeData &data) { data.removeHeldRequest(*heldJob); });
        if (connectionIdentity && jobID)
            FCPBrokerConnectionTracker::shared().release(*jobID, connectionIdentity);
        reply(encodeIntentReply(answer));
    });
}

void FCPIntentChannel::connectionInvalidated(const XpcConnection &connection)
{
    FCPBrokerConnectionTracker::shared().connectionInvalidated(&connection);
}

void FCPIntentChannel::waitForIdle()
{
    m_workers.waitForDone();
}

} // namespace quorvel
