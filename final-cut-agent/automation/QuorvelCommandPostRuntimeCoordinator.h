#pragma once

#include "final-cut-agent/automation/QuorvelCommandPostRuntimeHost.h"
#include "platform/foundation/QuorvelError.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace quorvel {

// Finds the runtime's files on disk, starts the host once and evaluates chunks. The process
// has one shared instance, so one Lua state; tests make their own with a chosen location.
class QuorvelCommandPostRuntimeCoordinator {
public:
    struct RuntimePaths {
        QString bootstrapPath;      // "bootstrap.lua" in the chosen runtime folder
        QString extensionsPath;     // "extensions" in the chosen runtime folder
        QString nativeModulesPath;  // the native-modules folder whose "hs" holds the Accessibility module
        bool operator==(const RuntimePaths &) const = default;
    };

    class RuntimeError : public QuorvelError {
    public:
        explicit RuntimeError(QStringList searchedPaths);
        const QStringList &searchedPaths() const { return m_searched; }
        QString description() const;
        const char *what() const noexcept override { return m_what.c_str(); }

    private:
        QStringList m_searched;
        std::string m_what;
    };

    // Where the process runs from: the executable's absolute path and, inside an application
    // bundle, its Contents folder (empty outside one).
    struct Location {
        QString executablePath;
        QString bundleContentsPath;
        static Location ofThisProcess();
    };

    static QuorvelCommandPostRuntimeCoordinator &shared();

    explicit QuorvelCommandPostRuntimeCoordinator(Location location = Location::ofThisProcess(), LuaLimits limits = {});

    // The start-up report; the file system is consulted only while the runtime is not started.
    // Concurrent callers wait for one start instead of racing to run the bootstrap twice.
    QVariantMap startIfNeeded();
    // Told the outcome of every start this coordinator runs: the report, or the error's
    // description. The broker logs its runtime's start through it, whichever call comes first.
    using StartObserver = std::function<void(const QVariantMap *report, const QString *failure)>;
    void setStartObserver(StartObserver observer);
    // Starts first when needed; throws the start's error, the host's error, or
    // QuorvelCommandPostRuntimeError when the chunk gives nil.
    QVariant evaluateLua(const QString &source);
    RuntimePaths resolveRuntimePaths() const;

    QuorvelCommandPostRuntimeHost &host() { return m_host; }

    // Names of the runtime's parts, fixed by the runtime's layout.
    static const QString runtimeFolderName;   // "CommandPostRuntime"
    static const QString accessibilityModule; // "hs/libaxuielement.dylib"

private:
    Location m_location;
    QuorvelCommandPostRuntimeHost m_host;
    std::mutex m_startLock;  // held through a start and around the observer
    StartObserver m_startObserver;
};

} // namespace quorvel
