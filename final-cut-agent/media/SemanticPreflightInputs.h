#pragma once

// What one semantic preflight run hands to each of its phases and per-asset tasks.

#include "final-cut-agent/media/SemanticCacheCheck.h"
#include "platform/foundation/CancellationToken.h"

#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace quorvel {

struct SemanticPreflightInputs {
    QString workspacePath;
    QUrl backendBaseURL;
    // The signed-in user's bearer token; never logged.
    std::optional<QString> accessToken;
    SemanticPreflight::StatusCallback onStatus;
    // Cancelling stops the run: tasks in flight end as cancelled, finished summaries stay.
    CancellationToken cancellation;
    // The pause between attempts; throws CancelledError once the token is cancelled. Empty:
    // the process clock's sleep. Tests put in one that returns at once.
    std::function<QCoro::Task<>(double seconds, CancellationToken cancellation)> sleep;

    QCoro::Task<> pause(double seconds, CancellationToken token) const;
};

} // namespace quorvel
