#pragma once

// The process entry's decisions: which mode the arguments select, the environment that every
// child of the broker inherits, and the attempt to start the automation runtime.

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

namespace quorvel {

struct BrokerLaunchMode {
    enum class Kind { broker, runtimeSelfTest, viewSelfTest, intentSelfTest, librarySelfTest };

    Kind kind = Kind::broker;
    QString workspaceFolder;
    QString libraryPath;

    bool operator==(const BrokerLaunchMode &) const = default;
};

// Examines the arguments (without the program name) in the flags' order: a flag matches only
// a whole argument, and a flag without its arguments is skipped.
BrokerLaunchMode brokerLaunchMode(const QStringList &arguments);

// The running executable, absolute, with symbolic links resolved.
QString brokerExecutablePath();
// The application bundle's "Contents" folder holding the executable: the nearest ancestor of
// that name, else the folder three components up.
QString brokerContentsDirectory(const QString &executablePath);
// The resources folder: the first of Contents/Resources and the extension's resources that
// holds OpenCodeTools/propose_fcpxml_project.js, else Contents/Resources.
QString appResourcesDirectory(const QString &contentsDirectory);

// Sets QUORVEL_FINAL_CUT_AGENT_BROKER, QUORVEL_APP_RESOURCES_DIR and, when the bundled tool is
// an executable file, QUORVEL_CLI. Only the broker mode calls it, before the listener starts.
void configureBrokerEnvironment();
void configureBrokerEnvironment(const QString &contentsDirectory);

// The embedded automation runtime, as far as start-up needs it.
class BrokerAutomationRuntime {
public:
    virtual ~BrokerAutomationRuntime() = default;
    // The start-up report; throws std::exception when the runtime cannot start.
    virtual QVariantMap startIfNeeded() = 0;
};

// The process's one embedded Lua runtime (the shared runtime coordinator).
std::shared_ptr<BrokerAutomationRuntime> makeCommandPostAutomationRuntime();

// Starts the runtime and logs the outcome; a failure is only logged.
void startAutomationRuntime(BrokerAutomationRuntime &runtime);

} // namespace quorvel
