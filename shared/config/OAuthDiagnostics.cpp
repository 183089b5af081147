/*
 * Passes sign-in diagnostic steps to a delivery function installed at run time, or to the log when
 * there is none, and supplies the redirect address, URL details and retry texts that go with
 * signing in. The installed function is shared state behind a mutex.
 */
#include "shared/config/OAuthDiagnostics.h"

#include "platform/foundation/LogSink.h"

#include <memory>
#include <mutex>

namespace quorvel::OAuthDiagnostics {

namespace {

std::mutex g_deliveryMutex;
std::shared_ptr<const StepDelivery> g_delivery;

} // namespace

void installStepDelivery(StepDelivery delivery)
{
    std::lock_guard lock(g_deliveryMutex);
    // An empty function is stored as null, so installing one brings back the log fallback.
    g_delivery = delivery ? std::make_shared<const StepDelivery>(std::move(delivery)) : nullptr;
}

void deliverStep(Level level, const QString &step, const QMap<QString, QString> &details)
{
    // The pointer is copied under the lock and called outside it, so a delivery may install
    // another without deadlock, and the one running stays alive until it returns.
    std::shared_ptr<const StepDelivery> delivery;
    {
        std::lock_guard lock(g_deliveryMutex);
        delivery = g_delivery;
    }
    if (delivery)
        (*delivery)(level, step, details);
    else
        LogSink::info(QStringLiteral("AuthOAuth"), QStringLiteral("[AUTH_DIAGNOSTIC] ") + step);
}

QUrl oauthRedirectURL()
{
    QString path = QStringLiteral("auth/callback");
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // Parsed as a URL, "auth" becomes the host and "/callback" the path.
    return QUrl(QStringLiteral("quorvel://") + path, QUrl::StrictMode);
}

QMap<QString, QString> oauthURLDiagnostics(const QUrl &url, const QString &prefix)
{
    QMap<QString, QString> details;
    const auto key = [&](const char *name) { return prefix + QLatin1Char('_') + QLatin1String(name); };
    if (!url.scheme().isEmpty())
        details.insert(key("scheme"), url.scheme());
    if (!url.host().isEmpty())
        details.insert(key("host"), url.host());
    if (!url.path().isEmpty())
        details.insert(key("path"), url.path());
    // Query and fragment are reported only as present or absent, since in OAuth redirects they can
    // carry codes or tokens.
    details.insert(key("has_query"), url.hasQuery() ? QStringLiteral("true") : QStringLiteral("false"));
    details.insert(key("has_fragment"), url.hasFragment() ? QStringLiteral("true") : QStringLiteral("false"));
    return details;
}

QString oauthRetryHint(const std::optional<QString> &providerName)
{
    // Names match exactly, case included; an absent name equals none of them and gets the general
    // text.
    if (providerName == QStringLiteral("google"))
        return QStringLiteral("Please try Continue with Google again.");
    if (providerName == QStringLiteral("discord"))
        return QStringLiteral("Please try Continue with Discord again.");
    if (providerName == QStringLiteral("apple"))
        return QStringLiteral("Please try Continue with Apple again.");
    return QStringLiteral("Please try signing in again.");
}

} // namespace quorvel::OAuthDiagnostics
