#pragma once

#include "shared/workflow-auth/QuorvelWorkflowAuthStore.h"

#include "platform/foundation/TaskScope.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>


namespace quorvel {

class HostedAuthClient;
class WebAuthenticationSession;

// The one owner of the workflow sign-in in a process: hands out usable access tokens (refreshing
// first when they are about to expire), re-reads the session the processes share, runs the web
// sign-in and signs out. Lives on the main thread; every failure ends in `state`, none reaches
// the caller. Results of work started before a later sign-in or sign-out are dropped.
class QuorvelWorkflowAuthModel : public QObject {
    Q_OBJECT
public:
    struct State {
        enum class Case { authenticated, expired, signingIn, signingOut, failed, checking, missing };
        Case kind = Case::checking;
        std::optional<QString> value; // the e-mail, the provider's name or the message

        static State authenticated(QString email) { return {Case::authenticated, std::move(email)}; }
        static State expired(std::optional<QString> email) { return {Case::expired, std::move(email)}; }
        static State signingIn(QString providerName) { return {Case::signingIn, std::move(providerName)}; }
        static State signingOut(std::optional<QString> email) { return {Case::signingOut, std::move(email)}; }
        static State failed(QString message) { return {Case::failed, std::move(message)}; }
        static State checking() { return {Case::checking, std::nullopt}; }
        static State missing() { return {Case::missing, std::nullopt}; }

        QString statusMessage() const;
        QString shortStatus() const;
        bool operator==(const State &) const = default;
    };

    // How the model reaches the hosted service and the browser; the defaults are the real ones.
    struct Environment {
        std::function<std::shared_ptr<HostedAuthClient>()> makeClient;
        std::function<std::shared_ptr<WebAuthenticationSession>(QUrl url, QString scheme,
                                                                std::function<void(std::optional<QUrl>, std::exception_ptr)>)>
            makeSession;
    };

    static constexpr const char *redirectAddress = "quorvel://auth/callback";
    static constexpr const char *callbackScheme = "quorvel";

    explicit QuorvelWorkflowAuthModel(QObject *parent = nullptr);
    QuorvelWorkflowAuthModel(Environment environment, QObject *parent = nullptr);
    ~QuorvelWorkflowAuthModel() override;

    const State &state() const { return m_state; }
    // The panel also writes it: a failure to open the desktop application shows on the
    // sign-in card of a session that needs attention. Notifies on every change.
    void setState(State state);
    // Notifies through snapshotChanged whenever it changes, also under an unchanged state (a new
    // name with the same e-mail).
    const std::optional<QuorvelWorkflowAuthSnapshot> &snapshot() const { return m_snapshot; }

    // Set by the hosting screen: the window the sign-in belongs to, and what to do after one.
    // The window is any object here: the page opens in the browser, and the anchor only says that
    // a window of the application is there to come back to.
    std::function<QObject *()> presentationAnchorProvider;
    std::function<void()> didCompleteSignIn;

    // A usable access token, refreshed when it expires; none when signed out or when the model
    // goes while the session is read (the read belongs to the model and ends with it).
    QCoro::Task<std::optional<QString>> validAccessToken();
    void refresh();
    void signIn(QString provider, QString providerName);
    void signOut();
    // Opens the provider's page and gives the callback address the sign-in ended with.
    QCoro::Task<QUrl> launchOAuthBrowserSession(QUrl authURL, QString scheme);
    // A callback address that came back to the application; false when no sign-in waits for it.
    bool deliverCallback(const QUrl &callbackURL);

    bool isRefreshing() const { return m_refreshRunning; }

signals:
    void stateChanged();
    void snapshotChanged();

private:
    void setSnapshot(std::optional<QuorvelWorkflowAuthSnapshot> snapshot);
    void cancelAuthSession();
    QCoro::Task<void> runRefresh(quint64 serial, qint64 generation);
    QCoro::Task<std::optional<QString>> readValidAccessToken();
    QCoro::Task<void> runSignIn(QString provider, QString providerName, qint64 generation);
    QCoro::Task<void> runSignOut(std::optional<QuorvelWorkflowAuthSnapshot> captured);

    Environment m_environment;
    State m_state = State::checking();
    std::optional<QuorvelWorkflowAuthSnapshot> m_snapshot;
    qint64 m_generation = 0;
    quint64 m_refreshSerial = 0; // a new refresh, sign-in or sign-out cancels the running one
    bool m_refreshRunning = false;
    bool m_signOutRunning = false;
    std::shared_ptr<WebAuthenticationSession> m_currentAuthSession;
    // Last: a refresh still waiting for the session file ends with the model.
    TaskScope m_tasks{QStringLiteral("QuorvelWorkflowAuthModel")};
};

} // namespace quorvel
