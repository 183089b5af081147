#include "QuorvelDazovUreZezazadi/host/QuorvelFCPClientPrincipalViewController.h"

#include "shared/broker-client/FCPBrokerChannel.h"
#include "QuorvelDazovUreZezazadi/chat/QuorvelFinalCutChatView.h"
#include "shared/broker-client/FCPClientBrokerClient.h"
#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"
#include "QuorvelDazovUreZezazadi/views/FCPRenameChatAlert.h"
#include "shared/workflow-auth/QuorvelWorkflowAuthModel.h"

#include "shared/protocol/FinalCutIdentifiers.h"

#include "platform/accessibility/RunningApplication.h"
#include "platform/desktop/DesktopWorkspace.h"
#include "platform/finalcut/FinalCutHostState.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/PlatformPaths.h"
#include "platform/notify/DistributedNotificationCenter.h"
#include "platform/process/ChildProcess.h"
#include "platform/process/ProcessError.h"
#include "platform/process/ProcessTable.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace quorvel {

const QString QuorvelFCPClientPrincipalViewController::managerBundleIdentifier =
    QStringLiteral("quorvellabs.QuorvelApp");

namespace {

const QString managerExecutableName = QStringLiteral("Quorvel");

void logController(const QString &message)
{
    LogSink::info(QStringLiteral("QuorvelFCP"), message);
}

// The desktop application runs when a process of this user runs its executable.
bool managerIsRunning()
{
    for (const ProcessEntry &entry : ProcessTable::snapshot()) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(entry.pid));
        if (comm.open(QIODevice::ReadOnly) && QString::fromUtf8(comm.read(64)).trimmed() == managerExecutableName)
            return true;
    }
    return false;
}

// The application that carries this extension: the extension bundle lies in its "Contents/PlugIns"
// folder, and the application's executable in its "Contents/MacOS".
std::optional<QString> installedManager()
{
    const QString plugIns = QFileInfo(QFileInfo(PlatformPaths::bundleContentsDirectory()).path()).path();
    if (QFileInfo(plugIns).fileName() != QLatin1String("PlugIns"))
        return std::nullopt;
    const QString path = QFileInfo(plugIns).path() + QStringLiteral("/MacOS/") + managerExecutableName;
    const QFileInfo info(path);
    if (info.isFile() && info.isExecutable())
        return path;
    return std::nullopt;
}

void launchInBackground(const QString &location)
{
    // The launched application outlives the panel: its process is never reaped from here.
    static auto *launched = new std::vector<std::unique_ptr<ChildProcess>>();
    SpawnOptions options;
    options.program = location;
    options.arguments = {QStringLiteral("--background")};
    options.standardOutput = StdioMode::null;
    options.standardError = StdioMode::null;
    try {
        launched->push_back(ChildProcess::spawn(options));
    } catch (const ProcessError &error) {
        logController(QStringLiteral("Could not launch the Quorvel manager for an update check: ")
                      + QString::fromUtf8(error.what()));
    }
}

QStringList runningBundleIdentifiers()
{
    QStringList identifiers;
    for (const RunningApplication &application : RunningApplication::all())
        identifiers.append(application.bundleIdentifier);
    return identifiers;
}

// The desktop's launcher brings a running single-instance application forward; it may take
// seconds, and only its failure matters: the launch is handed to the process-wide blocking
// executor, which outlives every panel, and logs its own failure there.
void activateInBackground(const QString &bundleIdentifier)
{
    const auto entry = DesktopWorkspace::applicationForIdentifier(bundleIdentifier);
    if (!entry)
        return;
    BlockingExecutor::shared().post([desktopEntry = *entry] {
        if (const std::optional<QString> failure = DesktopWorkspace::launchApplication(desktopEntry))
            logController(QStringLiteral("Could not bring Final Cut Pro to the front: ") + *failure);
    });
}

QObject *presentationAnchor(const QWidget *view)
{
    if (view && view->window())
        return view->window();
    if (QWidget *active = QApplication::activeWindow())
        return active;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->isVisible())
            return window;
    return nullptr;
}

// A rectangle of Qt's screen space (origin at the top left of the primary display, y down) in
// the agent's (origin at the bottom left of the primary display, y up).
QuorvelFinalCutWindowRect bottomLeftRect(const QRect &rect, const QScreen &primary)
{
    const double primaryBottom = primary.geometry().y() + primary.geometry().height();
    return {double(rect.x()), primaryBottom - (rect.y() + rect.height()), double(rect.width()), double(rect.height())};
}

QScreen *screenOf(QObject *window)
{
    if (const auto *widget = qobject_cast<QWidget *>(window))
        return widget->screen();
    if (const auto *handle = qobject_cast<QWindow *>(window))
        return handle->screen();
    return nullptr;
}

// The panel's window is the one sign-in sheets anchor on, else the application's key window;
// its display is its own screen, else the main one.
FCPPanelWindowLookup panelWindowLookup(const QuorvelWorkflowAuthModel &auth)
{
    QObject *window = auth.presentationAnchorProvider ? auth.presentationAnchorProvider() : nullptr;
    if (!window)
        window = QApplication::activeWindow();
    if (!window)
        return {};
    QScreen *primary = QGuiApplication::primaryScreen();
    QScreen *screen = screenOf(window);
    if (!screen)
        screen = primary;
    if (!screen || !primary)
        return {true, std::nullopt};
    return {true, FCPPanelDisplay{bottomLeftRect(screen->geometry(), *primary),
                                  bottomLeftRect(screen->availableGeometry(), *primary)}};
}

// The chat rename alert, modal over the panel's window while the user answers.
QCoro::Task<std::optional<QString>> askChatTitle(QPointer<QWidget> panel, FCPRenamePromptRequest request)
{
    co_return FCPRenameChatAlert::ask(request, panel.data());
}

QCoro::Task<std::optional<QString>> validAccessTokenOf(QPointer<QuorvelDazovUreZezazadiModel> model)
{
    if (!model)
        co_return std::nullopt;
    auto token = model->workflowAuth().validAccessToken();
    co_return co_await std::move(token);
}

} // namespace

QuorvelFCPClientPrincipalViewController::QuorvelFCPClientPrincipalViewController(QWidget *parent)
    : QuorvelFCPClientPrincipalViewController(Environment{}, parent)
{
}

QuorvelFCPClientPrincipalViewController::QuorvelFCPClientPrincipalViewController(Environment environment,
                                                                                 QWidget *parent)
    : QWidget(parent), m_environment(std::move(environment))
{
    if (m_environment.machServiceName.isEmpty())
        m_environment.machServiceName = FCPBrokerChannel::defaultMachServiceName();
    if (m_environment.hostStatePath.isEmpty())
        m_environment.hostStatePath = FinalCutHostState::statePath();
    if (!m_environment.isManagerRunning)
        m_environment.isManagerRunning = managerIsRunning;
    if (!m_environment.managerLocation)
        m_environment.managerLocation = installedManager;
    if (!m_environment.launchManagerInBackground)
        m_environment.launchManagerInBackground = launchInBackground;
    if (!m_environment.runningBundleIdentifiers)
        m_environment.runningBundleIdentifiers = runningBundleIdentifiers;
    if (!m_environment.activateApplication)
        m_environment.activateApplication = activateInBackground;
    m_broker = std::make_shared<FCPClientBrokerClient>(
        std::make_shared<FCPBrokerChannelTransport>(m_environment.machServiceName, m_environment.clock));
    m_model = std::make_unique<QuorvelDazovUreZezazadiModel>(m_broker);
}

QuorvelFCPClientPrincipalViewController::~QuorvelFCPClientPrincipalViewController()
{
    if (m_sensor)
        m_sensor->stop();
    // The chat view reads the model until it goes, so it goes first.
    delete m_chatView;
    delete m_sensor;
    delete m_panelFocus;
}

QuorvelFinalCutChatView *QuorvelFCPClientPrincipalViewController::chatView() const
{
    return m_chatView;
}

void QuorvelFCPClientPrincipalViewController::loadView()
{
    // The closures hold their targets weakly, so none keeps the model or this view alive.
    m_model->hostHooks().setAccessTokenProvider([model = QPointer<QuorvelDazovUreZezazadiModel>(m_model.get())] {
        return validAccessTokenOf(model);
    });
    QuorvelWorkflowAuthModel &auth = m_model->workflowAuth();
    auth.presentationAnchorProvider = [controller = QPointer<QWidget>(this)] {
        return presentationAnchor(controller.data());
    };
    m_model->docking().setPanelWindowLocator([model = QPointer<QuorvelDazovUreZezazadiModel>(m_model.get())] {
        return model ? panelWindowLookup(model->workflowAuth()) : FCPPanelWindowLookup{};
    });
    m_model->hostHooks().setRenamePrompt([controller = QPointer<QWidget>(this)](FCPRenamePromptRequest request) {
        return askChatTitle(controller, std::move(request));
    });
    auth.didCompleteSignIn = [running = m_environment.runningBundleIdentifiers,
                              activate = m_environment.activateApplication] {
        const QStringList identifiers = running();
        for (const QString &identifier : FinalCutBundleIdentifier::all()) {
            if (identifiers.contains(identifier)) {
                activate(identifier);
                return;
            }
        }
    };
    // The panel's chat view fills this layout; it stretches both ways with the window.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_chatView = new QuorvelFinalCutChatView(*m_model, this);
    layout->addWidget(m_chatView);
    m_chatView->show();
    m_isViewLoaded = true;
}

void QuorvelFCPClientPrincipalViewController::viewDidLoad()
{
    m_panelFocus = new FCPPanelFocus(*m_model, m_broker);
    m_sensor = new FCPSensor(*m_model, m_broker,
                             std::make_shared<FCPHostReader>(m_environment.hostStatePath, m_environment.clock),
                             m_environment.clock);
    m_sensor->setPanelFocus(m_panelFocus);
    m_model->hostHooks().setHostContextRefreshRequest([sensor = m_sensor] {
        if (sensor)
            sensor->scheduleRefresh();
    });
    m_model->hostHooks().setBindLibraryRequest([focus = m_panelFocus](const QString &libraryPath) {
        if (focus)
            focus->selectLibrary(libraryPath);
    });
    m_sensor->start();
    requestFullView();
    m_model->workflowAuth().refresh();
    // Queued: the refresh runs after the activation has been delivered, and not at all once
    // this view is gone.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive)
                    m_model->workflowAuth().refresh();
            },
            Qt::QueuedConnection);
}

void QuorvelFCPClientPrincipalViewController::viewDidAppear()
{
    requestManagerUpdateCheck();
    if (m_sensor)
        m_sensor->start();
    m_model->workflowAuth().refresh();
    if (m_model->hasHydratedFirstView())
        m_model->setHasHydratedFirstView(false);  // the next full view counts as the first again
    requestFullView();
}

void QuorvelFCPClientPrincipalViewController::requestFullView()
{
    // The request is the model's and ends with it; this view only waits for it, and stops
    // waiting when it goes.
    m_tasks.start([this]() -> QCoro::Task<> {
        QCoro::Task<> view = unlessCancelled(m_model->requestView(), m_tasks.token());
        co_await std::move(view);
    });
}

void QuorvelFCPClientPrincipalViewController::viewDidDisappear()
{
    if (m_sensor)
        m_sensor->stop();
}

void QuorvelFCPClientPrincipalViewController::requestManagerUpdateCheck()
{
    if (m_environment.isManagerRunning()) {
        DistributedNotificationCenter::post(QString(managerUpdateCheckNotification));
        return;
    }
    if (const auto location = m_environment.managerLocation()) {
        // The application's own start-up runs its update check.
        m_environment.launchManagerInBackground(*location);
        return;
    }
    logController(QStringLiteral("Cannot request an update check because the Quorvel manager app is not installed."));
}

void QuorvelFCPClientPrincipalViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_isViewLoaded) {
        loadView();
        viewDidLoad();
    }
    viewDidAppear();
}

void QuorvelFCPClientPrincipalViewController::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    viewDidDisappear();
}

} // namespace quorvel
