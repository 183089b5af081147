/*
 * Runs an external command-line tool as a child process and turns its outcome into an exit code,
 * captured text and, for an export, the document it wrote. An export goes from exportFCPXML on a
 * worker thread through runExport, which picks a temporary output path, to runCLI and runTool.
 * runBrokerCLI enters the same runTool under other names and translates its errors. runTool
 * prepares environment and capture files first, then holds the library, spawns, waits and reads
 * the captures back. Runs share no state here beyond the access gate, and scope guards delete the
 * temporary files on every way out.
 */
#include "final-cut-agent/turns/FCPBrokerExportCLI.h"

#include "final-cut-agent/broker/FinalCutAgentBrokerError.h"
#include "final-cut-agent/media/MediaDiscovery.h"
#include "final-cut-agent/toolapi/FCPLibraryAccessGate.h"
#include "final-cut-agent/turns/FCPBrokerExportCLIError.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/MachineMemory.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UniqueFd.h"
#include "platform/process/ChildProcess.h"
#include "shared/protocol/BrokerWireError.h"
#include "shared/toolkit/BoundedSubprocess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QUuid>

#include <fcntl.h>
#include <unistd.h>

namespace quorvel {
namespace {

// The names under which a run holds its library and is watched: each caller's own, so that a
// stuck holder or a forced end in the log says which flow it was.
struct RunNames {
    QString gatePurpose;
    QString watchdogLabel;
    // The broker's request flow names the render probe to the tool whatever item stands at its
    // path; the turn preparation's thin client only a folder.
    bool probeMayBeAnyItem = false;
};
const RunNames kThinClientRun{QStringLiteral("fcp export (thin client)"),
                              QStringLiteral("quorvel fcp export CLI (thin client)")};
const RunNames kBrokerRequestRun{QStringLiteral("fcp export"), QStringLiteral("quorvel fcp export CLI"), true};
// A capture file, like an exported document, is read whole while this machine's memory holds it
// several times over (the bytes, then the text).
qint64 wholeReadCap()
{
    // A sixteenth of the physical memory: a machine with 16 GiB reads at most 1 GiB whole.
    return MachineMemory::physicalBytes() / 16;
}

// The sign-in variables the tool honours; a value the agent inherited must never reach it.
const char *const kSignInVariables[] = {"QUORVEL_TOKEN", "QUORVEL_AUTH_TOKEN", "QUORVEL_API_KEY",
                                        "QUORVEL_HEADLESS_SKIP_AUTH_PROVIDER"};

// What tells a backend API key from a session token; a setting, "qvk_" unless configured.
QString apiKeyPrefix()
{
    // A blank setting counts as unset. An empty prefix would match every token in cliEnvironment,
    // and session tokens would then be passed on as API keys.
    const QString configured = qEnvironmentVariable("QUORVEL_API_KEY_PREFIX").trimmed();
    return configured.isEmpty() ? QStringLiteral("qvk_") : configured;
}

// A new UUID for each call keeps the files of runs that overlap in the same folder apart.
QString freshId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// The result is ignored because the tool may never have written the file, and the callers are
// destructors with nobody to report to.
void removeQuietly(const QString &path) { QFile::remove(path); }

// An empty stream file only this user can read, created exclusively so nothing planted at the
// name is ever written through.
UniqueFd createStreamFile(const QString &path)
{
    // O_CLOEXEC keeps this descriptor from leaking into unrelated children started meanwhile; the
    // tool gets its stream through the spawn options instead.
    UniqueFd fd(::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0)
        throw FileSystemError::fromErrno(path, QStringLiteral("Creating the export stream file"));
    return fd;
}

// The stream's text, whole while the machine holds it; past that, its end (where a tool's failure
// is told) under a line that says how much of its start was left out. An unreadable stream is
// empty.
QString readStream(const QString &path)
{
    try {
        return BoundedFile::readOutputText(path, wholeReadCap());
    } catch (const FileSystemError &) {
        // Losing the captured text must not lose the run: the exit code is still returned beside
        // an empty string.
        return QString();
    }
}

QString joinedNonEmptyLines(const QString &first, const QString &second)
{
    QStringList lines;
    // "done\n" with a blank second text gives "done", with no stray empty line.
    for (const QString &text : {first.trimmed(), second.trimmed()})
        if (!text.isEmpty())
            lines.append(text);
    return lines.join(QLatin1Char('\n'));
}

QString escapedAttribute(QString text)
{
    // The ampersand has to go first. "<" becomes "&lt;"; were ampersands replaced after that, it
    // would end as "&amp;lt;".
    return text.replace(QLatin1Char('&'), QStringLiteral("&amp;"))
        .replace(QLatin1Char('"'), QStringLiteral("&quot;"))
        .replace(QLatin1Char('\''), QStringLiteral("&apos;"))
        .replace(QLatin1Char('<'), QStringLiteral("&lt;"))
        .replace(QLatin1Char('>'), QStringLiteral("&gt;"));
}

// Gives the library back however the run ends.
class GateHold {
public:
    // The gate is acquired in the initializer, so if that throws, no destructor runs and no ticket
    // is released that was never obtained.
    GateHold(const QString &libraryPath, const QString &purpose)
        : m_ticket(FCPLibraryAccessGate::shared().acquire(libraryPath, purpose))
    {
    }
    ~GateHold() { FCPLibraryAccessGate::shared().release(m_ticket, false); }
    // A copy would release the same ticket a second time.
    GateHold(const GateHold &) = delete;
    GateHold &operator=(const GateHold &) = delete;

private:
    FCPLibraryAccessGate::Ticket m_ticket;
};

// Declared ahead because runCLI and runBrokerCLI call it before its definition in the second
// unnamed namespace.
FCPBrokerExportCLI::CLIRun runTool(const RunNames &names, const QStringList &arguments, const QString &libraryPath,
                                   const std::optional<QString> &accessToken, const QString &workingDirectory,
                                   std::chrono::milliseconds deadline, const std::optional<QString> &userID);

} // namespace

// Strings are taken by value because a coroutine can outlive the caller's arguments once it
// suspends; references could dangle by then.
QCoro::Task<FCPBrokerExportCLI::ExportResult> FCPBrokerExportCLI::exportFCPXML(
    QString libraryPath, QString scope, std::optional<QString> projectName, std::optional<QString> eventName,
    std::optional<QString> accessToken, QString workingDirectory)
{
    // The arguments move into the work item; the frame keeps nothing the worker thread touches.
    auto work = [libraryPath = std::move(libraryPath), scope = std::move(scope), projectName = std::move(projectName),
                 eventName = std::move(eventName), accessToken = std::move(accessToken),
                 workingDirectory = std::move(workingDirectory)] {
        // No deadline is passed, so exports started this way get the default of 180 seconds.
        return runExport(libraryPath, scope, projectName, eventName, accessToken, workingDirectory);
    };
    ExportResult result = co_await BlockingExecutor::shared().runBlocking(std::move(work));
    co_return result;
}

// Blocks its thread until the tool ends or the deadline passes. A non-zero exit is a normal
// result, with cliOutput filled and xml absent; a missing tool, a passed deadline or a capture
// file that cannot be created arrives as an exception from runTool.
FCPBrokerExportCLI::ExportResult FCPBrokerExportCLI::runExport(const QString &libraryPath, const QString &scope,
                                                               const std::optional<QString> &projectName,
                                                               const std::optional<QString> &eventName,
                                                               const std::optional<QString> &accessToken,
                                                               const QString &workingDirectory,
                                                               std::chrono::milliseconds deadline)
{
    const QString outputPath =
        Paths::privateTemporaryRoot() + QStringLiteral("/quorvel-fcp-export-") + freshId() + QStringLiteral(".fcpxml");
    // Set up before the run, so the output is deleted after a throw as well; by then the result
    // holds its own copy of the text.
    struct OutputRemoval {
        QString path;
        ~OutputRemoval() { removeQuietly(path); }
    } removal{outputPath};

    // The thin client names a project only when it has a name.
    const std::optional<QString> namedProject = projectName && !projectName->isEmpty() ? projectName : std::nullopt;
    const CLIRun run = runCLI(exportArguments(libraryPath, scope, outputPath, namedProject, eventName), libraryPath,
                              accessToken, workingDirectory, deadline);
    ExportResult result;
    result.exitCode = run.exitCode;
    // Filled after success as well as failure.
    result.cliOutput = joinedNonEmptyLines(run.standardOutput, run.standardError);
    if (run.exitCode == 0) {
        // Reached only after exit 0, so a partial file from a failed run is never taken for the
        // document. The read below stops at readCap, 268435456 bytes or 256 MiB, whereas
        // readExportedText scales its cap with the machine's memory.
        QuorvelFCPMediaDiscoveryService::checkFCPXMLSize(outputPath);
        // A file that is no UTF-8 text cannot be read as the document: it is absent.
        if (const auto bytes = BoundedFile::readIfReadable(outputPath, readCap))
            if (const std::optional<QString> text = Text::strictUtf8(*bytes); text && !text->trimmed().isEmpty())
                result.xml = *text;
    }
    return result;
}

std::optional<QString> FCPBrokerExportCLI::readExportedText(std::int32_t exitStatus, const QString &path)
{
    // The status comes first: whatever a failed run left at the path is not even opened.
    if (exitStatus != 0)
        return std::nullopt;
    const auto bytes = BoundedFile::readIfReadable(path, wholeReadCap());
    if (!bytes)
        return std::nullopt;
    std::optional<QString> text = Text::strictUtf8(*bytes);
    // Trimming serves only the blank test; the text goes back as it was read.
    if (!text || Text::trimmingWhitespaceAndNewlines(*text).isEmpty())
        return std::nullopt;
    return text;
}

QStringList FCPBrokerExportCLI::exportArguments(const QString &libraryPath, const QString &scope,
                                                const QString &outputPath, const std::optional<QString> &projectName,
                                                const std::optional<QString> &eventName)
{
    QStringList arguments{QStringLiteral("fcp"),     QStringLiteral("export"), QStringLiteral("--library"),
                          libraryPath,               QStringLiteral("--scope"), scope,
                          QStringLiteral("--output"), outputPath};
    // Scope "project" with project "Cut" and event " Day 1 " adds --project Cut --event "Day 1";
    // scope "event" adds only the event, and any other scope drops both names.
    const bool project = scope == QLatin1String("project");
    if (project && projectName)
        arguments << QStringLiteral("--project") << *projectName;
    if ((project || scope == QLatin1String("event")) && eventName && !eventName->trimmed().isEmpty())
        arguments << QStringLiteral("--event") << eventName->trimmed();
    return arguments;
}

QProcessEnvironment FCPBrokerExportCLI::cliEnvironment(const std::optional<QString> &accessToken,
                                                       QProcessEnvironment base, const std::optional<QString> &userID)
{
    // Must run before the inserts below, since QUORVEL_API_KEY is on the list too and a later
    // removal would strip the key just set. base is a by-value copy, so the caller's environment
    // stays as it was.
    for (const char *name : kSignInVariables)
        base.remove(QString::fromLatin1(name));
    const QString token = accessToken.value_or(QString()).trimmed();
    // With the default prefix, " qvk_abc " is trimmed and handed over as the key. A token without
    // the prefix is dropped silently, and the tool then starts with no sign-in variable from here.
    if (!token.isEmpty() && token.startsWith(apiKeyPrefix())) {
        base.insert(QStringLiteral("QUORVEL_API_KEY"), token);
        base.insert(QStringLiteral("QUORVEL_HEADLESS_SKIP_AUTH_PROVIDER"), QStringLiteral("1"));
    }
    if (const QString user = userID.value_or(QString()).trimmed(); !user.isEmpty())
        base.insert(QStringLiteral("QUORVEL_USER_ID"), user);
    return base;
}

FCPBrokerExportCLI::CLIRun FCPBrokerExportCLI::runCLI(const QStringList &arguments, const QString &libraryPath,
                                                      const std::optional<QString> &accessToken,
                                                      const QString &workingDirectory,
                                                      std::chrono::milliseconds deadline,
                                                      const std::optional<QString> &userID)
{
    // Errors pass through unchanged here, unlike in runBrokerCLI.
    return runTool(kThinClientRun, arguments, libraryPath, accessToken, workingDirectory, deadline, userID);
}

FCPBrokerExportCLI::CLIRun FCPBrokerExportCLI::runBrokerCLI(const QStringList &arguments, const QString &libraryPath,
                                                            const std::optional<QString> &accessToken,
                                                            const QString &workingDirectory,
                                                            std::chrono::milliseconds deadline,
                                                            const std::optional<QString> &userID)
{
    // Only FCPBrokerExportCLIError is translated; a FileSystemError from preparing the capture
    // files reaches the caller as it is.
    try {
        return runTool(kBrokerRequestRun, arguments, libraryPath, accessToken, workingDirectory, deadline, userID);
    } catch (const FCPBrokerExportCLIError &error) {
        // runTool itself raises two cases of this error, a missing tool and a passed deadline, so
        // whatever is not the first is reported as a timeout. A further case added there would
        // need its own branch here.
        if (error.errorCase() == FCPBrokerExportCLIError::Case::cliUnavailable)
            throw FinalCutAgentBrokerError::invalidRequest(
                QStringLiteral("Bundled Quorvel CLI path is unavailable to the broker."));
        throw BrokerWireError::timedOut(std::chrono::duration<double>(deadline).count());
    }
}

namespace {

FCPBrokerExportCLI::CLIRun runTool(const RunNames &names, const QStringList &arguments, const QString &libraryPath,
                                   const std::optional<QString> &accessToken, const QString &workingDirectory,
                                   std::chrono::milliseconds deadline, const std::optional<QString> &userID)
{
    // Read anew for each run, and checked before any file is created or the library is held.
    const QString tool = qEnvironmentVariable("QUORVEL_CLI").trimmed();
    if (tool.isEmpty())
        throw FCPBrokerExportCLIError::cliUnavailable();

    QProcessEnvironment environment =
        FCPBrokerExportCLI::cliEnvironment(accessToken, QProcessEnvironment::systemEnvironment(), userID);
    // The tool lives at <resources>/QuorvelCLI/quorvel; the render probe sits beside its folder.
    const QString probe = QFileInfo(QFileInfo(tool).absolutePath()).absolutePath() + QStringLiteral("/fcp_headless_render_probe");
    // For a tool at /R/QuorvelCLI/quorvel the probe path is /R/fcp_headless_render_probe: the
    // first absolutePath() gives the tool's folder, the second its parent.
    if (const QFileInfo probeItem(probe); names.probeMayBeAnyItem ? probeItem.exists() : probeItem.isDir())
        environment.insert(QStringLiteral("QUORVEL_FCP_PROBE_DIR"), probe);

    const QString streamFolder = Paths::privateTemporaryRoot() + QStringLiteral("/quorvel-fcp-broker-cli");
    // mkpath also succeeds when the folder already exists, so later runs pass.
    if (!QDir().mkpath(streamFolder))
        throw FileSystemError(FileSystemError::Kind::ioFailed, streamFolder, 0,
                              QStringLiteral("Creating the export stream folder"));
    // One id names both captures of a run.
    const QString id = freshId();
    const QString stdoutPath = streamFolder + QLatin1Char('/') + id + QStringLiteral(".stdout");
    const QString stderrPath = streamFolder + QLatin1Char('/') + id + QStringLiteral(".stderr");
    // A path is listed only once its file was created here, so a name that already belonged to
    // someone else is not deleted. Standing before the descriptors, this guard is destroyed after
    // them, and the files are closed before they are removed.
    struct StreamRemoval {
        QStringList paths;
        ~StreamRemoval()
        {
            for (const QString &path : paths)
                removeQuietly(path);
        }
    } removal;
    UniqueFd standardOutput = createStreamFile(stdoutPath);
    removal.paths << stdoutPath;
    UniqueFd standardError = createStreamFile(stderrPath);
    removal.paths << stderrPath;

    SpawnOptions options;
    options.program = tool;
    options.arguments = arguments;
    options.environment = environment;
    options.workingDirectory = workingDirectory;
    options.standardOutput = StdioMode::descriptor;
    options.standardError = StdioMode::descriptor;
    // get() only lends the descriptors. The UniqueFd objects keep ownership and must stay open
    // until the spawn has happened.
    options.standardOutputDescriptor = standardOutput.get();
    options.standardErrorDescriptor = standardError.get();

    // Taken after all the preparation that can fail, which keeps the hold short. The child is
    // declared later and thus destroyed earlier, so the library stays held until the child object
    // is gone. Time spent acquiring the gate does not count against the deadline, which is handed
    // over only at the wait.
    const GateHold gate(libraryPath, names.gatePurpose);
    const std::unique_ptr<ChildProcess> child = ChildProcess::spawn(options);
    const double seconds = std::chrono::duration<double>(deadline).count();
    const bool timedOut = BoundedSubprocess::waitForExit(*child, names.watchdogLabel, seconds);
    // Closes this process's own descriptors; the captures are read back by path.
    standardOutput = UniqueFd();
    standardError = UniqueFd();
    // On a timeout the captured text is given up: the throw skips the reads, and unwinding
    // releases the library and deletes both files.
    if (timedOut)
        throw FCPBrokerExportCLIError::timedOut(seconds);
    // The child has ended by now, so this wait serves to fetch the exit code. The captures are
    // read before the guards delete them, as the return value is built first.
    return {static_cast<std::int32_t>(child->waitForExit().code), readStream(stdoutPath), readStream(stderrPath)};
}

} // namespace

// Builds the document from the path alone, without running the tool or opening the library.
QString FCPBrokerExportCLI::synthesizedLibraryFCPXML(const QString &libraryPath, const QString &scope,
                                                     const std::optional<QString> &eventName)
{
    QString location = QUrl::fromLocalFile(QDir::cleanPath(QFileInfo(libraryPath).absoluteFilePath()))
                           .toString(QUrl::FullyEncoded);
    if (QFileInfo(libraryPath).isDir() && !location.endsWith(QLatin1Char('/')))
        location += QLatin1Char('/');
    QStringList lines{QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"), QStringLiteral("<!DOCTYPE fcpxml>"),
                      QStringLiteral("<fcpxml version=\"1.13\">"), QStringLiteral("  <resources/>"),
                      QStringLiteral("  <library location=\"") + escapedAttribute(location) + QStringLiteral("\">")};
    // Only the event scope with a non-blank name adds a child element; a project scope yields the
    // bare library. Escaping is needed even for the encoded location above, because URL encoding
    // leaves "&" as it is.
    if (scope == QLatin1String("event") && eventName && !eventName->trimmed().isEmpty())
        lines << QStringLiteral("    <event name=\"") + escapedAttribute(eventName->trimmed()) + QStringLiteral("\"/>");
    lines << QStringLiteral("  </library>") << QStringLiteral("</fcpxml>");
    return lines.join(QLatin1Char('\n'));
}

} // namespace quorvel
