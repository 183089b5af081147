#include "Quorvel/editor/ui/project-picker/ProjectPickerView.h"

#include "Quorvel/editor/services/cloudsync/CloudProjectWorkspaceLinkService.h"
#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerHost.h"
#include "Quorvel/editor/ui/project-picker/ProjectThumbnailLoading.h"

#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/Sleep.h"
#include "shared/config/AuthManager.h"
#include "shared/config/ErrorText.h"
#include "shared/process/LoggingService.h"
#include "shared/ui-kit/ConfirmationDialog.h"
#include "shared/ui-kit/Theme.h"

#include <QCoreApplication>

namespace quorvel {

namespace {

// What one local load brings back: the projects and their workspace links, both read off the
// main thread.
struct PickerLocalLoad {
    QList<Project> projects;
    QList<ProjectManagerService::DamagedProject> damaged;
    QHash<QUuid, QString> links;
};

QCoro::Task<ProjectManagerService::PickerListing> loadPickerListing()
{
    // A service of its own per load: cheap, and the load holds it until it ends.
    auto service = std::make_shared<ProjectManagerService>();
    QCoro::Task<ProjectManagerService::PickerListing> loading = service->loadPickerListing();
    co_return co_await std::move(loading);
}

QCoro::Task<PickerLocalLoad> loadPickerProjectsAndLinks(std::function<QCoro::Task<ProjectManagerService::PickerListing>()> list,
                                                        QSet<QUuid> deleted)
{
    QCoro::Task<ProjectManagerService::PickerListing> loading = list ? list() : loadPickerListing();
    ProjectManagerService::PickerListing listing = co_await std::move(loading);
    QList<Project> &loaded = listing.projects;
    PickerLocalLoad result;
    for (const ProjectManagerService::DamagedProject &damaged : std::as_const(listing.damaged)) {
        if (!deleted.contains(damaged.id))
            result.damaged.append(damaged);
    }
    for (Project &project : loaded) {
        if (!deleted.contains(project.id))
            result.projects.append(std::move(project));
    }
    QList<QUuid> ids;
    for (const Project &project : std::as_const(result.projects))
        ids.append(project.id);
    QCoro::Task<QHash<QUuid, QString>> linking =
        BlockingExecutor::shared().runBlocking([ids] { return CloudProjectWorkspaceLinkService::linkedCloudProjectIDs(ids); });
    result.links = co_await std::move(linking);
    co_return result;
}

void logPickerLine(const QString &line)
{
    LoggingService::write(LoggingService::LogLevel::info, QStringLiteral("ProjectPickerView"), line);
}

} // namespace

ProjectPickerView::ProjectPickerView(ProjectPickerHost *host, Options options, QWidget *parent)
    : QWidget(parent)
    , m_host(host)
    , m_options(std::move(options))
    , m_clock(m_options.clock ? m_options.clock : Clock::shared())
    , m_projectManager(m_options.projectManager ? m_options.projectManager : std::make_shared<ProjectManagerService>())
{
    setMinimumSize(1000, 720);
    // The page is drawn for its dark backdrop: its fields and texts keep the applications'
    // appearance whatever palette the window around it has.
    setPalette(Theme::darkPalette(QColor::fromRgbF(0.10f, 0.11f, 0.13f)));
    buildPage();
    if (m_host) {
        connect(m_host, &ProjectPickerHost::currentProjectChanged, this, &ProjectPickerView::currentProjectChanged);
        connect(m_host, &ProjectPickerHost::cloudStateChanged, this, &ProjectPickerView::render);
        connect(m_host, &ProjectPickerHost::openingStateChanged, this, [this] {
            presentOpeningSheet();
            render();
        });
    }
    watchSignedInUser();
    render();
}

ProjectPickerView::~ProjectPickerView()
{
    // What the host says from here on is not for this picker any more.
    if (m_host)
        disconnect(m_host, nullptr, this, nullptr);
    // A confirmation nobody will answer any more must not keep the owner's restore open.
    if ((m_pendingCloudRestoreContext || m_isDestructiveRestoreConfirmationPresented) && m_host)
        m_host->endRestoreOperation();
    m_tasks.cancelAll();
    // An open this picker started leaves no opening behind in the host, which outlives it.
    if (m_openingProjectID && m_host) {
        m_host->removeOpeningProjectID(*m_openingProjectID);
        m_host->setProjectOpenTask({});
        if (m_host->projectOpeningProjectID() == m_openingProjectID)
            m_host->clearProjectOpeningProjectID();
        m_host->endProjectOpening();
    }
}

// ---- Predicates -------------------------------------------------------------------------------

bool ProjectPickerView::showsLoadingState() const
{
    return m_pickerSection == PickerSection::cloud ? m_isLoadingCloudInventory && m_inventory.cloudRows.isEmpty() : m_isLoading;
}

qsizetype ProjectPickerView::sectionItemCount() const
{
    return m_pickerSection == PickerSection::cloud ? m_inventory.cloudRows.size() : m_inventory.localEntries.size();
}

qsizetype ProjectPickerView::sectionVisibleCount() const
{
    return m_pickerSection == PickerSection::cloud ? m_inventory.visibleCloudRows.size()
                                                   : m_inventory.visibleLocalEntries.size();
}

QString ProjectPickerView::mainSlotState() const
{
    if (showsLoadingState())
        return QStringLiteral("loading");
    if (sectionItemCount() == 0)
        return QStringLiteral("empty");
    if (sectionVisibleCount() == 0)
        return QStringLiteral("noMatch");
    return QStringLiteral("list");
}

std::optional<QString> ProjectPickerView::bannerText() const
{
    const QString prefix = QStringLiteral("Cloud inventory unavailable: ");
    if (m_cloudInventoryError && !m_cloudInventoryError->isEmpty())
        return prefix + *m_cloudInventoryError;
    if (m_cardActionError && !m_cardActionError->isEmpty())
        return prefix + *m_cardActionError;
    if (m_isLoadingCloudInventory)
        return QStringLiteral("Loading cloud projects...");
    return std::nullopt;
}

QString ProjectPickerView::headlineText() const
{
    const QList<ProjectPicker::MagicalWord> &words = ProjectPicker::magicalWords();
    const ProjectPicker::MagicalWord word = words.isEmpty() ? ProjectPicker::MagicalWord{QStringLiteral("magical"), QStringLiteral("\u2728")}
                                                            : words.at(m_magicalWordIndex % words.size());
    return QStringLiteral("Make something ") + word.word + u' ' + word.emoji;
}

QString ProjectPickerView::countBadgeText() const
{
    // The plural form also for one project; the count in the user's digits and grouping.
    return QStringLiteral("%L1 Projects").arg(sectionItemCount());
}

// ---- Loading ----------------------------------------------------------------------------------

void ProjectPickerView::refreshProjects()
{
    reloadLocalProjects();
    m_tasks.start([this] { return loadCloudInventory(); });
}

void ProjectPickerView::reloadLocalProjects()
{
    if (m_loadTask)
        std::exchange(m_loadTask, std::nullopt)->cancel();
    CancellationToken load;
    m_loadTask = load;
    m_isLoading = true;
    render();
    m_tasks.start([this, load] { return loadLocalProjects(load); });
}

QCoro::Task<> ProjectPickerView::loadLocalProjects(CancellationToken load)
{
    CancellationRegistration teardown(m_tasks.token(), [load]() mutable { load.cancel(); });
    try {
        QCoro::Task<PickerLocalLoad> loading = unlessCancelled(loadPickerProjectsAndLinks(m_options.loadLocalListing, m_deletedProjectIDs), load);
        PickerLocalLoad result = co_await std::move(loading);
        if (m_tasks.token().isCancelled() || load.isCancelled())
            co_return;
        // Deleted while the load ran: still left out.
        result.projects.removeIf([this](const Project &project) { return m_deletedProjectIDs.contains(project.id); });
        m_projects = std::move(result.projects);
        result.damaged.removeIf([this](const DamagedProject &project) { return m_deletedProjectIDs.contains(project.id); });
        m_damagedProjects = std::move(result.damaged);
        m_localCloudProjectLinks = std::move(result.links);
    } catch (const CancelledError &) {
        co_return;
    } catch (...) {
        if (m_tasks.token().isCancelled() || load.isCancelled())
            co_return;
        LoggingService::log(QStringList{QStringLiteral("Failed to load projects: ") + errorText(std::current_exception())},
                            QStringLiteral(" "), QStringLiteral("ProjectPickerView"));
        m_projects.clear();
    }
    m_loadTask.reset();
    m_isLoading = false;
    rebuildEntries(false);
}

QCoro::Task<> ProjectPickerView::loadCloudInventory()
{
    m_isLoadingCloudInventory = true;
    m_cloudInventoryError.reset();
    render();
    if (!m_host) {
        m_isLoadingCloudInventory = false;
        co_return;
    }
    try {
        QCoro::Task<QList<CloudProjectRecord>> listing =
            unlessCancelled(m_host->listCloudProjects(cloudInventoryPageSize, 0), m_tasks.token());
        QList<CloudProjectRecord> records = co_await std::move(listing);
        if (m_tasks.token().isCancelled())
            co_return;
        m_cloudProjects = std::move(records);
    } catch (const CancelledError &) {
        co_return;
    } catch (...) {
        if (m_tasks.token().isCancelled())
            co_return;
        m_cloudInventoryError = errorText(std::current_exception());
    }
    m_isLoadingCloudInventory = false;
    rebuildEntries(false);
}

void ProjectPickerView::rebuildEntries(bool animated)
{
    rebuildEntries(animated ? std::optional(listChangeTiming()) : std::nullopt);
}

void ProjectPickerView::rebuildEntries(std::optional<KitTiming> listChange)
{
    m_inventory = ProjectPicker::buildInventory(m_projects, m_localCloudProjectLinks, m_cloudProjects, m_searchText, m_sortOption);
    QList<Project> first;
    for (const ProjectPickerEntry &entry : std::as_const(m_inventory.visibleLocalEntries)) {
        if (first.size() == initialThumbnailPrefetchCount)
            break;
        first.append(entry.localProject);
    }
    if (!first.isEmpty())
        prefetchThumbnails(first);
    m_listChange = listChange;
    render();
    m_listChange.reset();
}

// ---- Controls ---------------------------------------------------------------------------------

void ProjectPickerView::setSearchText(const QString &text)
{
    if (m_searchText == text)
        return;
    m_searchText = text;
    rebuildEntries(false);
}

void ProjectPickerView::clearSearch() { setSearchText(QString()); }

void ProjectPickerView::selectSort(ProjectSort sort)
{
    if (m_sortOption == sort)
        return;
    m_sortOption = sort;
    rebuildEntries(true);
}

void ProjectPickerView::selectSection(PickerSection section)
{
    if (m_pickerSection == section)
        return;
    m_pickerSection = section;
    rebuildEntries(true);
}

void ProjectPickerView::openNewProjectSheet()
{
    if (m_host)
        m_host->setShowNewProjectSheet(true);
}

void ProjectPickerView::advanceMagicalWord()
{
    const qsizetype count = ProjectPicker::magicalWords().size();
    if (count == 0)
        return;
    m_magicalWordIndex = int((m_magicalWordIndex + 1) % count);
    render();
}

QCoro::Task<> ProjectPickerView::runMagicalWordTimer()
{
    while (!m_tasks.token().isCancelled()) {
        QCoro::Task<> ticking = sleep(std::chrono::seconds(1), m_tasks.token(), m_clock);
        co_await std::move(ticking);
        if (m_tasks.token().isCancelled())
            co_return;
        advanceMagicalWord();
    }
}

void ProjectPickerView::presentPickerToast(const QString &message, const QString &iconSystemName)
{
    // A newer toast replaces the shown one at once and restarts the full time; an older hide
    // never hides it.
    const quint64 generation = ++m_toastGeneration;
    m_pickerToastMessage = message;
    m_pickerToastIconSystemName = iconSystemName;
    m_showPickerToast = true;
    render();
    m_tasks.start([this, generation] { return hideToastLater(generation); });
}

QCoro::Task<> ProjectPickerView::hideToastLater(quint64 generation)
{
    QCoro::Task<> waiting = sleep(toastDuration, m_tasks.token(), m_clock);
    co_await std::move(waiting);
    if (m_tasks.token().isCancelled() || generation != m_toastGeneration)
        co_return;
    m_showPickerToast = false;
    m_pickerToastMessage.reset();
    m_pickerToastIconSystemName.reset();
    render();
}

// ---- Delete -----------------------------------------------------------------------------------

void ProjectPickerView::requestDeleteLocalProject(const ProjectPickerEntry &entry)
{
    m_projectToDelete = entry;
    m_showingDeleteConfirmation = true;
    emit stateChanged();
    if (!m_options.presentsModalWindows)
        return;
    auto config = std::make_shared<ConfirmationDialogConfig>(
        QStringLiteral("Delete Local Project"),
        QStringLiteral("Delete local project data for '") + entry.displayName() +
            QStringLiteral("'? Cloud data will not be deleted."),
        QStringLiteral("Delete"), QStringLiteral("Cancel"), ConfirmationDialogConfigProtocol::ButtonRole::destructive);
    bool deleting = false;
    ConfirmationDialogModifier(config, &m_showingDeleteConfirmation, [&deleting] { deleting = true; }).present(this);
    answerDeleteConfirmation(deleting);
}

void ProjectPickerView::answerDeleteConfirmation(bool deleteProject)
{
    m_showingDeleteConfirmation = false;
    std::optional<ProjectPickerEntry> entry = std::exchange(m_projectToDelete, std::nullopt);
    if (deleteProject && entry)
        deleteLocalProject(*entry);
    emit stateChanged();
}

void ProjectPickerView::deleteLocalProject(const ProjectPickerEntry &entry)
{
    m_tasks.start([this, entry] { return runDelete(entry); });
}

QCoro::Task<> ProjectPickerView::runDelete(ProjectPickerEntry entry)
{
    // The deletion is the service's; a picker that goes stops only waiting for it. Whether the
    // project is still on disk is read afterwards, off the main thread.
    QCoro::Task<bool> deleting = unlessCancelled(
        [](std::shared_ptr<ProjectManagerService> service, Project project) -> QCoro::Task<bool> {
            co_await service->deleteProject(project);
            QCoro::Task<bool> checking = BlockingExecutor::shared().runBlocking(
                [id = project.id] { return ProjectManagerService::listCandidateProjectIDs().contains(id); });
            co_return co_await std::move(checking);
        }(m_projectManager, entry.localProject),
        m_tasks.token());
    const bool stillOnDisk = co_await std::move(deleting);
    if (m_tasks.token().isCancelled())
        co_return;
    if (stillOnDisk) {
        // The project is still there: it stays listed, and the user learns that it did not go.
        logPickerLine(QStringLiteral("Failed to delete local project ") + entry.projectID.toString(QUuid::WithoutBraces));
        presentPickerToast(QStringLiteral("Could not delete ") + entry.displayName(),
                           QStringLiteral("exclamationmark.triangle.fill"));
        co_return;
    }
    finishLocalDelete(entry.projectID);
}

void ProjectPickerView::finishLocalDelete(const QUuid &projectID)
{
    m_deletedProjectIDs.insert(projectID);
    m_projects.removeIf([&](const Project &project) { return project.id == projectID; });
    rebuildEntries(deleteTiming());
}

// ---- Thumbnails -------------------------------------------------------------------------------

void ProjectPickerView::prefetchThumbnails(qsizetype afterIndex)
{
    const qsizetype count = m_inventory.visibleLocalEntries.size();
    if (count == 0)
        return;
    const qsizetype last = count - 1;
    const qsizetype from = std::min(last, afterIndex + 1);
    const qsizetype to = std::min(last, afterIndex + scrollThumbnailPrefetchCount);
    if (to < from)
        return;
    QList<Project> projects;
    for (qsizetype i = from; i <= to; ++i)
        projects.append(m_inventory.visibleLocalEntries.at(i).localProject);
    prefetchThumbnails(projects);
}

void ProjectPickerView::prefetchThumbnails(const QList<Project> &projects)
{
    for (const Project &project : projects) {
        const QString key = ProjectPicker::thumbnailKey(project.id);
        if (ProjectThumbnails::cache().contains(key))
            continue;
        m_requestedPrefetchKeys.append(key);
        // The prefetch owns its copies and runs to its end; the picker only stops waiting.
        CancellationToken token = m_tasks.token();
        m_tasks.start([key, project, token]() -> QCoro::Task<> {
            QCoro::Task<> prefetching = unlessCancelled(ProjectThumbnails::prefetch(key, project), token);
            co_await std::move(prefetching);
        });
    }
}

// ---- Lifecycle --------------------------------------------------------------------------------

void ProjectPickerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_magicalWordTimerStarted) {
        m_magicalWordTimerStarted = true;
        m_tasks.start([this] { return runMagicalWordTimer(); });
    }
    refreshProjects();
}

void ProjectPickerView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    ++m_toastGeneration;
    m_showPickerToast = false;
    m_pickerToastMessage.reset();
    m_pickerToastIconSystemName.reset();
    m_activeCloudRowID.reset();
    m_activeCloudRowOperation.reset();
    m_activeCloudRestoreProjectID.reset();
    m_activeCloudRestoreProjectName.reset();
    render();
}

void ProjectPickerView::watchSignedInUser()
{
    AuthManager *auth = m_options.authManager;
    if (!auth)
        return;
    const auto userID = [auth]() -> std::optional<QString> {
        return auth->user() ? std::optional(auth->user()->id) : std::nullopt;
    };
    m_signedInUserID = userID();
    connect(auth, &AuthManager::changed, this, [this, userID] {
        const std::optional<QString> now = userID();
        if (now == m_signedInUserID)
            return;
        m_signedInUserID = now;
        reloadLocalProjects();
    });
}

void ProjectPickerView::currentProjectChanged()
{
    const std::optional<Project> current = m_host ? m_host->currentProject() : std::nullopt;
    if (!current)
        return;
    const bool listed = std::any_of(m_projects.begin(), m_projects.end(), [&](const Project &p) { return p.id == current->id; });
    if (!listed)
        reloadLocalProjects();
}

} // namespace quorvel
