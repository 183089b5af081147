#pragma once

// The files pane: the documents of the bound library's workspace as a searchable tree. It never
// touches the disk: the listing is the panel model's files section, and opening, revealing,
// copying a path and importing are intents to the background agent. Documents are added from
// open panels or by dropping them on the pane; the banner tells what the agent did with them.

#include "QuorvelDazovUreZezazadi/views/QuorvelFCPFilesRules.h"
#include "QuorvelDazovUreZezazadi/views/QuorvelFCPFilesService.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QMenu;
class QVBoxLayout;

namespace quorvel {

class FCPMiniSpinner;
class FCPStyledButton;
class QuorvelDazovUreZezazadiModel;
class SwiftUIWindowHost;
class WorkspaceDocumentTreeView;

class QuorvelFCPFilesView : public QWidget {
    Q_OBJECT
public:
    explicit QuorvelFCPFilesView(QuorvelDazovUreZezazadiModel *model, QWidget *parent = nullptr);
    ~QuorvelFCPFilesView() override;

    // State, for the panel's owner and for tests.
    const std::optional<QString> &workspacePath() const { return m_state.workspacePath; }
    const QSet<QString> &expandedDirectoryIDs() const { return m_state.expandedDirectoryIDs; }
    const std::optional<QString> &actionError() const { return m_state.actionError; }
    bool isLoading() const { return m_state.isLoading; }
    bool isImporting() const { return m_isImporting; }
    bool isDropTargeted() const { return m_isDropTargeted; }
    bool canStartImport() const { return m_state.workspacePath.has_value() && !m_isImporting; }
    QLineEdit *searchField() const { return m_search; }
    FCPStyledButton *refreshButton() const { return m_refresh; }
    QWidget *addMenuButton() const { return m_add; }
    QMenu *addMenu() const;
    QString countText() const;
    std::optional<WorkspaceFilesEmptyState> emptyState() const;
    WorkspaceDocumentTreeView *tree() const { return m_tree; }
    SwiftUIWindowHost *previewWindowHost() const { return m_previewWindowHost; }

    // The tree's row actions.
    void open(const WorkspaceDocumentItem &item);
    void reveal(const WorkspaceDocumentItem &item);
    void copyPath(const WorkspaceDocumentItem &item);
    // The reload step; with `refresh` the model reloads its view and loading ends when it returns.
    void reload(bool clearError, bool refresh);
    // The import step shared by the open panels and the drop.
    void importSources(const QList<QUrl> &urls, const std::optional<QString> &workspacePath,
                       const std::optional<QString> &note);
    // A drop of these items; whether the pane took it.
    bool handleDrop(const QList<FCPDroppedItem> &items);

    static constexpr qint64 previewByteLimit = 524288;
    static constexpr QSize previewSize{780, 620};

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    enum class FileAction { openInDefaultApp, reveal, copyPath };
    QCoro::Task<> runReload();
    QCoro::Task<> runFileAction(FileAction action, FCPWorkspaceFileRequest request);
    QCoro::Task<> runImport(QString workspacePath, QList<QByteArray> bookmarks, QStringList paths,
                            std::optional<QString> note);
    void workspacePathChanged();
    void listingChanged();
    void render();
    void renderContent();
    void chooseFiles();
    void chooseFolder();
    void setActionError(std::optional<QString> text);
    FCPWorkspaceFileRequest fileRequest(const WorkspaceDocumentItem &item, std::optional<qint64> byteLimit = {}) const;

    QPointer<QuorvelDazovUreZezazadiModel> m_model;
    SwiftUIWindowHost *m_previewWindowHost;
    FCPFilesPaneState m_state;
    bool m_isImporting = false;
    bool m_isDropTargeted = false;
    QuorvelFCPFilesService m_filesService;
    FCPClientBrokerCalls::Client m_client;
    QLabel *m_count = nullptr;
    FCPStyledButton *m_refresh = nullptr;
    QLabel *m_refreshGlyph = nullptr;
    FCPMiniSpinner *m_refreshSpinner = nullptr;
    QWidget *m_add = nullptr;
    QLineEdit *m_search = nullptr;
    QWidget *m_banner = nullptr;
    QLabel *m_bannerText = nullptr;
    QWidget *m_contentHolder = nullptr;
    QWidget *m_content = nullptr;
    WorkspaceDocumentTreeView *m_tree = nullptr;
    // What the shown content was built from: the same again keeps it, with its scroll position.
    struct ShownContent {
        std::optional<WorkspaceFilesEmptyState> emptyState;
        QList<WorkspaceDocumentItem> roots;
        QSet<QString> expandedDirectoryIDs;
        bool operator==(const ShownContent &other) const;
    };
    std::optional<ShownContent> m_shownContent;
};

} // namespace quorvel
