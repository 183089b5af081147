/*
 * Puts the pinned release under the support folder's cursor-agent/versions and judges whether the
 * copy there can stay. The object holds nothing but its settings, so what is installed is read
 * from disk and from the tool's own "--version" answer on each call. An installation asks uname
 * for the machine, then passes one archive through download, verify, unpack and finalize, in that
 * order, working under unique names beside the version folder so that the last step is a rename.
 * The self-heal entry point wraps the same path with its own log lines.
 */
#include "shared/runtimes/CursorAgentInstaller.h"

#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/process/LoggingService.h"
#include "shared/process/TerminalService.h"
#include "shared/runtimes/BoundedChildRun.h"
#include "shared/runtimes/UserOnboardingError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

namespace quorvel {

namespace {

const QString cursorLogCategory = QStringLiteral("Onboarding");
// Returns the error instead of throwing it, so that each call site reads "throw" and visibly ends
// there.
UserOnboardingError installFailure(const QString &message)
{
    return UserOnboardingError(UserOnboardingError::Case::cursorAgentInstallFailed, message);
}

// Decoding is strict: one invalid byte yields an empty string instead of text with replacement
// characters. An error message then merely loses its detail, while a version answer counts as
// empty and so as undetermined.
QString utf8Text(const QByteArray &bytes)
{
    return Text::strictUtf8(bytes).value_or(QString());
}

// Runs a tool of the installation to its end (curl's own --max-time bounds the download) and
// turns a failed launch or a non-zero status into the installation's error.
void runInstallStep(const QString &tool, const QString &program, const QStringList &arguments)
{
    // With noLimit the child runs to its end, so a timeout is not among the outcomes to tell apart
    // below.
    const BoundedChildRun run = BoundedChildRun::run(program, arguments, BoundedChildRun::noLimit);
    // Looked at before the status: a child that was not started has no exit status of its own, and
    // launchError holds the reason.
    if (run.outcome == BoundedChildRun::Outcome::launchFailed)
        throw installFailure(QStringLiteral("Failed to launch ") + tool + QStringLiteral(": ") + run.launchError);
    if (!run.status.succeeded())
        throw installFailure(tool + QStringLiteral(" exited with status ") + run.statusText() + QStringLiteral(": ")
                             + utf8Text(run.standardError));
}

QString fileSha256(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw installFailure(QStringLiteral("Failed to read the downloaded archive ") + path + QStringLiteral(": ")
                             + file.errorString());
    // The hash reads the open file piece by piece to its end, so a large archive is not held in
    // memory; addData returns false when that reading fails.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        throw installFailure(QStringLiteral("Failed to read the downloaded archive ") + path);
    // toHex writes 64 lowercase digits. verify compares the text exactly, which is why it
    // lowercases the configured digest first.
    return QString::fromLatin1(hash.result().toHex());
}

// Used for cleaning up, where a failed removal must not replace the error already on its way to
// the caller. Exceptions of other types still pass through.
void removeQuietly(const QString &path)
{
    try {
        FileOps::removeItem(path, true);
    } catch (const FileSystemError &) {
        // Staging leftovers carry unique names; a later attempt never trips over them.
    }
}

// Renames within one file system, where the switch is a single atomic step. A folder cannot be
// renamed over a non-empty one, so finalize first moves a previous version out of the way. `error`
// is written on failure alone and keeps its value on success.
bool renameItem(const QString &from, const QString &to, QString *error)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

} // namespace

CursorAgentInstaller::CursorAgentInstaller(Settings settings) : m_settings(std::move(settings)) {}

QString CursorAgentInstaller::executablePath() const
{
    return m_settings.supportDirectory + QStringLiteral("/cursor-agent/versions/") + QLatin1String(pinnedVersion)
           + QStringLiteral("/cursor-agent");
}

// Goes from the cheap test to the costly one: the file check comes first, and the tool is started
// only when the file is there. That start has no time limit, so the call blocks until the tool
// answers. A true result covers a missing file, an unknown version and a different version alike.
bool CursorAgentInstaller::needsInstall() const
{
    const QString executable = executablePath();
    if (!TerminalService::isExecutableFile(executable))
        return true;
    const std::optional<QString> version = installedVersion(executable);
    if (!version) {
        LoggingService::warn(cursorLogCategory,
                             QStringLiteral("Cursor Agent install exists but version could not be determined. "
                                            "Reinstalling pinned version ")
                                 + QLatin1String(pinnedVersion) + QLatin1Char('.'));
        return true;
    }
    // The whole trimmed answer must equal the pinned text. "2026.05.20-2b5dd59" matches; the same
    // version with a word in front of it would count as a mismatch and lead to a reinstallation.
    if (*version == QLatin1String(pinnedVersion))
        return false;
    LoggingService::write(LoggingService::LogLevel::info, cursorLogCategory,
                          QStringLiteral("Cursor Agent version mismatch. Installed: ") + *version
                              + QStringLiteral(", expected: ") + QLatin1String(pinnedVersion)
                              + QStringLiteral(". Reinstalling pinned version."));
    return true;
}

// Serves both needsInstall, where an absent result means reinstall, and finalize, where it fails
// the installation. A failed launch and a non-zero status are logged here; an empty answer is
// returned as absent without a line of its own.
std::optional<QString> CursorAgentInstaller::installedVersion(const QString &executable) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Set on a copy of this process's environment, so the child sees the variable and this process
    // does not change.
    environment.insert(QStringLiteral("CURSOR_AGENT_DISABLE_UPDATE"), QStringLiteral("1"));
    const BoundedChildRun run =
        BoundedChildRun::run(executable, {QStringLiteral("--version")}, BoundedChildRun::noLimit, environment);
    if (run.outcome == BoundedChildRun::Outcome::launchFailed) {
        LoggingService::warn(cursorLogCategory, QStringLiteral("Failed to inspect Cursor Agent version: ") + run.launchError);
        return std::nullopt;
    }
    if (!run.status.succeeded()) {
        LoggingService::warn(cursorLogCategory, QStringLiteral("cursor-agent --version exited with status ")
                                                    + run.statusText() + QStringLiteral(": ")
                                                    + utf8Text(run.standardError));
        return std::nullopt;
    }
    const QString version = Text::trimmingWhitespaceAndNewlines(utf8Text(run.standardOutput));
    if (version.isEmpty())
        return std::nullopt;
    return version;
}

// Turns uname's answer into the platform part of the download path and of the digest key. A
// substring is enough, so "Darwin" gives "darwin"; an empty answer matches neither name and
// throws.
QString CursorAgentInstaller::platformFor(const QString &kernelName)
{
    const QString lowered = kernelName.toLower();
    if (lowered.contains(QStringLiteral("darwin")))
        return QStringLiteral("darwin");
    if (lowered.contains(QStringLiteral("linux")))
        return QStringLiteral("linux");
    throw installFailure(QStringLiteral("Unsupported Cursor Agent platform: ") + lowered);
}

// Unlike the platform, the machine name must match in full after lowercasing: "AMD64" gives "x64",
// "aarch64" gives "arm64", and "i686" throws.
QString CursorAgentInstaller::architectureFor(const QString &machineName)
{
    const QString lowered = machineName.toLower();
    if (lowered == QLatin1String("arm64") || lowered == QLatin1String("aarch64"))
        return QStringLiteral("arm64");
    if (lowered == QLatin1String("x86_64") || lowered == QLatin1String("amd64"))
        return QStringLiteral("x64");
    throw installFailure(QStringLiteral("Unsupported Cursor Agent architecture: ") + lowered);
}

// Leaves the outcome of the run unreported: empty output becomes an empty string, which
// platformFor and architectureFor both reject by throwing.
QString CursorAgentInstaller::unameValue(const QString &flag) const
{
    const BoundedChildRun run = BoundedChildRun::run(m_settings.uname, {flag}, BoundedChildRun::noLimit);
    return Text::trimmingWhitespaceAndNewlines(utf8Text(run.standardOutput));
}

QString CursorAgentInstaller::downloadURL(const QString &version, const QString &platform,
                                          const QString &architecture) const
{
    QString endpoint = m_settings.downloadEndpoint;
    // Drops every trailing slash, so an endpoint ending in "//" still joins with exactly one. The
    // path then reads, for example, /lab/2026.05.20-2b5dd59/darwin/arm64/agent-cli-package.tar.gz.
    while (endpoint.endsWith(QLatin1Char('/')))
        endpoint.chop(1);
    return endpoint + QStringLiteral("/lab/") + version + QLatin1Char('/') + platform + QLatin1Char('/') + architecture
           + QStringLiteral("/agent-cli-package.tar.gz");
}

void CursorAgentInstaller::installIfNeeded() const
{
    if (!needsInstall()) {
        LoggingService::write(LoggingService::LogLevel::info, cursorLogCategory,
                              QStringLiteral("Cursor Agent already installed, skipping"));
        return;
    }
    // The machine is identified before a folder is made, so an unsupported one fails without
    // leaving anything on disk.
    const QString platform = platformFor(unameValue(QStringLiteral("-s")));
    const QString architecture = architectureFor(unameValue(QStringLiteral("-m")));
    const QString version = QLatin1String(pinnedVersion);
    const QString url = downloadURL(version, platform, architecture);
    LoggingService::write(LoggingService::LogLevel::info, cursorLogCategory,
                          QStringLiteral("Installing Cursor Agent ") + version + QStringLiteral(" from ") + url
                              + QStringLiteral("..."));

    const QString versions = m_settings.supportDirectory + QStringLiteral("/cursor-agent/versions");
    // The UUID keeps two attempts at the same version from sharing a folder. Staging lies in the
    // same parent as the final folder, which lets finalize rename it instead of copying.
    const QString stagingName = QStringLiteral(".tmp-") + version + QLatin1Char('-')
                                + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    const QString staging = versions + QLatin1Char('/') + stagingName;
    // Beside the staging folder, not inside it; otherwise the archive would move into the version
    // folder with the unpacked files.
    const QString archive = staging + QStringLiteral(".tar.gz");
    const QString finalFolder = versions + QLatin1Char('/') + version;
    try {
        FileOps::makeFolders(versions);
        // mkdir fails when the path already exists, so unpacking starts in a folder this call has
        // just made. The mode is still reduced by the process's umask.
        if (::mkdir(QFile::encodeName(staging).constData(), 0777) != 0)
            throw FileSystemError::fromErrno(staging, QStringLiteral("create folder"));
    } catch (const FileSystemError &error) {
        throw installFailure(QStringLiteral("Failed to create install directory: ") + error.description());
    }
    // Only a name at this point: the folder comes into being when finalize finds a previous copy
    // to move aside.
    const QString rollback = versions + QStringLiteral("/.rollback-") + version + QLatin1Char('-')
                             + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();

    // Runs after success as well. By then staging has become the version folder, and rollback, if
    // present, holds the replaced copy, so this is where the old files are deleted.
    const auto removeStaging = [&] {
        removeQuietly(staging);
        removeQuietly(archive);
        removeQuietly(rollback);
    };
    // The order matters: the digest is checked before tar opens the archive, and the version
    // folder is touched only after unpacking has succeeded.
    try {
        download(url, archive);
        verify(archive, platform, architecture);
        unpack(archive, staging);
        finalize(staging, finalFolder, rollback);
    } catch (...) {
        // Cleans up for an exception of any type, then rethrows the same one, so callers still
        // receive its original type and message.
        removeStaging();
        throw;
    }
    removeStaging();
}

// With -f an HTTP error status makes curl fail instead of saving the error page as the archive.
// --silent drops the progress meter while --show-error keeps the message that runInstallStep
// quotes. The limits are 30 seconds to connect and 1800 seconds, half an hour, for the whole
// transfer.
void CursorAgentInstaller::download(const QString &url, const QString &archive) const
{
    runInstallStep(QStringLiteral("curl"), m_settings.curl,
                   {QStringLiteral("-fL"), QStringLiteral("--silent"), QStringLiteral("--show-error"),
                    QStringLiteral("--connect-timeout"), QStringLiteral("30"), QStringLiteral("--max-time"),
                    QStringLiteral("1800"), QStringLiteral("--output"), archive, url});
}

void CursorAgentInstaller::verify(const QString &archive, const QString &platform, const QString &architecture) const
{
    const QString key = QLatin1String(pinnedVersion) + QLatin1Char('/') + platform + QLatin1Char('/') + architecture;
    // A key that is not in the map yields an empty string, so a missing entry and a blank one both
    // stop at the check below. For 64-bit Intel Linux the key is "2026.05.20-2b5dd59/linux/x64".
    const QString expected = m_settings.expectedDigests.value(key).trimmed().toLower();
    if (expected.isEmpty())
        throw installFailure(QStringLiteral("No expected SHA-256 digest is configured for ") + key
                             + QStringLiteral("; refusing to unpack ") + archive);
    const QString actual = fileSha256(archive);
    if (actual != expected)
        throw installFailure(QStringLiteral("SHA-256 digest of ") + archive + QStringLiteral(" is ") + actual
                             + QStringLiteral(", expected ") + expected);
}

// Stripping one path component turns "top/cursor-agent" in the archive into "cursor-agent"
// directly in staging, the place executablePath expects after the rename. tar does not create the
// folder given to -C, so it must exist already. --no-same-owner gives the files to the extracting
// user even when that is root.
void CursorAgentInstaller::unpack(const QString &archive, const QString &staging) const
{
    runInstallStep(QStringLiteral("tar"), m_settings.tar,
                   {QStringLiteral("--strip-components=1"), QStringLiteral("--no-same-owner"), QStringLiteral("-xzf"),
                    archive, QStringLiteral("-C"), staging});
}

void CursorAgentInstaller::finalize(const QString &staging, const QString &finalFolder, const QString &rollback) const
{
    QString error;
    const bool hadPrevious = FileOps::itemExists(finalFolder);
    // Moves the previous copy aside instead of deleting it, so it can be put back if the next
    // rename fails. Without a previous copy no rename is tried.
    if (hadPrevious && !renameItem(finalFolder, rollback, &error))
        throw installFailure(QStringLiteral("Failed to finalize install: ") + error);
    if (!renameItem(staging, finalFolder, &error)) {
        if (hadPrevious) {
            // A separate string, so that the message thrown below still tells why the new folder
            // could not be moved in.
            QString ignored;
            renameItem(rollback, finalFolder, &ignored);
        }
        throw installFailure(QStringLiteral("Failed to finalize install: ") + error);
    }
    const QString executable = executablePath();
    // Sets the mode whatever the archive recorded. It also fails when the package held no such
    // file at this path.
    if (::chmod(QFile::encodeName(executable).constData(), 0755) != 0)
        throw installFailure(QStringLiteral("Failed to finalize install: ") + QString::fromLocal8Bit(std::strerror(errno)));
    if (!TerminalService::isExecutableFile(executable))
        throw installFailure(QStringLiteral("Cursor Agent binary not found or not executable after installation at ")
                             + executable);
    // An absent optional is unequal to every string, so a tool that cannot be run or prints
    // nothing fails here just like one with another version.
    if (installedVersion(executable) != QString::fromLatin1(pinnedVersion))
        throw installFailure(QStringLiteral("Installed Cursor Agent did not report expected version ")
                             + QLatin1String(pinnedVersion));
    LoggingService::write(LoggingService::LogLevel::info, cursorLogCategory,
                          QStringLiteral("Cursor Agent installed successfully to: ") + executable
                              + QStringLiteral(" (version ") + QLatin1String(pinnedVersion) + QLatin1Char(')'));
}

// needsInstall runs here to choose the log line and again inside installIfNeeded, so a stale tool
// may be started twice before the download. If the tool has become current between the two checks,
// the second one skips the installation. The failure is logged and then passed on to the caller.
void CursorAgentInstaller::repairIfNeeded() const
{
    if (!needsInstall()) {
        LoggingService::write(LoggingService::LogLevel::info, cursorLogCategory,
                              QStringLiteral("Self-heal check: Cursor Agent already installed"));
        return;
    }
    LoggingService::write(LoggingService::LogLevel::info, cursorLogCategory,
                          QStringLiteral("Self-heal: Cursor Agent missing or stale, attempting repair..."));
    try {
        installIfNeeded();
    } catch (const UserOnboardingError &error) {
        LoggingService::error(cursorLogCategory, QStringLiteral("Self-heal: Cursor Agent repair failed: ")
                                                     + error.description());
        throw;
    }
    LoggingService::write(LoggingService::LogLevel::info, cursorLogCategory,
                          QStringLiteral("Self-heal: Cursor Agent repair succeeded"));
}

} // namespace quorvel
