#pragma once

// What both turn drivers do alike around their turn bodies.

#include "final-cut-agent/turns/FCPTurnStreamItem.h"
#include "platform/foundation/CancellationToken.h"

#include <QMap>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>

namespace quorvel {

class QuorvelFCPWorkflowLocalAPIServer;

// A driver's cancel flag and its turn's task, under the driver's state lock. A cancel that came
// before the task started is honoured when it starts.
class FCPTurnTaskState {
public:
    // The token of the turn's task for the stream: cancelled at once after an earlier cancel, and
    // when the stream's reader stops reading.
    CancellationToken begin(const FCPTurnItemStream::Sender &sender);
    // Marks the driver cancelled and cancels the task when there is one.
    void cancel();

private:
    std::mutex m_stateLock;
    bool m_isCancelled = false;
    std::optional<CancellationToken> m_streamingTask;
};

namespace FCPTurnDriverSupport {

// Work for the main thread, queued from whichever thread asks; without an application there is
// no main thread to wait for.
void onMainThread(std::function<void()> work);

// As onMainThread(), except that work asked for on the main thread runs at once.
void runOnMainThread(std::function<void()> work);

// Shares an object whose coroutines run on the main thread and that is deleted there, whichever
// thread lets go of it last: its teardown ends those coroutines on their own thread, before the
// members they read go. (Let go of on another thread, a teardown could not end them, and they
// would wake later in freed memory.) A deletion the main thread never gets to, at exit, happens
// when the queued call is dropped.
template <typename T>
std::shared_ptr<T> deletedOnMainThread(T *object)
{
    return std::shared_ptr<T>(object, [](T *gone) {
        auto owned = std::make_shared<std::unique_ptr<T>>(gone);
        runOnMainThread([owned] { owned->reset(); });
    });
}

// A fresh random UUID without its dashes: 32 upper-case hexadecimal characters.
QString makeLocalAPISecret();

// The backend address a driver made without a configuration of its own uses: the setting the
// rest of the agent reads, or an unusable QUORVEL_BACKEND_BASE_URL as given, for the turn to refuse.
QUrl defaultBackendURL();

// Starts the turn's loopback tool API; throws FCPTurnDriverError::localAPIUnavailable, or
// FCPTurnDriverError::backendURLUnusable before anything starts: the tool API's backend calls
// and the agent's model proxy are addressed from it, and a relative one reaches nothing.
std::shared_ptr<QuorvelFCPWorkflowLocalAPIServer> startLocalAPIServer(quint16 startingPort, const QString &secret,
                                                                      const QString &workspacePath,
                                                                      const std::optional<QString> &userId,
                                                                      const QString &accessToken, const QUrl &backendURL);
// startLocalAPIServer() for the per-job runtime, which reports a server that cannot start by
// the server's own error rather than as a driver's.
std::shared_ptr<QuorvelFCPWorkflowLocalAPIServer> startToolAPIServer(quint16 startingPort, const QString &secret,
                                                                     const QString &workspacePath,
                                                                     const std::optional<QString> &userId,
                                                                     const QString &accessToken, const QUrl &backendURL);
void stopLocalAPIServer(const std::shared_ptr<QuorvelFCPWorkflowLocalAPIServer> &server);
quint16 boundPort(const std::shared_ptr<QuorvelFCPWorkflowLocalAPIServer> &server);

// The input's context variables with the thread id (lower case) set.
QMap<QString, QString> finalCutEnvironment(const FCPOpenCodeTurnInput &input);

} // namespace FCPTurnDriverSupport

} // namespace quorvel
