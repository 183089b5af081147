/*
 * Runs OpenCode's login command as a child process and turns its output into a browser launch,
 * progress events and one final result. authenticateChatGPT moves the work to a blocking thread,
 * authenticate enters the job in a process-wide table, and runFlow spawns the tool and reads its
 * output until it ends. cancel runs on another thread, finds the job through the same table and
 * signals the tool; the flow then sees the exit and asks the job whether it was cancelled. An exit
 * code of zero is not enough for success: the stored credential must be valid as well.
 */
#include "final-cut-agent/broker/FinalCutChatGPTSignIn.h"

#include "final-cut-agent/broker/BrokerReplyEncoding.h"
#include "shared/broker-protocol/BrokerRequestRecords.h"
#include "final-cut-agent/broker/FinalCutChatGPTAuthJob.h"
#include "platform/desktop/DesktopWorkspace.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/IcuRegex.h"
#include "platform/foundation/PlatformPaths.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UniqueFd.h"
#include "platform/process/ChildProcess.h"
#include "platform/process/PipeWrite.h"
#include "shared/opencode/OpenCodeAuthCoordinator.h"
#include "shared/runtimes/OpenCodeInstaller.h"

#include <QCoreApplication>
#include <QHash>
#include <QProcessEnvironment>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace quorvel::FinalCutChatGPTSignIn {

namespace {

using Event = QuorvelFinalCutAgentBrokerEvent;

// The first https address of a chunk, without the punctuation that prose puts around it; only
// a well-formed https page with a host is ever handed to the browser.
std::optional<QUrl> authorizationAddress(const QString &chunk)
{
    // ICU's expression, run by ICU: the address ends at a no-break space too.
    static const IcuRegex address(QStringLiteral("https://\\S+"));
    // Only the first match of the chunk is considered.
    const std::optional<IcuRegex::Match> match = address.firstMatch(chunk);
    if (!match)
        return std::nullopt;
    static const QString edges = QStringLiteral(".,;:!?)]}>\"'");
    QString text = match->captured(0);
    while (!text.isEmpty() && (text.front().isSpace() || edges.contains(text.front())))
        text.remove(0, 1);
    // Strips one character at a time, so an address followed by ")." loses both marks.
    while (!text.isEmpty() && (text.back().isSpace() || edges.contains(text.back())))
        text.chop(1);
    // Strict mode rejects a malformed address where the tolerant mode would repair it into
    // something the tool never printed.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return std::nullopt;
    return url;
}

// Guards the table, and is not held while a flow runs, or cancel could not reach the job it has to
// stop.
std::mutex chatGPTAuthJobsLock;

// At most one entry: one sign-in at a time in the whole process.
QHash<QString, std::shared_ptr<FinalCutChatGPTAuthJob>> &chatGPTAuthJobsByID()
{
    // Built on first use; callers hold chatGPTAuthJobsLock for as long as they use the reference.
    static QHash<QString, std::shared_ptr<FinalCutChatGPTAuthJob>> jobs;
    return jobs;
}

FinalCutChatGPTAuthResult result(bool success, QString message, const std::optional<QString> &jobID,
                                 const Services &services)
{
    // Read once, so that isAuthenticated and statusText describe the same moment. It is read for
    // failures too: a failed sign-in can still report an earlier credential that is valid.
    const ChatGPTAuthStatus status = services.credentialStatus();
    return {success, std::move(message), status.kind == ChatGPTAuthStatus::Kind::valid, statusText(status), jobID};
}

FinalCutChatGPTAuthResult launchFailure(const QString &detail, const QString &jobID, const Services &services)
{
    return result(false, QStringLiteral("Failed to launch OpenCode auth flow from the Final Cut agent broker: ") + detail,
                  jobID, services);
}

// Progress for the caller, when it brought a sink; an event that cannot be encoded is dropped.
class Progress {
public:
    // The sink is kept by reference and must outlive this object; in runFlow it belongs to the
    // caller, which waits for the flow.
    Progress(QString jobID, const ProgressSink &sink) : m_jobID(std::move(jobID)), m_sink(sink) {}
    void operator()(Event::Kind kind, const QString &text) const
    {
        // Calling an empty std::function would throw, so a missing sink is tested first.
        if (!m_sink.send)
            return;
        const QByteArray bytes = encodeBrokerEvent(Event{m_jobID, kind, text});
        if (!bytes.isEmpty())
            m_sink.send(bytes);
    }

private:
    QString m_jobID;
    const ProgressSink &m_sink;
};

// The tool's output, read chunk by chunk: the browser opens once, for the first address.
class OutputReader {
public:
    // Both arguments are held by reference and must outlive the reader.
    OutputReader(const Progress &progress, const Services &services) : m_progress(progress), m_services(services) {}

    void handle(const QByteArray &data)
    {
        if (data.isEmpty())
            return;
        // Control sequences go first: an escape character is not white space, so the address match
        // would swallow it.
        const QString chunk = OpenCodeAuthCoordinator::withoutControlSequences(Text::strictUtf8(data).value_or(QString()));
        const QString accumulated = m_output.append(chunk);
        // The claim comes last in the condition, so a chunk without an address does not use it up.
        // A later chunk that repeats the address fails the claim and goes on to the checks below.
        if (const auto address = authorizationAddress(chunk); address && m_output.claimAuthorizationURL()) {
            m_progress(Event::Kind::status, QStringLiteral("Browser opened. Finish the OpenAI sign-in to connect OpenCode."));
            m_services.openURL(*address);
            return;
        }
        if (chunk.contains(QLatin1String("Waiting for authorization"))) {
            m_progress(Event::Kind::status, QStringLiteral("Waiting for OpenAI authorization to finish..."));
            return;
        }
        if (chunk.contains(QLatin1String("complete authorization in your browser"), Qt::CaseInsensitive))
            m_progress(Event::Kind::status, QStringLiteral("Complete the OpenAI sign-in in your browser."));
        // Searches the accumulated text and not the chunk, so the words are found even when two
        // reads split them.
        if (accumulated.contains(QLatin1String("unexpected error"), Qt::CaseInsensitive))
            m_progress(Event::Kind::status, QStringLiteral("OpenCode reported an auth error. Waiting for the process to exit..."));
    }

    QString accumulated() const { return m_output.accumulatedOutput(); }

private:
    const Progress &m_progress;
    const Services &m_services;
    FinalCutChatGPTAuthOutputState m_output;
};

// Reads the shared output pipe until it ends, or, once the tool has exited, until nothing more
// is waiting: a helper the tool left behind may hold the pipe open. The sign-in takes as long as
// the user takes in the browser; a cancel, which ends the tool, is the way out.
void superviseSignIn(int outputFd, const ChildProcess &process, OutputReader &reader)
{
    char buffer[16384];
    bool exited = false;
    while (true) {
        // A pidfd becomes readable when its process exits, which lets one poll wait for output and
        // exit together.
        pollfd watched[2] = {{outputFd, POLLIN, 0}, {process.pidfd(), POLLIN, 0}};
        // While the tool runs, both descriptors are watched without a timeout. After its exit only
        // the pipe is, with a timeout of zero, so the call just asks whether output is left.
        if (::poll(watched, exited ? 1 : 2, exited ? 0 : -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Output is handled before the exit is looked at. If the tool prints its last line and
        // exits, the first round reads the line, the next notes the exit, and a third finds the
        // pipe empty and returns. A hang-up counts as readable, so that the read below can report
        // the end.
        if (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t count = ::read(outputFd, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            // Zero means that every write end is closed; the tool itself may still be running, and
            // runFlow waits for its exit.
            if (count <= 0)
                return;
            reader.handle(QByteArray(buffer, int(count)));
            continue;
        }
        if (exited)
            return;
        // Does not return yet: another round picks up output written between the poll and the
        // exit.
        exited = (watched[1].revents & POLLIN) != 0;
    }
}

QProcessEnvironment processEnvironment(const QMap<QString, QString> &values)
{
    // Holds the given values only; nothing is added here from the broker's own environment.
    QProcessEnvironment environment;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        environment.insert(it.key(), it.value());
    return environment;
}

FinalCutChatGPTAuthResult runFlow(const std::shared_ptr<FinalCutChatGPTAuthJob> &job, const ProgressSink &sink,
                                  const Services &services)
{
    const QString &jobID = job->jobID;
    const std::optional<QString> executable = services.locateOpenCodeBinary();
    if (!executable) {
        // Where the last installation failed, the installer's own line says why (for a version
        // the package registry lacks, npm's answer for every Node.js tried).
        if (const std::optional<QString> failure = services.openCodeInstallFailure ? services.openCodeInstallFailure() : std::nullopt)
            return result(false, QStringLiteral("OpenCode is not installed: ") + *failure, jobID, services);
        return result(false,
                      QStringLiteral("OpenCode binary not found in the broker runtime. Re-run the Final Cut extension "
                                     "setup, then retry."),
                      jobID, services);
    }
    const Progress progress(jobID, sink);
    progress(Event::Kind::status, QStringLiteral("Opening ChatGPT sign-in..."));

    int ends[2];
    // Close-on-exec keeps the ends out of other children the broker may start meanwhile; an
    // inherited write end would hold the pipe open.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return launchFailure(QString::fromLocal8Bit(std::strerror(errno)), jobID, services);
    const UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);
    std::shared_ptr<ChildProcess> process;
    try {
        // Standard output and standard error share one write end, so a single reader sees both in
        // the order they were written.
        process = ChildProcess::spawn({.program = *executable,
                                       .arguments = {QStringLiteral("auth"), QStringLiteral("login"), QStringLiteral("-p"),
                                                     QStringLiteral("openai"), QStringLiteral("-m"),
                                                     QStringLiteral("ChatGPT Pro/Plus (browser)")},
                                       .environment = processEnvironment(services.environment()),
                                       .standardInput = StdioMode::pipe,
                                       .standardOutput = StdioMode::descriptor,
                                       .standardError = StdioMode::descriptor,
                                       .standardOutputDescriptor = writeEnd.get(),
                                       .standardErrorDescriptor = writeEnd.get()});
    } catch (const std::exception &error) {
        return launchFailure(QString::fromUtf8(error.what()), jobID, services);
    }
    // The broker's own copy must go, or the pipe would never report its end while this function
    // reads it.
    writeEnd.reset();
    // A cancel that came while the tool was starting ends it now.
    if (!job->storeProcess(process))
        process->signalGroup(SIGTERM);
    if (process->stdinFd() >= 0)
        (void)!writeWithoutSigpipe(process->stdinFd(), "\n", 1); // the tool may already have exited
    // After that single newline the tool finds the end of its input instead of waiting for more.
    process->closeStdin();

    OutputReader reader(progress, services);
    superviseSignIn(readEnd.get(), *process, reader);
    const FinalCutProcessTerminationWaiter waiter;
    // Waiting here is needed even after the reader has returned, since the pipe can end before the
    // process does.
    waiter.record(process->waitForExit().code);
    const std::int32_t status = waiter.waitBlocking();
    // Tested before the exit status: a tool ended by the cancel's signal would otherwise be
    // reported as a failed sign-in.
    if (job->didCancel())
        return result(false, QStringLiteral("OpenCode sign-in canceled."), jobID, services);
    if (status != 0) {
        // Without a recognised detail in the output, a status of 3 reads "OpenCode auth failed
        // with exit code 3."
        const QString message = OpenCodeAuthCoordinator::failureDetail(reader.accumulated())
                                    .value_or(QStringLiteral("OpenCode auth failed with exit code %1.").arg(status));
        progress(Event::Kind::error, message);
        return result(false, message, jobID, services);
    }
    // result reads the credential again, now that the tool has exited and had its chance to write
    // it.
    FinalCutChatGPTAuthResult finished = result(true, QStringLiteral("OpenCode auth connected."), jobID, services);
    if (finished.isAuthenticated) {
        progress(Event::Kind::status, finished.message);
        return finished;
    }
    // Only these two fields change; statusText keeps saying what is wrong with the credential.
    finished.success = false;
    finished.message = QStringLiteral("OpenCode auth flow exited without writing a valid ChatGPT credential.");
    return finished;
}

void openOnMainThread(const QUrl &url)
{
    QCoreApplication *application = QCoreApplication::instance();
    // Without an application object there is no main event loop to queue on, so the address is
    // opened on the calling thread.
    if (!application) {
        DesktopWorkspace::openURL(url);
        return;
    }
    // Queued, so the output reader does not wait for the browser. The address is captured by value
    // because the caller's copy may be gone when the call runs.
    QMetaObject::invokeMethod(application, [url] { DesktopWorkspace::openURL(url); }, Qt::QueuedConnection);
}

} // namespace

Services Services::standard()
{
    // openCodeInstallFailure is the only member tested before it is called; a substitute has to
    // fill the other four.
    Services services;
    services.locateOpenCodeBinary = [] { return OpenCodeAuthService::locateOpenCodeBinary(); };
    services.openCodeInstallFailure = [] { return OpenCodeInstaller::recordedFailure(PlatformPaths::quorvelSupportDirectory()); };
    services.environment = [] { return OpenCodeAuthService::authProcessEnvironment(); };
    services.openURL = openOnMainThread;
    services.credentialStatus = [] { return OpenCodeAuthService::chatGPTAuthStatus(Clock::shared()->wallNowDateTime()); };
    return services;
}

QString statusText(const ChatGPTAuthStatus &status)
{
    switch (status.kind) {
    case ChatGPTAuthStatus::Kind::valid:
        return QStringLiteral("ChatGPT subscription connected.");
    case ChatGPTAuthStatus::Kind::expired:
        return QStringLiteral("ChatGPT subscription auth is expired. Authenticate again, then retry.");
    case ChatGPTAuthStatus::Kind::unreadable:
        return status.message;
    // Leaves the switch for the text below, which asks for a first sign-in.
    case ChatGPTAuthStatus::Kind::missing:
        break;
    }
    return QStringLiteral("ChatGPT subscription auth was not detected. Authenticate with OpenCode first, then retry.");
}

FinalCutChatGPTAuthResult authenticate(const QString &jobID, const ProgressSink &progress, const Services &services)
{
    // Trimmed the same way as in cancel, so both arrive at the same table key.
    const QString id = Text::trimmingWhitespaceAndNewlines(jobID);
    if (id.isEmpty())
        return result(false, QStringLiteral("ChatGPT auth jobID is required."), std::nullopt, services);
    const auto job = std::make_shared<FinalCutChatGPTAuthJob>(id);
    {
        std::lock_guard guard(chatGPTAuthJobsLock);
        // Any entry refuses the new job, whatever its id. result calls credentialStatus under the
        // lock here, so a substitute for that service must not call back into authenticate or
        // cancel.
        if (!chatGPTAuthJobsByID().isEmpty())
            return result(false, QStringLiteral("A ChatGPT authentication flow is already running."), id, services);
        // Entered before the tool is started: a cancel that arrives during the launch finds the
        // job, and storeProcess then reports it.
        chatGPTAuthJobsByID().insert(id, job);
    }
    FinalCutChatGPTAuthResult outcome;
    try {
        outcome = runFlow(job, progress, services);
    } catch (const std::exception &error) {
        // The job must leave the table whatever happened, or no sign-in could ever start again.
        outcome = launchFailure(QString::fromUtf8(error.what()), id, services);
    }
    // The entry goes only after the flow has ended, so a new sign-in is refused until the
    // cancelled tool has really exited.
    std::lock_guard guard(chatGPTAuthJobsLock);
    chatGPTAuthJobsByID().remove(id);
    return outcome;
}

// Arguments are taken by value, as the work may outlast the caller's own objects.
QCoro::Task<FinalCutChatGPTAuthResult> authenticateChatGPT(QString jobID, BrokerEventSink eventSink, Services services)
{
    ProgressSink progress;
    // A client without a sink gets no progress.
    if (eventSink.isReachable())
        progress.send = [eventSink](const QByteArray &eventData) { eventSink.receiveEvent(eventData); };
    // Everything the blocking thread needs is moved into the closure, which keeps the sink and
    // services alive for the references that authenticate passes on.
    return BlockingExecutor::shared().runBlocking([jobID = std::move(jobID), progress = std::move(progress),
                                                   services = std::move(services)] {
        return authenticate(jobID, progress, services);
    });
}

FinalCutChatGPTAuthResult cancel(const QString &jobID, const Services &services)
{
    const QString id = Text::trimmingWhitespaceAndNewlines(jobID);
    std::shared_ptr<FinalCutChatGPTAuthJob> job;
    {
        std::lock_guard guard(chatGPTAuthJobsLock);
        // Gives a null pointer for an unknown id. For a known one the shared pointer keeps the job
        // alive even if authenticate removes the entry right after the lock is released.
        job = chatGPTAuthJobsByID().value(id);
    }
    if (!job)
        return result(false, QStringLiteral("No active ChatGPT authentication flow for jobID ") + id + QLatin1Char('.'),
                      id, services);
    // The tool's whole group: a helper it started must not keep the sign-in alive.
    if (const auto process = job->cancel(); process && process->isRunning())
        process->signalGroup(SIGTERM);
    // Answers without waiting for the tool to exit; the running authenticate call returns its own
    // cancelled result later.
    return result(false, QStringLiteral("OpenCode sign-in canceled."), id, services);
}

} // namespace quorvel::FinalCutChatGPTSignIn
