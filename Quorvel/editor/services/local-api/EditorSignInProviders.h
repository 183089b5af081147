#pragma once

#include "platform/foundation/TaskScope.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace quorvel {

class AuthManager;

// The signed-in user's access token and id for the local API's media and proxy rows, which read
// them on the server's queue as each request arrives. The sign-in manager lives on the main
// thread, so its values are copied here whenever it changes (and every few minutes, so a token
// close to its expiry is refreshed) and read under a lock. Without a manager, or while nobody is
// signed in, both read as none and those rows answer 401.
class EditorSignInProviders : public QObject {
    Q_OBJECT
public:
    using Provider = std::function<std::optional<QString>()>;

    static constexpr std::chrono::minutes refreshInterval{5};

    explicit EditorSignInProviders(AuthManager *authManager, QObject *parent = nullptr);
    ~EditorSignInProviders() override;

    // Safe to call from any thread, also after this object is gone (they then read none).
    Provider accessToken() const;
    Provider userID() const;

private:
    struct Values {
        mutable std::mutex lock;
        std::optional<QString> accessToken;
        std::optional<QString> userID;
    };

    void refresh();
    QCoro::Task<> refreshToken();
    void store(const std::optional<QString> &token, const std::optional<QString> &user);

    const QPointer<AuthManager> m_authManager;
    const std::shared_ptr<Values> m_values = std::make_shared<Values>();
    QTimer m_refreshTimer;
    bool m_refreshing = false;
    bool m_refreshAgain = false;
    TaskScope m_tasks{QStringLiteral("EditorSignInProviders")}; // last: its children read the members above
};

} // namespace quorvel
