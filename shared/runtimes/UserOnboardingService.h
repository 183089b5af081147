#pragma once

#include "platform/foundation/BlockingExecutor.h"
#include "shared/runtimes/CursorAgentInstaller.h"
#include "shared/runtimes/OpenCodeInstaller.h"

#include <QString>

#include <QCoroTask>

#include <atomic>
#include <chrono>
#include <functional>

namespace quorvel {

// Makes the command-line runtimes of the agents and the media code available in the user's
// support folder: FFmpeg, ffprobe, lakectl, Python and Node.js with npm are unpacked from zip
// archives in the application's resources, each task skipping itself when its result is in
// place. All work runs on one serial queue; a lock file keeps two processes from unpacking into
// the same folders at once. Every unpack goes into a staging folder first, so an interrupted one
// never passes a skip test. The same queue carries the OpenCode and Cursor agent repairs and the
// workspace Python environments, so none of them overlaps another.
//
// Callers use shared(): the OpenCode server manager and sign-in `co_await awaitOnboardingComplete()`
// then `repairOpenCodeInstallationIfNeeded()`; the Cursor agent backend does the same with
// `repairCursorAgentInstallationIfNeeded()` and runs `cursorAgentExecutable()`; the project model
// calls `bootstrapWorkspacePythonVenv(workspace)` without waiting; terminals await
// `ensureWorkspacePythonVenv(workspace)`.
class UserOnboardingService {
public:
    static constexpr const char *pythonMarkerValue = "bundled-python-2026-04-29-native-wheel-signing";

    struct Settings {
        QString supportDirectory;   // default: the application-support folder
        QString resourcesDirectory; // default: the application's resources folder
        QString unzip = QStringLiteral("/usr/bin/unzip");
        // Whether the end of the onboarding run asks the updater, on the main thread, for a silent
        // update probe (the shared instance does).
        bool probeUpdatesAfterRun = false;
        // Their support folders default to the one above.
        OpenCodeInstaller::Settings openCode;
        CursorAgentInstaller::Settings cursorAgent;
    };

    UserOnboardingService() : UserOnboardingService(Settings{}) {}
    explicit UserOnboardingService(Settings settings);
    // Work still queued runs first and finds the service unavailable.
    ~UserOnboardingService();
    UserOnboardingService(const UserOnboardingService &) = delete;
    UserOnboardingService &operator=(const UserOnboardingService &) = delete;

    // The application's one service, created on first use and never destroyed. The Cursor
    // agent's download endpoint and package digest come from the standard defaults
    // "CursorAgentDownloadEndpoint" and "CursorAgentPackageSHA256.<version>/<platform>/<arch>".
    static UserOnboardingService &shared();

    const QString &applicationSupportDirectory() const { return m_settings.supportDirectory; }
    QString managedNodeExecutable() const;
    QString managedNpmCLIModule() const;
    QString managedPythonExecutable() const;

    // Queues the onboarding run once per service; later calls queue nothing that acts.
    void startOnboardingIfNeeded();
    // Resumes once everything queued before the call has finished.
    QCoro::Task<> awaitOnboardingComplete();
    BlockingExecutor &setupQueue() { return m_setupQueue; }

    // The run's steps, blocking; each task returns false when it skipped itself and throws
    // UserOnboardingError on failure.
    void runOnboardingUnderLock();
    void runOnboardingTasks();
    bool extractFFmpegIfNeeded();
    bool extractFFprobeIfNeeded();
    bool extractLakectlIfNeeded();
    bool extractPythonRuntimeIfNeeded();
    bool extractNodeIfNeeded();
    bool extractNodeLibIfNeeded();
    // Recreates missing bin/npm and bin/npx links; never fails.
    void repairNodeBinSymlinks();
    // The OpenCode installation of the run and of the repair; blocking, throws UserOnboardingError.
    void installOpenCodeCLIIfNeeded();
    const OpenCodeInstaller &openCodeInstaller() const { return m_openCode; }

    // The self-heals, queued: OpenCode gets Node.js unpacked first when it must be installed.
    // Both throw UserOnboardingError and log their outcome.
    QCoro::Task<> repairOpenCodeInstallationIfNeeded();
    QCoro::Task<> repairCursorAgentInstallationIfNeeded();
    // <support>/cursor-agent/versions/<pinned version>/cursor-agent; presence not tested.
    QString cursorAgentExecutable() const { return m_cursorAgent.executablePath(); }

    // A workspace's own Python environment, made from the shared runtime (unpacked first when
    // needed). The bootstrap returns at once and only logs; ensure resumes with the outcome
    // (UserOnboardingError: the runtime's own error, or pythonVenvCreationFailed).
    void bootstrapWorkspacePythonVenv(const QString &workspace);
    QCoro::Task<> ensureWorkspacePythonVenv(const QString &workspace);

private:
    struct SingleExecutable;
    bool extractSingleExecutable(const SingleExecutable &tool);
    QString archivePath(const QStringList &components, const QString &missingText, bool perPlatform) const;
    // Unpacks the archive into `destination` (which unzip makes when it is missing); the log
    // names `target`, where what was unpacked ends up.
    void runUnzip(const QString &archive, const QString &target, const QString &destination, int errorCase,
                  const QString &launchPrefix, const QString &statusPrefix, bool quiet = true);
    // runUnzip() into a new staging folder inside the target, which it answers; nothing of it is
    // left when unzip fails.
    QString unpackToStaging(const QString &archive, const QString &target, int errorCase, const QString &launchPrefix,
                            const QString &statusPrefix, bool quiet = true);

    QCoro::Task<> runOnSetupQueue(std::function<void()> work);
    void prepareWorkspacePythonVenv(const QString &workspace);
    void repairOpenCodeOnQueue();
    void repairOpenCodePluginOnQueue();

    Settings m_settings;
    OpenCodeInstaller m_openCode;
    CursorAgentInstaller m_cursorAgent;
    std::atomic<bool> m_hasAttemptedOnboarding{false};
    std::atomic<bool> m_closing{false};
    // Declared last, so it drains while everything it touches still lives.
    BlockingExecutor m_setupQueue{1};
};

} // namespace quorvel
