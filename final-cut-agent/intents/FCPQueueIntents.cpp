/*
 * Lets one call change a turn that is running in another, with the runtime data store as the state
 * they share. Cancelling goes through the turn registry coordinator, while queueing and clearing
 * edit the thread's prompts inside the store's perform. Those two then answer with a fresh chat
 * section, so the panel sees the queue as it now stands.
 */
#include "final-cut-agent/intents/FCPQueueIntents.h"

#include "final-cut-agent/intents/FCPBrokerRuntimeDataStore.h"
#include "final-cut-agent/intents/FCPIntentHandler.h"
#include "final-cut-agent/intents/FCPTurnRegistryCoordinator.h"
#include "final-cut-agent/intents/FCPViewReader.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UuidText.h"

namespace quorvel {
namespace {

// Reads only the chat section of the given thread, and does so after the store change, so the
// patch can include it.
FCPIntentReply chatPatchReply(const FCPViewReader &reader, const QString &workspacePath, const QUuid &threadID)
{
    FCPIntentReply reply;
    reply.success = true;
    reply.patch = reader.sectionPatch(workspacePath, std::nullopt, threadID, {.chat = true});
    return reply;
}

FCPIntentReply queueMessage(const FCPViewReader &reader, FCPBrokerRuntimeDataStore &store,
                            const FCPQueueMessageRequest &request)
{
    // The trimmed text is what gets tested and queued: "  shorter intro\n" is stored as "shorter
    // intro", and a message of blanks alone is refused.
    const QString text = Text::trimmingWhitespaceAndNewlines(request.text);
    if (text.isEmpty())
        return FCPIntentReply::refusal(QStringLiteral("Cannot queue an empty message."));
    // The store itself decides whether there is a turn to queue behind; asking beforehand in a
    // separate call would let the turn end in between.
    const bool appended =
        store.perform([&](FCPBrokerRuntimeData &data) { return data.enqueuePrompt(request.threadID, text); });
    if (!appended)
        return FCPIntentReply::refusal(QStringLiteral("fcp.queue.no_active_turn")
                                       + QStringLiteral(": no running turn on this thread to queue behind."));
    return chatPatchReply(reader, request.workspacePath, request.threadID);
}

} // namespace

// The handlers keep a plain reference to the store, which must therefore outlive them; the reader
// is shared and lives on with the closures.
void installQueueIntents(FCPIntentHandler &handler, std::shared_ptr<const FCPViewReader> reader,
                         FCPBrokerRuntimeDataStore &store)
{
    handler.install(QString::fromLatin1(FCPIntent::CancelTurn::caseName),
                    [&store](const FCPIntentEnvelope &envelope, const FCPClientEventSinkHandle &) {
                        // The coordinator is a temporary made for this call. That works because it
                        // holds just a reference to the store, where the registry lives.
                        const QUuid jobID = std::get<FCPIntent::CancelTurn>(envelope.intent.value).jobID;
                        // The follow-ups queued behind the turn stay: they run once it has ended.
                        if (FCPTurnRegistryCoordinator(store).cancelTurn(jobID, FCPTurnCancellationOrigin::userRequested))
                            return FCPIntentReply{true};
                        return FCPIntentReply::refusal(QStringLiteral("No live Final Cut agent turn found for jobID ")
                                                       + uuidText(jobID) + QLatin1Char('.'));
                    });
    handler.installCase<FCPIntent::QueueMessage>([reader, &store](const FCPQueueMessageRequest &request) {
        return queueMessage(*reader, store, request);
    });
    handler.installCase<FCPIntent::ClearQueuedMessages>([reader, &store](const FCPQueueClearRequest &request) {
        // Clearing has no failure case here: a thread with nothing queued also gets its chat
        // patch.
        store.perform([&](FCPBrokerRuntimeData &data) { data.clearQueuedPrompts(request.threadID); });
        return chatPatchReply(*reader, request.workspacePath, request.threadID);
    });
}

} // namespace quorvel
