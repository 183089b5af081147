/*
 * Keeps a locked copy of the sign-in state that other threads read through plain functions. The
 * constructor, the manager's change signal and a timer all lead to refresh(), which runs
 * refreshToken() as a task, and store() writes token and user under one lock.
 */
#include "Quorvel/editor/services/local-api/EditorSignInProviders.h"

#include "shared/config/AuthManager.h"

namespace quorvel {

EditorSignInProviders::EditorSignInProviders(AuthManager *authManager, QObject *parent)
    : QObject(parent), m_authManager(authManager)
{
    if (!m_authManager)
        return;
    connect(m_authManager, &AuthManager::changed, this, &EditorSignInProviders::refresh);
    m_refreshTimer.setInterval(refreshInterval);
    connect(&m_refreshTimer, &QTimer::timeout, this, &EditorSignInProviders::refresh);
    m_refreshTimer.start();
    refresh();
}

EditorSignInProviders::~EditorSignInProviders()
{
    // Providers still held by a server read none from now on.
    std::lock_guard guard(m_values->lock);
    m_values->accessToken.reset();
    m_values->userID.reset();
}

EditorSignInProviders::Provider EditorSignInProviders::accessToken() const
{
    // Holds the shared values and not this object, so the function may outlive it.
    return [values = m_values] {
        std::lock_guard guard(values->lock);
        return values->accessToken;
    };
}

EditorSignInProviders::Provider EditorSignInProviders::userID() const
{
    return [values = m_values] {
        std::lock_guard guard(values->lock);
        return values->userID;
    };
}

void EditorSignInProviders::refresh()
{
    // One refresh at a time; a change during one asks for one more after it.
    if (m_refreshing) {
        m_refreshAgain = true;
        return;
    }
    // Set before the task starts, so a change signalled during its first steps is noted and starts
    // no second task.
    m_refreshing = true;
    m_tasks.start([this] { return refreshToken(); });
}

void EditorSignInProviders::store(const std::optional<QString> &token, const std::optional<QString> &user)
{
    // Both or neither: a token without its user (or a blank one) is no sign-in.
    const bool signedIn = token && !token->trimmed().isEmpty() && user && !user->isEmpty();
    std::lock_guard guard(m_values->lock);
    m_values->accessToken = signedIn ? token : std::optional<QString>();
    m_values->userID = signedIn ? user : std::optional<QString>();
}

QCoro::Task<> EditorSignInProviders::refreshToken()
{
    do {
        // Cleared before the state is read: three changes during the wait below lead to one more
        // pass, not three.
        m_refreshAgain = false;
        if (!m_authManager || !m_authManager->isAuthenticated()) {
            store(std::nullopt, std::nullopt);
            // Goes to the loop's condition, so a pass asked for meanwhile still runs.
            continue;
        }
        QCoro::Task<std::optional<QString>> asking = m_authManager->getValidAccessToken();
        const std::optional<QString> token = co_await std::move(asking);
        // The user may have signed out, or the manager may be gone, during the wait, so both are
        // checked anew; without a user, store() drops the token too.
        const bool stillSignedIn = m_authManager && m_authManager->isAuthenticated() && m_authManager->user();
        store(token, stillSignedIn ? std::optional<QString>(m_authManager->user()->id) : std::nullopt);
    } while (m_refreshAgain);
    m_refreshing = false;
}

} // namespace quorvel
