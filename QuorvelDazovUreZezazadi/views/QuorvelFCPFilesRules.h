#pragma once

// The files pane's decisions as plain functions: its empty-state titles, the reload step's state
// change, and every text an import shows (the
// result of the agent's reply, the note about dropped items that could not be read, the limits).

#include "shared/protocol/FCPImportDocumentsReply.h"
#include "shared/workspace-views/WorkspaceDocumentMatching.h"
#include "shared/workspace-views/WorkspaceFilesEmptyState.h"
#include "shared/workspace/WorkspaceDocumentItem.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <optional>

namespace quorvel {

// The panel's titles of the two states that name the host.
WorkspaceFilesEmptyStateCopy panelEmptyStateCopy();
QString emptyStateTitle(const WorkspaceFilesEmptyState &state);

// What the pane sees when it chooses between the tree and an empty state.
using FCPFilesListing = WorkspaceFilesListing;
inline std::optional<WorkspaceFilesEmptyState> filesEmptyState(const FCPFilesListing &listing)
{
    return workspaceFilesEmptyState(listing);
}

// The pane's state that a reload step reads and writes.
struct FCPFilesPaneState {
    std::optional<QString> workspacePath;
    QSet<QString> expandedDirectoryIDs;
    bool isLoading = false;
    std::optional<QString> actionError;
};
// Applies one reload step for the model's path and roots; true when the model must now reload
// its view (the caller awaits it and leaves the loading state when it returns).
bool applyFilesReloadStep(FCPFilesPaneState &state, const std::optional<QString> &modelWorkspacePath,
                          const QList<WorkspaceDocumentItem> &modelRoots, bool clearError, bool refresh);

// Trimmed of white space and line breaks; an empty result counts as absent.
std::optional<QString> presentPath(const std::optional<QString> &path);

// The banner after the agent answered an import; the note (about dropped items) comes first.
QString importResultText(const QuorvelFCPImportDocumentsReply &reply, const std::optional<QString> &note);
// The banner after the import call itself failed.
QString importFailureText(const QString &description, const std::optional<QString> &note);

// The sentence about dropped items that could not be read; none when every item was read.
std::optional<QString> dropNote(int skippedCount, const QStringList &messages);

// A dropped item's loaded value as a file URL: a file URL, a URL's bytes or text, or an absolute
// path; nothing for anything else.
std::optional<QUrl> fileURLFromLoadedItem(const QVariant &item);

// The URLs in drop order, each kept once by its standardised path.
QList<QUrl> uniqueFileURLs(const QList<std::optional<QUrl>> &filled);

inline constexpr int maxOpenPanelSelectionCount = 50;
QString selectionLimitText(int limit);
QString dropLimitText(int limit);
inline const QString noWorkspaceText = QStringLiteral("No Final Cut workspace is available.");
inline const QString dropFromFinderText = QStringLiteral("Drop files or folders from Finder.");
inline const QString notAFileURLText = QStringLiteral("Dropped item was not a file URL.");

// One drop, once every item was read: what to import and the note, or the banner text instead.
struct FCPDroppedItem {
    bool offersFileURL = false;
    // The loaded value, or the text of the error that loading gave.
    QVariant loaded;
    std::optional<QString> loadError;
};
struct FCPDropOutcome {
    QList<QUrl> urls;
    std::optional<QString> note;
    std::optional<QString> error; // set when nothing is imported
    bool operator==(const FCPDropOutcome &) const = default;
};
FCPDropOutcome collectDrop(const QList<FCPDroppedItem> &items, int limit = maxOpenPanelSelectionCount);

} // namespace quorvel
