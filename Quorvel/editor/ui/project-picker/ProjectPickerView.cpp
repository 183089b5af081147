/*
 * Connects the picker's units to one another and decides when they load and when the page is drawn
 * again. Units report changes through the callbacks given to them in the constructor, most of
 * which end in render(). Showing the widget reloads both inventories and starts the headline's
 * timer once; signals from the host and the sign-in manager cause further reloads or redraws.
 * Coroutines started here run in m_tasks, and the destructor cancels that scope while the units
 * still exist.
 */
#include "Quorvel/editor/ui/project-picker/ProjectPickerView.h"

#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerHost.h"

#include "platform/foundation/Sleep.h"
#include "shared/config/AuthManager.h"
#include "shared/ui-kit/Theme.h"

namespace quorvel {

// The parameter is moved into m_options first, so the later initialisers must read m_options and
// not the emptied `options`. The units take m_tasks by reference before it is constructed, which
// holds only as long as none of them starts work in its constructor.
ProjectPickerView::ProjectPickerView(ProjectPickerHost *host, Options options, QWidget *parent)
    : QWidget(parent)
    , m_host(host)
    , m_options(std::move(options))
    , m_clock(m_options.clock ? m_options.clock : Clock::shared())
    , m_inventories(m_tasks, m_host, m_options.loadLocalListing,
                    {[this] { render(); },
                     [this](std::optional<KitTiming> listChange) {
                         m_thumbnails.prefetchFirstPage();
                         // The redraw is handed over as a callback instead of being made here, so
                         // it happens when the cards unit calls it in the course of the list
                         // change.
                         m_cards.playListChange(listChange, [this] { render(); });
                     }})
    , m_thumbnails(m_tasks, m_inventories)
    , m_notices(m_tasks, m_clock, *this, [this] { render(); })
    , m_cloud(m_tasks, m_host, *this, m_options.presentsModalWindows, m_inventories, m_notices, [this] { render(); })
    , m_opening(m_tasks, m_host, *this,
                {m_options.onProjectOpened, m_options.isLandingPage, m_options.dismiss, m_options.presentsModalWindows},
                m_cloud, m_notices, [this] { render(); })
    , m_deletion(m_tasks, m_options.projectManager ? m_options.projectManager : std::make_shared<ProjectManagerService>(),
                 *this, m_options.presentsModalWindows, m_inventories, [this] { emit stateChanged(); })
    , m_damaged(m_tasks, *this, m_options.presentsModalWindows, m_options.revealFolder, m_inventories, m_notices,
                [this] { emit stateChanged(); })
    , m_cards({*this, m_inventories, m_cloud, m_opening, m_deletion, m_thumbnails, [this] { openNewProjectSheet(); }})
{
    setMinimumSize(1000, 720);
    // The page is drawn for its dark backdrop: its fields and texts keep the applications'
    // appearance whatever palette the window around it has.
    setPalette(Theme::darkPalette(QColor::fromRgbF(0.10f, 0.11f, 0.13f)));
    buildPage();
    // A picker without a host is allowed. m_host also turns null when the host is destroyed first,
    // so the methods that use it test it each time.
    if (m_host) {
        connect(m_host, &ProjectPickerHost::currentProjectChanged, this, &ProjectPickerView::currentProjectChanged);
        connect(m_host, &ProjectPickerHost::cloudStateChanged, this, &ProjectPickerView::render);
        connect(m_host, &ProjectPickerHost::openingStateChanged, this, [this] {
            m_opening.presentOpeningSheet();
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
    // These steps belong in the destructor's body, where every unit is still whole; the members
    // are destroyed after it in reverse order, m_tasks first. The host is disconnected before
    // them, so a signal it sends during these calls no longer reaches this object.
    m_cloud.endUnansweredConfirmation();
    m_tasks.cancelAll();
    m_opening.leaveHost();
}

// ---- The page's texts ---------------------------------------------------------------------------

std::optional<QString> ProjectPickerView::bannerText() const
{
    const QString prefix = QStringLiteral("Cloud inventory unavailable: ");
    const std::optional<QString> &inventoryError = m_inventories.cloudInventoryError();
    const std::optional<QString> &cardActionError = m_notices.cardActionError();
    // The first text that applies wins: an inventory error hides a failed card action, and either
    // hides the loading text. An empty error counts as none, so the prefix never stands alone.
    if (inventoryError && !inventoryError->isEmpty())
        return prefix + *inventoryError;
    if (cardActionError && !cardActionError->isEmpty())
        return prefix + *cardActionError;
    if (m_inventories.isLoadingCloudInventory())
        return QStringLiteral("Loading cloud projects...");
    return std::nullopt;
}

QString ProjectPickerView::headlineText() const
{
    const QList<ProjectPicker::MagicalWord> &words = ProjectPicker::magicalWords();
    // The empty check also keeps the remainder below from dividing by zero. Index 0 gives
    // "magical", index 27 the last word, "legendary".
    const ProjectPicker::MagicalWord word = words.isEmpty() ? ProjectPicker::MagicalWord{QStringLiteral("magical"), QStringLiteral("\u2728")}
                                                            : words.at(m_magicalWordIndex % words.size());
    return QStringLiteral("Make something ") + word.word + u' ' + word.emoji;
}

QString ProjectPickerView::countBadgeText() const
{
    // The plural form also for one project; plain decimal digits in every locale ("1000 Projects").
    return QString::number(m_inventories.sectionItemCount()) + QStringLiteral(" Projects");
}

// ---- Controls ---------------------------------------------------------------------------------

void ProjectPickerView::refreshProjects()
{
    m_inventories.reloadLocalProjects();
    // The cloud load is started as a task and not awaited, so a slow answer does not hold up the
    // caller.
    m_tasks.start([this] { return m_inventories.loadCloudInventory(); });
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
    // Wraps after the last word: with 28 words, index 27 becomes 28 % 28 = 0.
    m_magicalWordIndex = int((m_magicalWordIndex + 1) % count);
    render();
}

QCoro::Task<> ProjectPickerView::runMagicalWordTimer()
{
    while (!m_tasks.token().isCancelled()) {
        QCoro::Task<> ticking = sleep(std::chrono::seconds(1), m_tasks.token(), m_clock);
        co_await std::move(ticking);
        // The scope may have been cancelled during the wait. Without this second check a picker
        // being torn down could still advance the word and render.
        if (m_tasks.token().isCancelled())
            co_return;
        advanceMagicalWord();
    }
}

// ---- Lifecycle --------------------------------------------------------------------------------

void ProjectPickerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A widget can be shown many times, and the flag is never reset, so one loop serves its whole
    // life and keeps ticking while it is hidden. A second loop would advance the word twice a
    // second.
    if (!m_magicalWordTimerStarted) {
        m_magicalWordTimerStarted = true;
        m_tasks.start([this] { return runMagicalWordTimer(); });
    }
    refreshProjects();
}

void ProjectPickerView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Only what was on display is dropped; m_tasks is not cancelled, so loads already running go
    // on while the picker is hidden.
    m_notices.dismissToast();
    m_cloud.forgetShownTransfer();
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
    // The starting value is taken before connecting, so a first signal that brings the same user
    // causes no reload.
    m_signedInUserID = userID();
    connect(auth, &AuthManager::changed, this, [this, userID] {
        // The signal does not tell what changed, so the ids are compared. Signing in (none to an
        // id), signing out (an id to none) and switching accounts each reload; anything else
        // returns early.
        const std::optional<QString> now = userID();
        if (now == m_signedInUserID)
            return;
        m_signedInUserID = now;
        m_inventories.reloadLocalProjects();
    });
}

void ProjectPickerView::currentProjectChanged()
{
    const std::optional<Project> current = m_host ? m_host->currentProject() : std::nullopt;
    if (!current)
        return;
    const QList<Project> &projects = m_inventories.projects();
    // The host may hold a project created after the last listing. Only an id that is not in the
    // list causes a reload, so moving between listed projects costs just this search.
    const bool listed = std::any_of(projects.begin(), projects.end(), [&](const Project &p) { return p.id == current->id; });
    if (!listed)
        m_inventories.reloadLocalProjects();
}

} // namespace quorvel
