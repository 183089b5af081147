#pragma once

#include "platform/foundation/BlockingExecutor.h"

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
// never passes a skip test.
class UserOnboardingService {
public:
    static constexpr const char *pythonMarkerValue = "bundled-python-2026-04-29-native-wheel-signing";

    struct Settings {
        QString supportDirectory;   // default: the application-support folder
        QString resourcesDirectory; // default: the application's resources folder
        QString unzip = QStringLiteral("/usr/bin/unzip");
        std::chrono::milliseconds unzipLimit{std::chrono::minutes(10)};
        std::chrono::milliseconds lockWait{std::chrono::minutes(30)};
        // Runs after Node.js is in place (the OpenCode installation); absent: nothing.
        std::function<void()> installOpenCode;
    };

    UserOnboardingService() : UserOnboardingService(Settings{}) {}
    explicit UserOnboardingService(Settings settings);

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

private:
    struct SingleExecutable;
    bool extractSingleExecutable(const SingleExecutable &tool);
    QString archivePath(const QStringList &components, const QString &missingText, bool perPlatform) const;
    QString unpackToStaging(const QString &archive, const QString &parent, int errorCase, const QString &launchPrefix,
                            const QString &statusPrefix);

    Settings m_settings;
    std::atomic<bool> m_hasAttemptedOnboarding{false};
    BlockingExecutor m_setupQueue{1};
};

} // namespace quorvel
