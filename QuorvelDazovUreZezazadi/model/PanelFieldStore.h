/*
 * Keeps all panel state in one struct and reports each write to a hook given at construction. A
 * single macro list is expanded three times, into the struct's members, the field IDs and the
 * getter and setter pairs, so a field is added or removed in one place. A unit reads through the
 * const reference from fields() and writes through a setter, or through changeField to skip equal
 * values. The setter compares, stores and then calls the hook with the field's ID and whether the
 * value differed.
 */
#pragma once

// The panel's observed fields: what its views draw and its units read and write. Every write
// goes through the store's setters, which tell the store's owner (the model, which notifies the
// views); a unit holds the store and never a path back into the model.

#include "QuorvelDazovUreZezazadi/model/PanelMentionItem.h"
#include "QuorvelDazovUreZezazadi/model/PanelValueTypes.h"
#include "QuorvelDazovUreZezazadi/model/QuorvelFCPFeedbackClient.h"

#include "shared/broker-protocol/BrokerReplyRecords.h"
#include "shared/protocol/FCPIntentReply.h"
#include "shared/protocol/FCPThreadRecords.h"
#include "shared/protocol/FinalCutChatRunState.h"
#include "shared/workspace/WorkspaceDocumentItem.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace quorvel {

// The chat threads' start-of-turn snapshot: which assistant bubbles existed when a turn was
// sent (none when the visible transcript could not be trusted at that moment).
struct FeedbackTurnStartSnapshot {
    // Part of the equality below, so two snapshots with the same bubbles but different tokens
    // count as different.
    QUuid token;
    // Absent and empty differ: an empty set says that no assistant bubble existed yet, absent says
    // that this is not known. PanelDerivedState::isFeedbackAvailable refuses feedback for both
    // while a turn is being sent.
    std::optional<QSet<QUuid>> assistantMessageIDs;
    // Needed by fieldEquals: comparing the hash of snapshots compares its values, so without this
    // operator the setter of that field would not compile.
    bool operator==(const FeedbackTurnStartSnapshot &) const = default;
};

namespace panelmodel {
// Field types with commas, named so that the field list below can carry them.
using MessageList = QList<FCPChatMessage>;
using FeedbackSelections = QHash<QUuid, QuorvelFCPFeedbackClient::Sentiment>;
using TurnStartSnapshots = QHash<QUuid, FeedbackTurnStartSnapshot>;
using AssetItems = QList<QuorvelFinalCutAssetAnalysisReply::Item>;
using StringSet = QSet<QString>;
using StringList = QList<QString>;
using MentionItems = QList<PanelMentionItem>;
using TimelineInventory = std::optional<FCPTimelineMentionInventoryReply>;
using OptionalString = std::optional<QString>;
using InventoryEvents = QList<QuorvelFinalCutLibraryInventoryReply::Event>;
using LibraryList = QList<QuorvelFinalCutOpenLibraryDiscoveryReply::Library>;
using DocumentItems = QList<WorkspaceDocumentItem>;
using ThreadRecords = QList<FCPChatThreadRecord>;
using OptionalUuid = std::optional<QUuid>;
using UuidSet = QSet<QUuid>;
using ThreadFlags = QHash<QUuid, bool>;

// Whether a write would change a field. The document tree compares by hand: its own equality
// cannot see through the list of its own type.
template <class T> bool fieldEquals(const T &a, const T &b)
{
    // Each type in the field list must support ==, apart from the document tree. A new field of a
    // type without it fails to compile in its setter.
    return a == b;
}
// For this exact type the compiler prefers the plain function to the template above. It has to be
// declared before the store, whose setters and changeField name fieldEquals; otherwise they would
// pick the template.
bool fieldEquals(const DocumentItems &a, const DocumentItems &b);
} // namespace panelmodel

// The observed fields: type, name, and the name's capitalised form for its setter.
#define QUORVEL_PANEL_OBSERVED_FIELDS(X)                                                           \
    X(panelmodel::MessageList, messages, Messages)                                                 \
    X(QString, draftText, DraftText)                                                               \
    X(bool, isSending, IsSending)                                                                  \
    X(bool, isCancelling, IsCancelling)                                                            \
    X(panelmodel::OptionalString, queuedMessage, QueuedMessage)                                    \
    X(QString, streamingThoughtText, StreamingThoughtText)                                         \
    X(QString, currentTurnStatusText, CurrentTurnStatusText)                                       \
    X(qint64, localSendScrollTick, LocalSendScrollTick)                                            \
    X(panelmodel::FeedbackSelections, messageFeedbackSelections, MessageFeedbackSelections)        \
    X(panelmodel::TurnStartSnapshots, feedbackTurnStartSnapshotsByThreadID,                        \
      FeedbackTurnStartSnapshotsByThreadID)                                                        \
    X(QString, hostSummary, HostSummary)                                                           \
    X(QString, timelineSummary, TimelineSummary)                                                   \
    X(QString, projectNameSummary, ProjectNameSummary)                                             \
    X(QString, sdkDiagnosticsText, SdkDiagnosticsText)                                             \
    X(QString, playheadSummary, PlayheadSummary)                                                   \
    X(bool, isFinalCutContextStale, IsFinalCutContextStale)                                        \
    X(QString, playheadMentionSyntax, PlayheadMentionSyntax)                                       \
    X(bool, isWorkspaceSettling, IsWorkspaceSettling)                                              \
    X(QString, workspaceSettlingStatusText, WorkspaceSettlingStatusText)                           \
    X(FCPThreadAgentBinding, agentSettings, AgentSettings)                                         \
    X(FCPRunWithMode, runWithMode, RunWithMode)                                                    \
    X(QuorvelFinalCutReasoningEffortOption, selectedReasoningEffort, SelectedReasoningEffort)      \
    X(bool, isClaudeCodeProviderVisible, IsClaudeCodeProviderVisible)                              \
    X(bool, isOpenAICodexProviderVisible, IsOpenAICodexProviderVisible)                            \
    X(panelmodel::AssetItems, assetAnalysisItems, AssetAnalysisItems)                              \
    X(panelmodel::StringSet, expandedAssetEventKeys, ExpandedAssetEventKeys)                       \
    X(QString, assetAnalysisStatusText, AssetAnalysisStatusText)                                   \
    X(bool, isRefreshingAssetAnalysis, IsRefreshingAssetAnalysis)                                  \
    X(bool, isDiscoveringAssets, IsDiscoveringAssets)                                              \
    X(bool, isAnalyzingAssets, IsAnalyzingAssets)                                                  \
    X(bool, isPrepActive, IsPrepActive)                                                            \
    X(qint64, assetAnalyzedCount, AssetAnalyzedCount)                                              \
    X(qint64, assetTotalCount, AssetTotalCount)                                                    \
    X(panelmodel::StringList, assetsExternalVolumeNames, AssetsExternalVolumeNames)                \
    X(panelmodel::MentionItems, availableMentionItems, AvailableMentionItems)                      \
    X(panelmodel::MentionItems, finalCutObjectMentionItems, FinalCutObjectMentionItems)            \
    X(panelmodel::TimelineInventory, timelineMentionInventory, TimelineMentionInventory)           \
    X(panelmodel::OptionalString, timelineMentionErrorText, TimelineMentionErrorText)              \
    X(bool, isLoadingTimelineMentionInventory, IsLoadingTimelineMentionInventory)                  \
    X(bool, isResolvingTimelineMention, IsResolvingTimelineMention)                                \
    X(panelmodel::InventoryEvents, projectTargetInventoryEvents, ProjectTargetInventoryEvents)     \
    X(bool, isRefreshingProjectTargetInventory, IsRefreshingProjectTargetInventory)                \
    X(qint64, projectTargetAutoUpdateTick, ProjectTargetAutoUpdateTick)                            \
    X(panelmodel::LibraryList, discoveredLibraries, DiscoveredLibraries)                           \
    X(bool, isLoadingLibraries, IsLoadingLibraries)                                                \
    X(bool, showsLibraryPicker, ShowsLibraryPicker)                                                \
    X(QuorvelFCPPaneTab, selectedPaneTab, SelectedPaneTab)                                         \
    X(panelmodel::OptionalString, filesWorkspacePath, FilesWorkspacePath)                          \
    X(panelmodel::DocumentItems, filesDocumentRoots, FilesDocumentRoots)                           \
    X(panelmodel::OptionalString, filesLoadError, FilesLoadError)                                  \
    X(panelmodel::ThreadRecords, chatThreads, ChatThreads)                                         \
    X(panelmodel::OptionalUuid, activeChatThreadID, ActiveChatThreadID)                            \
    X(panelmodel::OptionalUuid, visibleTranscriptThreadID, VisibleTranscriptThreadID)              \
    X(panelmodel::UuidSet, unseenChatThreadIDs, UnseenChatThreadIDs)                               \
    X(panelmodel::ThreadFlags, brokerThreadHasActiveTurn, BrokerThreadHasActiveTurn)               \
    X(panelmodel::ThreadFlags, hasChatBegunByThreadID, HasChatBegunByThreadID)                     \
    X(panelmodel::OptionalUuid, pendingActiveThreadSwitchID, PendingActiveThreadSwitchID)          \
    X(qint64, refreshingChatThreadsCount, RefreshingChatThreadsCount)                              \
    X(bool, isCreatingChatThread, IsCreatingChatThread)                                            \
    X(bool, hasHydratedFirstView, HasHydratedFirstView)                                            \
    X(bool, isArrangingWindows, IsArrangingWindows)                                                \
    X(QString, committedLibraryPath, CommittedLibraryPath)                                         \
    X(QString, committedEventName, CommittedEventName)                                             \
    X(QString, committedContextKind, CommittedContextKind)                                         \
    X(QString, turnTargetKind, TurnTargetKind)                                                     \
    X(QString, turnTargetProjectName, TurnTargetProjectName)                                       \
    X(QString, turnTargetEventName, TurnTargetEventName)                                           \
    X(QString, activeWorkspacePath, ActiveWorkspacePath)                                           \
    X(qint64, inFlightCount, InFlightCount)                                                        \
    X(QString, lastActionNote, LastActionNote)

// The plain values behind the store. Each member is value-initialised, so before the first write
// flags are false, counts are 0, and texts, lists and optionals are empty. Readers such as
// PanelDerivedState keep a const reference to this struct and notice later writes without being
// told.
struct PanelObservedFields {
#define QUORVEL_PANEL_FIELD_STORAGE(Type, name, Name) Type name{};
    // Turns an entry such as (bool, isSending, IsSending) into the member "bool isSending{};". The
    // capitalised form is not used here.
    QUORVEL_PANEL_OBSERVED_FIELDS(QUORVEL_PANEL_FIELD_STORAGE)
#undef QUORVEL_PANEL_FIELD_STORAGE
};

// Owns the fields and is the one place where they are written. Units hold references to the store
// and into its fields, so it must outlive them and stay at the same address.
class PanelFieldStore {
public:
    // Every field, in the order of the list (the model's own field enum follows the same list).
    enum class Field {
#define QUORVEL_PANEL_FIELD_ID(Type, name, Name) name,
        // Numbers the fields from 0 in list order: messages is 0, draftText is 1. An entry
        // inserted in the middle shifts all later values. The enum is scoped, which lets its names
        // coexist with the getters of the same name.
        QUORVEL_PANEL_OBSERVED_FIELDS(QUORVEL_PANEL_FIELD_ID)
#undef QUORVEL_PANEL_FIELD_ID
    };
    // Called after every write, whether or not the value changed.
    using WriteHook = std::function<void(Field field, bool changed)>;

    // The hook must hold a callable. The setters call it without a test, and an empty
    // std::function would throw after the value had already been stored.
    explicit PanelFieldStore(WriteHook didWrite) : m_didWrite(std::move(didWrite)) {}

    // The reference stays the same for the store's whole life, so it can be taken once and kept,
    // as PanelAssetAnalysis does in its constructor. It shows new values at once, which also means
    // that a value needed across a later write has to be copied first.
    const PanelObservedFields &fields() const { return m_fields; }
    // Values given before anyone observes the store: no write is told.
    PanelObservedFields &initialFields() { return m_fields; }

    // Each setter writes and tells, whether or not the value changed.
#define QUORVEL_PANEL_FIELD_STORE_ACCESSORS(Type, name, Name)                                      \
    const Type &name() const { return m_fields.name; }                                             \
    void set##Name(Type value)                                                                     \
    {                                                                                              \
        const bool changed = !panelmodel::fieldEquals(m_fields.name, value);                       \
        m_fields.name = std::move(value);                                                          \
        m_didWrite(Field::name, changed);                                                          \
    }
    // Gives every field a getter and a setter. The comparison has to come before the move, since
    // afterwards the old value is gone, and the hook comes last so that it reads the new value.
    // Calling setIsSending(true) twice from false reports changed as true, then as false. The
    // argument is taken by value, so a setter may be handed the field's own current value. The
    // hook runs inside the setter, so a setter called from the hook finishes before the outer one
    // returns.
    QUORVEL_PANEL_OBSERVED_FIELDS(QUORVEL_PANEL_FIELD_STORE_ACCESSORS)
#undef QUORVEL_PANEL_FIELD_STORE_ACCESSORS

    // Writes only when the value differs; whether it wrote.
    template <class T> bool changeField(const T &current, T value, void (PanelFieldStore::*set)(T))
    {
        // current must be the very field that set writes; the compiler only checks that the types
        // agree. With a stored count of 12, passing 12 returns false and the hook stays silent,
        // while 13 goes through the setter. Use a setter directly where the hook should run even
        // for an equal value.
        if (panelmodel::fieldEquals(current, value))
            return false;
        (this->*set)(std::move(value));
        // The setter has compared again and called the hook by now. As current refers to the field
        // itself, it already shows the new value here, so a caller that needs the old one must
        // copy it before the call.
        return true;
    }

private:
    // The only copy of the state. fields() lends it for reading, while initialFields() lends the
    // same object for writing past the hook, so that reference must not be used once the store has
    // observers.
    PanelObservedFields m_fields;
    // Called synchronously on the thread that makes the write, so whatever it does is finished
    // before the setter returns.
    WriteHook m_didWrite;
};

} // namespace quorvel
