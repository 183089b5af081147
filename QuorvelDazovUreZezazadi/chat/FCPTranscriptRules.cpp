/*
 * Holds the transcript's decisions as free functions that take plain values and return plain
 * values, without widgets or changing state. The session tests at the centre are shared: row
 * order, button opacity and the choice of empty state all build on them, so a change there reaches
 * each of these. Most switches leave one case to the code after them, which thereby also serves as
 * the fallback for a value outside the enum.
 */
#include "QuorvelDazovUreZezazadi/chat/FCPTranscriptRules.h"

#include <cmath>

namespace quorvel {

using AuthCase = QuorvelWorkflowAuthModel::State::Case;

FCPTranscriptBottomDistanceBand transcriptBottomDistanceBand(double contentHeight, double visibleMaxY)
{
    double distance = contentHeight - visibleMaxY;
    // Scrolling past the end makes the distance negative. The finite check is needed as well,
    // since NaN fails every comparison and would otherwise fall through to between.
    if (!std::isfinite(distance) || distance < 0)
        distance = 0;
    // Both limits belong to the outer bands. With a content height of 1000, a visible bottom at
    // 904 leaves 96 and is near, 850 leaves 150 and is between, and 840 leaves 160 and is away.
    if (distance <= transcriptNearDistance)
        return FCPTranscriptBottomDistanceBand::near;
    if (distance >= transcriptAwayDistance)
        return FCPTranscriptBottomDistanceBand::away;
    return FCPTranscriptBottomDistanceBand::between;
}

bool jumpToLatestButtonVisibility(FCPTranscriptBottomDistanceBand band, bool isVisible)
{
    switch (band) {
    case FCPTranscriptBottomDistanceBand::near:
        return false;
    case FCPTranscriptBottomDistanceBand::away:
        return true;
    // Keeping the old value stops the button from flickering around a single limit. Scrolling from
    // 170 to 120 to 90 shows it, leaves it shown, then hides it; going back to 120 leaves it
    // hidden.
    case FCPTranscriptBottomDistanceBand::between:
        break;
    }
    return isVisible;
}

double transcriptHorizontalPadding(FCPLayoutStage stage) { return stage == FCPLayoutStage::mini ? 10 : 12; }

QList<FCPTranscriptRow> transcriptRows(const FCPTranscriptInputs &inputs)
{
    QList<FCPTranscriptRow> rows;
    // Wins over all other inputs: with no messages, even a send in progress or a queued text
    // yields no row, not even the anchor.
    if (inputs.messages.isEmpty())
        return rows;
    if (!isWorkflowSessionAuthenticated(inputs.authState))
        rows.append({FCPTranscriptRowKind::signInCard, {}});
    for (const FCPChatMessage &message : inputs.messages)
        rows.append({FCPTranscriptRowKind::message, message.id});
    if (inputs.isSending)
        rows.append({FCPTranscriptRowKind::thinking, {}});
    // Tests whether a text is present, not what it holds, so an empty queued string still gets a
    // row.
    if (inputs.queuedMessage)
        rows.append({FCPTranscriptRowKind::queued, {}});
    rows.append({FCPTranscriptRowKind::bottomAnchor, {}});
    return rows;
}

bool isWorkflowSessionBusy(const QuorvelWorkflowAuthModel::State &state)
{
    return state.kind == AuthCase::signingIn || state.kind == AuthCase::signingOut || state.kind == AuthCase::checking;
}

bool isWorkflowSessionAuthenticated(const QuorvelWorkflowAuthModel::State &state)
{
    return state.kind == AuthCase::authenticated;
}

const QList<FCPSignInButtonEntry> &signInButtonEntries()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. The order here is the order of the buttons on the card.
    static const QList<FCPSignInButtonEntry> entries{
        {QStringLiteral("Google"), QStringLiteral("g.circle"), QStringLiteral("Sign in with your Google account"),
         QStringLiteral("google")},
        {QStringLiteral("Discord"), QStringLiteral("bubble.left.and.bubble.right"), QStringLiteral("Sign in with Discord"),
         QStringLiteral("discord")},
        {QStringLiteral("Open App"), QStringLiteral("arrow.up.forward.app"), QStringLiteral("Open the Quorvel app to sign in"),
         std::nullopt},
    };
    return entries;
}

double signInButtonOpacity(const QuorvelWorkflowAuthModel::State &state) { return isWorkflowSessionBusy(state) ? 0.5 : 1.0; }

FCPEmptyTranscriptKind emptyTranscriptKind(const QuorvelWorkflowAuthModel::State &state, bool isLibraryWorkspaceReady)
{
    // The session is tested first, so a ready workspace has no effect until the user is signed in.
    if (!isWorkflowSessionAuthenticated(state))
        return FCPEmptyTranscriptKind::none;
    return isLibraryWorkspaceReady ? FCPEmptyTranscriptKind::hint : FCPEmptyTranscriptKind::library;
}

bool isLibraryEmptyStateShown(const QuorvelWorkflowAuthModel::State &state, bool hasMessages,
                              bool isLibraryWorkspaceReady)
{
    return !hasMessages && emptyTranscriptKind(state, isLibraryWorkspaceReady) == FCPEmptyTranscriptKind::library;
}

FCPEmptyStateFrame emptyStateFrame(FCPEmptyTranscriptKind kind, FCPLayoutStage stage)
{
    const bool mini = stage == FCPLayoutStage::mini;
    switch (kind) {
    case FCPEmptyTranscriptKind::hint:
        // The values are maximum width, horizontal padding and bottom padding. A hint gets 240, 0
        // and 80 normally; in the mini stage it has no maximum and 12 at each side instead.
        return {mini ? std::nullopt : std::optional<double>(240), mini ? 12.0 : 0.0, 80};
    case FCPEmptyTranscriptKind::library:
        return {mini ? std::nullopt : std::optional<double>(300), mini ? 12.0 : 16.0, 40};
    case FCPEmptyTranscriptKind::none:
        break;
    }
    return {};
}

FCPMessageBubbleStyle messageBubbleStyle(FCPChatMessage::Role role)
{
    switch (role) {
    case FCPChatMessage::Role::assistant:
        // The last two values are the copy menu and the actions: an assistant bubble has only the
        // actions, a user bubble has both, and a status bubble only the copy menu.
        return {13, 14, 12, 16, false, true};
    case FCPChatMessage::Role::user:
        return {13, 14, 12, 16, true, true};
    case FCPChatMessage::Role::status:
        break;
    }
    return {11, 10, 7, 10, true, false};
}

FCPMessageWidthRules messageWidthRules(FCPLayoutStage stage)
{
    if (stage == FCPLayoutStage::mini)
        return {0, std::nullopt};
    return {24, 260};
}

std::optional<FCPInterruptionBadge> interruptionBadge(ChatInterruptionStatus status)
{
    switch (status) {
    case ChatInterruptionStatus::healthy:
        return std::nullopt;
    case ChatInterruptionStatus::interrupted:
        return FCPInterruptionBadge{QStringLiteral("stop.circle"), QStringLiteral("Interrupted by user")};
    case ChatInterruptionStatus::failed:
        break;
    }
    return FCPInterruptionBadge{QStringLiteral("exclamationmark.circle"), QStringLiteral("Failed")};
}

FCPLibraryPickerTop libraryPickerTop(bool showsHeader, bool isLoadingLibraries)
{
    // A header takes precedence, so a list that is loading and has a header gets no separate
    // loading row.
    if (showsHeader)
        return FCPLibraryPickerTop::header;
    return isLoadingLibraries ? FCPLibraryPickerTop::loadingRow : FCPLibraryPickerTop::none;
}

bool showsNoLibrariesText(bool hasLibraries, bool isLoadingLibraries) { return !hasLibraries && !isLoadingLibraries; }

bool isCurrentLibrary(const std::optional<QString> &committedLibraryPath, const QString &path)
{
    // No committed path means no row is current, even for an empty path. Paths are compared as
    // text, so "/a/b" and "/a/b/" count as different.
    return committedLibraryPath && *committedLibraryPath == path;
}

FCPLibraryRowLook libraryRowLook(bool isCurrent)
{
    if (isCurrent)
        return {QStringLiteral("books.vertical.fill"), true, true, true};
    return {QStringLiteral("books.vertical"), false, false, false};
}

} // namespace quorvel
