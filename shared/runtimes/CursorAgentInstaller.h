#pragma once

#include <QMap>
#include <QString>

#include <chrono>
#include <optional>

namespace quorvel {

// Installs the pinned version of the Cursor agent's command-line tool per user: downloads the
// vendor's package for this machine, verifies its SHA-256 digest against the configured one,
// unpacks it into a staging folder and moves it into its version folder, keeping the previous
// copy aside until the new one is in place. Failures are UserOnboardingError
// (cursorAgentInstallFailed). Blocking; callers run it on the provisioning queue.
class CursorAgentInstaller {
public:
    static constexpr const char *pinnedVersion = "2026.05.20-2b5dd59";

    struct Settings {
        QString supportDirectory;  // the application-support folder
        QString downloadEndpoint;  // scheme and host of the vendor's downloads
        // Expected lowercase hex SHA-256 digests keyed "<version>/<platform>/<architecture>".
        QMap<QString, QString> expectedDigests;
        QString curl = QStringLiteral("/usr/bin/curl");
        QString tar = QStringLiteral("/usr/bin/tar");
        QString uname = QStringLiteral("/usr/bin/uname");
    };

    explicit CursorAgentInstaller(Settings settings);

    // <support>/cursor-agent/versions/<pinned version>/cursor-agent.
    QString executablePath() const;
    bool needsInstall() const;
    // The tool's trimmed answer to "--version"; absent when it cannot be had.
    std::optional<QString> installedVersion(const QString &executable) const;

    // "darwin" or "linux" from the kernel name, "arm64" or "x64" from the machine name.
    static QString platformFor(const QString &kernelName);
    static QString architectureFor(const QString &machineName);
    QString unameValue(const QString &flag) const;
    QString downloadURL(const QString &version, const QString &platform, const QString &architecture) const;

    void installIfNeeded() const;
    // The self-heal: installs when the tool is missing or stale, logging the outcome.
    void repairIfNeeded() const;

private:
    void download(const QString &url, const QString &archive) const;
    void verify(const QString &archive, const QString &platform, const QString &architecture) const;
    void unpack(const QString &archive, const QString &staging) const;
    void finalize(const QString &staging, const QString &finalFolder, const QString &rollback) const;

    Settings m_settings;
};

} // namespace quorvel
