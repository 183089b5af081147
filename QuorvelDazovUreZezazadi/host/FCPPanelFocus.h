#pragma once

#include "platform/foundation/TaskScope.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace quorvel {

class FCPClientBrokerClient;
class QuorvelDazovUreZezazadiModel;

// Which Final Cut library the panel and the background agent work on: the library the host
// shows, the user's sticky pick, or, when the host yields none, the one the agent finds
// selected among the open libraries. Binds overlap while they wait for the agent; a generation
// number lets only the newest change the panel. The open-library fallback runs in the focus's
// own scope: it ends with the focus and writes nothing to the panel after. Main thread only.
class FCPPanelFocus : public QObject {
public:
    enum class BindOutcome { bound, stale, failed };

    FCPPanelFocus(QuorvelDazovUreZezazadiModel &model, std::shared_ptr<const FCPClientBrokerClient> broker,
                  QObject *parent = nullptr);

    QCoro::Task<> autoBind(QString libraryPath, QString workspacePath, QString libraryName);
    // Ends at once, without a change, when the focus goes while the fallback waits.
    QCoro::Task<> attemptColdStartBrokerFallback();
    // Returns at once; the bind runs in a task.
    void selectLibrary(const QString &path);
    QCoro::Task<BindOutcome> bind(QString libraryPath, QString libraryName, bool isManualChoice,
                                  std::optional<QString> failureStatusText, std::uint64_t generation,
                                  bool claimsNewGeneration);

    // Whether two paths denote one library: their canonical paths are equal.
    static bool isSameLibrary(const QString &first, const QString &second);

    const QString &manualLibraryStickyPath() const { return m_manualLibraryStickyPath; }
    const QString &lastBoundLibraryPath() const { return m_lastBoundLibraryPath; }
    bool didAttemptColdStartBrokerFallback() const { return m_didAttemptColdStartBrokerFallback; }
    std::uint64_t latestBindGeneration() const { return m_latestBindGeneration; }

private:
    QCoro::Task<> runColdStartBrokerFallback();

    QuorvelDazovUreZezazadiModel &m_model;
    std::shared_ptr<const FCPClientBrokerClient> m_broker;
    QString m_manualLibraryStickyPath;
    QString m_lastBoundLibraryPath;
    bool m_didAttemptColdStartBrokerFallback = false;
    std::uint64_t m_latestBindGeneration = 0;
    TaskScope m_tasks{QStringLiteral("FCPPanelFocus")}; // last: it ends the fallback before the members it reads go
};

} // namespace quorvel
