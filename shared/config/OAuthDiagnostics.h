#pragma once

#include <QMap>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// The pure pieces of the editor's OAuth sign-in: its redirect address, the texts it shows and
// the URL facts that its step diagnostics carry. A query or fragment (they hold the
// authorisation result) never enters a diagnostic.
namespace quorvel::OAuthDiagnostics {

enum class Level { error, warn, info };

// Where the sign-in's step diagnostics go: the application's log installs its diagnostics
// delivery here (the log line and the upload to the backend), as the layers below the log cannot
// reach it. Until one is installed a step is an info line of its own in the log.
using StepDelivery = std::function<void(Level level, const QString &step, const QMap<QString, QString> &details)>;
void installStepDelivery(StepDelivery delivery);
void deliverStep(Level level, const QString &step, const QMap<QString, QString> &details);

// "quorvel://auth/callback".
QUrl oauthRedirectURL();

// "<prefix>_scheme", "<prefix>_host", "<prefix>_path" (each only when present) and
// "<prefix>_has_query", "<prefix>_has_fragment" ("true"/"false").
QMap<QString, QString> oauthURLDiagnostics(const QUrl &url, const QString &prefix);

// "Please try Continue with Google again." for "google" (also "discord", "apple"; exact case),
// else "Please try signing in again.".
QString oauthRetryHint(const std::optional<QString> &providerName);

} // namespace quorvel::OAuthDiagnostics
