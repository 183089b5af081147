#pragma once

// What a files browser shows in place of its document tree: the state (loading, no project, no
// supported document, nothing matching, a failed scan), the rule that picks it, and its view.

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace quorvel {

struct WorkspaceFilesEmptyState {
    enum class Kind { loadError, noProject, noSupportedFiles, noMatches, loading };
    Kind kind = Kind::loading;
    QString text; // loadError only
    bool operator==(const WorkspaceFilesEmptyState &) const = default;
};

// The two titles that depend on the host.
struct WorkspaceFilesEmptyStateCopy {
    QString noProjectTitle;
    QString noSupportedFilesTitle;
};

// What the browser knows when it chooses between the tree and an empty state.
struct WorkspaceFilesListing {
    std::optional<QString> loadError;
    std::optional<QString> workspacePath;
    bool isLoading = false;
    int totalFileCount = 0;
    QString query; // trimmed
    int visibleFileCount = 0;
};
// The first that applies: a load error, no workspace, loading, nothing supported, nothing
// matching a query; none when the tree is shown.
std::optional<WorkspaceFilesEmptyState> workspaceFilesEmptyState(const WorkspaceFilesListing &listing);

// Turns a failure's raw text into the text shown; empty shows it unchanged.
using WorkspaceFailureText = std::function<QString(const QString &)>;

QString emptyStateTitle(const WorkspaceFilesEmptyState &state, const WorkspaceFilesEmptyStateCopy &copy,
                        const WorkspaceFailureText &failureText = {});
// The symbol over the title; none for loading, which shows a spinner.
QString emptyStateSymbol(WorkspaceFilesEmptyState::Kind kind);
// "Supported: txt, md, pdf, docx, pptx, csv", the kinds in declaration order.
QString supportedKindsLine();

class WorkspaceFilesEmptyStateView : public QWidget {
    Q_OBJECT
public:
    WorkspaceFilesEmptyStateView(WorkspaceFilesEmptyState state, const WorkspaceFilesEmptyStateCopy &copy,
                                 const WorkspaceFailureText &failureText = {}, QWidget *parent = nullptr);

    const WorkspaceFilesEmptyState &emptyState() const { return m_state; }
    QString title() const;

private:
    WorkspaceFilesEmptyState m_state;
    QLabel *m_title;
};

} // namespace quorvel
