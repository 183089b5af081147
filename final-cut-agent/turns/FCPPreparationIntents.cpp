/*
 * Answers the refresh and analyse intents by running the matching stages of a PrepChain and
 * replying with a patch of the workspace and its assets. installPreparationIntents registers a
 * handler for each of the two, and both lead to runPreparation, which builds the context, waits in
 * runTaskToEnd and then reads the state anew for the reply. The handlers return their reply
 * directly while the chain is a coroutine, so runTaskToEnd keeps the calling thread's events
 * running until the chain has ended.
 */
#include "final-cut-agent/turns/FCPPreparationIntents.h"

#include "final-cut-agent/intents/FCPIntentChannel.h"
#include "final-cut-agent/intents/FCPIntentHandler.h"
#include "final-cut-agent/intents/FCPTurnRegistryError.h"
#include "final-cut-agent/intents/FCPViewReader.h"
#include "final-cut-agent/intents/UserIDFromAccessToken.h"
#include "platform/foundation/LogSink.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QEventLoop>

#include <exception>
#include <functional>

namespace quorvel {
namespace {

using Recipe = FCPView::Prep::Recipe;

PrepChainContext preparationContext(const FCPPrepRequest &request, const std::optional<QString> &accessToken,
                                    const FCPClientEventSinkHandle &sink)
{
    PrepWorkhorseContext workhorse;
    workhorse.workspacePath = request.workspacePath;
    workhorse.libraryPath = request.libraryPath;
    workhorse.assetScope = request.assetScope;
    workhorse.accessToken = accessToken;
    // Derived from the access token and not from the request, so the id and the token in one
    // context belong together.
    workhorse.userId = userIDFromAccessToken(accessToken);
    workhorse.jobID = request.jobID;
    return PrepChainContext(std::move(workhorse), sink);
}

// The closing patch of a preparation run, sent as an event and returned as the reply.
FCPIntentReply preparationReply(const FCPViewReader &reader, const FCPPrepRequest &request,
                                const FCPClientEventSinkHandle &sink)
{
    FCPViewPatch patch = reader.workspaceAndAssetsPatch(request.workspacePath);
    // The event takes a copy of the patch and the reply then takes the patch itself; moving it
    // into the reply first would leave the event without its content.
    emitClientEvent({request.jobID, std::nullopt, FCPClientEvent::Kind::viewPatch, std::nullopt, patch}, sink);
    FCPIntentReply reply;
    reply.success = true;
    reply.patch = std::move(patch);
    return reply;
}

FCPIntentReply runPreparation(const PrepChain &chain, const FCPViewReader &reader, const FCPPrepRequest &request,
                              const std::optional<QString> &accessToken, const FCPClientEventSinkHandle &sink,
                              Recipe recipe)
{
    const PrepChainContext context = preparationContext(request, accessToken, sink);
    // The body owns copies of the chain and the context, so it does not depend on this frame
    // wherever registerAndRun keeps it.
    PrepChain::Body body = [chain, context, recipe](PrepRunState &state) {
        return recipe == Recipe::analyze ? chain.analyzeStages(context, state) : chain.refreshStages(context, state);
    };
    try {
        // Moving the body out works because runTaskToEnd calls its argument exactly once.
        runTaskToEnd([&] { return chain.registerAndRun(request.workspacePath, recipe, false, std::move(body)); });
    } catch (const FCPTurnRegistryError &error) {
        // An aborted run answers like a finished one.
        if (error.errorCase() != FCPTurnRegistryError::Case::cancelledDuringPrep)
            throw;
    }
    return preparationReply(reader, request, sink);
}

// Case settles both the name the handler is installed under and the alternative it reads. The two
// must agree: std::get throws std::bad_variant_access when the envelope's intent holds another
// case.
template <class Case>
void installPreparation(FCPIntentHandler &handler, std::shared_ptr<const FCPViewReader> reader, PrepChain chain,
                        Recipe recipe)
{
    handler.install(QString::fromLatin1(Case::caseName),
                    [reader = std::move(reader), chain = std::move(chain),
                     recipe](const FCPIntentEnvelope &envelope, const FCPClientEventSinkHandle &sink) {
                        const FCPPrepRequest &request = std::get<Case>(envelope.intent.value).value;
                        return runPreparation(chain, *reader, request, envelope.accessToken, sink, recipe);
                    });
}

} // namespace

// Blocks the caller until the task has ended, running a nested event loop meanwhile, and rethrows
// what the task threw. Other events of this thread are therefore handled during the call, so
// callers must expect their state to change across it.
void runTaskToEnd(const std::function<QCoro::Task<>()> &startTask)
{
    QEventLoop loop;
    struct Outcome {
        bool ended = false;
        std::exception_ptr error;
    };
    Outcome outcome;
    QCoro::Task<> task = startTask();
    // The watcher takes its task and references as parameters and captures nothing: the closure is
    // a temporary that is gone after this statement, while the parameters live in the coroutine's
    // frame. The references point at locals here, which is why this function may not return early.
    QCoro::Task<> watching = [](QCoro::Task<> inner, Outcome &out, QEventLoop &ending) -> QCoro::Task<> {
        try {
            co_await std::move(inner);
        } catch (...) {
            out.error = std::current_exception();
        }
        out.ended = true;
        ending.quit();
    }(std::move(task), outcome, loop);
    // A task that ends without suspending has already called quit(), which has no effect on a loop
    // not yet running; exec() would then wait for a quit that never comes.
    if (!outcome.ended)
        loop.exec();
    // The watcher reads this frame until its task has ended: a loop told to quit early (this
    // thread's loops all are, when the thread is asked to quit) must not return before that.
    while (!outcome.ended)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (outcome.error)
        std::rethrow_exception(outcome.error);
}

void installPreparationIntents(FCPIntentHandler &handler, std::shared_ptr<const FCPViewReader> reader,
                               PrepChain chain)
{
    // The first call copies the reader and the chain and the second moves them, so the order
    // matters: a moved-from reader would be null for the other handler.
    installPreparation<FCPIntent::PressRefresh>(handler, reader, chain, Recipe::refresh);
    installPreparation<FCPIntent::AnalyzeAssets>(handler, std::move(reader), std::move(chain), Recipe::analyze);
}

void installPreparationIntents(FCPIntentHandler &handler, std::shared_ptr<const FCPViewReader> reader,
                               FCPBrokerRuntimeDataStore &store)
{
    // The same reader serves the closing patches and the chain's own asset reads.
    installPreparationIntents(handler, reader, preparationChain(store, reader));
}

PrepChain preparationChain(FCPBrokerRuntimeDataStore &store, const std::shared_ptr<const FCPViewReader> &reader,
                           PrepChain::TurnRunner runTurn)
{
    // Progress during an analysis refreshes the assets rows often: read only them, and log what
    // the reader could not read instead of folding it into a summary nobody sees.
    const auto assetsReader = [reader](const QString &workspacePath) {
        QStringList warnings;
        FCPView::Assets assets = reader->readAssets(workspacePath, warnings);
        for (const QString &warning : warnings)
            LogSink::warning(QStringLiteral("FinalCutAgentBroker"),
                             QStringLiteral("[FinalCutAgentBroker] prep assets slice: %1").arg(warning));
        return assets;
    };
    // assetsReader holds its own reference to the reader, so the chain can still call it after
    // this function and its caller have returned.
    return PrepChain(store, std::move(runTurn), {}, assetsReader);
}

} // namespace quorvel
