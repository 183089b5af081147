#pragma once

// The decisions of the transcript and its rows, kept apart from the widgets so that tables can
// check them: which rows show and in what order, how far from its end the list is scrolled and
// what that does to the jump button, the sizes of each stage, the looks of the message bubbles,
// the sign-in card and the library picker rows.

#include "QuorvelDazovUreZezazadi/views/FCPLayoutStage.h"

#include "shared/protocol/FinalCutChatRunState.h"
#include "shared/workflow-auth/QuorvelWorkflowAuthModel.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace quorvel {

// How far the visible bottom edge of the list is from the end of its content.
enum class FCPTranscriptBottomDistanceBand { near, between, away };

inline constexpr double transcriptNearDistance = 96;
inline constexpr double transcriptAwayDistance = 160;

// distance = content height − the visible rectangle's maximum y; negative or undefined is 0.
FCPTranscriptBottomDistanceBand transcriptBottomDistanceBand(double contentHeight, double visibleMaxY);
// The jump button's visibility after a band change: near hides it, away shows it, between keeps it.
bool jumpToLatestButtonVisibility(FCPTranscriptBottomDistanceBand band, bool isVisible);

double transcriptHorizontalPadding(FCPLayoutStage stage);

enum class FCPTranscriptRowKind { signInCard, message, thinking, queued, bottomAnchor };

struct FCPTranscriptRow {
    FCPTranscriptRowKind kind = FCPTranscriptRowKind::bottomAnchor;
    QUuid messageID; // message rows only
    bool operator==(const FCPTranscriptRow &) const = default;
};

struct FCPTranscriptInputs {
    QuorvelWorkflowAuthModel::State authState;
    QList<FCPChatMessage> messages;
    bool isSending = false;
    std::optional<QString> queuedMessage;
};

// The rows of a chat that has messages, top to bottom (the sign-in card while the session is not
// authenticated, the messages, the thinking row while sending, the queued follow-up, the anchor).
// A chat without messages shows the empty states instead: no rows at all.
QList<FCPTranscriptRow> transcriptRows(const FCPTranscriptInputs &inputs);

// Signing in, signing out and checking keep the sign-in buttons disabled.
bool isWorkflowSessionBusy(const QuorvelWorkflowAuthModel::State &state);
bool isWorkflowSessionAuthenticated(const QuorvelWorkflowAuthModel::State &state);

struct FCPSignInButtonEntry {
    QString title;
    QString systemImage;
    QString tooltip;
    std::optional<QString> provider; // the hosted service's provider, none for opening the app
    bool operator==(const FCPSignInButtonEntry &) const = default;
};
const QList<FCPSignInButtonEntry> &signInButtonEntries();
// The buttons are drawn at half opacity while the session is busy.
double signInButtonOpacity(const QuorvelWorkflowAuthModel::State &state);

// What an empty chat shows below a possible sign-in card.
enum class FCPEmptyTranscriptKind { none, hint, library };
FCPEmptyTranscriptKind emptyTranscriptKind(const QuorvelWorkflowAuthModel::State &state, bool isLibraryWorkspaceReady);
// Asks for a discovery of the open libraries when it shows.
bool isLibraryEmptyStateShown(const QuorvelWorkflowAuthModel::State &state, bool hasMessages,
                              bool isLibraryWorkspaceReady);

struct FCPEmptyStateFrame {
    std::optional<double> maxWidth; // none: the full width
    double horizontalPadding = 0;
    double bottomPadding = 0;
    bool operator==(const FCPEmptyStateFrame &) const = default;
};
FCPEmptyStateFrame emptyStateFrame(FCPEmptyTranscriptKind kind, FCPLayoutStage stage);

// The per-role look of a message bubble.
struct FCPMessageBubbleStyle {
    double fontSize = 13;
    double horizontalInset = 14;
    double verticalInset = 12;
    double cornerRadius = 16;
    bool hasCopyMenu = false;
    bool hasActions = false;
    bool operator==(const FCPMessageBubbleStyle &) const = default;
};
FCPMessageBubbleStyle messageBubbleStyle(FCPChatMessage::Role role);

struct FCPMessageWidthRules {
    double minimumSpacer = 0;
    std::optional<double> userColumnMaxWidth; // none: unlimited
    bool operator==(const FCPMessageWidthRules &) const = default;
};
FCPMessageWidthRules messageWidthRules(FCPLayoutStage stage);

// The badge that replaces an interrupted or failed message; none for a healthy one.
struct FCPInterruptionBadge {
    QString symbol;
    QString text;
    bool operator==(const FCPInterruptionBadge &) const = default;
};
std::optional<FCPInterruptionBadge> interruptionBadge(ChatInterruptionStatus status);

// The top part of the library picker list.
enum class FCPLibraryPickerTop { none, header, loadingRow };
FCPLibraryPickerTop libraryPickerTop(bool showsHeader, bool isLoadingLibraries);
// The "No open libraries found" text stands in for the rows only while nothing is loading.
bool showsNoLibrariesText(bool hasLibraries, bool isLoadingLibraries);
inline constexpr int libraryPickerMaxScrollHeight = 240;
inline constexpr int libraryPickerWidth = 280;

// A row is current when the committed library path equals its path exactly.
bool isCurrentLibrary(const std::optional<QString> &committedLibraryPath, const QString &path);
struct FCPLibraryRowLook {
    QString symbol;
    bool accent = false; // the icon in the accent colour, else secondary
    bool semiboldTitle = false;
    bool checkmark = false;
    bool operator==(const FCPLibraryRowLook &) const = default;
};
FCPLibraryRowLook libraryRowLook(bool isCurrent);

} // namespace quorvel
