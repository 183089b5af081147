#pragma once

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

// The desktop application: its one state, its start-up steps, the main window (the root
// navigation, or the snapshot placeholder in snapshot mode), the settings window and the menus.
// Snapshot mode ("--snapshot" anywhere) and test runs start no listener, update probe or
// onboarding.
class QuorvelApp : public QObject {
    Q_OBJECT
public:
    static constexpr int windowWidth = 1340;
    static constexpr int windowHeight = 880;

    // The services start-up starts; the defaults are the process's shared ones.
    struct Services {
        std::function<void(const QString &source)> requestSilentUpdateProbe;
        std::function<void()> startOnboardingIfNeeded;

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

    void show();

private:
    void buildMainWindow();
    void buildMenus();

    Services m_services;
    std::unique_ptr<AppState> m_app;
    std::unique_ptr<QMainWindow> m_mainWindow;
    std::unique_ptr<QWidget> m_settingsWindow;
    ManagerUpdateRequestListener *m_listener = nullptr;
    QMenu *m_goMenu = nullptr;
};

} // namespace quorvel
