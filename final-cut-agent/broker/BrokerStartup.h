#pragma once

// The process entry's decisions: which mode the arguments select, the environment that every
// child of the broker inherits, and the log lines of the automation runtime's start.

#include <QString>
#include <QStringList>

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

// Logs each start of the process's embedded Lua runtime (the shared runtime coordinator) as the
// broker reports it: "Started in broker process: <report>", or "UNAVAILABLE: <why>". The runtime
// itself starts with the first call that evaluates Lua, so an agent that never automates Final
// Cut never builds a Lua state; a start that fails is that call's error, and the next call that
// needs the runtime tries again.
void logAutomationRuntimeStarts();

} // namespace quorvel
