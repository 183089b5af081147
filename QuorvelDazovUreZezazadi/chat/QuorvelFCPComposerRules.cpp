/*
 * Decides what the composer allows and shows, without touching a widget. composerInputs copies
 * what matters from the model into a plain struct, and the other decisions read that struct alone,
 * so they agree with each other for one snapshot and can be tried without a model. isSending is
 * the main switch: without it the action is to send, with it the action is to stop or to queue.
 * The last functions build the texts and the playhead entry that the composer inserts.
 */
#include "QuorvelDazovUreZezazadi/chat/QuorvelFCPComposerRules.h"

#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"
#include "shared/workflow-auth/QuorvelWorkflowAuthModel.h"

#include "platform/foundation/TextUtilities.h"

namespace quorvel {

namespace {

// Fixed, so the entry keeps its identity although it is built anew on each call.
const QUuid kPlayheadMentionID = QUuid(QStringLiteral("31F9B748-7B65-48DB-8FE0-42A4246CF001"));

} // namespace

FCPComposerInputs composerInputs(const QuorvelDazovUreZezazadiModel &model)
{
    using Case = QuorvelWorkflowAuthModel::State::Case;
    const Case signIn = model.workflowAuth().state().kind;
    const FCPTurnTargetStatus target = model.derived().turnTargetStatus();
    FCPComposerInputs inputs;
    inputs.hasHydratedFirstView = model.hasHydratedFirstView();
    inputs.isSending = model.isSending();
    inputs.isCancelling = model.isCancelling();
    inputs.isSignedIn = signIn == Case::authenticated;
    // Wider than isSignedIn: with an expired or missing sign-in the text box still accepts input
    // while the placeholder asks the user to sign in.
    inputs.signInAdmitsEditing = signIn == Case::authenticated || signIn == Case::expired || signIn == Case::missing;
    inputs.isLibraryWorkspaceReady = model.derived().isLibraryWorkspaceReady();
    inputs.isWorkspaceSettling = model.isWorkspaceSettling();
    inputs.workspaceSettlingStatusText = model.workspaceSettlingStatusText();
    // Whether the target is a project is told by its icon name, so this string has to match the
    // one turnTargetStatus gives a project.
    inputs.targetIsReadyProject = target.isReady && target.iconName == QLatin1String("film.stack");
    inputs.draftText = model.draftText();
    inputs.hasQueuedMessage = model.queuedMessage().has_value();
    return inputs;
}

// isSending is deliberately absent from the test: a running request leaves the box open, and only
// cancelling it closes the box.
bool isComposerEditable(const FCPComposerInputs &in)
{
    return in.hasHydratedFirstView && in.signInAdmitsEditing && in.isLibraryWorkspaceReady && !in.isWorkspaceSettling &&
           !in.isCancelling;
}

bool canSendDraft(const FCPComposerInputs &in)
{
    return in.hasHydratedFirstView && !in.isSending && in.signInAdmitsEditing && in.isLibraryWorkspaceReady &&
           !in.isWorkspaceSettling && !Text::isBlank(in.draftText);
}

// The counterpart of canSendDraft for a running request. A settling workspace does not hold
// queueing back, but a cancellation does.
bool canQueueDraft(const FCPComposerInputs &in)
{
    return in.hasHydratedFirstView && in.isSending && !in.isCancelling && in.signInAdmitsEditing &&
           in.isLibraryWorkspaceReady && !Text::isBlank(in.draftText);
}

// Tells which action the draft calls for, not whether it is allowed, so the button can show the
// queue face while disabled.
bool willQueueDraft(const FCPComposerInputs &in)
{
    return in.isSending && !Text::isBlank(in.draftText);
}

bool isComposerActionEnabled(const FCPComposerInputs &in)
{
    // The order matters. While a request is being cancelled, a draft "trim" gives a disabled queue
    // button and an empty draft a disabled stop button; before cancelling, the empty draft gives
    // an enabled stop button.
    if (willQueueDraft(in))
        return canQueueDraft(in);
    if (in.isSending)
        return !in.isCancelling;
    return canSendDraft(in);
}

// The first obstacle wins: a user who is signed out and has no library open is asked to sign in
// first.
QString composerPlaceholder(const FCPComposerInputs &in)
{
    if (!in.isSignedIn)
        return QStringLiteral("Sign in to continue");
    if (!in.isLibraryWorkspaceReady)
        return QStringLiteral("Open a Final Cut Library, Event, or Project");
    if (in.isWorkspaceSettling)
        return in.workspaceSettlingStatusText;
    if (in.targetIsReadyProject)
        return QStringLiteral("Ask Quorvel to edit this project");
    return QStringLiteral("Ask Quorvel to inspect this Library");
}

// Uses the same tests as isComposerActionEnabled, so icon and enabled state belong to the same
// action. For example, sending with the draft "trim" and a message already queued gives the gray
// "Replace queued message" face.
FCPComposerActionFace composerActionFace(const FCPComposerInputs &in)
{
    const bool enabled = isComposerActionEnabled(in);
    if (!in.isSending)
        return {FCPComposerActionKind::send, QStringLiteral("arrow.up"), QStringLiteral("Send message"), enabled, false};
    if (!willQueueDraft(in))
        return {FCPComposerActionKind::stop, QStringLiteral("stop.fill"), QStringLiteral("Stop current request"), enabled,
                false};
    if (in.hasQueuedMessage)
        return {FCPComposerActionKind::replaceQueued, QStringLiteral("paperplane.fill"),
                QStringLiteral("Replace queued message"), enabled, true};
    return {FCPComposerActionKind::queue, QStringLiteral("paperplane.fill"), QStringLiteral("Queue message"), enabled,
            true};
}

QString draftWithFinalCutContextReference(const QString &draft)
{
    QString result = draft;
    // The empty check must come first, since back() needs at least one character. Both "trim" and
    // "trim " become "trim @", and an empty draft becomes "@".
    if (!result.isEmpty() && !result.back().isSpace())
        result.append(QLatin1Char(' '));
    result.append(QLatin1Char('@'));
    return result;
}

QString draftWithSkill(const QString &command)
{
    return command + QLatin1Char(' ');
}

PanelMentionItem playheadMentionItem(const QString &playheadMentionSyntax)
{
    PanelMentionItem item;
    item.id = kPlayheadMentionID.isNull() ? QUuid::createUuid() : kPlayheadMentionID;
    item.type = PanelPlayheadMention{};
    item.displayName = QStringLiteral("Current playhead time");
    item.iconName = QStringLiteral("clock");
    item.tintColor = PanelMentionTint::blue;
    // The token is copied in at this moment, so the entry has to be built again when the playhead
    // token changes.
    item.mentionSyntaxOverride = playheadMentionSyntax;
    item.typeLabelOverride = QStringLiteral("Timeline");
    return item;
}

} // namespace quorvel
