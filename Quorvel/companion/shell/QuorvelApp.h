#pragma once

#include "platform/foundation/TaskScope.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <memory>

class QAction;
class QMainWindow;
class QMenu;
class QWidget;

namespace quorvel {

class AppState;
class ManagerUpdateRequestListener;
class QuorvelFinalCutShareService;
class UpdateAlert;
class URLSchemeRelay;

// The desktop application: its one state, its start-up steps, the main window (the root
// navigation, or the snapshot placeholder in snapshot mode), the settings window and the menus.
// Snapshot mode ("--snapshot" anywhere) and test runs start no listener, update probe or
// onboarding, nor the services the application offers other programs: the Final Cut share
// destination and the receiver of "quorvel://" addresses. With "--capture-window <file>" the
// window is written once its checks have settled, and the application ends.
class QuorvelApp : public QObject {
    Q_OBJECT
public:
    static constexpr int windowWidth = 1340;
    static constexpr int windowHeight = 880;
    // The frame-autosave names under which the windows keep their frames from run to run.
    static constexpr const char *mainWindowAutosaveName = "Quorvel.MainWindow";
    static constexpr const char *settingsWindowAutosaveName = "Quorvel.SettingsWindow";

    // The services start-up starts; the defaults are the process's shared ones.
    struct Services {
        std::function<void(const QString &source)> requestSilentUpdateProbe;
        std::function<void()> startOnboardingIfNeeded;
        // Ends once the onboarding started so far has finished (a capture waits for it).
        std::function<QCoro::Task<>()> awaitOnboarding;

        static Services standard();
    };

    explicit QuorvelApp(Services services = Services::standard(), QObject *parent = nullptr);
    ~QuorvelApp() override;

    static bool isSnapshotMode();
    static bool isTestMode();

    AppState &app() { return *m_app; }
    QMainWindow &mainWindow() { return *m_mainWindow; }
    QWidget &settingsWindow();
    ManagerUpdateRequestListener &updateRequestListener();
    QMenu *goMenu() const { return m_goMenu; }
    // The update check's interface, made the first time a check can show something.
    UpdateAlert &updateAlert();
    // The share destination's service, while it listens.
    QuorvelFinalCutShareService *shareService() const { return m_shareService.get(); }

    void show();

private:
    void buildMainWindow();
    void buildMenus();
    void startServices();
    void captureWhenSettled(const QString &path);

    Services m_services;
    std::unique_ptr<AppState> m_app;
    std::unique_ptr<QMainWindow> m_mainWindow;
    std::unique_ptr<QWidget> m_settingsWindow;
    ManagerUpdateRequestListener *m_listener = nullptr;
    UpdateAlert *m_updateAlert = nullptr;
    URLSchemeRelay *m_urlRelay = nullptr;
    std::unique_ptr<QuorvelFinalCutShareService> m_shareService;
    QMenu *m_goMenu = nullptr;
    TaskScope m_tasks{QStringLiteral("QuorvelApp")}; // last: the capture's wait for onboarding ends with the application
};

} // namespace quorvel
