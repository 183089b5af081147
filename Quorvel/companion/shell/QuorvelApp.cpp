#include "Quorvel/companion/shell/QuorvelApp.h"

#include "Quorvel/companion/screens/PreferencesView.h"
#include "Quorvel/companion/shell/DetailView.h"
#include "Quorvel/companion/shell/ManagerUpdateRequestListener.h"
#include "Quorvel/companion/shell/RootView.h"
#include "Quorvel/companion/shell/SidebarList.h"
#include "Quorvel/companion/shell/SnapshotHostView.h"
#include "Quorvel/companion/state/AppState.h"
#include "shared/ui-kit/ManagerTips.h"
#include "shared/ui-kit/Theme.h"
#include "platform/defaults/UserDefaults.h"
#include "shared/config/UpdaterService.h"
#include "shared/process/LoggingService.h"
#include "shared/runtimes/UserOnboardingService.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>

namespace quorvel {

QuorvelApp::Services QuorvelApp::Services::standard()
{
    return {[](const QString &source) { UpdaterService::shared().requestSilentUpdateProbe(source); },
            [] { UserOnboardingService::shared().startOnboardingIfNeeded(); }};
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
    if (!isSnapshotMode() && !isTestMode()) {
        updateRequestListener().start();
        QTimer::singleShot(0, this, [this] { m_services.requestSilentUpdateProbe(QStringLiteral("manager launch")); });
    }
    if (!isSnapshotMode() && !isTestMode())
        m_services.startOnboardingIfNeeded();
    buildMainWindow();
}

QuorvelApp::~QuorvelApp()
{
    // The windows go before the state their views read.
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
    QAction *updates = application->addAction(QString::fromLatin1(UpdateCommands::title), this,
                                              [] { UpdateCommands::trigger(UpdaterService::shared()); });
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

    m_goMenu = bar->addMenu(QStringLiteral("Go"));
    int position = 1;
    for (const NavItem &item : NavItem::overviewItems()) {
        QAction *go = m_goMenu->addAction(item.title(), this, [this, item] { m_app->setSelection(item); });
        go->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_0 + position++)));
    }
}

QWidget &QuorvelApp::settingsWindow()
{
    if (!m_settingsWindow) {
        m_settingsWindow = std::make_unique<PreferencesView>();
        m_settingsWindow->setWindowTitle(QStringLiteral("Settings"));
    }
    return *m_settingsWindow;
}

void QuorvelApp::show() { m_mainWindow->show(); }

} // namespace quorvel
