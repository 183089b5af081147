#pragma once

#include "QuorvelDazovUreZezazadi/host/FCPPanelFocus.h"
#include "QuorvelDazovUreZezazadi/host/FCPSensor.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/TaskScope.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class FCPClientBrokerClient;
class QuorvelDazovUreZezazadiModel;
class QuorvelFinalCutChatView;

// The panel's entry object, a standalone window here: it owns the panel model, creates the
// host sensor and the library focus when its view loads, starts the sensor whenever the panel
// is shown and stops it when it is hidden, asks for the full view on load and on every
// appearance, and asks the desktop application for an update check each time it appears. It
// also keeps the workflow session fresh: on load, on every appearance and whenever the
// application becomes active.
class QuorvelFCPClientPrincipalViewController : public QWidget {
    Q_OBJECT

public:
    // Where the panel's outside world is; the defaults are the real ones.
    struct Environment {
        QString machServiceName;  // empty: the agent's service
        QString hostStatePath;    // empty: the Final Cut stand-in's state file
        std::shared_ptr<Clock> clock = Clock::shared();
        // The desktop application: whether it runs, where it is installed, and its launch in
        // the background (not activated).
        std::function<bool()> isManagerRunning;
        std::function<std::optional<QString>()> managerLocation;
        std::function<void(const QString &location)> launchManagerInBackground;
        // Final Cut after a sign-in: the bundle identifiers of the running applications, and
        // bringing the application of one of them to the front with all its windows.
        std::function<QStringList()> runningBundleIdentifiers;
        std::function<void(const QString &bundleIdentifier)> activateApplication;
    };

    explicit QuorvelFCPClientPrincipalViewController(QWidget *parent = nullptr);
    explicit QuorvelFCPClientPrincipalViewController(Environment environment, QWidget *parent = nullptr);
    ~QuorvelFCPClientPrincipalViewController() override;

    QuorvelDazovUreZezazadiModel &model() const { return *m_model; }
    FCPSensor *sensor() const { return m_sensor; }
    FCPPanelFocus *panelFocus() const { return m_panelFocus; }
    // The panel's content, made when the view loads.
    QuorvelFinalCutChatView *chatView() const;

    void loadView();
    void viewDidLoad();
    void viewDidAppear();
    void viewDidDisappear();
    void requestManagerUpdateCheck();

    // The desktop application's bundle identifier.
    static const QString managerBundleIdentifier;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void requestFullView();

    Environment m_environment;
    std::shared_ptr<FCPClientBrokerClient> m_broker;
    std::unique_ptr<QuorvelDazovUreZezazadiModel> m_model;
    QPointer<FCPSensor> m_sensor;
    QPointer<FCPPanelFocus> m_panelFocus;
    QPointer<QuorvelFinalCutChatView> m_chatView;
    bool m_isViewLoaded = false;
    // Last: it ends the waits for the full view before the model they wait on goes.
    TaskScope m_tasks{QStringLiteral("QuorvelFCPClientPrincipalViewController")};
};

} // namespace quorvel
