#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace quorvel {

struct BoundedChildRun;

// Installs the pinned OpenCode command-line tool per user: npm, run by a Node.js executable
// (the managed one first), installs "opencode-ai" at the pinned version into <support>/opencode-cli.
// An installation counts as current only when both its package manifest and the tool itself
// report the pinned version. Beside it, in <support>/opencode-cli/opencode-plugin, npm installs
// OpenCode's plugin package, through which OpenCode loads the workspaces' tools, exactly as the
// lock file shipped with the application names it: every package checked against the sha512
// integrity the lock records, no package's scripts run. Failures are UserOnboardingError
// (openCodeInstallFailed). Blocking; the onboarding service runs it on its setup queue.
class OpenCodeInstaller {
public:
    // The version this build pins, unless the setting names another (configuredVersion()).
    static constexpr const char *pinnedVersion = "1.18.33";
    static constexpr const char *packageName = "opencode-ai";
    // The setting, for a machine whose package registry lacks the pinned version: the environment
    // variable, else the standard default of this key.
    static constexpr const char *versionEnvironmentVariable = "QUORVEL_OPENCODE_CLI_VERSION";
    static constexpr const char *versionDefaultsKey = "OpenCodeCLIVersion";

    // The setting when it is a plain release version ("1.18.33", "2.0.0-beta.1"), else the pinned
    // one; a setting of another form is logged and ignored, so it never becomes an npm package specifier.
    static QString configuredVersion();

    struct Settings {
        // The version to install and accept; empty: configuredVersion().
        QString version;
        QString supportDirectory; // the application-support folder
        // Looked at after the managed Node.js, before the PATH entries.
        QStringList systemNodeCandidates{QStringLiteral("/opt/homebrew/bin/node"), QStringLiteral("/usr/local/bin/node"),
                                         QStringLiteral("/usr/bin/node")};
        // The PATH whose entries give further Node.js candidates; absent: this process's PATH.
        std::optional<QString> searchPath;
        // The folder of the plugin package's pinned package.json and package-lock.json (in the
        // application's resources); empty: no plugin package is installed.
        QString pluginLockFolder;
        // A hung tool must not hold the setup queue: its version query is ended after this.
        std::chrono::milliseconds versionCheckLimit{std::chrono::seconds(10)};
    };

    explicit OpenCodeInstaller(Settings settings);

    const QString &version() const { return m_settings.version; }
    // "opencode-ai@<version>"
    QString packageSpecification() const;

    QString installDirectory() const;  // <support>/opencode-cli
    QString commandPath() const;       // <support>/opencode-cli/bin/opencode
    QString npmCLIScript() const;      // the managed npm's bin/npm-cli.js

    bool needsInstall() const;
    // The trimmed "version" of the installed package's manifest.
    std::optional<QString> installedPackageVersion() const;
    // What the installed tool prints for "--version", trimmed; absent on any problem (logged).
    std::optional<QString> managedVersion() const;
    // The ".opencode" beside the command's resolved target when executable, else that target.
    std::optional<QString> versionCheckExecutable() const;
    // The managed Node.js, the system candidates, then "<entry>/node" per PATH entry: first
    // occurrences of executable files only.
    QStringList nodeCandidatesForNpmInstall() const;
    BoundedChildRun runNpmInstall(const QString &node, const QString &npmCLI) const;
    // Throws unless package and tool both report the pinned version; returns it.
    QString verifyInstalledVersion() const;

    // <support>/opencode-cli/opencode-plugin
    QString pluginDirectory() const;
    // Whether the plugin package is not installed as the shipped lock file names it (false
    // without a lock folder).
    bool pluginNeedsInstall() const;

    // Installs the plugin package unless it is current; OpenCode itself is left as it is.
    void installPluginIfNeeded() const;

    // Installs OpenCode and then its plugin package, each unless current. OpenCode in place is a
    // finished installation: a plugin package npm could not bring is a warning, and OpenCode's
    // turns then fetch it themselves. A failed installation of OpenCode leaves its one line in
    // failureNotePath() for the processes that then find no tool (the background agent's ChatGPT
    // sign-in says it); an installation that succeeds removes it.
    void installIfNeeded() const;

    // "<support>/opencode-cli/install-failure.txt"
    static QString failureNotePath(const QString &supportDirectory);
    // The line of the last failed installation, when one is recorded.
    static std::optional<QString> recordedFailure(const QString &supportDirectory);

private:
    void install() const;
    void installPlugin() const;
    void installPluginInto(const QString &staging, const QByteArray &lock) const;
    QString searchPath() const;
    void verifyInstallation() const;

    Settings m_settings;
};

} // namespace quorvel
