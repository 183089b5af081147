/*
 * Provisions the command-line runtimes the application manages below its support directory: it
 * unpacks bundled archives for FFmpeg, FFprobe, lakectl, Python and Node.js, then has OpenCode,
 * Cursor Agent and workspace Python environments installed on top. Public entry points put their
 * work on one setup queue, and the first-run pass also takes a lock file against other processes.
 * Each extraction step first looks for its finished result and returns early when it is there, so
 * repairs can call the same steps again. Node.js must be in place before OpenCode is installed,
 * and the Python runtime before a workspace environment is created. Failures travel as
 * UserOnboardingError and are either logged or thrown on, depending on the entry point.
 */
#include "shared/runtimes/UserOnboardingService.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PlatformPaths.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/config/StandardDefaults.h"
#include "shared/config/UpdaterService.h"
#include "shared/process/LoggingService.h"
#include "shared/process/TerminalService.h"
#include "shared/runtimes/BoundedChildRun.h"
#include "shared/runtimes/VersionMarkerFile.h"
#include "shared/runtimes/RuntimePlatformTag.h"
#include "shared/runtimes/UserOnboardingError.h"
#include "shared/runtimes/WorkspacePythonEnvironment.h"
#include "shared/runtimes/WorkspacePythonVenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

namespace {

using Case = UserOnboardingError::Case;
const QString onboardingCategory = QStringLiteral("Onboarding");

void logInfo(const QString &message)
{
    LoggingService::write(LoggingService::LogLevel::info, onboardingCategory, message);
}

// Reads errno, so it has to be called right after the failing system call, before anything else
// can overwrite it.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// An archive may carry the tool as a link to the system's copy (runtimes made from the
// distribution's packages): the link's target keeps its own permissions, which this user may not
// change.
bool makeExecutable(const QString &path)
{
    // chmod follows links and would act on the target, so a link counts as done without touching
    // it.
    if (FileOps::isSymbolicLink(path))
        return true;
    return ::chmod(QFile::encodeName(path).constData(), 0755) == 0;
}

// QFileInfo::isDir() follows links, hence the second test: a link to a folder must be replaced as
// an item, not merged through into the folder it points to.
bool isDirectoryNotLink(const QString &path)
{
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
}

// Moves every entry of `source` into `target`, folders merged into folders of the same name and
// anything else replaced, with `lastName` (the item a skip test looks at) moved last.
void mergeInto(const QString &source, const QString &target, const QString &lastName = {})
{
    // Hidden and System bring in dotfiles and dangling links, which a plain listing would leave
    // out and the cleanup of the staging folder would then delete.
    QStringList names = QDir(source).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // A default, empty lastName matches no entry, so the listing order stays as it is.
    if (names.removeOne(lastName))
        names.append(lastName);
    for (const QString &name : names) {
        const QString from = source + QLatin1Char('/') + name;
        const QString to = target + QLatin1Char('/') + name;
        if (isDirectoryNotLink(from) && isDirectoryNotLink(to)) {
            // The name to move last is not passed down; it applies to the top level of this call
            // only.
            mergeInto(from, to);
            continue;
        }
        // rename() cannot put a file over a folder, or a folder over one that has entries, so
        // whatever holds the name is removed first.
        if (FileOps::itemExists(to))
            FileOps::removeItem(to);
        if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
            throw FileSystemError::fromErrno(to, QStringLiteral("rename"));
    }
}

void removeQuietly(const QString &path)
{
    try {
        FileOps::removeItem(path, true);
    } catch (const FileSystemError &) {
        // A staging leftover carries a unique name; nothing reads it.
    }
}

} // namespace

// Describes a tool whose archive holds one executable. The extract functions fill it by position,
// so reordering the fields means reordering their lists too. `folder` is also the executable's
// name: "lakectl" leads to runtimes/lakectl/lakectl, unpacked from QuorvelCLI/lakectl.zip.
struct UserOnboardingService::SingleExecutable {
    QString folder;      // below runtimes/
    QString archiveFolder;
    QString archiveName;
    Case errorCase;
    QString title;       // "FFmpeg", "FFprobe", "lakectl"
    QString managedName; // the folder's name in "Failed to create managed <name> directory"
};

namespace {

// Fills in only the fields left empty, so a caller can redirect any one folder. The two top-level
// directories are settled first because the OpenCode and Cursor Agent defaults are taken from
// them.
UserOnboardingService::Settings completed(UserOnboardingService::Settings settings)
{
    if (settings.supportDirectory.isEmpty())
        settings.supportDirectory = PlatformPaths::quorvelSupportDirectory();
    if (settings.resourcesDirectory.isEmpty())
        settings.resourcesDirectory = PlatformPaths::bundleResourcesDirectory();
    if (settings.openCode.supportDirectory.isEmpty())
        settings.openCode.supportDirectory = settings.supportDirectory;
    if (settings.openCode.pluginLockFolder.isEmpty())
        settings.openCode.pluginLockFolder = settings.resourcesDirectory + QStringLiteral("/opencode-plugin");
    if (settings.cursorAgent.supportDirectory.isEmpty())
        settings.cursorAgent.supportDirectory = settings.supportDirectory;
    return settings;
}

const QString unavailableText = QStringLiteral("UserOnboardingService is unavailable");

// A runtime's folder and the folders above it; a failure carries the system's reason.
void makeRuntimeFolder(const QString &folder, Case errorCase, const QString &failurePrefix)
{
    try {
        FileOps::makeFolders(folder);
    } catch (const FileSystemError &error) {
        throw UserOnboardingError(errorCase, failurePrefix + error.description());
    }
}

} // namespace

// Both installers are built from the completed settings, so m_settings must be declared before
// m_openCode and m_cursorAgent in the class.
UserOnboardingService::UserOnboardingService(Settings settings)
    : m_settings(completed(std::move(settings))), m_openCode(m_settings.openCode), m_cursorAgent(m_settings.cursorAgent)
{
}

// Queued jobs that do real work test this flag when they start, and then give up silently, with a
// warning or with an error. A job already past its test runs on to its end.
UserOnboardingService::~UserOnboardingService()
{
    m_closing = true;
}

// Created on first use and never deleted, so the destructor does not run for this instance. The
// stored defaults are read once, here; changing them later has no effect until the process
// restarts.
UserOnboardingService &UserOnboardingService::shared()
{
    static UserOnboardingService *const instance = [] {
        Settings settings;
        settings.probeUpdatesAfterRun = true;
        settings.cursorAgent.downloadEndpoint = StandardDefaults::stringValue(QStringLiteral("CursorAgentDownloadEndpoint"))
                                                    .value_or(QStringLiteral("https://downloads.cursor.com"));
        // The key has the form version/platform/architecture, so a digest stored for one pinned
        // version or machine type is not applied to another. Without a stored value nothing is
        // inserted and the installer keeps the digests it came with.
        const QString digestKey = QLatin1String(CursorAgentInstaller::pinnedVersion) + QLatin1Char('/')
                                  + RuntimePlatformTag::npmPlatform() + QLatin1Char('/')
                                  + RuntimePlatformTag::npmArchitecture();
        if (const std::optional<QString> digest =
                StandardDefaults::stringValue(QStringLiteral("CursorAgentPackageSHA256.") + digestKey))
            settings.cursorAgent.expectedDigests.insert(digestKey, *digest);
        return new UserOnboardingService(std::move(settings));
    }();
    return *instance;
}

QString UserOnboardingService::managedNodeExecutable() const
{
    return m_settings.supportDirectory + QStringLiteral("/runtimes/node/bin/node");
}

QString UserOnboardingService::managedNpmCLIModule() const
{
    return m_settings.supportDirectory + QStringLiteral("/runtimes/node/lib/node_modules/npm/lib/cli.js");
}

QString UserOnboardingService::managedPythonExecutable() const
{
    return m_settings.supportDirectory + QStringLiteral("/runtimes/python/bin/python3");
}

// Returns at once; the work happens on the setup queue. Failures of single steps end up in the
// log, not with the caller.
void UserOnboardingService::startOnboardingIfNeeded()
{
    m_setupQueue.post([this] {
        // The order matters: a closing service leaves the flag unset, and exchange() sets it
        // before the run begins. Later calls therefore do nothing, even if a step of the first run
        // failed; the repair functions are the way to try again.
        if (m_closing || m_hasAttemptedOnboarding.exchange(true))
            return;
        runOnboardingUnderLock();
        logInfo(QStringLiteral("Onboarding tasks complete"));
        if (m_settings.probeUpdatesAfterRun && QCoreApplication::instance())
            QMetaObject::invokeMethod(QCoreApplication::instance(), [] {
                UpdaterService::shared().requestSilentUpdateProbe(QStringLiteral("managed-runtime onboarding completion"));
            });
    });
}

// Queues an empty job that can finish only after the jobs posted earlier, so it depends on the
// queue keeping their order. It does not start onboarding: if nothing was posted before, it
// completes straight away.
QCoro::Task<> UserOnboardingService::awaitOnboardingComplete()
{
    return runOnSetupQueue([] {});
}

QCoro::Task<> UserOnboardingService::runOnSetupQueue(std::function<void()> work)
{
    QCoro::Task<> queued = m_setupQueue.runBlocking(std::move(work));
    co_await std::move(queued);
}

// Two processes sharing a support directory would otherwise unpack into the same folders at once.
// The lock is a help, not a condition: when the file can't be opened or locked, the tasks run
// anyway.
void UserOnboardingService::runOnboardingUnderLock()
{
    QDir().mkpath(m_settings.supportDirectory);
    const QString path = m_settings.supportDirectory + QStringLiteral("/.onboarding.lock");
    // O_CLOEXEC keeps the descriptor out of the unzip and npm children. A child that inherited it
    // would share the lock and could hold it after this process has closed its own copy.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        LoggingService::warn(onboardingCategory, QStringLiteral("Could not open onboarding lock at ") + path
                                                     + QStringLiteral(" (errno ") + QString::number(errno)
                                                     + QStringLiteral("); proceeding without cross-process lock."));
        runOnboardingTasks();
        return;
    }
    // Another process unpacking into the same folders holds it for as long as its unzip and npm
    // runs take; the kernel releases it when that process ends.
    int locked = 0;
    // flock() blocks until the other holder is done, and a signal can interrupt the wait; only
    // EINTR is retried, other errors fall through to the warning.
    do
        locked = ::flock(fd, LOCK_EX);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        LoggingService::warn(onboardingCategory, QStringLiteral("Could not acquire onboarding lock (errno ")
                                                     + QString::number(errno)
                                                     + QStringLiteral("); proceeding without cross-process lock."));
        runOnboardingTasks();
    } else {
        try {
            runOnboardingTasks();
        } catch (...) {
            ::flock(fd, LOCK_UN);
            ::close(fd);
            // The tasks handle UserOnboardingError themselves, so only other exceptions get here;
            // they are passed on after the lock and descriptor are released.
            throw;
        }
        ::flock(fd, LOCK_UN);
    }
    ::close(fd);
}

// The steps are independent up to Node.js: a missing FFmpeg archive is logged and lakectl or
// Python still gets its turn.
void UserOnboardingService::runOnboardingTasks()
{
    // Returns whether the task finished without a UserOnboardingError. Other exception types are
    // not caught and end the whole pass.
    const auto attempt = [](const QString &prefix, const std::function<void()> &task) {
        try {
            task();
            return true;
        } catch (const UserOnboardingError &error) {
            LoggingService::error(onboardingCategory, prefix + error.description());
            return false;
        }
    };
    attempt(QStringLiteral("FFmpeg extraction failed: "), [this] { extractFFmpegIfNeeded(); });
    attempt(QStringLiteral("FFprobe extraction failed: "), [this] { extractFFprobeIfNeeded(); });
    attempt(QStringLiteral("lakectl extraction failed: "), [this] { extractLakectlIfNeeded(); });
    attempt(QStringLiteral("Python setup failed: "), [this] { extractPythonRuntimeIfNeeded(); });
    // The executable and the npm library count as one step, since installing OpenCode needs both;
    // a failure in either makes nodeReady false.
    const bool nodeReady = attempt(QStringLiteral("Node extraction failed: "), [this] {
        extractNodeIfNeeded();
        extractNodeLibIfNeeded();
    });
    if (!nodeReady) {
        LoggingService::warn(onboardingCategory, QStringLiteral("Skipping OpenCode install (requires Node.js)"));
        return;
    }
    attempt(QStringLiteral("OpenCode installation failed: "), [this] { installOpenCodeCLIIfNeeded(); });
}

void UserOnboardingService::installOpenCodeCLIIfNeeded()
{
    m_openCode.installIfNeeded();
}

// Must run on the setup queue, so that it doesn't overlap with onboarding or another repair. It
// ignores the once-only flag and looks at the actual state of the installation instead.
void UserOnboardingService::repairOpenCodeOnQueue()
{
    if (m_closing)
        throw UserOnboardingError(Case::openCodeInstallFailed, unavailableText);
    if (!m_openCode.needsInstall()) {
        logInfo(QStringLiteral("Self-heal check: OpenCode CLI already installed"));
        // With the CLI in place only the plugin package may still be lacking, and a failure there
        // is logged without failing the repair.
        repairOpenCodePluginOnQueue();
        return;
    }
    logInfo(QStringLiteral("Self-heal: OpenCode CLI missing, attempting repair..."));
    try {
        // The CLI may be missing because Node.js never got unpacked, so both Node steps are
        // repeated; they return early when their files exist.
        extractNodeIfNeeded();
        extractNodeLibIfNeeded();
        installOpenCodeCLIIfNeeded();
    } catch (const UserOnboardingError &error) {
        LoggingService::error(onboardingCategory, QStringLiteral("Self-heal: OpenCode CLI repair failed: ") + error.description());
        // Logged here and thrown on, so the one who asked for the repair learns that it failed,
        // unlike in the first-run pass.
        throw;
    }
    logInfo(QStringLiteral("Self-heal: OpenCode CLI repair succeeded"));
}

// An installation made before OpenCode's plugin package came with it gets the package here, so
// its turns fetch no code. OpenCode itself is in place and starts without it (its turns then
// fetch the package themselves), so the repair succeeds whatever becomes of the package.
void UserOnboardingService::repairOpenCodePluginOnQueue()
{
    if (!m_openCode.pluginNeedsInstall())
        return;
    try {
        extractNodeIfNeeded();
        extractNodeLibIfNeeded();
        m_openCode.installPluginIfNeeded();
    } catch (const UserOnboardingError &error) {
        LoggingService::warn(onboardingCategory,
                             QStringLiteral("Self-heal: OpenCode's plugin package could not be installed: ") + error.description());
    }
}

QCoro::Task<> UserOnboardingService::repairOpenCodeInstallationIfNeeded()
{
    return runOnSetupQueue([this] { repairOpenCodeOnQueue(); });
}

QCoro::Task<> UserOnboardingService::repairCursorAgentInstallationIfNeeded()
{
    return runOnSetupQueue([this] {
        if (m_closing)
            throw UserOnboardingError(Case::cursorAgentInstallFailed, unavailableText);
        m_cursorAgent.repairIfNeeded();
    });
}

// Makes sure of the shared interpreter first, since the environment is created from it. A failed
// unpacking keeps its own error case; only errors from creating the environment become
// pythonVenvCreationFailed.
void UserOnboardingService::prepareWorkspacePythonVenv(const QString &workspace)
{
    extractPythonRuntimeIfNeeded();
    WorkspacePython::VenvCreationOptions options;
    options.sharedExecutable = managedPythonExecutable();
    try {
        WorkspacePython::createWorkspacePythonVenv(workspace, options);
    } catch (const WorkspacePython::VenvProvisionError &error) {
        throw UserOnboardingError(Case::pythonVenvCreationFailed, error.description());
    }
}

// The fire-and-forget form: the caller gets no result, and failures are only logged.
// ensureWorkspacePythonVenv() does the same work for callers that must know the outcome.
void UserOnboardingService::bootstrapWorkspacePythonVenv(const QString &workspaceFolder)
{
    const QString workspace = Paths::standardized(workspaceFolder);
    m_setupQueue.post([this, workspace] {
        if (m_closing) {
            LoggingService::warn(onboardingCategory, QStringLiteral("Skipped workspace Python venv bootstrap because "
                                                                    "UserOnboardingService was unavailable."));
            return;
        }
        // A ready environment ends the job before the shared runtime is looked at, so no unpacking
        // is started for it.
        if (WorkspacePython::isWorkspacePythonVenvReady(workspace))
            return;
        try {
            prepareWorkspacePythonVenv(workspace);
        } catch (const UserOnboardingError &error) {
            // The log names only the workspace's last folder, not its full path.
            LoggingService::warn(onboardingCategory, QStringLiteral("Workspace Python venv bootstrap failed for ")
                                                         + QFileInfo(workspace).fileName() + QStringLiteral(": ")
                                                         + error.description());
        }
    });
}

// Has no readiness test of its own; an existing environment is left to createWorkspacePythonVenv()
// to deal with.
QCoro::Task<> UserOnboardingService::ensureWorkspacePythonVenv(const QString &workspaceFolder)
{
    const QString workspace = Paths::standardized(workspaceFolder);
    return runOnSetupQueue([this, workspace] {
        if (m_closing)
            throw UserOnboardingError(Case::pythonVenvCreationFailed, unavailableText);
        prepareWorkspacePythonVenv(workspace);
    });
}

// Joins the components below the resources directory and insists on an existing file.
// `perPlatform` changes only the error text, as in "node.zip not found for <platform folder> at
// <path>"; a platform folder in the path itself has to be among the components.
QString UserOnboardingService::archivePath(const QStringList &components, const QString &missingText,
                                           bool perPlatform) const
{
    // The default lookup may also have come back empty, so this can still occur after the settings
    // were completed.
    if (m_settings.resourcesDirectory.isEmpty())
        throw UserOnboardingError(Case::bundleResourceNotFound, QStringLiteral("Bundle.main.resourceURL is nil"));
    const QString path = m_settings.resourcesDirectory + QLatin1Char('/') + components.join(QLatin1Char('/'));
    if (!QFileInfo(path).isFile())
        throw UserOnboardingError(Case::bundleResourceNotFound,
                                  missingText + (perPlatform ? QStringLiteral(" for ") + RuntimePlatformTag::archiveFolder()
                                                             : QString())
                                      + QStringLiteral(" at ") + path);
    return path;
}

// Unpacks into `destination`; `target` appears only in the log, because with staging the two
// differ. `errorCase` is a UserOnboardingError::Case passed as an int and cast back here, so
// callers must pass a value of that enumeration.
void UserOnboardingService::runUnzip(const QString &archive, const QString &target, const QString &destination,
                                     int errorCase, const QString &launchPrefix, const QString &statusPrefix, bool quiet)
{
    const auto failure = [&](const QString &message) { return UserOnboardingError(static_cast<Case>(errorCase), message); };
    logInfo(QStringLiteral("Extracting from: ") + archive);
    logInfo(QStringLiteral("Target directory: ") + target);
    // The Node.js executable's unzip lists what it unpacks and keeps its error text to itself;
    // the others run quietly and log whatever unzip says on its error output.
    QStringList arguments{QStringLiteral("-o"), archive, QStringLiteral("-d"), destination};
    if (quiet)
        arguments.insert(1, QStringLiteral("-q"));
    // unzip runs as long as the archive takes.
    const BoundedChildRun run = BoundedChildRun::run(m_settings.unzip, arguments, BoundedChildRun::noLimit);
    // Error output that isn't valid UTF-8 is not shown garbled: quiet runs treat it as empty, the
    // others as "unknown error".
    const std::optional<QString> decoded = Text::strictUtf8(run.standardError);
    const QString errorText = decoded.value_or(quiet ? QString() : QStringLiteral("unknown error"));
    if (quiet && !errorText.isEmpty())
        LoggingService::warn(onboardingCategory, QStringLiteral("unzip stderr: ") + errorText);
    if (run.outcome == BoundedChildRun::Outcome::launchFailed)
        throw failure(launchPrefix + run.launchError);
    // Both an unzip that ended abnormally and one that finished without success are failures; the
    // message joins the status text and the decoded error output.
    if (run.outcome != BoundedChildRun::Outcome::finished || !run.status.succeeded())
        throw failure(statusPrefix + run.statusText() + QStringLiteral(": ") + errorText);
}

// Returns the staging folder, which the caller then owns: it must move the contents out and remove
// the folder on every path. If unzip fails, the folder is removed here.
QString UserOnboardingService::unpackToStaging(const QString &archive, const QString &target, int errorCase,
                                               const QString &launchPrefix, const QString &statusPrefix, bool quiet)
{
    // A cut-off unzip straight into the target could leave a partial executable that passes the
    // skip test for good; unpacked beside it, only a whole unpacking reaches the target.
    const QString staging = target + QStringLiteral("/.staging-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    try {
        runUnzip(archive, target, staging, errorCase, launchPrefix, statusPrefix, quiet);
    } catch (...) {
        removeQuietly(staging);
        throw;
    }
    return staging;
}

// Returns true when it unpacked the tool, false when an executable was already there. The order is
// archive check, target folder, staging, permissions, move, final check.
bool UserOnboardingService::extractSingleExecutable(const SingleExecutable &tool)
{
    const QString target = m_settings.supportDirectory + QStringLiteral("/runtimes/") + tool.folder;
    const QString executable = target + QLatin1Char('/') + tool.folder;
    // Only presence and the executable permission are tested, no version: a newer archive in the
    // bundle doesn't replace an installed tool.
    if (TerminalService::isExecutableFile(executable)) {
        logInfo(tool.title + QStringLiteral(" binary already exists, skipping extraction"));
        return false;
    }
    logInfo(QStringLiteral("Starting ") + tool.title + QStringLiteral(" extraction..."));
    // Looked up before anything is created, so a missing archive leaves no empty runtime folder
    // behind.
    const QString archive = archivePath({tool.archiveFolder, tool.archiveName},
                                        tool.archiveName + QStringLiteral(" not found"), false);
    makeRuntimeFolder(target, tool.errorCase, QStringLiteral("Failed to create managed ") + tool.managedName + QStringLiteral(" directory: "));
    const QString staging = unpackToStaging(archive, target, static_cast<int>(tool.errorCase),
                                            QStringLiteral("Failed to run unzip: "),
                                            QStringLiteral("unzip exited with status "));
    try {
        const QString staged = staging + QLatin1Char('/') + tool.folder;
        // Permissions are set while the file is still in staging, so it is already executable when
        // it appears in the target. A file absent from the archive is not reported here but by the
        // check after the move.
        if (FileOps::itemExists(staged) && !makeExecutable(staged))
            throw UserOnboardingError(tool.errorCase, QStringLiteral("Failed to set executable permissions: ") + systemError());
        // Companion files go first and the executable last. An interrupted move therefore leaves
        // the skip test failing, and the next run unpacks again.
        mergeInto(staging, target, tool.folder);
    } catch (const FileSystemError &error) {
        removeQuietly(staging);
        throw UserOnboardingError(tool.errorCase, error.description());
    } catch (...) {
        // Catches the permission error thrown above, among others; it already has its final form
        // and only needs the staging folder cleared.
        removeQuietly(staging);
        throw;
    }
    removeQuietly(staging);
    if (!TerminalService::isExecutableFile(executable))
        throw UserOnboardingError(tool.errorCase,
                                  tool.title + QStringLiteral(" binary not found or not executable after extraction"));
    logInfo(tool.title + QStringLiteral(" extracted successfully to: ") + executable);
    return true;
}

bool UserOnboardingService::extractFFmpegIfNeeded()
{
    return extractSingleExecutable({QStringLiteral("ffmpeg"), QStringLiteral("FFmpeg"), QStringLiteral("ffmpeg.zip"),
                                    Case::ffmpegExtractionFailed, QStringLiteral("FFmpeg"), QStringLiteral("FFmpeg")});
}

bool UserOnboardingService::extractFFprobeIfNeeded()
{
    return extractSingleExecutable({QStringLiteral("ffprobe"), QStringLiteral("FFprobe"), QStringLiteral("ffprobe.zip"),
                                    Case::ffprobeExtractionFailed, QStringLiteral("FFprobe"), QStringLiteral("FFprobe")});
}

bool UserOnboardingService::extractLakectlIfNeeded()
{
    return extractSingleExecutable({QStringLiteral("lakectl"), QStringLiteral("QuorvelCLI"), QStringLiteral("lakectl.zip"),
                                    Case::lakectlExtractionFailed, QStringLiteral("lakectl"), QStringLiteral("lakectl")});
}

// Unlike the single tools, this runtime is versioned: it is kept only if python3 is executable and
// the marker holds pythonMarkerValue. Changing that constant makes existing installations unpack
// again.
bool UserOnboardingService::extractPythonRuntimeIfNeeded()
{
    const QString root = m_settings.supportDirectory + QStringLiteral("/runtimes/python");
    const QString python = root + QStringLiteral("/bin/python3");
    const QString marker = root + QStringLiteral("/.quorvel_python_version");
    if (TerminalService::isExecutableFile(python) && VersionMarkerFile::holds(marker, QLatin1String(pythonMarkerValue))) {
        logInfo(QStringLiteral("Python runtime already exists, skipping extraction"));
        return false;
    }
    logInfo(QStringLiteral("Starting Python runtime extraction..."));
    const QString archive = archivePath({QStringLiteral("Python"), RuntimePlatformTag::archiveFolder(), QStringLiteral("python.zip")},
                                        QStringLiteral("python.zip not found"), false);
    // Reached with an outdated or half-unpacked runtime. It is removed whole, since unzip would
    // only overwrite matching names and leave files of the old version among the new. The archive
    // was located first, so a missing one doesn't cost the existing runtime.
    if (FileOps::itemExists(root)) {
        try {
            FileOps::removeItem(root, true);
        } catch (const FileSystemError &error) {
            throw UserOnboardingError(Case::pythonExtractionFailed,
                                      QStringLiteral("Failed to clear existing managed Python runtime directory: ")
                                          + error.description());
        }
    }
    makeRuntimeFolder(root, Case::pythonExtractionFailed, QStringLiteral("Failed to create managed Python runtime directory: "));
    // Straight into the runtime's folder: its marker, written last, tells a whole unpacking.
    runUnzip(archive, root, root, static_cast<int>(Case::pythonExtractionFailed), QStringLiteral("Failed to run unzip: "),
             QStringLiteral("unzip exited with status "));
    if (FileOps::itemExists(python) && !makeExecutable(python))
        throw UserOnboardingError(Case::pythonExtractionFailed,
                                  QStringLiteral("Failed to set executable permissions on python3: ") + systemError());
    if (!TerminalService::isExecutableFile(python))
        throw UserOnboardingError(Case::pythonExtractionFailed,
                                  QStringLiteral("python3 binary not found or not executable after extraction at ") + python);
    const QString alias = root + QStringLiteral("/bin/python");
    // symlink() fails when the name is taken, and the archive may have brought its own bin/python.
    removeQuietly(alias);
    // A failure is only a warning, because the readiness test and managedPythonExecutable() use
    // python3 and never this alias.
    if (::symlink(QFile::encodeName(python).constData(), QFile::encodeName(alias).constData()) != 0)
        LoggingService::warn(onboardingCategory, QStringLiteral("Failed to create managed Python symlink: ") + systemError());
    // Written last: a runtime without it is unpacked again.
    try {
        AtomicFile::write(marker, QByteArray(pythonMarkerValue));
    } catch (const FileSystemError &error) {
        throw UserOnboardingError(Case::pythonExtractionFailed, QStringLiteral("Failed to write Python version marker at ")
                                                                    + marker + QStringLiteral(": ") + error.description());
    }
    logInfo(QStringLiteral("Python runtime extracted successfully to: ") + python);
    return true;
}

// Covers only the node executable; npm comes from a second archive through
// extractNodeLibIfNeeded(). The two have separate skip tests, so either can be restored alone.
bool UserOnboardingService::extractNodeIfNeeded()
{
    const QString bin = m_settings.supportDirectory + QStringLiteral("/runtimes/node/bin");
    const QString node = bin + QStringLiteral("/node");
    if (TerminalService::isExecutableFile(node)) {
        logInfo(QStringLiteral("Node.js binary already exists, skipping extraction"));
        return false;
    }
    logInfo(QStringLiteral("Starting Node.js extraction..."));
    const QString archive = archivePath({QStringLiteral("Node"), RuntimePlatformTag::archiveFolder(), QStringLiteral("bin"),
                                         QStringLiteral("node.zip")},
                                        QStringLiteral("node.zip not found"), true);
    makeRuntimeFolder(bin, Case::nodeExtractionFailed, QStringLiteral("Failed to create managed Node bin directory: "));
    // The last argument turns quiet off, so error text from this unzip appears only in the thrown
    // message and isn't logged separately.
    const QString staging = unpackToStaging(archive, bin, static_cast<int>(Case::nodeExtractionFailed),
                                            QStringLiteral("Failed to run unzip: "),
                                            QStringLiteral("unzip exited with status "), false);
    try {
        const QString staged = staging + QStringLiteral("/node");
        if (FileOps::itemExists(staged) && !makeExecutable(staged))
            throw UserOnboardingError(Case::nodeExtractionFailed,
                                      QStringLiteral("Failed to set executable permissions: ") + systemError());
        // `node` moves last because its presence is what the skip test at the top looks at.
        mergeInto(staging, bin, QStringLiteral("node"));
    } catch (const FileSystemError &error) {
        removeQuietly(staging);
        throw UserOnboardingError(Case::nodeExtractionFailed, error.description());
    } catch (...) {
        removeQuietly(staging);
        throw;
    }
    removeQuietly(staging);
    if (!TerminalService::isExecutableFile(node))
        throw UserOnboardingError(Case::nodeExtractionFailed,
                                  QStringLiteral("Node binary not found or not executable after extraction"));
    logInfo(QStringLiteral("Node.js extracted successfully to: ") + node);
    return true;
}

// Uses npm's cli.js as the sign that the library is there. The archive is unpacked relative to
// runtimes/node, beside the bin folder that extractNodeIfNeeded() fills.
bool UserOnboardingService::extractNodeLibIfNeeded()
{
    const QString root = m_settings.supportDirectory + QStringLiteral("/runtimes/node");
    const QString cli = managedNpmCLIModule();
    if (QFileInfo::exists(cli)) {
        logInfo(QStringLiteral("Node.js lib directory already exists, skipping extraction"));
        return false;
    }
    logInfo(QStringLiteral("Starting Node.js lib extraction (contains npm)..."));
    const QString archive = archivePath({QStringLiteral("Node"), RuntimePlatformTag::archiveFolder(), QStringLiteral("lib.zip")},
                                        QStringLiteral("lib.zip not found"), true);
    makeRuntimeFolder(root, Case::nodeExtractionFailed, QStringLiteral("Failed to create managed Node runtime directory: "));
    const QString staging = unpackToStaging(archive, root, static_cast<int>(Case::nodeExtractionFailed),
                                            QStringLiteral("Failed to run unzip for lib.zip: "),
                                            QStringLiteral("unzip lib.zip exited with status "));
    logInfo(QStringLiteral("unzip completed with status 0"));
    try {
        // The proof file moves last, so a cut-off move is unpacked again next time.
        const QString npmLib = QStringLiteral("/lib/node_modules/npm/lib");
        // Applies when an earlier attempt left an npm lib folder without cli.js. That folder is
        // completed first, with cli.js as its last item, since the general merge below can't name
        // a file so deep in the tree.
        if (QFileInfo::exists(staging + npmLib + QStringLiteral("/cli.js")) && QFileInfo::exists(root + npmLib)) {
            mergeInto(staging + npmLib, root + npmLib, QStringLiteral("cli.js"));
        }
        // In a new runtime folder `lib` doesn't exist yet, so the whole tree arrives in a single
        // rename; otherwise existing folders are merged level by level.
        mergeInto(staging, root);
    } catch (const FileSystemError &error) {
        removeQuietly(staging);
        throw UserOnboardingError(Case::nodeExtractionFailed, error.description());
    }
    removeQuietly(staging);
    logInfo(QStringLiteral("Checking for: ") + cli);
    if (!QFileInfo::exists(cli)) {
        // Goes up two levels, from npm/lib/cli.js to npm, so the log shows what the archive did
        // deliver there.
        const QString npmFolder = QFileInfo(QFileInfo(cli).path()).path();
        const QStringList names = QDir(npmFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        QStringList quoted;
        for (const QString &name : names)
            quoted.append(u'"' + name + u'"');
        // Without this test a missing npm folder would be logged as an empty list, as if it
        // existed with nothing in it.
        if (QFileInfo(npmFolder).isDir())
            LoggingService::error(onboardingCategory,
                                  QStringLiteral("npm directory contents: [") + quoted.join(QStringLiteral(", ")) + u']');
        throw UserOnboardingError(Case::nodeExtractionFailed, QStringLiteral("npm lib/cli.js not found after extraction at ")
                                                                  + cli + QStringLiteral(". Extraction may be incomplete."));
    }
    // Runs only after a fresh unpacking; when cli.js was already present the function has returned
    // long before.
    repairNodeBinSymlinks();
    logInfo(QStringLiteral("Node.js lib extracted successfully (npm is now available)"));
    return true;
}

// Provides the npm and npx commands in bin as links into the npm package. Problems are logged and
// never thrown, so they don't turn a good unpacking into a failure.
void UserOnboardingService::repairNodeBinSymlinks()
{
    const QString bin = m_settings.supportDirectory + QStringLiteral("/runtimes/node/bin");
    // The targets are relative to bin, where the links lie, so they stay valid if the runtime
    // folder is moved as a whole.
    const std::pair<const char *, const char *> links[] = {
        {"npm", "../lib/node_modules/npm/bin/npm-cli.js"},
        {"npx", "../lib/node_modules/npm/bin/npx-cli.js"},
    };
    for (const auto &[name, relative] : links) {
        const QString link = bin + QLatin1Char('/') + QLatin1String(name);
        if (QFileInfo::exists(link)) // a link counts only when its target exists
            continue;
        // The relative target must be resolved against bin, not the process's working directory:
        // bin/../lib/node_modules/npm/bin/npm-cli.js becomes
        // runtimes/node/lib/node_modules/npm/bin/npm-cli.js below the support directory.
        const QString target = Paths::standardized(bin + QLatin1Char('/') + QLatin1String(relative));
        if (!QFileInfo::exists(target)) {
            LoggingService::warn(onboardingCategory, QStringLiteral("Symlink target missing for ") + QLatin1String(name)
                                                         + QStringLiteral(": ") + target);
            continue;
        }
        // The bin folder may not exist yet if the library was unpacked without the node
        // executable.
        QDir().mkpath(bin);
        // The link stores the relative text itself; the resolved path above served only for the
        // existence test.
        if (::symlink(relative, QFile::encodeName(link).constData()) == 0)
            logInfo(QStringLiteral("Recreated ") + QLatin1String(name) + QStringLiteral(" symlink -> ") + QLatin1String(relative));
        else
            LoggingService::warn(onboardingCategory, QStringLiteral("Failed to recreate ") + QLatin1String(name)
                                                         + QStringLiteral(" symlink: ") + systemError());
    }
}

} // namespace quorvel
