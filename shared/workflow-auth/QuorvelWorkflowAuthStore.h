#pragma once

#include "platform/foundation/QuorvelError.h"
#include "shared/config/SharedQuorvelAuthSnapshot.h"

#include "platform/foundation/CancellationToken.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace quorvel {

struct HostedSession;

// The workflow session that the desktop application and the Final Cut extension share: the same
// nine-field record as the editor's snapshot, in its own file.
using QuorvelWorkflowAuthSnapshot = SharedQuorvelAuthSnapshot;

class QuorvelWorkflowAuthError : public QuorvelError {
public:
    enum class Kind {
        rotatedSessionPersistenceFailed,
        appGroupUnavailable,
        missingCallbackScheme,
        missingPresentationAnchor,
        sessionDidNotStart,
        inlineOAuthUnavailable,
        fileWrite, // lock failures: the description says which
    };

    QuorvelWorkflowAuthError(Kind kind, QString detail = {});
    Kind kind() const { return m_kind; }
    QString description() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    Kind m_kind;
    QString m_detail;
    QByteArray m_what;
};

// The snapshot of a hosted session, keeping what the session lacks from the previous snapshot.
QuorvelWorkflowAuthSnapshot makeWorkflowSnapshot(const HostedSession &session,
                                                 const std::optional<QuorvelWorkflowAuthSnapshot> &previous = std::nullopt);

// The lock on "session.json.lock" that serialises every read-decide-write of the session file
// across processes and within this one. Acquisition waits on a worker thread, never on the
// caller's, for as long as the holder keeps the lock (the system drops it when the holding
// process ends). Cancelling `token` ends the wait for the lock with CancelledError (a lock taken
// afterwards is let go at once).
namespace QuorvelWorkflowSessionFileLock {
QCoro::Task<void> withLock(std::function<QCoro::Task<void>()> body, CancellationToken token = {});
} // namespace QuorvelWorkflowSessionFileLock

// The operations on "session.json" in "QuorvelFinalCutAuth" of the application group's
// container. Nothing is kept in memory between calls.
namespace QuorvelWorkflowAuthStore {

// The file's location; its folder is created 0700 and set to 0700 again.
QString sessionFileURL();
// To be called inside withLock: writes atomically, 0600 before the first byte.
void write(const QuorvelWorkflowAuthSnapshot &snapshot);

// Cancelling `token` ends the caller's wait with CancelledError: the read and migration of
// updateSession finish on their worker under the lock; readSession stops before a refresh.
QCoro::Task<std::optional<QuorvelWorkflowAuthSnapshot>> updateSession(CancellationToken token = {});
QCoro::Task<QuorvelWorkflowAuthSnapshot> readSession(double maximumAge, bool onlyWhenExpiring,
                                                     CancellationToken token = {});
QCoro::Task<void> clear();

// The legacy locations a session is migrated from.
QStringList legacySessionFiles();

} // namespace QuorvelWorkflowAuthStore

// Ends a signed-out session at the hosted service; failures are only logged.
QCoro::Task<void> revokeWorkflowSession(QuorvelWorkflowAuthSnapshot snapshot);

} // namespace quorvel
