#pragma once

#include "shared/config/HostedAuthClient.h"

#include <QUuid>

#include <optional>

namespace quorvel::testing {

// The hosted sign-in service as the editor's sign-in manager asks it, holding one session.
class OneSessionAuthClient : public HostedAuthClient {
public:
    std::optional<HostedSession> session;

    // A session of `email` whose token lasts until 2100.
    static HostedSession sessionOf(const QString &email, const QString &accessToken = QStringLiteral("access"))
    {
        HostedSession made;
        made.accessToken = accessToken;
        made.refreshToken = QStringLiteral("refresh");
        made.expiresAt = 4102444800; // 2100
        made.user.id = QUuid::createUuid();
        made.user.email = email;
        return made;
    }

    std::optional<HostedSession> cachedSession() override { return session; }
    QCoro::Task<HostedSession> validSession() override
    {
        if (!session)
            throw HostedAuthError::sessionMissing();
        // A copy: QCoro moves what co_return is given, and the stored session must stay whole.
        HostedSession copy = *session;
        co_return copy;
    }
    QCoro::Task<HostedSession> setSession(QString, QString) override { co_return co_await validSession(); }
    QCoro::Task<void> signOut(SignOutScope) override
    {
        session.reset();
        co_return;
    }
    QCoro::Task<HostedSession> signInWithOAuth(QString, QUrl, OAuthLaunch) override { co_return co_await validSession(); }
    bool acceptsOAuthCallback(const QUrl &) const override { return false; }
    QCoro::Task<HostedSession> completeOAuthCallback(QUrl) override { co_return co_await validSession(); }
};

} // namespace quorvel::testing
