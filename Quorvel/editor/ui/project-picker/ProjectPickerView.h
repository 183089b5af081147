#pragma once

// The editor's start screen: the projects on this computer as a grid of cards and the projects
// of the user's cloud account as a table, searched and sorted, opened, deleted, synced,
// downloaded and restored. The loads and every cloud operation run in the picker's task scope;
// the work itself belongs to the project owner, so a picker that goes only stops waiting.

#include "Quorvel/editor/project-view-model/ProjectViewModelCloud.h"
#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerInventory.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerTypes.h"

#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/TaskScope.h"
#include "shared/ui-kit/KitAnimation.h"

#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace quorvel {

class AuthManager;
class CloudProjectTableRow;
class DamagedProjectCard;
class GradientTextLabel;
class HoverScaleButton;
class InventoryFilterButton;
class ProjectCard;
class ProjectCardGrid;
class ProjectManagerService;
class ProjectOpeningSheet;
class ProjectPickerHost;
class RestoreProgressOverlay;
class SortOptionButton;
class ToastView;

class ProjectPickerView : public QWidget {
    Q_OBJECT
public:
    using ProjectPickerEntry = ProjectPicker::ProjectPickerEntry;
    using CloudProjectRow = ProjectPicker::CloudProjectRow;
    using PickerSection = ProjectPicker::PickerSection;
    using ProjectSort = ProjectPicker::ProjectSort;
    using CloudRowOperation = ProjectPicker::CloudRowOperation;
    using OpenedCallback = std::function<QCoro::Task<>(QUuid projectID, QString workspaceURL)>;

    struct Options {
        AuthManager *authManager = nullptr; // watched for sign-in changes; the landing header's badge
        OpenedCallback onProjectOpened;
        bool isLandingPage = false;
        std::function<void()> dismiss;
        std::shared_ptr<Clock> clock; // the hero's word and the toast's time (the shared clock)
        // Off in tests: the delete and restore confirmations and the settings sheet are then
        // answered through their operations instead of a modal window.
        bool presentsModalWindows = true;
        std::shared_ptr<ProjectManagerService> projectManager; // the picker's own for deletes
        // Shows a folder in the file manager (the desktop's, off the main thread, unless given).
        std::function<void(const QString &)> revealFolder;
        // Reads the local projects off the main thread (the project manager's own listing, unless
        // given): a case that must see the loading state holds its answer.
        std::function<QCoro::Task<ProjectManagerService::PickerListing>()> loadLocalListing;
    };
    using DamagedProject = ProjectManagerService::DamagedProject;

    static constexpr int initialThumbnailPrefetchCount = 24;
    static constexpr int scrollThumbnailPrefetchCount = 18;
    static constexpr int cloudInventoryPageSize = 200;
    static constexpr int cardMinimumWidth = 280;
    static constexpr int gridSpacing = 18;
    static constexpr std::chrono::seconds toastDuration{2};

    ProjectPickerView(ProjectPickerHost *host, Options options, QWidget *parent = nullptr);
    ~ProjectPickerView() override;

    // ---- State -------------------------------------------------------------------------------
    const QList<Project> &projects() const { return m_projects; }
    // The projects on this computer that cannot be read, shown as damaged cards above the grid.
    const QList<DamagedProject> &damagedProjects() const { return m_damagedProjects; }
    const QList<ProjectPickerEntry> &localEntries() const { return m_inventory.localEntries; }
    const QList<ProjectPickerEntry> &visibleLocalEntries() const { return m_inventory.visibleLocalEntries; }
    const QList<CloudProjectRecord> &cloudProjects() const { return m_cloudProjects; }
    const QList<CloudProjectRow> &cloudRows() const { return m_inventory.cloudRows; }
    const QList<CloudProjectRow> &visibleCloudRows() const { return m_inventory.visibleCloudRows; }
    const QHash<QUuid, QString> &localCloudProjectLinks() const { return m_localCloudProjectLinks; }
    bool isLoading() const { return m_isLoading; }
    bool isLoadingCloudInventory() const { return m_isLoadingCloudInventory; }
    const std::optional<QString> &cloudInventoryError() const { return m_cloudInventoryError; }
    const std::optional<QString> &cardActionError() const { return m_cardActionError; }
    const QSet<QUuid> &uploadingProjectIDs() const { return m_uploadingProjectIDs; }
    const QSet<QUuid> &restoringProjectIDs() const { return m_restoringProjectIDs; }
    bool showPickerToast() const { return m_showPickerToast; }
    const std::optional<QString> &pickerToastMessage() const { return m_pickerToastMessage; }
    const std::optional<QString> &pickerToastIconSystemName() const { return m_pickerToastIconSystemName; }
    const std::optional<QString> &activeCloudRowID() const { return m_activeCloudRowID; }
    const std::optional<CloudRowOperation> &activeCloudRowOperation() const { return m_activeCloudRowOperation; }
    const std::optional<QUuid> &activeCloudRestoreProjectID() const { return m_activeCloudRestoreProjectID; }
    const std::optional<QString> &activeCloudRestoreProjectName() const { return m_activeCloudRestoreProjectName; }
    bool hasActiveCloudRestoreTask() const { return m_activeCloudRestoreTaskToken.has_value(); }
    const std::optional<PendingCloudRestoreContext> &pendingCloudRestoreContext() const { return m_pendingCloudRestoreContext; }
    bool isDestructiveRestoreConfirmationPresented() const { return m_isDestructiveRestoreConfirmationPresented; }
    const QSet<QUuid> &deletedProjectIDs() const { return m_deletedProjectIDs; }
    int magicalWordIndex() const { return m_magicalWordIndex; }
    const QString &searchText() const { return m_searchText; }
    bool showingDeleteConfirmation() const { return m_showingDeleteConfirmation; }
    const std::optional<ProjectPickerEntry> &projectToDelete() const { return m_projectToDelete; }
    bool isSettingsPresented() const { return m_isSettingsPresented; }
    ProjectSort sortOption() const { return m_sortOption; }
    PickerSection pickerSection() const { return m_pickerSection; }

    bool showsLoadingState() const;
    qsizetype sectionItemCount() const;
    qsizetype sectionVisibleCount() const;
    // "Make something " and the current word and emoji.
    QString headlineText() const;
    QString countBadgeText() const;
    // What the main slot shows: "loading", "empty", "noMatch" or "list".
    QString mainSlotState() const;
    // The banner's text, if one shows.
    std::optional<QString> bannerText() const;

    // ---- Loading -----------------------------------------------------------------------------
    void refreshProjects();
    void reloadLocalProjects();
    QCoro::Task<> loadCloudInventory();
    void rebuildEntries(bool animated);

    // ---- Controls ----------------------------------------------------------------------------
    void setSearchText(const QString &text);
    void clearSearch();
    void selectSort(ProjectSort sort);
    void selectSection(PickerSection section);
    void openNewProjectSheet();
    void advanceMagicalWord();
    void presentPickerToast(const QString &message, const QString &iconSystemName);

    // ---- Card and row actions ------------------------------------------------------------------
    bool isProjectBusy(const QUuid &projectID) const;
    bool isProjectOpening(const QUuid &projectID) const;
    bool isAnyProjectOpeningOrRestoring() const;
    bool isBackupDisabled(const QUuid &projectID) const;
    bool isCloudRowBusy(const CloudProjectRow &row) const;
    QString cloudRowActionTitle(const CloudProjectRow &row) const;
    void openLocalProject(const ProjectPickerEntry &entry);
    void syncLocalProjectToCloud(const ProjectPickerEntry &entry);
    void requestDeleteLocalProject(const ProjectPickerEntry &entry);
    // The delete confirmation's answer: "Delete" deletes the presented entry.
    void answerDeleteConfirmation(bool deleteProject);
    void deleteLocalProject(const ProjectPickerEntry &entry);
    void performCloudRowPrimaryAction(const CloudProjectRow &row);
    void downloadCloudRow(const CloudProjectRow &row);
    void restoreCloudRow(const CloudProjectRow &row);
    // The destructive-restore alert's answers.
    void confirmPendingRestore();
    void cancelPendingRestore();
    // The progress card's "Cancel download".
    void cancelActiveCloudRestore();
    void clearCloudRestoreState(const std::optional<QUuid> &projectID);

    // The damaged cards' actions: the folder shown, copied beside itself, or (once confirmed)
    // the project deleted from disk.
    void revealDamagedProject(const DamagedProject &project);
    void duplicateDamagedProject(const DamagedProject &project);
    void requestDeleteDamagedProject(const DamagedProject &project);
    void answerDamagedDeleteConfirmation(bool deleteProject);
    const std::optional<DamagedProject> &damagedProjectToDelete() const { return m_damagedProjectToDelete; }

    // ---- Thumbnails ----------------------------------------------------------------------------
    void prefetchThumbnails(qsizetype afterIndex);
    void prefetchThumbnails(const QList<Project> &projects);
    // Keys handed to prefetches by this picker, in order (tests).
    const QStringList &requestedPrefetchKeys() const { return m_requestedPrefetchKeys; }

    // ---- What is drawn (tests) -------------------------------------------------------------------
    QList<ProjectCard *> cards() const;
    QList<DamagedProjectCard *> damagedCards() const;
    QList<CloudProjectTableRow *> tableRows() const;
    int gridColumnCount() const;
    static int gridColumnCount(int contentWidth);
    QLineEdit *searchField() const { return m_searchField; }
    HoverScaleButton *refreshButton() const { return m_refreshButton; }
    RestoreProgressOverlay *restoreProgressCard() const { return m_restoreCard; }
    ToastView *toastView() const { return m_toast; }
    ToastView *leavingToastView() const { return m_leavingToast; }
    static KitTiming toastTiming() { return {KitCurve::easeInOut, 0.35}; }
    // How the grid's cards move when its list changes: after a sort or section change, and after
    // a delete.
    static KitTiming listChangeTiming() { return {KitCurve::easeInOut, 0.2}; }
    static KitTiming deleteTiming() { return {KitCurve::spring, 0.35, 0.85}; }
    QScrollArea *scrollArea() const { return m_scroll; }

signals:
    void stateChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QCoro::Task<> loadLocalProjects(CancellationToken load);
    QCoro::Task<> runLocalProjectOpen(ProjectPickerEntry entry, CancellationToken open);
    void finishLocalProjectOpen(const QUuid &projectID, bool cancelled);
    QCoro::Task<> runCloudSync(ProjectPickerEntry entry);
    QCoro::Task<> runCloudDownload(CloudProjectRow row);
    QCoro::Task<> runCloudRestorePreparation(QUuid token, CancellationToken cancel, Project project, CloudProjectRow row);
    QCoro::Task<> runConfirmedCloudRestore(QUuid token, CancellationToken cancel, PendingCloudRestoreContext context);
    QCoro::Task<> performPreparedCloudRestore(PendingCloudRestoreContext context, CancellationToken cancel);
    QCoro::Task<bool> reportTransferOutcome(bool succeeded, QString successToast, QString successSymbol,
                                            QString failureVerb, QString name);
    void finishCloudRestoreTask(const QUuid &token, bool clearsRestoreState, const QUuid &projectID);
    QCoro::Task<> runDelete(ProjectPickerEntry entry);
    QCoro::Task<> runMagicalWordTimer();
    QCoro::Task<> hideToastLater(quint64 generation);
    void finishLocalDelete(const QUuid &projectID);
    void rebuildEntries(std::optional<KitTiming> listChange);
    void clearActiveCloudRow(const CloudProjectRow &row);
    std::optional<QString> viewModelErrorText() const;
    void watchSignedInUser();
    void currentProjectChanged();
    void presentOpeningSheet();

    void buildPage();
    QWidget *buildHeader();
    QWidget *buildHero();
    QWidget *buildToolbar();
    void render();
    void renderBanner();
    void renderMainSlot();
    void renderDamagedSlot();
    void renderOverlay();
    void renderToast();
    void updateCardAppearances();
    ProjectCard *makeProjectCard(const ProjectPickerEntry &entry, qsizetype index);
    void syncControls();

    QPointer<ProjectPickerHost> m_host;
    Options m_options;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<ProjectManagerService> m_projectManager;

    QList<Project> m_projects;
    QList<DamagedProject> m_damagedProjects;
    std::optional<DamagedProject> m_damagedProjectToDelete;
    bool m_showingDamagedDeleteConfirmation = false;
    QHash<QUuid, QString> m_localCloudProjectLinks;
    QList<CloudProjectRecord> m_cloudProjects;
    ProjectPicker::PickerInventory m_inventory;
    bool m_isLoading = false;
    bool m_isLoadingCloudInventory = false;
    std::optional<QString> m_cloudInventoryError;
    std::optional<QString> m_cardActionError;
    QSet<QUuid> m_uploadingProjectIDs;
    QSet<QUuid> m_restoringProjectIDs;
    bool m_showPickerToast = false;
    std::optional<QString> m_pickerToastMessage;
    std::optional<QString> m_pickerToastIconSystemName;
    quint64 m_toastGeneration = 0;
    std::optional<QString> m_activeCloudRowID;
    std::optional<CloudRowOperation> m_activeCloudRowOperation;
    std::optional<QUuid> m_activeCloudRestoreProjectID;
    std::optional<QString> m_activeCloudRestoreProjectName;
    std::optional<CancellationToken> m_activeCloudRestoreTask;
    std::optional<QUuid> m_activeCloudRestoreTaskToken;
    std::optional<PendingCloudRestoreContext> m_pendingCloudRestoreContext;
    bool m_isDestructiveRestoreConfirmationPresented = false;
    std::optional<CancellationToken> m_loadTask;
    quint64 m_loadGeneration = 0;
    QSet<QUuid> m_deletedProjectIDs;
    int m_magicalWordIndex = 0;
    bool m_magicalWordTimerStarted = false;
    QString m_searchText;
    bool m_showingDeleteConfirmation = false;
    std::optional<ProjectPickerEntry> m_projectToDelete;
    bool m_isSettingsPresented = false;
    ProjectSort m_sortOption = ProjectSort::recent;
    PickerSection m_pickerSection = PickerSection::thisMac;
    std::optional<QString> m_signedInUserID;
    std::optional<QUuid> m_openingProjectID; // the open this picker started, while it runs
    QStringList m_requestedPrefetchKeys;
    std::optional<KitTiming> m_listChange; // while a rebuild inside an animation renders

    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_column = nullptr;
    GradientTextLabel *m_headlineWord = nullptr;
    GradientTextLabel *m_headlineEmoji = nullptr;
    QLabel *m_countBadge = nullptr;
    QList<SortOptionButton *> m_sortButtons;
    QList<InventoryFilterButton *> m_sectionButtons;
    QLineEdit *m_searchField = nullptr;
    HoverScaleButton *m_clearSearchButton = nullptr;
    HoverScaleButton *m_refreshButton = nullptr;
    QWidget *m_bannerSlot = nullptr;
    QWidget *m_mainSlot = nullptr;
    QWidget *m_damagedSlot = nullptr;
    QWidget *m_mainContent = nullptr;
    ProjectCardGrid *m_grid = nullptr;
    RestoreProgressOverlay *m_restoreCard = nullptr; // the shown one, not one fading out
    ToastView *m_toast = nullptr;
    QPointer<ToastView> m_leavingToast;
    QPointer<ProjectOpeningSheet> m_openingSheet;
    // Last: every load, operation and timer of the picker ends its wait with it.
    TaskScope m_tasks{QStringLiteral("ProjectPickerView")};
};

} // namespace quorvel
