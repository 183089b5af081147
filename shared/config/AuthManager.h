#pragma once

#include "shared/config/AuthUser.h"
#include "shared/config/HostedAuthClient.h"
#include "shared/config/OAuthDiagnostics.h"
#include "shared/config/TikTokLink.h"

#include <QCoroTask>
#include <QMap>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class AnalyticsService;
class TikTokLoopbackOAuthListener;
class UserDefaults;
class WebAuthenticationSession;

// The standalone editor's sign-in manager, shared by its screens and stores: whether and who is
// signed in, the progress and error texts of the sign-in screens, access tokens for backend
// calls, sign-out, and the TikTok link state. All account work goes to the hosted
// authentication client; the manager decides when to ask what, recovers from an unusable
// stored session through the shared session snapshot, and keeps that snapshot in step with the
// session it uses. None of its operations throws. Lives on the main thread; every change of
// its observable state is announced by willChange() before and changed() after.
class AuthManager : public QObject {
    Q_OBJECT
public:
    using StepRecorder =
        std::function<void(OAuthDiagnostics::Level level, const QString &step, const QMap<QString, QString> &details)>;
    using SessionFactory = std::function<std::unique_ptr<WebAuthenticationSession>(
        const QUrl &authURL, const QString &callbackScheme,
        std::function<void(std::optional<QUrl>, std::exception_ptr)> completion)>;

    struct Settings {
        std::shared_ptr<HostedAuthClient> authClient; // absent: sign-in disabled
        bool authDisabledForTestRuns = false;
        std::shared_ptr<UserDefaults> userDefaults;
        QString userKey;
        QUrl backendBaseURL;
        quint16 tiktokRedirectPort = 0;
        QString tiktokClientKey;
        QStringList tiktokScopes;
        AnalyticsService *analytics = nullptr; // AnalyticsService::shared() when absent

        // Platform seams; each has a working default.
        // Whether a window of the application can carry the sign-in (default: the focused
        // window, else the first visible one; none in a process without a graphical application).
        std::function<bool()> hasPresentationAnchor;
        // Opens an address in the default browser (default: DesktopWorkspace::openURL).
        std::function<bool(const QUrl &)> openURL;
        // The default browser's name (default: the desktop's https handler).
        std::function<std::optional<QString>()> defaultHttpsApplication;
        // Where OAuth step diagnostics go (default: the delivery the application's log installed,
        // OAuthDiagnostics::deliverStep).
        StepRecorder recordStep;
        // Makes the web authentication session (default: WebAuthenticationSession on openURL).
        SessionFactory makeSession;
        int tiktokStatusTimeoutMs = 60000;
    };

    explicit AuthManager(Settings settings, QObject *parent = nullptr);
    ~AuthManager() override;

    // ---- Observable state --------------------------------------------------------------------
    bool isAuthenticated() const { return m_isAuthenticated; }
    const std::optional<User> &user() const { return m_user; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &error() const { return m_error; }
    bool oauthBrowserFallbackAvailable() const { return m_oauthBrowserFallbackAvailable; }
    const std::optional<QString> &tiktokError() const { return m_tiktokError; }
    bool isLinkingTikTok() const { return m_isLinkingTikTok; }
    bool isUploadingTikTokDraft() const { return m_isUploadingTikTokDraft; }
    const std::optional<TikTokLinkState> &tiktokLinkState() const { return m_tiktokLinkState; }
    const std::optional<QString> &tiktokDraftStatus() const { return m_tiktokDraftStatus; }

    // ---- Session --------------------------------------------------------------------------
    QCoro::Task<void> checkExistingSession(bool trackRestore);
    QCoro::Task<std::optional<QString>> getValidAccessToken();
    std::optional<QString> getAccessToken();
    QCoro::Task<void> signOut();

    // ---- OAuth sign-in ----------------------------------------------------------------------
    QCoro::Task<void> signInWithOAuthProvider(QString provider, QString providerName);
    void openOAuthBrowserFallback();
    // A "quorvel://" address from URLSchemeRelay. Taken only while a sign-in attempt is pending
    // and only with that attempt's state; anything else is dropped and logged without its query.
    QCoro::Task<void> handleIncomingURL(QUrl url);

    // ---- TikTok --------------------------------------------------------------------------------
    QCoro::Task<void> refreshTikTokStatus();
    void reportTikTokStatusFailure(const QString &description);

    // The plain fields the OAuth flow keeps (tests, diagnostics).
    bool isUsingOAuthBrowserFallback() const { return m_isUsingOAuthBrowserFallback; }
    const std::optional<QUrl> &currentOAuthBrowserURL() const { return m_currentOAuthBrowserURL; }
    const std::optional<QString> &currentOAuthProviderName() const { return m_currentOAuthProviderName; }
    bool hasCurrentAuthSession() const { return m_currentAuthSession != nullptr; }

signals:
    void willChange();
    void changed();

private:
    struct OAuthLaunchState;

    // One main-thread step: the changes of `apply` are announced together.
    void step(const std::function<void()> &apply);
    void log(const QString &message) const;

    void logAuthDisabled(const QString &operation) const;
    void applyAuthDisabledState(const QString &operation);
    QCoro::Task<void> applyRestoredSession(HostedSession session, bool trackRestore, QString reason);
    QCoro::Task<std::optional<HostedSession>> importSharedSnapshot(std::optional<QString> failedUserId);
    QCoro::Task<void> clearInvalidStoredSession(QString operation, QString errorDescription,
                                                std::optional<QString> rejectedRefreshToken);
    void expireLocalSession();
    void clearLocalSignInState();
    void removeUserEntry();
    void captureDetached(const QString &event, const QVariantMap &properties, const std::optional<User> &user);
    // The shared session snapshot's file work: it waits on a lock that other processes of the
    // user take and writes with fsync, so it runs on a thread of its own, never on the thread of
    // the screens. Completes with the work's error, if any; ends cancelled once the manager is gone.
    QCoro::Task<void> runFileWork(std::function<void()> work);

    static QCoro::Task<void> runOAuthTimeout(QPointer<AuthManager> self, std::shared_ptr<OAuthLaunchState> state,
                                             QString providerName);
    QCoro::Task<QUrl> launchOAuthBrowserSession(QUrl authURL, QUrl redirectURL, QString providerName);
    QCoro::Task<void> completeOAuthSignIn(HostedSession session, QString providerName);
    void handleOAuthSignInFailure(const QString &message, const QString &providerName);
    void recordOAuthStep(OAuthDiagnostics::Level level, const QString &stepName, const QString &providerName,
                         QMap<QString, QString> details = {});

    Settings m_settings;
    bool m_closing = false; // set by the destructor: a task it settles changes nothing more
    // False from the destructor on; read only on the manager's thread.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QNetworkAccessManager m_network;

    bool m_isAuthenticated = false;
    std::optional<User> m_user;
    bool m_isLoading = false;
    std::optional<QString> m_error;
    bool m_oauthBrowserFallbackAvailable = false;
    std::optional<QString> m_tiktokError;
    bool m_isLinkingTikTok = false;
    bool m_isUploadingTikTokDraft = false;
    std::optional<TikTokLinkState> m_tiktokLinkState;
    std::optional<QString> m_tiktokDraftStatus;

    std::shared_ptr<WebAuthenticationSession> m_currentAuthSession;
    std::optional<QUrl> m_currentOAuthBrowserURL;
    std::optional<QString> m_currentOAuthProviderName;
    bool m_isUsingOAuthBrowserFallback = false;
    QPointer<TikTokLoopbackOAuthListener> m_currentListener;
};

} // namespace quorvel
