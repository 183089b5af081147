/*
 * Turns one client event into a set of effects, and hands view sections to a target. Folding
 * changes no state itself: foldClientEvent() reads the event and the context and returns what the
 * caller is to apply, including the event's patch, which applyViewPatch() can then spread over the
 * target.
 */
#include "shared/protocol/FCPEventFold.h"

#include "platform/foundation/UuidText.h"

namespace quorvel {

namespace {

// An event belongs to the visible thread when it names the active thread, or when
// neither names one.
bool isForVisibleThread(const FCPClientEvent &event, const FCPEventFoldContext &context)
{
    // Two absent ids compare equal, while an absent id never equals a present one.
    return event.threadID == context.activeChatThreadID;
}

void foldText(const FCPClientEvent &event, const QString &text, const FCPEventFoldContext &context,
              FCPEventFoldEffects &effects)
{
    const bool visible = isForVisibleThread(event, context);
    switch (event.kind) {
    case FCPClientEvent::Kind::thinking:
        // foldClientEvent() has already diverted thinking without a thread, so the id stored as
        // unseen here is present.
        if (visible)
            effects.streamingThoughtText = text;
        else
            effects.unseenThreadID = event.threadID;
        break;
    case FCPClientEvent::Kind::status:
        // With thread A active, a status for B only marks B unseen. A status naming no thread goes
        // on, but being not visible it can reach only the asset status.
        if (!visible && event.threadID) {
            effects.unseenThreadID = event.threadID;
            break;
        }
        if (visible)
            effects.currentTurnStatusText = text;
        // A job-wide line also feeds the asset status while discovery or analysis runs.
        if (context.isDiscoveringAssets || context.isAnalyzingAssets)
            effects.assetAnalysisStatusText = text;
        break;
    case FCPClientEvent::Kind::error:
        effects.lastActionNote = QStringLiteral("Error: ") + text;
        break;
    case FCPClientEvent::Kind::transient:
        effects.lastActionNote = text;
        break;
    case FCPClientEvent::Kind::viewPatch:
        break;
    }
}

} // namespace

FCPEventFoldEffects foldClientEvent(const FCPClientEvent &event, const FCPEventFoldContext &context)
{
    FCPEventFoldEffects effects;
    // Must come before the visibility test: with no active thread, a missing id would count as
    // visible and the text would land in the thought slot.
    if (event.kind == FCPClientEvent::Kind::thinking && !event.threadID) {
        effects.droppedLogLine =
            QStringLiteral("[QuorvelDazovUreZezazadiModel] fold: .thinking event missing threadID (jobID=%1) — "
                           "dropping token rather than writing into the visible slot.")
                .arg(uuidText(event.jobID));
    } else if (event.text) {
        foldText(event, *event.text, context, effects);
    }
    // Copied for every kind of event, whether or not its text was folded.
    effects.patch = event.patch;
    return effects;
}

void applyViewPatch(const FCPViewPatch &patch, FCPViewSectionTarget &target)
{
    // A section absent from the patch makes no call, so the target keeps what it has.
    if (patch.workspace)
        target.applyWorkspace(*patch.workspace);
    if (patch.chat)
        target.applyChat(*patch.chat);
    if (patch.assets)
        target.applyAssets(*patch.assets);
    if (patch.mentions)
        target.applyMentions(*patch.mentions);
    if (patch.libraries)
        target.applyLibraries(*patch.libraries);
    if (patch.settings)
        target.applySettings(*patch.settings);
    if (patch.files)
        target.applyFiles(*patch.files);
}

void applyFullView(const FCPView &view, FCPViewSectionTarget &target)
{
    target.applyWorkspace(view.workspace);
    target.applyChat(view.chat);
    target.applyAssets(view.assets);
    target.applyMentions(view.mentions);
    target.applySettings(view.settings);
    target.applyFiles(view.files);
}

bool eventBelongsToJob(const FCPClientEvent &event, const QUuid &jobID)
{
    return event.jobID == jobID;
}

bool turnFinishedMatchesJob(const QString &reportedJobID, const QUuid &jobID)
{
    // Compares text exactly, so the reported id must be spelled as uuidText() writes it; another
    // letter case does not match.
    return reportedJobID == uuidText(jobID);
}

} // namespace quorvel
