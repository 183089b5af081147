/*
 * Classifies an exception by its type first, and by its wording only when it is not a
 * HostedAuthError. The exception_ptr overload unwraps its argument and hands it to the other one,
 * so both follow the same rules.
 */
#include "shared/config/InvalidStoredSession.h"

#include "shared/config/ErrorText.h"
#include "shared/config/HostedAuthClient.h"

#include <QStringList>

namespace quorvel {

bool isInvalidStoredSessionError(const std::exception &error)
{
    // A HostedAuthError is settled inside this block, so a network error that happens to mention a
    // refresh token is still false.
    if (const auto *hosted = dynamic_cast<const HostedAuthError *>(&error)) {
        if (hosted->kind() == HostedAuthError::Kind::sessionMissing)
            return true;
        if (hosted->kind() != HostedAuthError::Kind::service)
            return false;
        static const QStringList codes{QStringLiteral("refresh_token_not_found"),
                                       QStringLiteral("refresh_token_already_used"),
                                       QStringLiteral("session_not_found"), QStringLiteral("session_expired")};
        return codes.contains(hosted->errorCode());
    }
    // Lower-cased because the phrases are: "Auth session missing!" matches the last one.
    const QString text = errorText(error).toLower();
    static const QStringList phrases{QStringLiteral("invalid refresh token"), QStringLiteral("refresh token not found"),
                                     QStringLiteral("refresh token already used"),
                                     QStringLiteral("auth session missing")};
    for (const QString &phrase : phrases) {
        if (text.contains(phrase))
            return true;
    }
    return false;
}

// Rethrowing a null pointer is undefined, hence the test; null and exceptions not derived from
// std::exception give false.
bool isInvalidStoredSessionError(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &caught) {
        return isInvalidStoredSessionError(caught);
    } catch (...) {
    }
    return false;
}

} // namespace quorvel
