/*
 * Runs the panel's asynchronous operations and turns their outcome into a patch for the effects or
 * a failure note in the store. Patch and streaming operations both pass through the in-flight
 * counter. Each remembers the workspace generation it began with, so that a late reply for another
 * workspace is dropped. Frames can outlast the runner, so they check a weak alive marker after a
 * wait before they touch members again.
 */
#include "QuorvelDazovUreZezazadi/model/PanelOperationRunner.h"

#include "QuorvelDazovUreZezazadi/model/PanelCallOutcome.h"
#include "QuorvelDazovUreZezazadi/model/PanelModelLog.h"

#include "shared/config/ErrorText.h"

#include "platform/foundation/TaskScope.h"

namespace quorvel {

namespace {

// Lowers a counter of the store by one when it goes out of scope, on every path.
class CountRelease {
public:
    CountRelease(std::weak_ptr<bool> alive, PanelFieldStore &store, const qint64 &(PanelFieldStore::*get)() const,
                 void (PanelFieldStore::*set)(qint64))
        : m_alive(std::move(alive)), m_store(store), m_get(get), m_set(set)
    {
    }
    ~CountRelease()
    {
        // A frame may end after the runner has gone; the store reference is then left untouched
        // and the count is not lowered.
        if (!m_alive.expired())
            (m_store.*m_set)((m_store.*m_get)() - 1);
    }
    CountRelease(const CountRelease &) = delete;
    CountRelease &operator=(const CountRelease &) = delete;

private:
    std::weak_ptr<bool> m_alive;
    PanelFieldStore &m_store;
    // Accessor pointers let one guard serve both the in-flight and the thread refresh counter.
    const qint64 &(PanelFieldStore::*m_get)() const;
    void (PanelFieldStore::*m_set)(qint64);
};

} // namespace

PanelOperationRunner::PanelOperationRunner(PanelFieldStore &store, AccessToken accessToken, Effects effects,
                                           CancellationToken lifetime)
    : m_store(store), m_accessToken(std::move(accessToken)), m_effects(std::move(effects)), m_lifetime(std::move(lifetime))
{
}

QCoro::Task<> PanelOperationRunner::withInFlightCount(std::function<QCoro::Task<>()> operation)
{
    // Raised before the operation is called, since a coroutine may run to its end without ever
    // suspending.
    m_store.setInFlightCount(m_store.inFlightCount() + 1);
    CountRelease release(m_alive, m_store, &PanelFieldStore::inFlightCount, &PanelFieldStore::setInFlightCount);
    QCoro::Task<> running = operation();
    co_await std::move(running);
}

void PanelOperationRunner::startPatchOperation(const QString &label, bool tracksThreadRefresh, PatchOperation operation,
                                               FailureHandler onFailure)
{
    // Raised here and lowered by the guard in runPatchOperation, so the two must test the same
    // flag.
    if (tracksThreadRefresh)
        m_store.setRefreshingChatThreadsCount(m_store.refreshingChatThreadsCount() + 1);
    runPatchOperation(label, tracksThreadRefresh, std::move(operation), std::move(onFailure));
}

QCoro::Task<> PanelOperationRunner::runPatchOperation(QString label, bool tracksThreadRefresh, PatchOperation operation,
                                                      FailureHandler onFailure)
{
    // Stays empty when the refresh was not counted, so nothing is lowered that was not raised. It
    // outlives the inner frame: the in-flight count drops first.
    std::optional<CountRelease> refreshRelease;
    if (tracksThreadRefresh)
        refreshRelease.emplace(m_alive, m_store, &PanelFieldStore::refreshingChatThreadsCount,
                               &PanelFieldStore::setRefreshingChatThreadsCount);
    QCoro::Task<> counted = withInFlightCount([this, label, operation, onFailure] {
        return performPatchOperation(label, operation, onFailure);
    });
    co_await std::move(counted);
}

QCoro::Task<> PanelOperationRunner::performPatchOperation(QString label, PatchOperation operation,
                                                          FailureHandler onFailure)
{
    // A local copy, because m_alive itself cannot be read once the runner is gone.
    const std::weak_ptr<bool> alive = m_alive;
    // Taken before the call, so a workspace change during the wait shows as a difference when the
    // reply arrives.
    const quint64 generation = m_workspaceGeneration;
    // The wait ends with the panel (CancelledError); the call itself runs on to its end.
    auto call = unlessCancelled(panelmodel::outcomeOf(operation()), m_lifetime);
    auto [patch, failure] = co_await std::move(call);
    if (alive.expired())
        co_return;
    // The note comes before the handler, the reverse of the streaming order. Nothing reads the
    // runner after the handler's wait, so no further alive check is needed.
    if (failure) {
        noteFailure(label, failure);
        if (onFailure) {
            QCoro::Task<> handling = onFailure();
            co_await std::move(handling);
        }
        co_return;
    }
    // An operation may succeed without a patch; then there is nothing to apply.
    if (patch)
        applyReplyPatch(*patch, generation);
}

void PanelOperationRunner::applyReplyPatch(const FCPViewPatch &patch, quint64 workspaceGeneration)
{
    if (!isCurrentWorkspace(workspaceGeneration)) {
        PanelModelLog::model(QStringLiteral("applyPatch: dropping a reply for a workspace the panel has left."));
        return;
    }
    m_effects.patchReceived(patch);
}

QCoro::Task<> PanelOperationRunner::runStreamingOperation(QString label, StreamingOperation operation)
{
    QCoro::Task<> counted =
        withInFlightCount([this, label, operation] { return performStreamingOperation(label, operation); });
    co_await std::move(counted);
}

QCoro::Task<> PanelOperationRunner::performStreamingOperation(QString label, StreamingOperation operation)
{
    const std::weak_ptr<bool> alive = m_alive;
    const quint64 generation = m_workspaceGeneration;
    QCoro::Task<std::optional<QString>> tokenCall = m_accessToken();
    std::optional<QString> token = co_await std::move(tokenCall);
    // The token wait is not tied to the lifetime token, so this check keeps the operation from
    // starting after the runner has gone.
    if (alive.expired())
        co_return;
    auto call = unlessCancelled(panelmodel::outcomeOf(operation(std::move(token), m_effects.eventSink())), m_lifetime);
    auto [patch, failure] = co_await std::move(call);
    if (alive.expired())
        co_return;
    // Reached on success and on failure alike, before the final patch is applied or the reload
    // starts.
    m_effects.streamingEnded();
    if (failure) {
        // The note waits for the reload to finish, so a note written during the reload does not
        // replace it. The reload may suspend, hence one more alive check.
        QCoro::Task<> reload = m_effects.streamingFailed();
        co_await std::move(reload);
        if (!alive.expired())
            noteFailure(label, failure);
        co_return;
    }
    if (patch)
        applyReplyPatch(*patch, generation);
}

// A label "Rename" gives "Rename failed: " followed by the error's text, replacing the previous
// action note.
void PanelOperationRunner::noteFailure(const QString &label, std::exception_ptr error)
{
    m_store.setLastActionNote(label + QStringLiteral(" failed: ") + errorText(std::move(error)));
}

} // namespace quorvel
