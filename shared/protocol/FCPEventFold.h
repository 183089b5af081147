#pragma once

// How the panel takes a client event and a view patch into its state, as UI-free rules:
// the panel model supplies the little state the rules read and carries out the effects
// they return, writing each value only when it differs.

#include "shared/protocol/FCPClientEvent.h"
#include "shared/protocol/FCPView.h"
#include "shared/protocol/FCPViewPatch.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace quorvel {

// What folding reads of the panel's state.
struct FCPEventFoldContext {
    std::optional<QUuid> activeChatThreadID;
    bool isDiscoveringAssets = false;
    bool isAnalyzingAssets = false;
};

// What folding one event asks of the panel; an absent member changes nothing.
struct FCPEventFoldEffects {
    std::optional<QString> streamingThoughtText;
    std::optional<QString> currentTurnStatusText;
    std::optional<QString> assetAnalysisStatusText;
    std::optional<QString> lastActionNote;
    std::optional<QUuid> unseenThreadID; // mark this thread as having unseen activity
    // A thinking event without a thread is never written into the visible slot; the
    // panel logs this line instead.
    std::optional<QString> droppedLogLine;
    // Applied after the texts, whatever the event's kind.
    std::optional<FCPViewPatch> patch;

    bool operator==(const FCPEventFoldEffects &) const = default;
};

FCPEventFoldEffects foldClientEvent(const FCPClientEvent &event, const FCPEventFoldContext &context);

// The panel's per-section updates. The same update serves a section of a full view and
// one of a patch.
class FCPViewSectionTarget {
public:
    virtual ~FCPViewSectionTarget() = default;
    virtual void applyWorkspace(const FCPView::Workspace &section) = 0;
    virtual void applyChat(const FCPView::Chat &section) = 0;
    virtual void applyAssets(const FCPView::Assets &section) = 0;
    virtual void applyMentions(const FCPView::Mentions &section) = 0;
    virtual void applyLibraries(const FCPView::Libraries &section) = 0;
    virtual void applySettings(const FCPView::Settings &section) = 0;
    virtual void applyFiles(const FCPView::Files &section) = 0;
};

// Each present section in field order; absent sections are skipped.
void applyViewPatch(const FCPViewPatch &patch, FCPViewSectionTarget &target);

// Every section but libraries: the open-library list reaches the panel only in patches.
void applyFullView(const FCPView &view, FCPViewSectionTarget &target);

// A streamed event is handed on only when it belongs to the call's job.
bool eventBelongsToJob(const FCPClientEvent &event, const QUuid &jobID);

// The end-of-job callback names the job as text; only the exact upper-case form of the
// call's job id counts.
bool turnFinishedMatchesJob(const QString &reportedJobID, const QUuid &jobID);

} // namespace quorvel
