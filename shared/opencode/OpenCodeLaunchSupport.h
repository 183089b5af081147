#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace quorvel {

// The pieces of an OpenCode server launch that hold no manager state: the outside launcher's
// configuration and its two requests, the spawn policy, the server password and the runtime
// bridge file of Final Cut workspaces.

// A loopback HTTP service that starts and stops the server for the background agent.
struct ExternalOpenCodeLauncherConfig {
    QUrl url;
    QString token;
};

struct ExternalOpenCodeLaunchRequest {
    QStringList argv;
    QString cwd;
    QMap<QString, QString> env;
    QString stdoutPath;
    QString stderrPath;

    QByteArray encoded() const;
};

using OpenCodeLog = std::function<void(const QString &message)>;

namespace OpenCodeLaunchSupport {

// Only in the background agent, from QUORVEL_OPENCODE_LAUNCHER_URL and _TOKEN; an address other
// than http://127.0.0.1 or http://localhost is refused with a log line.
std::optional<ExternalOpenCodeLauncherConfig> externalLauncherConfiguration(const OpenCodeLog &log);

// POST <url>/launch; gives the server's pid (above 0). Throws OpenCodeError::spawnFailed for an
// error status or pid, OpenCodeError::connectionFailed for a transport failure and the
// coding::DecodingError of a reply that does not decode.
QCoro::Task<qint32> launchThroughExternalLauncher(ExternalOpenCodeLauncherConfig config,
                                                  ExternalOpenCodeLaunchRequest request);
// POST <url>/stop; never throws; gives the diagnostics line of its outcome.
QCoro::Task<QString> stopThroughExternalLauncher(ExternalOpenCodeLauncherConfig config, qint32 pid);
// The same stop as the bytes of one HTTP request, for the loopback port it goes to, sent by this
// process's guard when this process ends before it stops the server (ChildrenEndedAtExit); none
// for a token that cannot stand in a header.
std::optional<std::pair<quint16, QByteArray>> stopRequestWhenEnded(const ExternalOpenCodeLauncherConfig &config, qint32 pid);

// Which private process attributes a local start asks for. Linux has none of them: every
// policy starts the child the same way, and the launch only reports what was asked.
struct SpawnPolicy {
    QString name;
    bool setsProcessType = false;
    bool setsDarwinRole = false;
    bool setsJetsamPriority = false;

    bool setsPrivateAttributes() const { return setsProcessType || setsDarwinRole || setsJetsamPriority; }
};
// From QUORVEL_OPENCODE_SPAWN_POLICY, else QUORVEL_OPENCODE_FORCE_PRIVATE_SPAWN_ATTRIBUTES, else
// "portable" in the background agent and "full_private" in the application.
SpawnPolicy chooseSpawnPolicy(const OpenCodeLog &log);
// The log lines of the attributes the policy asks for and this system cannot set.
void reportSpawnAttributes(const SpawnPolicy &policy, const OpenCodeLog &log);

// Bytes as lower-case hexadecimal, two characters each.
QString hexEncodedString(const QByteArray &bytes);
// 32 bytes of the system's secure random source as 64 hexadecimal characters. Throws
// OpenCodeError::spawnFailed when the source fails: a server never runs without its password.
QString makeServerPassword();

// Writes <workspace>/.opencode/quorvel-runtime.json (mode 0600 from its first byte), keys sorted,
// slashes escaped; an empty secret or CLI path is left out. Throws
// OpenCodeError::configurationError; a file that could not be written whole is removed.
void writeRuntimeBridgeConfig(const QString &workspace, const QString &localAPI, const std::optional<QString> &localSecret,
                              const std::optional<QString> &quorvelCLI);
// The file's text.
QByteArray runtimeBridgeConfigData(const QString &workspace, const QString &localAPI,
                                   const std::optional<QString> &localSecret, const std::optional<QString> &quorvelCLI);

} // namespace OpenCodeLaunchSupport

} // namespace quorvel
