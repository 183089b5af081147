#include "Quorvel/companion/shell/QuorvelApp.h"

#include "platform/foundation/CallHolding.h"

#include "Quorvel/companion/finalcut/QuorvelFinalCutShare.h"
#include "Quorvel/companion/screens/PreferencesView.h"
#include "Quorvel/companion/screens/StatusScreenModel.h"
#include "Quorvel/companion/shell/CompanionPages.h"
#include "Quorvel/companion/shell/DetailView.h"
#include "Quorvel/companion/shell/ManagerUpdateRequestListener.h"
#include "Quorvel/companion/shell/RootView.h"
#include "Quorvel/companion/shell/SidebarList.h"
#include "Quorvel/companion/shell/SnapshotHostView.h"
#include "Quorvel/companion/shell/UpdateAlert.h"
#include "Quorvel/companion/state/AppState.h"
#include "shared/config/UpdaterService.h"
#include "shared/process/LoggingService.h"
#include "shared/runtimes/UserOnboardingService.h"
#include "shared/ui-kit/AutosaveBindingView.h"
#include "shared/ui-kit/ManagerTips.h"
#include "shared/ui-kit/Theme.h"
#include "shared/ui-kit/WindowCapture.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/DesktopWorkspace.h"
#include "platform/desktop/URLSchemeRelay.h"
#include "platform/xpc/XpcError.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>

namespace quorvel {

QuorvelApp::Services QuorvelApp::Services::standard()
{
    return {[](const QString &source) { UpdaterService::shared().requestSilentUpdateProbe(source); },
            [] { UserOnboardingService::shared().startOnboardingIfNeeded(); },
            [] { return UserOnboardingService::shared().awaitOnboardingComplete(); }};
}

QuorvelApp::QuorvelApp(Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_app(std::make_unique<AppState>())
{
    // The system restores no window of an earlier launch.
    try {
        const std::shared_ptr<UserDefaults> defaults = UserDefaults::standard();
        defaults->set(QStringLiteral("ApplePersistenceIgnoreState"), true);
        defaults->set(QStringLiteral("NSQuitAlwaysKeepsWindows"), false);
    } catch (const std::exception &error) {
        LoggingService::warn(QStringLiteral("Manager"), QStringLiteral("Could not write the window defaults: ")
                                                            + QString::fromUtf8(error.what()));
    }
    ManagerTips::configure();
    buildMainWindow();
    if (!isSnapshotMode() && !isTestMode()) {
        updateRequestListener().start();
        updateAlert();
        QTimer::singleShot(0, this, [this] { m_services.requestSilentUpdateProbe(QStringLiteral("manager launch")); });
    }
    if (!isSnapshotMode() && !isTestMode()) {
        m_services.startOnboardingIfNeeded();
        startServices();
    }
}

void QuorvelApp::startServices()
{
    // Final Cut Pro shares projects to this application while it runs.
    try {
        m_shareService = std::make_unique<QuorvelFinalCutShareService>();
        m_shareService->resume();
    } catch (const XpcError &error) {
        m_shareService.reset();
        LoggingService::warn(QStringLiteral("Manager"), QStringLiteral("The Final Cut share destination is not offered: ")
                                                            + error.description());
    }
    // The browser's sign-in callbacks come back through the scheme handler's relay.
    m_urlRelay = new URLSchemeRelay(this);
    if (m_urlRelay->listen())
        connect(m_urlRelay, &URLSchemeRelay::urlReceived, this,
                [this](const QUrl &url) { m_app->workflowAuth().deliverCallback(url); });
}

UpdateAlert &QuorvelApp::updateAlert()
{
    if (!m_updateAlert)
        m_updateAlert = new UpdateAlert(UpdaterService::shared().updater(), m_mainWindow.get(),
                                        QCoreApplication::applicationVersion(), &DesktopWorkspace::openURL, this);
    return *m_updateAlert;
}

QuorvelApp::~QuorvelApp()
{
    // The windows go before the state their views read. The main window's content goes first,
    // while the window is whole: a page's teardown runs the work already queued to this thread,
    // and what that work rebuilds (the account menu, once a read of the account ends) joins the
    // window's widgets, which a window being destroyed no longer keeps in order.
    if (m_mainWindow)
        delete m_mainWindow->centralWidget();
    m_mainWindow.reset();
    m_settingsWindow.reset();
}

bool QuorvelApp::isSnapshotMode() { return SnapshotHostView::isSnapshotMode(QCoreApplication::arguments()); }

bool QuorvelApp::isTestMode() { return FinalCutManagerState::isRunningUnderXCTest(); }

ManagerUpdateRequestListener &QuorvelApp::updateRequestListener()
{
    if (!m_listener)
        m_listener = new ManagerUpdateRequestListener(m_services.requestSilentUpdateProbe, this);
    return *m_listener;
}

void QuorvelApp::buildMainWindow()
{
    m_mainWindow = std::make_unique<QMainWindow>();
    m_mainWindow->setWindowTitle(QStringLiteral("Quorvel"));
    if (isSnapshotMode()) {
        m_mainWindow->setCentralWidget(new SnapshotHostView);
        return;
    }
    auto *root = new RootView(*m_app);
    root->setMinimumSize(int(Theme::Layout::windowMinWidth), int(Theme::Layout::windowMinHeight));
    m_mainWindow->setCentralWidget(root);
    m_mainWindow->resize(windowWidth, windowHeight);
    // Opens where the user left it last time.
    StableWindowAutosaveInstaller::install(*m_mainWindow, QString::fromLatin1(mainWindowAutosaveName));
    // The window is titled by the page it shows.
    const auto title = [this] { m_mainWindow->setWindowTitle(m_app->selection().title()); };
    connect(m_app.get(), &AppState::selectionChanged, m_mainWindow.get(), title);
    title();
    buildMenus();
}

void QuorvelApp::buildMenus()
{
    QMenuBar *bar = m_mainWindow->menuBar();
    QMenu *application = bar->addMenu(QStringLiteral("Quorvel"));
    application->addAction(QStringLiteral("About Quorvel"), m_mainWindow.get(), [this] {
        QMessageBox::about(m_mainWindow.get(), QStringLiteral("Quorvel"),
                           QStringLiteral("Quorvel for Final Cut Pro ") + m_app->fcp().managerVersion);
    });
    QAction *updates = application->addAction(QString::fromLatin1(UpdateCommands::title), this, [this] {
        updateAlert();
        UpdateCommands::trigger(UpdaterService::shared());
    });
    // The updater is asked only when the menu opens, so that merely building the window never
    // starts it.
    connect(application, &QMenu::aboutToShow, updates,
            [updates] { updates->setEnabled(UpdateCommands::isEnabled(UpdaterService::shared())); });
    application->addSeparator();
    application->addAction(QStringLiteral("Settings…"), QKeySequence::Preferences, this,
                           [this] { settingsWindow().show(); });
    application->addSeparator();
    application->addAction(QStringLiteral("Quit Quorvel"), QKeySequence::Quit, qApp, &QCoreApplication::quit);

    auto *root = static_cast<RootView *>(m_mainWindow->centralWidget());
    QMenu *view = bar->addMenu(QStringLiteral("View"));
    QAction *sidebar = view->addAction(QStringLiteral("Show Sidebar"));
    sidebar->setCheckable(true);
    sidebar->setChecked(true);
    sidebar->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
    connect(sidebar, &QAction::toggled, root->sidebar(), &QWidget::setVisible);
    // The toolbar's items are fixed, so it offers no customising, only showing and hiding.
    QAction *toolbar = view->addAction(QStringLiteral("Show Toolbar"));
    toolbar->setCheckable(true);
    toolbar->setChecked(true);
    toolbar->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_T));
    connect(toolbar, &QAction::toggled, root->detail(), &DetailView::setToolbarVisible);

    m_goMenu = bar->addMenu(QStringLiteral("Go"));
    int position = 1;
    for (const NavItem &item : NavItem::overviewItems()) {
        QAction *go = m_goMenu->addAction(item.title(), this,
                                          [this, item] { m_app->setSelection(item, Theme::Motion::gentle); });
        go->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_0 + position++)));
    }
}

QWidget &QuorvelApp::settingsWindow()
{
    if (!m_settingsWindow) {
        m_settingsWindow = std::make_unique<PreferencesView>();
        m_settingsWindow->setWindowTitle(QStringLiteral("Settings"));
        StableWindowAutosaveInstaller::install(*m_settingsWindow, QString::fromLatin1(settingsWindowAutosaveName));
    }
    return *m_settingsWindow;
}

void QuorvelApp::show()
{
    m_mainWindow->show();
    if (const auto path = WindowCapture::requestedPath(QCoreApplication::arguments()); path && !isSnapshotMode())
        captureWhenSettled(*path);
}

void QuorvelApp::captureWhenSettled(const QString &path)
{
    // The status page, once the launch repair and every check it started have answered, and the
    // managed runtimes' set-up has ended (its installs must not outlive the application).
    m_app->setSelection(NavItem::of(NavItem::Page::status));
    auto onboarded = std::make_shared<bool>(!m_services.awaitOnboarding || isTestMode());
    if (!*onboarded) {
        // The onboarding belongs to its service; an application that goes first only stops
        // waiting for it.
        m_tasks.start([awaitOnboarding = m_services.awaitOnboarding, onboarded, ended = m_tasks.token()]() -> QCoro::Task<> {
            QCoro::Task<> waiting = unlessCancelled(callHolding(awaitOnboarding), ended);
            co_await std::move(waiting);
            *onboarded = true;
        });
    }
    WindowCapture::Request request;
    request.path = path;
    request.settled = [this, onboarded] {
        if (!*onboarded || m_app->fcp().isRepairing() || m_app->agents().isRefreshing)
            return false;
        for (const StatusCardModel &card : StatusScreenModel(statusInputs(*m_app)).cards())
            if (card.tone == StatusCardModel::Tone::checking)
                return false;
        return true;
    };
    request.describe = [this] {
        const StatusScreenModel model(statusInputs(*m_app));
        QStringList lines{QStringLiteral("status: ") + model.overview().title};
        for (const StatusCardModel &card : model.cards())
            lines.append(QStringLiteral("status %1: %2").arg(card.title, card.statusLabel));
        return lines;
    };
    WindowCapture::captureWhenSettled(m_mainWindow.get(), std::move(request));
}

} // namespace quorvel
