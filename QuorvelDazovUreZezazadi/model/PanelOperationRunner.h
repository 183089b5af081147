#pragma once

// The runners of the panel's calls to the background agent: each operation is counted in
// inFlightCount for as long as it runs, its reply patch is applied only while the workspace it
// answers is still the bound one, and its failure becomes the action note.

#include "QuorvelDazovUreZezazadi/model/PanelFieldStore.h"

#include "shared/protocol/FCPClientEvent.h"
#include "shared/protocol/FCPViewPatch.h"

#include "platform/foundation/CancellationToken.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class PanelOperationRunner {
public:
    using PatchOperation = std::function<QCoro::Task<std::optional<FCPViewPatch>>()>;
    using FailureHandler = std::function<QCoro::Task<>()>;
    using EventHandler = std::function<void(const FCPClientEvent &)>;
    using StreamingOperation =
        std::function<QCoro::Task<std::optional<FCPViewPatch>>(std::optional<QString> token, EventHandler onEvent)>;
    using AccessToken = std::function<QCoro::Task<std::optional<QString>>()>;
    // What the end of an operation does to the rest of the panel.
    struct Effects {
        // A reply's patch of the bound workspace, to be applied.
        std::function<void(const FCPViewPatch &)> patchReceived;
        // A streaming operation failed: the whole view is brought back before its note.
        std::function<QCoro::Task<>()> streamingFailed;
        // A streaming operation ended: its progress lines go (unless a turn is sending).
        std::function<void()> streamingEnded;
        // Where a streaming operation's events go: the panel's fold, stamped with the workspace.
        std::function<EventHandler()> eventSink;
    };

    // `lifetime` is cancelled when the panel goes: every call's wait ends then.
    PanelOperationRunner(PanelFieldStore &store, AccessToken accessToken, Effects effects, CancellationToken lifetime);

    // Raised at every change of the bound workspace; replies of an older one are dropped.
    quint64 workspaceGeneration() const { return m_workspaceGeneration; }
    bool isCurrentWorkspace(quint64 generation) const { return generation == m_workspaceGeneration; }
    void workspaceDidChange() { ++m_workspaceGeneration; }

    // Counts the operation in inFlightCount for as long as it runs, failures included.
    QCoro::Task<> withInFlightCount(std::function<QCoro::Task<>()> operation);
    // A patch call; one that tracks a thread refresh also counts in refreshingChatThreadsCount,
    // from the moment it is started.
    void startPatchOperation(const QString &label, bool tracksThreadRefresh, PatchOperation operation,
                             FailureHandler onFailure = {});
    QCoro::Task<> runPatchOperation(QString label, bool tracksThreadRefresh, PatchOperation operation,
                                    FailureHandler onFailure);
    QCoro::Task<> performPatchOperation(QString label, PatchOperation operation, FailureHandler onFailure);
    // A call whose progress streams back as events; it asks for the access token first.
    QCoro::Task<> runStreamingOperation(QString label, StreamingOperation operation);
    QCoro::Task<> performStreamingOperation(QString label, StreamingOperation operation);

    // Applies a reply's patch unless the workspace it answers is no longer the bound one.
    void applyReplyPatch(const FCPViewPatch &patch, quint64 workspaceGeneration);
    // The failure note of an operation: the label, " failed: " and the error's description.
    void noteFailure(const QString &label, std::exception_ptr error);

private:
    PanelFieldStore &m_store;
    AccessToken m_accessToken;
    Effects m_effects;
    CancellationToken m_lifetime;
    quint64 m_workspaceGeneration = 0;
    // Expires with the runner: a call that resumes later leaves it alone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace quorvel
