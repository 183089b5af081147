#pragma once

// What the panel's fields answer: whether the library's workspace is ready and idle, which chat
// is active and whether a turn runs in it, what may be created, deleted, changed or analyzed and
// why not, and the labels, target line and groups the views draw. It only reads: the model's
// writes are seen at once.

#include "QuorvelDazovUreZezazadi/model/PanelFieldStore.h"
#include "QuorvelDazovUreZezazadi/model/PanelPreferences.h"

#include "shared/broker-protocol/QuorvelFCPAgentOption.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace quorvel {

class QuorvelWorkflowAuthModel;

// One Final Cut event of the assets list, with its counts.
struct FCPAssetEventGroup {
    QString id;
    QString eventName;
    std::optional<QString> eventPath;
    QList<QuorvelFinalCutAssetAnalysisReply::Item> items;
    bool isSkipped = false;
    qint64 analyzedCount = 0;
    qint64 analyzableTotalCount = 0;
    bool operator==(const FCPAssetEventGroup &) const = default;
};

// The agent options of one provider, as the agent menu groups them.
struct FCPProviderSlate {
    FCPRunWithMode provider = FCPRunWithMode::quorvel;
    QList<QuorvelFCPAgentOption> options;
    bool operator==(const FCPProviderSlate &) const = default;
};

class PanelDerivedState {
public:
    PanelDerivedState(const PanelObservedFields &fields, const QuorvelWorkflowAuthModel &workflowAuth);

    // The library and its workspace.
    bool isLibraryWorkspaceReady() const;
    std::optional<QString> committedLibraryPathIfSet() const;
    std::optional<QString> chatCreationBlockedReason() const;
    bool isWorkspaceIdle() const;
    bool canAnalyzeAssets() const;
    // The sign-in gate of sending, asset analysis and its button: a signed-in, expired or
    // missing session lets the action through (the agent answers for itself); a session that
    // is being checked, changed or has failed does not.
    bool workflowAuthAdmitsActions() const;
    bool isWorkflowAuthenticated() const;

    // Chats and their turns.
    std::optional<FCPChatThreadRecord> activeChatThread() const;
    bool threadHasActiveTurn(const QUuid &threadID) const;
    QList<QUuid> threadIDsWithoutActiveTurn(const QList<QUuid> &threadIDs) const;
    // True while the chat's transcript is the one shown (no switch on its way).
    bool isThreadVisible(const QUuid &threadID) const;
    bool isLoadingChatThreads() const;
    bool canCreateChat() const;
    bool canDeleteActiveChat() const;

    // The agent menu.
    bool canChangeActiveChatAgent() const;
    QString agentMenuDisabledReason() const;
    QString activeAgentLabel() const;
    QList<FCPProviderSlate> providerSlates() const;
    FCPAgentSelection newChatAgentSelection() const;

    // Message feedback: offered on the bubbles a running turn cannot still be writing.
    bool isFeedbackAvailable(const QUuid &messageID) const;

    // The context chips and the turn target line.
    QList<FinalCutContextChip> contextChip() const;
    bool isTurnTarget(const QString &projectName, const QString &eventName) const;
    FCPTurnTargetStatus turnTargetStatus() const;

    // The assets list, grouped by Final Cut event.
    QList<FCPAssetEventGroup> assetEventGroups() const;

private:
    const PanelObservedFields &m_fields;
    const QuorvelWorkflowAuthModel &m_workflowAuth;
};

} // namespace quorvel
