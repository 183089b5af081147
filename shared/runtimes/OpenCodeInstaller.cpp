/*
 * Installs the OpenCode command-line tool through npm into a private prefix, followed by the
 * plugin package it uses, and leaves a one-line note on disk when the tool's installation fails.
 * The wanted version is settled at construction and compared with two sources: the installed
 * package's manifest and the binary's own answer. npm is run by the first Node.js that manages it,
 * from an ordered list of candidates. The tool's failure reaches the caller, while a plugin
 * failure raised as an onboarding error ends as a warning. Calls block, and the npm runs have no
 * time limit.
 */
#include "shared/runtimes/OpenCodeInstaller.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/config/StandardDefaults.h"
#include "shared/process/LoggingService.h"
#include "shared/process/TerminalService.h"
#include "shared/runtimes/BoundedChildRun.h"
#include "shared/runtimes/UserOnboardingError.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QUuid>

namespace quorvel {

namespace {

const QString onboardingCategory = QStringLiteral("Onboarding");

void logInfo(const QString &message)
{
    LoggingService::write(LoggingService::LogLevel::info, onboardingCategory, message);
}

UserOnboardingError installerFailure(const QString &message)
{
    return UserOnboardingError(UserOnboardingError::Case::openCodeInstallFailed, message);
}

// A time limit as the dispatch interval it stands for prints itself: "seconds(10)", "milliseconds(300)".
QString intervalText(std::chrono::milliseconds limit)
{
    // Whole seconds are printed as seconds and everything else as milliseconds: 10000 gives
    // "seconds(10)", 1500 gives "milliseconds(1500)".
    if (limit.count() % 1000 == 0)
        return QStringLiteral("seconds(") + QString::number(limit.count() / 1000) + u')';
    return QStringLiteral("milliseconds(") + QString::number(limit.count()) + u')';
}

QString installerUtf8Text(const QByteArray &bytes)
{
    return Text::strictUtf8(bytes).value_or(QString());
}

// This process's environment with `folder` in front of PATH ("folder:" when PATH is unset).
QProcessEnvironment environmentWithPathFront(const QString &folder)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // insert replaces the entry in this copy. Programs that the child looks up by name are found
    // in `folder` first and in the inherited folders after it.
    environment.insert(QStringLiteral("PATH"), folder + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));
    return environment;
}

const QString pluginLockName = QStringLiteral("package-lock.json");
const QString pluginManifestPath = QStringLiteral("node_modules/@opencode-ai/plugin/package.json");
const QString pluginHiddenLockPath = QStringLiteral("node_modules/.package-lock.json");
// Upper bound for what readOptional takes in; it applies to the lock files and to the plugin's
// manifest.
constexpr qint64 lockBytesAtMost = 4 * BoundedFile::mebibyte;

// Folds a file system error into "no bytes", so callers have one absent case to handle instead of
// an exception as well.
std::optional<QByteArray> readOptional(const QString &path)
{
    try {
        return BoundedFile::readIfReadable(path, lockBytesAtMost);
    } catch (const FileSystemError &) {
        return std::nullopt;
    }
}

// The version of "@opencode-ai/plugin" that the lock names, once every package it names carries a
// sha512 integrity for npm to check its download against; throws otherwise.
QString checkedPluginVersion(const QByteArray &lock)
{
    // Invalid JSON or a missing "packages" gives an empty object at each step. The loop then has
    // nothing to visit, and the empty version below makes the function throw.
    const QJsonObject packages = QJsonDocument::fromJson(lock).object().value(QStringLiteral("packages")).toObject();
    for (auto entry = packages.begin(); entry != packages.end(); ++entry) {
        // In npm's lock format the empty key is the root project itself, which is not downloaded
        // and so carries no integrity.
        if (entry.key().isEmpty())
            continue;
        // A missing or non-text integrity reads as an empty string and fails the prefix test, as
        // does one made with another hash such as sha1.
        if (!entry.value().toObject().value(QStringLiteral("integrity")).toString().startsWith(QLatin1String("sha512-")))
            throw installerFailure(QStringLiteral("OpenCode's plugin lock file names ") + entry.key()
                                   + QStringLiteral(" without its sha512 integrity."));
    }
    const QString version =
        packages.value(QStringLiteral("node_modules/@opencode-ai/plugin")).toObject().value(QStringLiteral("version")).toString();
    if (version.isEmpty())
        throw installerFailure(QStringLiteral("OpenCode's plugin lock file names no @opencode-ai/plugin."));
    return version;
}

// Absent for an unreadable file, invalid JSON or a version that is not a string. An absent result
// is unequal to any expected version, so installPlugin treats all of these as a failed
// installation.
std::optional<QString> manifestVersion(const QString &manifest)
{
    const std::optional<QByteArray> bytes = readOptional(manifest);
    const QJsonValue version = bytes ? QJsonDocument::fromJson(*bytes).object().value(QStringLiteral("version")) : QJsonValue();
    return version.isString() ? std::optional<QString>(version.toString()) : std::nullopt;
}

} // namespace

// An empty version is resolved once, here. Later steps read m_settings.version, so the check, the
// npm request and the verification agree even if the environment or the stored setting changes
// meanwhile.
OpenCodeInstaller::OpenCodeInstaller(Settings settings) : m_settings(std::move(settings))
{
    if (m_settings.version.isEmpty())
        m_settings.version = configuredVersion();
}

// The environment variable comes before the stored setting, and the pinned version is the
// fallback. A malformed value leads straight to the pinned version; it does not make the next
// source count.
QString OpenCodeInstaller::configuredVersion()
{
    // Accepts "1.2.3" and "1.2.3-beta.1"; refuses "v1.2.3", "1.2" and "latest". The value becomes
    // part of npm's package specification and is later compared exactly with the installed
    // version, which a tag or a range could not equal.
    static const QRegularExpression release(QStringLiteral("^[0-9]{1,6}\\.[0-9]{1,6}\\.[0-9]{1,6}(-[0-9A-Za-z.]{1,40})?$"));
    std::optional<QString> setting;
    const QString fromEnvironment = Text::trimmingWhitespaceAndNewlines(qEnvironmentVariable(versionEnvironmentVariable));
    // A variable holding nothing but whitespace counts as unset, so the stored setting is still
    // consulted.
    if (!fromEnvironment.isEmpty())
        setting = fromEnvironment;
    else if (const auto stored = StandardDefaults::stringValue(QLatin1String(versionDefaultsKey)))
        setting = Text::trimmingWhitespaceAndNewlines(*stored);
    if (!setting || setting->isEmpty())
        return QString::fromLatin1(pinnedVersion);
    if (!release.match(*setting).hasMatch()) {
        LoggingService::warn(onboardingCategory, QStringLiteral("Ignoring the OpenCode version setting \"") + *setting
                                                     + QStringLiteral("\": not a release version. Using ")
                                                     + QLatin1String(pinnedVersion) + QLatin1Char('.'));
        return QString::fromLatin1(pinnedVersion);
    }
    return *setting;
}

QString OpenCodeInstaller::packageSpecification() const
{
    return QLatin1String(packageName) + QLatin1Char('@') + m_settings.version;
}

QString OpenCodeInstaller::installDirectory() const
{
    return m_settings.supportDirectory + QStringLiteral("/opencode-cli");
}

QString OpenCodeInstaller::commandPath() const
{
    return installDirectory() + QStringLiteral("/bin/opencode");
}

QString OpenCodeInstaller::npmCLIScript() const
{
    return m_settings.supportDirectory + QStringLiteral("/runtimes/node/lib/node_modules/npm/bin/npm-cli.js");
}

// A search path given in the settings replaces the process's PATH, even when it is empty; an empty
// one contributes no Node.js candidates.
QString OpenCodeInstaller::searchPath() const
{
    return m_settings.searchPath.value_or(QProcessEnvironment::systemEnvironment().value(QStringLiteral("PATH")));
}

// Runs from cheap to costly: file checks, then the manifest, then a start of the binary. The
// manifest and the binary must both name the wanted version, since either could be left over from
// a different installation. An answer that cannot be had counts as a reason to reinstall.
bool OpenCodeInstaller::needsInstall() const
{
    if (!TerminalService::isExecutableFile(commandPath()))
        return true;
    // canonicalFilePath is empty for a link whose target is gone, and an empty path does not
    // exist, so a dangling link leads to a reinstallation.
    if (!QFileInfo(QFileInfo(commandPath()).canonicalFilePath()).exists())
        return true;
    const std::optional<QString> packageVersion = installedPackageVersion();
    if (!packageVersion) {
        LoggingService::warn(onboardingCategory, QStringLiteral("OpenCode install exists but package version could not be "
                                                                "determined. Reinstalling pinned version ")
                                                     + m_settings.version + QLatin1Char('.'));
        return true;
    }
    if (*packageVersion != m_settings.version) {
        logInfo(QStringLiteral("OpenCode version mismatch. Installed: ") + *packageVersion + QStringLiteral(", expected: ")
                + m_settings.version + QStringLiteral(". Reinstalling pinned version."));
        return true;
    }
    // Starts a child process and can block for up to versionCheckLimit, which is why it comes
    // after the checks that only read files.
    const std::optional<QString> toolVersion = managedVersion();
    if (!toolVersion) {
        LoggingService::warn(onboardingCategory, QStringLiteral("OpenCode install exists but binary version could not be "
                                                                "determined. Reinstalling pinned version ")
                                                     + m_settings.version + QLatin1Char('.'));
        return true;
    }
    if (*toolVersion != m_settings.version) {
        logInfo(QStringLiteral("OpenCode binary version mismatch. Binary: ") + *toolVersion + QStringLiteral(", expected: ")
                + m_settings.version + QStringLiteral(". Reinstalling pinned version."));
        return true;
    }
    return false;
}

// Reads the manifest at the place where npm puts a global package under this prefix. An unreadable
// file, a document that is not an object and a missing, non-string or blank version are all
// reported as absent; the caller decides what that means.
std::optional<QString> OpenCodeInstaller::installedPackageVersion() const
{
    const QString manifest = installDirectory() + QStringLiteral("/lib/node_modules/opencode-ai/package.json");
    QByteArray bytes;
    try {
        bytes = BoundedFile::read(manifest, BoundedFile::mebibyte);
    } catch (const FileSystemError &) {
        return std::nullopt;
    }
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    const QJsonValue version = document.object().value(QStringLiteral("version"));
    if (!document.isObject() || !version.isString())
        return std::nullopt;
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(version.toString());
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// Follows the command's link to the real file and prefers an executable ".opencode" in that file's
// folder over the file itself. The folder searched is the target's, not the one holding the link:
// a target of package/bin/opencode leads to package/bin/.opencode.
std::optional<QString> OpenCodeInstaller::versionCheckExecutable() const
{
    if (!TerminalService::isExecutableFile(commandPath()))
        return std::nullopt;
    const QString resolved = QFileInfo(commandPath()).canonicalFilePath();
    if (resolved.isEmpty())
        return std::nullopt;
    const QString beside = QFileInfo(resolved).path() + QStringLiteral("/.opencode");
    if (TerminalService::isExecutableFile(beside))
        return beside;
    if (TerminalService::isExecutableFile(resolved))
        return resolved;
    return std::nullopt;
}

// Asks the tool itself, under a time limit, and turns a failed start, a timeout, a bad status and
// empty output into an absent version with a log line for each. A missing executable is absent
// without a line.
std::optional<QString> OpenCodeInstaller::managedVersion() const
{
    const std::optional<QString> executable = versionCheckExecutable();
    if (!executable)
        return std::nullopt;
    const QString nodeBin = m_settings.supportDirectory + QStringLiteral("/runtimes/node/bin");
    // The managed Node.js folder goes in front of PATH, so a script that looks up "node" by name
    // finds that one before a system copy.
    const BoundedChildRun run = BoundedChildRun::run(*executable, {QStringLiteral("--version")},
                                                     m_settings.versionCheckLimit, environmentWithPathFront(nodeBin));
    if (run.outcome == BoundedChildRun::Outcome::launchFailed) {
        LoggingService::warn(onboardingCategory, QStringLiteral("Failed to run managed OpenCode version check at ")
                                                     + *executable + QStringLiteral(": ") + run.launchError);
        return std::nullopt;
    }
    // Handled before the status: a child ended at the limit did not finish by itself, so its
    // status would not describe the version check.
    if (run.outcome == BoundedChildRun::Outcome::timedOut) {
        LoggingService::warn(onboardingCategory,
                             QStringLiteral("Managed OpenCode --version exceeded ") + intervalText(m_settings.versionCheckLimit)
                                 + QStringLiteral("; terminating to avoid blocking setup queue"));
        return std::nullopt;
    }
    const QString errorText = installerUtf8Text(run.standardError);
    if (!run.status.succeeded()) {
        LoggingService::warn(onboardingCategory, QStringLiteral("Managed OpenCode version check failed with status ")
                                                     + run.statusText() + QStringLiteral(": ") + errorText);
        return std::nullopt;
    }
    const QString version = Text::trimmingWhitespaceAndNewlines(installerUtf8Text(run.standardOutput));
    if (version.isEmpty()) {
        LoggingService::warn(onboardingCategory,
                             QStringLiteral("Managed OpenCode version check returned empty stdout. stderr=") + errorText);
        return std::nullopt;
    }
    return version;
}

// Lists the managed Node.js first, then the configured system candidates, then those on the search
// path, and keeps what is executable. This order is the order of the attempts in install and
// installPluginInto. "/usr/bin:/bin" adds "/usr/bin/node" and "/bin/node"; empty entries are
// skipped.
QStringList OpenCodeInstaller::nodeCandidatesForNpmInstall() const
{
    QStringList candidates{m_settings.supportDirectory + QStringLiteral("/runtimes/node/bin/node")};
    candidates += m_settings.systemNodeCandidates;
    for (const QString &entry : searchPath().split(QLatin1Char(':'), Qt::SkipEmptyParts))
        candidates.append(entry + QStringLiteral("/node"));
    // Keeps the first occurrence, so the preference order holds. The comparison is by text: one
    // binary reachable through two paths stays in the list twice.
    candidates.removeDuplicates();
    QStringList usable;
    for (const QString &candidate : std::as_const(candidates))
        if (TerminalService::isExecutableFile(candidate))
            usable.append(candidate);
    return usable;
}

// Runs npm's script with the given Node.js directly, so the choice does not depend on which node
// the script would find. The install directory serves as the working directory and must exist;
// install creates it beforehand.
BoundedChildRun OpenCodeInstaller::runNpmInstall(const QString &node, const QString &npmCLI) const
{
    QProcessEnvironment environment = environmentWithPathFront(QFileInfo(node).path());
    // Replaces an inherited value of this npm setting. The --global argument below still applies,
    // because npm ranks the command line above the environment.
    environment.insert(QStringLiteral("npm_config_global"), QStringLiteral("false"));
    // A global installation with this prefix puts packages under lib/node_modules and links
    // commands into bin, exactly where installedPackageVersion and commandPath look.
    return BoundedChildRun::run(node,
                                {npmCLI, QStringLiteral("install"), QStringLiteral("--global"),
                                 packageSpecification(), QStringLiteral("--prefix"), installDirectory(),
                                 QStringLiteral("--no-audit"), QStringLiteral("--no-fund")},
                                BoundedChildRun::noLimit, environment, true, installDirectory());
}

// Makes the same two comparisons as needsInstall, but throws with a precise message, because after
// a successful npm run a difference is a failure and no longer a reason to install.
QString OpenCodeInstaller::verifyInstalledVersion() const
{
    const std::optional<QString> packageVersion = installedPackageVersion();
    if (!packageVersion)
        throw installerFailure(QStringLiteral("OpenCode package version could not be read after npm install. Expected ")
                             + m_settings.version + QLatin1Char('.'));
    if (*packageVersion != m_settings.version)
        throw installerFailure(QStringLiteral("OpenCode package version mismatch after npm install. Installed package: ")
                             + *packageVersion + QStringLiteral(", expected: ") + m_settings.version + QLatin1Char('.'));
    const std::optional<QString> toolVersion = managedVersion();
    if (!toolVersion)
        throw installerFailure(QStringLiteral("OpenCode binary version could not be read after npm install. Expected ")
                             + m_settings.version + QLatin1Char('.'));
    if (*toolVersion != m_settings.version)
        throw installerFailure(QStringLiteral("OpenCode binary version mismatch after npm install. Binary: ") + *toolVersion
                             + QStringLiteral(", expected: ") + m_settings.version + QLatin1Char('.'));
    return *toolVersion;
}

// Static, like recordedFailure, so the note can be found from the support folder alone, without
// building an installer and resolving a version.
QString OpenCodeInstaller::failureNotePath(const QString &supportDirectory)
{
    return supportDirectory + QStringLiteral("/opencode-cli/install-failure.txt");
}

std::optional<QString> OpenCodeInstaller::recordedFailure(const QString &supportDirectory)
{
    constexpr qint64 noteBytesAtMost = 4096;
    std::optional<QByteArray> note;
    try {
        note = BoundedFile::readIfReadable(failureNotePath(supportDirectory), noteBytesAtMost);
    } catch (const FileSystemError &) {
        return std::nullopt; // not a note of ours: no line to show
    }
    // Takes the first line only. "npm failed\nmore" gives "npm failed"; a missing note or a blank
    // first line gives no result.
    const QString line = note ? QString::fromUtf8(*note).section(u'\n', 0, 0).trimmed() : QString();
    return line.isEmpty() ? std::nullopt : std::optional<QString>(line);
}

void OpenCodeInstaller::installIfNeeded() const
{
    const QString note = failureNotePath(m_settings.supportDirectory);
    try {
        install();
    } catch (const UserOnboardingError &error) {
        try {
            // The folder may not exist yet, as install can fail before creating it. simplified()
            // turns line breaks and runs of whitespace into single spaces, so a message quoting
            // several lines of npm output fits the one line that recordedFailure reads.
            if (QDir().mkpath(QFileInfo(note).path()))
                AtomicFile::write(note, error.message().simplified().toUtf8() + '\n');
        } catch (const FileSystemError &) {
            // The note only helps the next start explain itself; the failure itself goes on up.
        }
        // Stands outside the inner handler, so it passes on the original installation error,
        // whether or not the note could be written.
        throw;
    }
    // Reached when the tool was installed or already current, so a note from an earlier failure
    // does not outlive the problem.
    QFile::remove(note);
    // Kept apart from the tool's own installation: by now the command is in place, and a plugin
    // that cannot be installed neither fails the call nor writes a note.
    try {
        installPluginIfNeeded();
    } catch (const UserOnboardingError &error) {
        LoggingService::warn(onboardingCategory,
                             QStringLiteral("OpenCode's plugin package could not be installed: ") + error.description());
    }
}

// Returns once the command is current or freshly verified and throws otherwise. Candidates are
// tried in turn, each leaving an entry in `failures`, so the final message explains every attempt.
void OpenCodeInstaller::install() const
{
    if (!needsInstall()) {
        logInfo(QStringLiteral("OpenCode CLI already installed, skipping"));
        return;
    }
    logInfo(QStringLiteral("Installing OpenCode CLI via npm (") + packageSpecification() + QStringLiteral(")..."));
    const QString npmCLI = npmCLIScript();
    // Checked before the folder is made and a Node.js is started: without this script each
    // candidate would fail in the same way.
    if (!QFileInfo::exists(npmCLI))
        throw installerFailure(QStringLiteral("npm CLI script not found at ") + npmCLI);
    try {
        FileOps::makeFolders(installDirectory());
    } catch (const FileSystemError &error) {
        throw installerFailure(QStringLiteral("Failed to create install directory: ") + error.description());
    }
    logInfo(QStringLiteral("Installing to: ") + installDirectory());
    logInfo(QStringLiteral("Using npm CLI script at: ") + npmCLI);

    const QStringList candidates = nodeCandidatesForNpmInstall();
    if (candidates.isEmpty())
        throw installerFailure(QStringLiteral("No compatible Node.js executable found for npm install"));
    QStringList failures;
    for (const QString &node : candidates) {
        logInfo(QStringLiteral("Trying Node for npm install: ") + node);
        const BoundedChildRun run = runNpmInstall(node, npmCLI);
        if (run.outcome == BoundedChildRun::Outcome::launchFailed) {
            const QString entry = QStringLiteral("node=") + node + QStringLiteral(": spawn failed (") + run.launchError + u')';
            LoggingService::error(onboardingCategory, entry);
            failures.append(entry);
            continue;
        }
        const QString name = QFileInfo(node).fileName();
        const QString output = installerUtf8Text(run.standardOutput);
        const QString errorText = installerUtf8Text(run.standardError);
        if (!output.isEmpty())
            logInfo(QStringLiteral("npm stdout (") + name + QStringLiteral("): ") + output);
        if (!errorText.isEmpty())
            logInfo(QStringLiteral("npm stderr (") + name + QStringLiteral("): ") + errorText);
        // The first successful npm run settles the matter. If the verification then throws, the
        // remaining candidates are not tried.
        if (run.status.succeeded()) {
            verifyInstallation();
            return;
        }
        // Gives this failure a short entry in place of npm's full error text. Other non-zero
        // statuses also move on to the next candidate, but keep the text.
        if (errorText.toLower().contains(QStringLiteral("bad cpu type in executable"))) {
            const QString entry = QStringLiteral("node=") + node + QStringLiteral(": bad CPU type in executable");
            LoggingService::error(onboardingCategory, entry);
            failures.append(entry);
            continue;
        }
        failures.append(QStringLiteral("node=") + node + QStringLiteral(": npm install exited with status ")
                        + run.statusText() + QStringLiteral(": ") + errorText);
    }
    throw installerFailure(QStringLiteral("npm install failed for all Node candidates. ") + failures.join(QStringLiteral(" | ")));
}

void OpenCodeInstaller::installPluginIfNeeded() const
{
    if (pluginNeedsInstall())
        installPlugin();
}

QString OpenCodeInstaller::pluginDirectory() const
{
    return installDirectory() + QStringLiteral("/opencode-plugin");
}

// Decides by content, not by version: the lock file kept with the installation must equal the
// shipped one byte for byte, so even a change to a dependency alone leads to a new installation.
bool OpenCodeInstaller::pluginNeedsInstall() const
{
    // An empty folder setting switches the plugin step off without a warning; a folder with no
    // readable lock file is logged below.
    if (m_settings.pluginLockFolder.isEmpty())
        return false;
    const std::optional<QByteArray> shipped = readOptional(QDir(m_settings.pluginLockFolder).filePath(pluginLockName));
    if (!shipped) {
        LoggingService::warn(onboardingCategory, QStringLiteral("No lock file of OpenCode's plugin package in ")
                                                     + m_settings.pluginLockFolder
                                                     + QStringLiteral("; OpenCode turns will fetch the package themselves."));
        return false;
    }
    const QDir installed(pluginDirectory());
    // An installed lock that cannot be read is absent and therefore differs from the shipped one.
    // The manifest and npm's own record inside node_modules must also be there, so a lock file
    // alone does not pass for an installation.
    return readOptional(installed.filePath(pluginLockName)) != shipped
        || !QFileInfo(installed.filePath(pluginManifestPath)).isFile()
        || !QFileInfo(installed.filePath(pluginHiddenLockPath)).isFile();
}

// Into a staging folder beside the package's place, which it takes only once complete: a cut
// installation never passes for one.
void OpenCodeInstaller::installPlugin() const
{
    const QString folder = m_settings.pluginLockFolder;
    const std::optional<QByteArray> lock = readOptional(QDir(folder).filePath(pluginLockName));
    if (!lock)
        throw installerFailure(QStringLiteral("OpenCode's plugin lock file could not be read in ") + folder);
    // Checked before a folder is made or npm is started. The bytes checked here are the ones
    // written into staging, so npm works from the same content even if the shipped file changes in
    // between.
    const QString version = checkedPluginVersion(*lock);
    logInfo(QStringLiteral("Installing OpenCode's plugin package (@opencode-ai/plugin@") + version
            + QStringLiteral(") as its lock file names it..."));
    // A sibling of the final folder, named like "opencode-plugin." plus 32 hex digits, so attempts
    // do not meet and the finished folder only has to change its name.
    const QString staging = pluginDirectory() + QLatin1Char('.') + QUuid::createUuid().toString(QUuid::Id128);
    try {
        installPluginInto(staging, *lock);
        // Looks at what npm left behind instead of relying on its exit status alone. An unreadable
        // manifest gives an absent version, which also counts as different.
        if (manifestVersion(QDir(staging).filePath(pluginManifestPath)) != version
            || !QFileInfo(QDir(staging).filePath(pluginHiddenLockPath)).isFile())
            throw installerFailure(QStringLiteral("npm did not install @opencode-ai/plugin@") + version
                                   + QStringLiteral(" as its lock file names it."));
        // The old package stays untouched until the new one has passed the check above. It has to
        // go before the move, which takes the same path.
        FileOps::removeItem(pluginDirectory(), true);
        FileOps::moveItemNoReplace(staging, pluginDirectory());
    } catch (const FileSystemError &error) {
        // File system errors from writing the lock, copying the manifest or moving the folder
        // arrive here and become onboarding errors, the type that installIfNeeded turns into a
        // warning.
        FileOps::removeItem(staging, true);
        throw installerFailure(QStringLiteral("OpenCode's plugin package could not be put in place: ") + error.description());
    } catch (...) {
        // Errors that already have their final type lose the staging folder and go on unchanged.
        FileOps::removeItem(staging, true);
        throw;
    }
    logInfo(QStringLiteral("OpenCode's plugin package installed to: ") + pluginDirectory());
}

// npm ci installs exactly what the lock names and checks each download against its integrity;
// no package's scripts run. The first Node.js that starts npm decides: a download that fails its
// check would fail with any other.
void OpenCodeInstaller::installPluginInto(const QString &staging, const QByteArray &lock) const
{
    try {
        FileOps::makeFolders(staging);
    } catch (const FileSystemError &error) {
        throw installerFailure(QStringLiteral("Failed to create install directory: ") + error.description());
    }
    // npm ci needs a lock file and a package.json that agree with each other, so both are placed
    // in staging before npm starts there.
    AtomicFile::write(QDir(staging).filePath(pluginLockName), lock);
    FileOps::copyItem(QDir(m_settings.pluginLockFolder).filePath(QStringLiteral("package.json")),
                      QDir(staging).filePath(QStringLiteral("package.json")));
    QStringList failures;
    for (const QString &node : nodeCandidatesForNpmInstall()) {
        QProcessEnvironment environment = environmentWithPathFront(QFileInfo(node).path());
        // Matters here because npm ci refuses to run in global mode, which an inherited setting
        // could otherwise switch on.
        environment.insert(QStringLiteral("npm_config_global"), QStringLiteral("false"));
        const BoundedChildRun run = BoundedChildRun::run(
            node,
            {npmCLIScript(), QStringLiteral("ci"), QStringLiteral("--ignore-scripts"), QStringLiteral("--no-audit"),
             QStringLiteral("--no-fund")},
            BoundedChildRun::noLimit, environment, true, staging);
        // Only a failed start leads to the next Node.js. A non-zero status ends the attempt at
        // once, unlike in install, where the next candidate gets its turn.
        if (run.outcome == BoundedChildRun::Outcome::launchFailed) {
            failures.append(QStringLiteral("node=") + node + QStringLiteral(": spawn failed (") + run.launchError + u')');
            continue;
        }
        if (!run.status.succeeded())
            throw installerFailure(QStringLiteral("npm could not install OpenCode's plugin package (status ") + run.statusText()
                                   + QStringLiteral("): ") + installerUtf8Text(run.standardError).simplified());
        return;
    }
    // Each pass of the loop records a failure, throws or returns, so an empty list here means that
    // there was no candidate at all.
    throw installerFailure(failures.isEmpty() ? QStringLiteral("No compatible Node.js executable found for npm install")
                                              : QStringLiteral("npm install failed for all Node candidates. ")
                                                    + failures.join(QStringLiteral(" | ")));
}

// Called after npm reports success: the command must be executable, its link must resolve, and
// both version sources must agree with the wanted version.
void OpenCodeInstaller::verifyInstallation() const
{
    if (!TerminalService::isExecutableFile(commandPath()))
        throw installerFailure(QStringLiteral("OpenCode binary not found after installation at ") + commandPath());
    const QFileInfo command(commandPath());
    // For a broken link the canonical path is empty, while symLinkTarget still names the missing
    // file for the message.
    if (command.canonicalFilePath().isEmpty())
        throw installerFailure(QStringLiteral("OpenCode binary symlink target missing after installation at ")
                             + command.symLinkTarget());
    const QString version = verifyInstalledVersion();
    logInfo(QStringLiteral("OpenCode CLI installed successfully to: ") + commandPath() + QStringLiteral(" (version ")
            + version + u')');
}

} // namespace quorvel
