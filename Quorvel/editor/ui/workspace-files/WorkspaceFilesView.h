#pragma once

// The editor's browser of the documents in the open project's workspace: the supported files
// under "docs", "scripts" and "user" as a searchable tree, with open (the text preview window or
// the default application), reveal, copy path and an import into "docs". Every action checks the
// document again first: it must still exist and still lie inside the workspace, or, under
// "user", inside the shared folder that "user" links to.

#include "shared/workspace-views/WorkspaceDocumentTextPreview.h"
#include "shared/workspace-views/WorkspaceFilesEmptyState.h"
#include "shared/workspace/WorkspaceDocumentItem.h"

#include "platform/foundation/TaskScope.h"

#include <QCoroTask>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace quorvel {

class AddFilesButton;
class LineCappedLabel;
class SwiftUIWindowHost;
class WorkspaceDocumentTreeView;
class WorkspaceFilesHost;

class WorkspaceFilesView : public QWidget {
    Q_OBJECT
public:
    // The scan of a workspace's curated folders; it runs off the main thread and may throw.
    using Scanner = std::function<QCoro::Task<QList<WorkspaceDocumentItem>>(QString workspace, CancellationToken token)>;
    // What the desktop does with a checked path.
    struct DesktopActions {
        std::function<void(const QString &)> openInDefaultApp;
        std::function<void(const QString &)> reveal;
        std::function<void(const QString &)> copyText;
    };
    // What tests read and drive of a shown browser: filled when it is shown, emptied when it is
    // hidden. The mount token changes only when the browser is made anew.
    struct TestingHook {
        std::function<void()> triggerRefresh;
        std::function<void(const QString &)> triggerSearch;
        std::function<std::optional<WorkspaceFilesEmptyState>()> currentEmptyState;
        std::function<QStringList()> currentVisibleDocumentNames;
        std::function<QStringList()> currentVisibleDocumentRelativePaths;
        std::function<QUuid()> currentMountToken;
        void clear() { *this = {}; }
    };

    static constexpr qint64 previewByteLimit = 524288;
    static constexpr QSize previewSize{780, 620};
    static inline const QString noProjectTitle = QStringLiteral("Open a project to browse files");
    static inline const QString noSupportedFilesTitle = QStringLiteral("No supported files in docs/, scripts/, or user/");
    static inline const QString outsideWorkspaceText = QStringLiteral("That file is no longer inside the project workspace.");
    static inline const QString missingFileText = QStringLiteral("That file no longer exists.");

    explicit WorkspaceFilesView(WorkspaceFilesHost *host, TestingHook *testingHook = nullptr, QWidget *parent = nullptr);
    ~WorkspaceFilesView() override;

    // Test seams: the scan and the desktop's part of the actions.
    void setScanner(Scanner scanner) { m_scanner = std::move(scanner); }
    void setDesktopActions(DesktopActions actions) { m_desktop = std::move(actions); }

    // ---- The browser's entries -------------------------------------------------------------
    void refresh();
    void open(const WorkspaceDocumentItem &item);
    void reveal(const WorkspaceDocumentItem &item);
    void copyPath(const WorkspaceDocumentItem &item);
    // The item's real path when it is still there and still inside; otherwise the banner is set
    // (after a rescan has started) and none is given.
    std::optional<QString> validatedURL(const WorkspaceDocumentItem &item);
    void handleImportResult(int count, const std::optional<QString> &error);
    void postMentionInventoryChange();
    void applySearchForTesting(const QString &query);

    // ---- State, as shown ---------------------------------------------------------------------
    std::optional<WorkspaceFilesEmptyState> emptyState() const;
    QList<WorkspaceDocumentItem> visibleFiles() const;
    const std::optional<QString> &workspaceURL() const { return m_workspaceURL; }
    const QList<WorkspaceDocumentItem> &documentRoots() const { return m_documentRoots; }
    const QSet<QString> &expandedDirectoryIDs() const { return m_expandedDirectoryIDs; }
    const std::optional<QString> &actionError() const { return m_actionError; }
    bool isLoading() const { return m_isLoading; }
    quint64 scanGeneration() const { return m_scanGeneration; }
    void setScanGenerationForTesting(quint64 generation) { m_scanGeneration = generation; }
    QLineEdit *searchField() const { return m_search; }
    AddFilesButton *addFilesButton() const { return m_addFiles; }
    WorkspaceDocumentTreeView *tree() const { return m_tree; }
    SwiftUIWindowHost *previewWindowHost() const { return m_previewWindowHost; }
    QString countText() const;
    // The text a failure shows: its generic form unless verbose errors are asked for.
    static QString workspaceFailureText(const QString &raw);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QCoro::Task<> runScan(quint64 generation, QString workspace);
    void projectChanged();
    void installTestingHook();
    void showPreview(const WorkspaceDocumentItem &item, const QString &path);
    void setActionError(std::optional<QString> text);
    void render();

    QPointer<WorkspaceFilesHost> m_host;
    TestingHook *m_testingHook;
    const QUuid m_mountToken = QUuid::createUuid();
    Scanner m_scanner;
    DesktopActions m_desktop;
    SwiftUIWindowHost *m_previewWindowHost;
    std::optional<QUuid> m_observedProjectID;
    std::optional<QString> m_workspaceURL;
    QList<WorkspaceDocumentItem> m_documentRoots;
    QSet<QString> m_expandedDirectoryIDs;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_actionError;
    bool m_isLoading = false;
    quint64 m_scanGeneration = 0;
    QLabel *m_count = nullptr;
    AddFilesButton *m_addFiles = nullptr;
    QLineEdit *m_search = nullptr;
    QWidget *m_banner = nullptr;
    LineCappedLabel *m_bannerText = nullptr;
    QVBoxLayout *m_contentHolder = nullptr;
    QWidget *m_content = nullptr;
    WorkspaceDocumentTreeView *m_tree = nullptr;
    // Last: a scan still running ends its wait with the browser.
    TaskScope m_tasks{QStringLiteral("WorkspaceFilesView")};
};

} // namespace quorvel
