#pragma once

// The editor's start screen: the projects on this computer as a grid of cards and the projects
// of the user's cloud account as a table, searched and sorted, opened, deleted, synced,
// downloaded and restored. The loads and every cloud operation run in the picker's task scope;
// the work itself belongs to the project owner, so a picker that goes only stops waiting.
//
// The view is the page (its header, hero, toolbar, banner and restore card) and the hub of the
// units that do the work, each reached through an accessor and holding its own state:
// inventories() (what was loaded and the lists built from it, with the section, search and
// sort), thumbnails() (the card pictures asked for ahead), cards() (the grid, the table and the
// states in the main slot), cloud() (sync, download and restore with their busy flags),
// opening() (opening a local project), deletion() (deleting one), damaged() (the damaged
// projects' cards and actions) and notices() (the toast and the banner's failure).

#include "Quorvel/editor/ui/project-picker/ProjectPickerCards.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerCloudOperations.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerDamagedProjects.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerDeletion.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerInventories.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerNotices.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerOpening.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerThumbnails.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerTypes.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/TaskScope.h"

#include <QCoroTask>
#include <QPointer>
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
class GradientTextLabel;
class HoverScaleButton;
class InventoryFilterButton;
class ProjectManagerService;
class ProjectPickerHost;
class RestoreProgressOverlay;
class SortOptionButton;

class ProjectPickerView : public QWidget {
    Q_OBJECT
public:
    using ProjectPickerEntry = ProjectPicker::ProjectPickerEntry;
    using CloudProjectRow = ProjectPicker::CloudProjectRow;
    using PickerSection = ProjectPicker::PickerSection;
    using ProjectSort = ProjectPicker::ProjectSort;
    using CloudRowOperation = ProjectPicker::CloudRowOperation;
    using OpenedCallback = ProjectPickerOpening::OpenedCallback;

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
        ProjectPickerInventories::LocalListing loadLocalListing;
    };
    using DamagedProject = ProjectManagerService::DamagedProject;

    ProjectPickerView(ProjectPickerHost *host, Options options, QWidget *parent = nullptr);
    ~ProjectPickerView() override;

    // ---- The units ---------------------------------------------------------------------------
    ProjectPickerInventories &inventories() { return m_inventories; }
    const ProjectPickerInventories &inventories() const { return m_inventories; }
    ProjectPickerThumbnails &thumbnails() { return m_thumbnails; }
    const ProjectPickerThumbnails &thumbnails() const { return m_thumbnails; }
    ProjectPickerCards &cards() { return m_cards; }
    const ProjectPickerCards &cards() const { return m_cards; }
    ProjectPickerCloudOperations &cloud() { return m_cloud; }
    const ProjectPickerCloudOperations &cloud() const { return m_cloud; }
    ProjectPickerOpening &opening() { return m_opening; }
    ProjectPickerDeletion &deletion() { return m_deletion; }
    const ProjectPickerDeletion &deletion() const { return m_deletion; }
    ProjectPickerDamagedProjects &damaged() { return m_damaged; }
    const ProjectPickerDamagedProjects &damaged() const { return m_damaged; }
    ProjectPickerNotices &notices() { return m_notices; }
    const ProjectPickerNotices &notices() const { return m_notices; }

    // ---- The page ----------------------------------------------------------------------------
    int magicalWordIndex() const { return m_magicalWordIndex; }
    bool isSettingsPresented() const { return m_isSettingsPresented; }
    // "Make something " and the current word and emoji.
    QString headlineText() const;
    QString countBadgeText() const;
    // The banner's text, if one shows.
    std::optional<QString> bannerText() const;
    // Both inventories loaded again.
    void refreshProjects();
    void openNewProjectSheet();
    void advanceMagicalWord();
    QLineEdit *searchField() const { return m_searchField; }
    HoverScaleButton *refreshButton() const { return m_refreshButton; }
    RestoreProgressOverlay *restoreProgressCard() const { return m_restoreCard; }
    QScrollArea *scrollArea() const { return m_scroll; }

signals:
    void stateChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QCoro::Task<> runMagicalWordTimer();
    void watchSignedInUser();
    void currentProjectChanged();

    void buildPage();
    QWidget *buildHeader();
    QWidget *buildHero();
    QWidget *buildToolbar();
    void render();
    void renderBanner();
    void renderOverlay();
    void syncControls();

    QPointer<ProjectPickerHost> m_host;
    Options m_options;
    std::shared_ptr<Clock> m_clock;

    int m_magicalWordIndex = 0;
    bool m_magicalWordTimerStarted = false;
    bool m_isSettingsPresented = false;
    std::optional<QString> m_signedInUserID;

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
    RestoreProgressOverlay *m_restoreCard = nullptr; // the shown one, not one fading out

    // The units, each after those it reaches; they only hold the task scope, which they never
    // touch while they are made.
    ProjectPickerInventories m_inventories;
    ProjectPickerThumbnails m_thumbnails;
    ProjectPickerNotices m_notices;
    ProjectPickerCloudOperations m_cloud;
    ProjectPickerOpening m_opening;
    ProjectPickerDeletion m_deletion;
    ProjectPickerDamagedProjects m_damaged;
    ProjectPickerCards m_cards;
    // Last: every load, operation and timer of the picker ends its wait with it, before the units
    // whose state they write go.
    TaskScope m_tasks{QStringLiteral("ProjectPickerView")};
};

} // namespace quorvel
