/*
 * Keeps the launchd job of the Final Cut broker pointing at the agent inside the running app's
 * bundle, and reports where that job stands. registerBundledBroker is the entry that changes
 * things: it checks the payload, moves loose LaunchAgent files aside, then registers, re-registers
 * or restarts by service status. registrationDetail only reads, from that status, launchctl's
 * print output and the agent's plist in the user's LaunchAgents folder. Two fingerprints in the
 * defaults link one run to the next: one for the bundle state last registered, one for the state
 * last freshly registered or restarted into, so a failed restart stays due.
 */
#include "Quorvel/companion/finalcut/QuorvelFinalCutAgentBrokerRegistrar.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/process/LoggingService.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <sys/stat.h>

namespace quorvel::QuorvelFinalCutAgentBrokerRegistrar {

namespace {

using Level = LoggingService::LogLevel;

const QString kBroker = QStringLiteral("FinalCutAgentBroker");

void log(Level level, const QString &message)
{
    LoggingService::write(level, kBroker, message);
}

// Fetched anew at each use instead of being kept, so paths, user id, defaults and the command
// runner come from whatever context is current at that moment.
const RegistrarContext &context()
{
    return RegistrarContext::current();
}

// Cleaned, so a trailing slash or a doubled separator in the bundle path does not alter the paths
// and fingerprints built from it.
QString bundle()
{
    return QDir::cleanPath(context().bundlePath);
}

QString label()
{
    return QString::fromLatin1(agentLabel);
}

QString trimmed(const QString &text)
{
    return Text::trimmingWhitespaceAndNewlines(text);
}

CommandResult launchctl(const QStringList &arguments)
{
    return runCommand(QString::fromLatin1(launchctlPath), arguments);
}

CommandResult launchctlPrint()
{
    return launchctl({QStringLiteral("print"), serviceTarget()});
}

QString looseAgentsFolder()
{
    return Paths::joined(context().homeDirectory, QStringLiteral("Library/LaunchAgents"));
}

// Without a fingerprint, because the agent or its plist is missing, nothing is written: the
// earlier value stays and later comparisons still run against the old state.
void storeFingerprint(const char *key)
{
    if (const auto fingerprint = installFingerprint())
        context().defaults->set(QString::fromLatin1(key), *fingerprint);
}

// Nothing when the key was never stored; both comparisons that use this take that as a changed
// bundle.
std::optional<QString> storedFingerprint(const char *key)
{
    return context().defaults->string(QString::fromLatin1(key));
}

// Registers through the agent service; the error's description, if it failed.
std::optional<QString> registerService()
{
    try {
        context().registerService();
        return std::nullopt;
    } catch (const LaunchdError &error) {
        return error.description();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
}

// The counterpart of registerService: exceptions end here and become text, and an empty optional
// means success, so reregister can choose its next step from a plain value.
std::optional<QString> unregisterService()
{
    try {
        context().unregisterService();
        return std::nullopt;
    } catch (const LaunchdError &error) {
        return error.description();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
}

// Unloads one loose LaunchAgent and renames it, so that it stays on disk as a backup but no longer
// ends in "plist". The result counts the rename alone; a failed unload does not make it false.
bool moveLooseLaunchAgentAside(const QString &file, const QString &reason)
{
    // Unloading comes before the rename because bootout is given the file's path, which must still
    // exist.
    const CommandResult unload =
        launchctl({QStringLiteral("bootout"), QStringLiteral("gui/") + QString::number(context().uid), file});
    // A file that was never loaded fails here as a matter of course, so this is logged for
    // debugging only and the file is still moved.
    if (unload.status != 0)
        log(Level::debug, QStringLiteral("Legacy Final Cut broker LaunchAgent was not loaded during cleanup (") + reason +
                              QStringLiteral("): ") + commandFailureText(unload));
    const QString backup = backupURL(file);
    try {
        // Never onto a file that appeared under the backup name meanwhile.
        FileOps::moveItemNoReplace(file, backup);
    } catch (const FileSystemError &error) {
        log(Level::error, QStringLiteral("Could not move legacy Final Cut broker LaunchAgent aside at ") + file +
                              QStringLiteral(": ") + error.description());
        // False keeps this file out of the count on which registerBroker decides whether a second
        // attempt is worthwhile.
        return false;
    }
    log(Level::warn, QStringLiteral("Moved legacy Final Cut broker LaunchAgent aside for app-managed registration (") +
                         reason + QStringLiteral("). backup=") + backup);
    return true;
}

// Registers after clearing loose files and any loaded job; retries once when the clean-up after
// a failure moved something aside. The error of the last attempt, if it failed.
std::optional<QString> registerBroker(const QString &successMessage)
{
    const QString before = QStringLiteral("before bundled broker registration");
    // Loose files go before the job: bootoutBroker then removes whatever is still loaded under the
    // label, and registration starts with neither in its way.
    moveLooseLaunchAgentsAside(label(), before);
    bootoutBroker(before);
    std::optional<QString> error = registerService();
    if (error) {
        // With nothing moved, conditions are as they were for the first attempt, so its error is
        // returned. One file moved is enough for a second and last attempt.
        if (moveLooseLaunchAgentsAside(label(), QStringLiteral("after bundled broker registration failed")) == 0)
            return error;
        bootoutBroker(QStringLiteral("before retrying bundled broker registration"));
        error = registerService();
        if (error)
            return error;
    }
    log(Level::info, successMessage);
    // A fresh registration settles both later checks, the one for a stale relative registration
    // and the one for a changed helper, so both keys get the current fingerprint.
    storeFingerprint(registrationFingerprintKey);
    storeFingerprint(installFingerprintKey);
    return std::nullopt;
}

// Restarts the job and records the install fingerprint only on success. After a failure the older
// value remains, so restartIfBundledBrokerChanged finds a difference and tries the restart again.
bool kickstartAfterReregistration()
{
    if (kickstartBroker(QStringLiteral("after LaunchAgent re-registration")).status != 0)
        return false;
    storeFingerprint(installFingerprintKey);
    return true;
}

// Registers once more after a repair removed the registration but failed to replace it. The state
// is only wording for the log, as in "left registration missing".
bool restoreRegistration(const QString &state)
{
    if (const auto error = registerService()) {
        log(Level::error, QStringLiteral("Failed to restore Final Cut agent broker LaunchAgent after stale repair left registration ") +
                              state + QStringLiteral(": ") + *error);
        return false;
    }
    log(Level::info, QStringLiteral("Registered Final Cut agent broker LaunchAgent after stale repair left registration ") +
                         state + QStringLiteral("."));
    // Stored before the restart, since the registration itself has succeeded by now; only the
    // install fingerprint depends on the kickstart.
    storeFingerprint(registrationFingerprintKey);
    return kickstartAfterReregistration();
}

// Runs only when unregistering worked and registering then failed, so the old registration may be
// gone. It asks the service for its status instead of relying on the error. True tells the caller
// to leave the job alone for now.
bool recoverAfterFailedReregistration()
{
    switch (context().serviceStatus()) {
    case AgentServiceStatus::notRegistered:
    case AgentServiceStatus::notFound:
        return restoreRegistration(QStringLiteral("missing"));
    case AgentServiceStatus::enabled:
        log(Level::warn, QStringLiteral("Final Cut agent broker LaunchAgent reports enabled after interrupted stale repair; "
                                        "skipping plain kickstart until the next registration check."));
        // No fingerprint is stored on this path, so the next registration check still compares
        // against the earlier values.
        return true;
    case AgentServiceStatus::requiresApproval:
        log(Level::warn, QStringLiteral("Final Cut agent broker registration now requires user approval after stale "
                                        "LaunchAgent repair."));
        // Only the user can go further from here, so this counts as handled and no restart
        // follows.
        return true;
    }
    // Reached by a status outside the four cases above; it is treated like a missing registration.
    return restoreRegistration(QStringLiteral("in an unknown state"));
}

// Replaces the registration: unregister, clear loose files and any loaded job, register, restart.
// True means the caller has nothing left to do; false lets registerBundledBroker go on to its
// remaining checks.
bool reregister()
{
    std::optional<QString> error = unregisterService();
    // Remembered apart from the error, because the error is overwritten by the registration's
    // outcome while the recovery depends on whether the old registration was really removed.
    const bool unregistered = !error;
    if (unregistered) {
        const QString reason = QStringLiteral("before bundled broker re-registration");
        moveLooseLaunchAgentsAside(label(), reason);
        bootoutBroker(reason);
        error = registerService();
    }
    if (!error) {
        log(Level::info, QStringLiteral("Re-registered Final Cut agent broker LaunchAgent for the current Quorvel app bundle."));
        storeFingerprint(registrationFingerprintKey);
        return kickstartAfterReregistration();
    }
    log(Level::error, QStringLiteral("Failed to re-register Final Cut agent broker LaunchAgent for current app bundle: ") + *error);
    // If unregistering failed, the old registration was not taken away by this call and there is
    // nothing to restore.
    return unregistered ? recoverAfterFailedReregistration() : false;
}

// A relative BundleProgram does not say which app it belongs to, so the path cannot be compared.
// The fingerprint stored at the last registration stands in for it: missing or different means
// stale.
bool relativeRegistrationIsStale()
{
    const auto fingerprint = installFingerprint();
    if (!fingerprint) {
        log(Level::warn, QStringLiteral("Could not compute Final Cut agent broker install fingerprint; re-registering "
                                        "unresolved BundleProgram registration."));
        // Unknown counts as stale here, whereas restartIfBundledBrokerChanged does nothing in the
        // same situation.
        return true;
    }
    const auto stored = storedFingerprint(registrationFingerprintKey);
    return !stored || *stored != *fingerprint;
}

// The registration is left as it is; only the running process is replaced, when the agent, its
// plist, the bundle path or the app's version differs from what was last recorded.
void restartIfBundledBrokerChanged()
{
    const auto fingerprint = installFingerprint();
    if (!fingerprint) {
        log(Level::warn, QStringLiteral("Could not compute Final Cut agent broker install fingerprint; skipping stale helper restart."));
        return;
    }
    // An absent stored value never equals a present fingerprint, so the first check without a
    // record restarts the broker once.
    if (storedFingerprint(installFingerprintKey) == fingerprint)
        return;
    const CommandResult result = kickstartBroker(QStringLiteral("after bundled helper update"));
    if (result.status != 0) {
        log(Level::error, QStringLiteral("Failed to restart Final Cut agent broker after bundled helper update: ") +
                              commandFailureText(result));
        return;
    }
    // Stores the fingerprint taken before the restart, not a new one, so a file replaced during
    // the kickstart still shows as a change next time.
    context().defaults->set(QString::fromLatin1(installFingerprintKey), *fingerprint);
    log(Level::info, QStringLiteral("Restarted Final Cut agent broker after bundled helper update."));
}

// True only when a re-registration was carried out and needs no follow-up. False covers a matching
// registration, an unreadable one and a failed repair alike, and the caller continues with its
// other checks.
bool reregisterIfPointingElsewhere()
{
    if (const auto installed = installedProgramPath()) {
        if (installed->relativeBundleProgram) {
            // A matching fingerprint means this bundle was the one last registered and has not
            // changed since, so the relative path may stay.
            if (!relativeRegistrationIsStale())
                return false;
            log(Level::warn, QStringLiteral("Final Cut agent broker LaunchAgent only exposes relative BundleProgram; "
                                            "re-registering after bundled broker changed. bundleProgram=") +
                                 installed->value + QStringLiteral(" expected=") + expectedAgentPath());
            return reregister();
        }
        if (samePath(installed->value, expectedAgentPath()))
            return false;
        log(Level::warn, QStringLiteral("Final Cut agent broker LaunchAgent points at a different app bundle; re-registering. registered=") +
                             installed->value + QStringLiteral(" expected=") + expectedAgentPath());
        return reregister();
    }
    // No program path could be read, which alone is no reason to register again: launchctl's print
    // may still name this bundle as the job's parent.
    const CommandResult print = launchctlPrint();
    if (print.status == 0 && isManagedByThisBundle(print.standardOutput)) {
        log(Level::debug, QStringLiteral("Final Cut agent broker LaunchAgent is ServiceManagement-managed by this app bundle."));
        return false;
    }
    // Nothing identifies the owner, so the registration is not touched; the caller's fingerprint
    // check decides about a restart.
    log(Level::warn, QStringLiteral("Could not read installed Final Cut broker LaunchAgent program path; falling back to helper fingerprint restart."));
    return false;
}

} // namespace

QString expectedAgentPath()
{
    return Paths::joined(bundle(), QString::fromLatin1(agentRelativePath));
}

// The job's name in the user's graphical login domain: user id 501 and label "a.b" give
// "gui/501/a.b".
QString serviceTarget(const QString &jobLabel)
{
    return QStringLiteral("gui/") + QString::number(context().uid) + QLatin1Char('/') + jobLabel;
}

CommandResult runCommand(const QString &executable, const QStringList &arguments)
{
    return context().runCommand(executable, arguments);
}

// Joins what the command printed, standard output before standard error, leaving out blank
// streams. With both blank and status 3 the text is "launchctl exited 3", so a log line is never
// left without a cause.
QString commandFailureText(const CommandResult &result)
{
    QStringList parts;
    for (const QString &stream : {result.standardOutput, result.standardError}) {
        const QString text = trimmed(stream);
        if (!text.isEmpty())
            parts.append(text);
    }
    if (parts.isEmpty())
        return QStringLiteral("launchctl exited ") + QString::number(result.status);
    return parts.join(QLatin1Char(' '));
}

// Looks for the extension folder, the agent and the agent's plist. All three missing means a build
// without the payload, with an empty list; one or two missing means a damaged one, listed by
// relative path; none missing is complete.
BundledPayloadCheck missingBundledPayload()
{
    QStringList missing;
    if (!QFileInfo(Paths::joined(bundle(), QString::fromLatin1(extensionRelativePath))).isDir())
        missing.append(QString::fromLatin1(extensionRelativePath));
    // The agent has to be executable too: a plain file without that permission counts as missing.
    const QFileInfo agent(expectedAgentPath());
    if (!agent.isFile() || !agent.isExecutable())
        missing.append(QString::fromLatin1(agentRelativePath));
    if (!QFileInfo::exists(Paths::joined(bundle(), QString::fromLatin1(agentPlistRelativePath))))
        missing.append(QString::fromLatin1(agentPlistRelativePath));
    if (missing.isEmpty())
        return {BundledPayloadCheck::Kind::complete, {}};
    if (missing.size() == 3)
        return {BundledPayloadCheck::Kind::notPackaged, {}};
    return {BundledPayloadCheck::Kind::incomplete, missing};
}

// Removes the job by its label, whichever file or app loaded it. A non-zero status is read as no
// job to remove and logged for debugging only, and both callers ignore the result.
bool bootoutBroker(const QString &reason)
{
    const CommandResult result = launchctl({QStringLiteral("bootout"), serviceTarget()});
    if (result.status != 0) {
        log(Level::debug, QStringLiteral("No existing Final Cut broker launchd job needed bootout (") + reason +
                              QStringLiteral("): ") + commandFailureText(result));
        return false;
    }
    log(Level::warn, QStringLiteral("Removed existing Final Cut broker launchd job for app-managed registration (") + reason +
                         QStringLiteral(")."));
    return true;
}

// The "-k" makes launchd kill a running instance first; without it a broker already running would
// carry on with its old code.
CommandResult kickstartBroker(const QString &reason)
{
    const CommandResult result = launchctl({QStringLiteral("kickstart"), QStringLiteral("-k"), serviceTarget()});
    if (result.status != 0)
        log(Level::error, QStringLiteral("Failed to kickstart Final Cut agent broker ") + reason + QStringLiteral(": ") +
                              commandFailureText(result));
    return result;
}

// Turns a program entry into a path that can be compared. An absolute one is taken as it is, a
// relative one needs a base, and without a base it gives nothing, which is how
// installedProgramPath recognises a relative BundleProgram.
std::optional<QString> resolveProgramPath(const QString &value, const std::optional<QString> &base)
{
    const QString text = trimmed(value);
    if (text.isEmpty())
        return std::nullopt;
    QString path;
    if (text.startsWith(QLatin1Char('/')))
        path = text;
    else if (base)
        path = Paths::joined(*base, text);
    else
        return std::nullopt;
    return Paths::resolved(Paths::standardized(path));
}

// Both sides pass through the same two steps as in resolveProgramPath, so two spellings of one
// location are not mistaken for different apps.
bool samePath(const QString &a, const QString &b)
{
    return Paths::resolved(Paths::standardized(a)) == Paths::resolved(Paths::standardized(b));
}

// Nothing when the job is not loaded, when no such line is printed, or when the printed program is
// relative, since no base is passed.
std::optional<QString> printedProgramPath()
{
    const CommandResult print = launchctlPrint();
    if (print.status != 0)
        return std::nullopt;
    for (const QString &line : print.standardOutput.split(QLatin1Char('\n'))) {
        const QString trimmedLine = trimmed(line);
        // The prefix is ten characters long, so "program = /A/agent" leaves "/A/agent". A "program
        // identifier = " line does not match it.
        if (trimmedLine.startsWith(QLatin1String("program = ")))
            return resolveProgramPath(trimmedLine.mid(10));
    }
    return std::nullopt;
}

// Four conditions on launchctl's text must all hold: managed by ServiceManagement, this bundle's
// identifier as parent, the agent's relative path as program, and no failed spawn. A bundle
// without an identifier never matches.
bool isManagedByThisBundle(const QString &printOutput)
{
    const auto &identifier = context().bundleIdentifier;
    return printOutput.contains(QLatin1String("managed_by = com.apple.xpc.ServiceManagement")) && identifier &&
           printOutput.contains(QStringLiteral("parent bundle identifier = ") + *identifier) &&
           printOutput.contains(QLatin1String("program identifier = Contents/Library/LaunchServices/QuorvelFinalCutAgent")) &&
           !printOutput.contains(QLatin1String("job state = spawn failed"));
}

// Recognises a job that launchd knows but cannot start because the relative program did not
// resolve. The parent bundle is not examined, so this says nothing about who registered it.
bool isUnresolvedSpawnFailure(const QString &printOutput)
{
    return printOutput.contains(QLatin1String("program identifier = Contents/Library/LaunchServices/QuorvelFinalCutAgent")) &&
           printOutput.contains(QLatin1String("job state = spawn failed")) &&
           printOutput.contains(QLatin1String("resolve program"));
}

// Used where no program path is printed but the job may still be tied to this bundle through its
// parent identifier. Nothing means unknown, not unregistered.
std::optional<BrokerRegistrationDetail> registrationFromPrint()
{
    const CommandResult print = launchctlPrint();
    if (print.status != 0 || !isManagedByThisBundle(print.standardOutput))
        return std::nullopt;
    return BrokerRegistrationDetail{BrokerRegistrationState::registeredToThisBundle,
                                    print.standardOutput.contains(QLatin1String("job state = running"))
                                        ? QStringLiteral("Registered to this app and running")
                                        : QStringLiteral("Registered to this app")};
}

// Asks launchd first, since that is the job actually loaded, and only then the agent's plist in
// the user's LaunchAgents folder. There Program is tried before the first of ProgramArguments, and
// BundleProgram last; an entry that does not resolve falls through to the next.
std::optional<InstalledProgram> installedProgramPath()
{
    if (const auto printed = printedProgramPath())
        return InstalledProgram{false, *printed};
    const auto plist = PropertyList::readDictionary(Paths::joined(looseAgentsFolder(), QString::fromLatin1(agentPlistName)));
    if (!plist)
        return std::nullopt;
    const auto textOf = [&](const char *key) -> std::optional<QString> {
        const QVariant value = plist->value(QString::fromLatin1(key));
        return value.typeId() == QMetaType::QString ? std::optional<QString>(value.toString()) : std::nullopt;
    };
    if (const auto program = textOf("Program")) {
        if (const auto path = resolveProgramPath(*program))
            return InstalledProgram{false, *path};
    }
    const QVariant arguments = plist->value(QStringLiteral("ProgramArguments"));
    if (arguments.typeId() == QMetaType::QVariantList && !arguments.toList().isEmpty()) {
        if (const auto path = resolveProgramPath(arguments.toList().front().toString()))
            return InstalledProgram{false, *path};
    }
    if (const auto bundleProgram = textOf("BundleProgram")) {
        const QString value = trimmed(*bundleProgram);
        if (!value.isEmpty()) {
            if (const auto path = resolveProgramPath(value))
                return InstalledProgram{false, *path};
            // A relative value is handed back unresolved and flagged, so callers must not compare
            // it as a path.
            return InstalledProgram{true, value};
        }
    }
    return std::nullopt;
}

// The flag is checked first because a relative program compared with the absolute expected path
// would look like another app's.
BrokerRegistrationDetail registrationState(const QString &program, bool relative)
{
    if (relative)
        return {BrokerRegistrationState::registeredButUnresolved,
                QStringLiteral("Registered with app-relative BundleProgram: ") + program};
    if (samePath(program, expectedAgentPath()))
        return {BrokerRegistrationState::registeredToThisBundle, QStringLiteral("Registered to this app")};
    return {BrokerRegistrationState::registeredToAnotherBundle, QStringLiteral("Registered by another Quorvel app: ") + program};
}

// Path, size and modification time joined by colons. Replacing the file by one of another size or
// time changes the text; the contents are not read.
std::optional<QString> fileSignature(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    // The time to its nanoseconds, so a rebuild within the same millisecond still changes it.
    struct ::stat status {};
    // If the time cannot be read, "-1.0" takes its place and the signature still exists, resting
    // on path and size.
    const QString seconds =
        ::stat(QFile::encodeName(info.filePath()).constData(), &status) == 0
            ? formatDouble(double(status.st_mtim.tv_sec) + double(status.st_mtim.tv_nsec) / 1e9)
            : QStringLiteral("-1.0");
    return info.filePath() + QLatin1Char(':') + QString::number(info.size()) + QLatin1Char(':') + seconds;
}

// One line of five parts joined by "|": bundle path, short version, build, and the signatures of
// agent and plist. Moving the app therefore changes it as surely as an update does. Nothing when
// either file is missing. Changing the format makes stored fingerprints differ once after the
// update.
std::optional<QString> installFingerprint()
{
    const auto agent = fileSignature(expectedAgentPath());
    const auto plist = fileSignature(Paths::joined(bundle(), QString::fromLatin1(agentPlistRelativePath)));
    if (!agent || !plist)
        return std::nullopt;
    return QStringList{QStringLiteral("app=") + bundle(),
                       QStringLiteral("shortVersion=") + context().shortVersion.value_or(QStringLiteral("unknown")),
                       QStringLiteral("build=") + context().bundleVersion.value_or(QStringLiteral("unknown")),
                       QStringLiteral("broker=") + *agent, QStringLiteral("plist=") + *plist}
        .join(QLatin1Char('|'));
}

// Finds files that claim the job either by their Label or by offering a Mach service of that name,
// as both would compete with the bundled registration. Subfolders are not searched, and a missing
// folder gives an empty list.
QStringList looseLaunchAgentFiles(const QString &jobLabel)
{
    QStringList files;
    const QDir folder(looseAgentsFolder());
    for (const QFileInfo &entry : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        // The suffix is what follows the last dot, so a backup such as
        // "x.plist.bak.20250102030405" is passed over and not moved a second time.
        if (entry.suffix() != QLatin1String("plist"))
            continue;
        const auto plist = PropertyList::readDictionary(entry.filePath());
        if (!plist)
            continue;
        const bool labelled = plist->value(QStringLiteral("Label")).toString() == jobLabel;
        const QVariant services = plist->value(QStringLiteral("MachServices"));
        const bool serves = services.typeId() == QMetaType::QVariantMap && services.toMap().contains(jobLabel);
        if (labelled || serves)
            files.append(entry.filePath());
    }
    return files;
}

// Adds ".bak." and the local time to the second, in a fixed locale so the digits do not depend on
// the user's settings.
QString backupURL(const QString &file)
{
    const QString stamp = QLocale(QStringLiteral("en_US_POSIX")).toString(QDateTime::currentDateTime(), QStringLiteral("yyyyMMddHHmmss"));
    const QString base = file + QStringLiteral(".bak.") + stamp;
    QString candidate = base;
    // A second file moved within the same second gets ".2", the next ".3", until a name is free.
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = base + QLatin1Char('.') + QString::number(n);
    return candidate;
}

// Counts only successful moves: two files found and one rename refused gives 1.
int moveLooseLaunchAgentsAside(const QString &jobLabel, const QString &reason)
{
    int moved = 0;
    for (const QString &file : looseLaunchAgentFiles(jobLabel)) {
        if (moveLooseLaunchAgentAside(file, reason))
            ++moved;
    }
    return moved;
}

// Can be run repeatedly: with a complete payload, a matching registration and an unchanged
// fingerprint it ends without altering the job.
void registerBundledBroker()
{
    const BundledPayloadCheck payload = missingBundledPayload();
    if (payload.kind == BundledPayloadCheck::Kind::notPackaged) {
        log(Level::debug, QStringLiteral("Final Cut extension payload is not packaged in this app bundle; skipping broker registration."));
        return;
    }
    if (payload.kind == BundledPayloadCheck::Kind::incomplete) {
        log(Level::error, QStringLiteral("Final Cut extension payload is incomplete; skipping broker registration. Missing: ") +
                              payload.missing.join(QStringLiteral(", ")));
        return;
    }
    // Done before the status is read, so that installedProgramPath does not later take a leftover
    // file carrying the label for the registration.
    moveLooseLaunchAgentsAside(label(), QStringLiteral("before reading bundled broker registration"));
    std::optional<QString> error;
    switch (context().serviceStatus()) {
    case AgentServiceStatus::notRegistered:
    case AgentServiceStatus::notFound:
        error = registerBroker(QStringLiteral("Registered Final Cut agent broker LaunchAgent."));
        break;
    case AgentServiceStatus::requiresApproval:
        log(Level::warn, QStringLiteral("Final Cut agent broker registration requires user approval in Login Items."));
        return;
    case AgentServiceStatus::enabled: {
        log(Level::debug, QStringLiteral("Final Cut agent broker LaunchAgent is already registered."));
        if (reregisterIfPointingElsewhere())
            return;
        const CommandResult print = launchctlPrint();
        // Without a loaded job to inspect, the spawn failure cannot be tested for, so only the
        // fingerprint check remains.
        if (print.status != 0) {
            restartIfBundledBrokerChanged();
            return;
        }
        if (isUnresolvedSpawnFailure(print.standardOutput)) {
            log(Level::warn, QStringLiteral("Final Cut agent broker LaunchAgent is registered but launchd cannot resolve its "
                                            "app-relative BundleProgram; re-registering current app bundle."));
            // If the repair did not go through, control falls to the fingerprint check below,
            // which may still restart the helper.
            if (reregister())
                return;
        }
        restartIfBundledBrokerChanged();
        return;
    }
    // An unknown status is handled like an absent registration; only the message differs.
    default:
        error = registerBroker(QStringLiteral("Registered Final Cut agent broker LaunchAgent from unknown prior status."));
        break;
    }
    if (error)
        log(Level::error, QStringLiteral("Failed to register Final Cut agent broker LaunchAgent: ") + *error);
}

// Runs launchctl's print at most but never registers, moves or restarts. What launchd reports
// about the job comes before the service's word that nothing is registered.
BrokerRegistrationDetail registrationDetail()
{
    // The installed plist is left out here: with the service reporting no registration, a file on
    // disk does not prove that a job is loaded.
    const auto fromPrintedProgram = [&]() -> std::optional<BrokerRegistrationDetail> {
        if (const auto printed = printedProgramPath())
            return registrationState(*printed, false);
        return registrationFromPrint();
    };
    switch (context().serviceStatus()) {
    case AgentServiceStatus::requiresApproval:
        return {BrokerRegistrationState::requiresApproval, QString::fromUtf8("Registered \u2014 approve it in Login Items")};
    case AgentServiceStatus::enabled:
        if (const auto installed = installedProgramPath())
            return registrationState(installed->value, installed->relativeBundleProgram);
        if (const auto fromPrint = registrationFromPrint())
            return *fromPrint;
        return {BrokerRegistrationState::registeredButUnresolved,
                QStringLiteral("Registered, but launchd did not expose the broker path")};
    case AgentServiceStatus::notRegistered:
    case AgentServiceStatus::notFound:
        // A job can still be loaded although the service reports none, for instance one that
        // belongs to another copy of the app.
        if (const auto known = fromPrintedProgram())
            return *known;
        // The payload is checked only after launchd knew nothing, so a bundle without it can still
        // report another app's broker.
        if (missingBundledPayload().kind != BundledPayloadCheck::Kind::complete)
            return {BrokerRegistrationState::unavailable, QStringLiteral("Broker payload is not bundled in this app yet")};
        return {BrokerRegistrationState::notRegistered, QStringLiteral("Not registered")};
    }
    if (const auto known = fromPrintedProgram())
        return *known;
    return {BrokerRegistrationState::notRegistered, QStringLiteral("Not registered")};
}

} // namespace quorvel::QuorvelFinalCutAgentBrokerRegistrar
