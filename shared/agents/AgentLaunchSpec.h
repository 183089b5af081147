#pragma once

#include "shared/config/UserSettings.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

// How an agent command-line tool is started for one workspace folder: the shell, the folder, the
// complete environment, the flag that switches off the tool's permission prompts, and what the
// terminal prologue must apply again after the user's start-up files have run.
struct AgentLaunchSpec {
    using TerminalModeAgent = FeatureFlags::UserSettings::TerminalModeAgent;

    TerminalModeAgent agent = TerminalModeAgent::claude;
    std::optional<QString> executableName;
    QString workingDirectory;
    QMap<QString, QString> environment;
    QString skipFlag;
    QString shellPath;
    QMap<QString, QString> postProfileEnvironmentUpdates;
    QStringList postProfilePrependedPathEntries;
    QStringList startupWarnings;

    // Never fails; reads the managed runtimes, the workspace, local_api.json and the environment.
    static AgentLaunchSpec make(TerminalModeAgent agent, const QString &workingDirectory,
                                const std::optional<QString> &draftSessionID);

    // <support folder>/runtimes/python/bin.
    static QString managedPythonRuntimeDirectory();
};

} // namespace quorvel
