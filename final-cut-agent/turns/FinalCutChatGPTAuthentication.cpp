/*
 * Runs OpenCode's login command as a child process, turns its output into broker events and
 * reports the credential state found afterwards. authenticateChatGPT registers a job in a
 * process-wide table, runs runFlow on a blocking executor and removes the job when that returns.
 * Within runFlow, superviseSignIn reads the tool's pipe and handleChunk reacts to each piece,
 * after which the cancel flag, the exit code and the stored credential decide the outcome.
 * cancelChatGPTAuthentication reaches the same job through the table from another call. The table
 * lock covers lookups and edits, not the sign-in itself.
 */
#include "final-cut-agent/turns/FinalCutChatGPTAuthentication.h"

#include "final-cut-agent/broker/BrokerReplyEncoding.h"
#include "final-cut-agent/broker/FinalCutChatGPTAuthJob.h"
#include "final-cut-agent/turns/FCPTurnDriverSupport.h"
#include "platform/desktop/DesktopWorkspace.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UniqueFd.h"
#include "platform/process/ChildProcess.h"
#include "shared/config/ErrorText.h"
#include "shared/opencode/OpenCodeAuthCoordinator.h"
#include "shared/opencode/OpenCodeAuthService.h"

#include <QHash>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace quorvel::FinalCutChatGPTAuthentication {

namespace {

using Text::trimmingWhitespaceAndNewlines;
using EventKind = QuorvelFinalCutAgentBrokerEvent::Kind;

// The running sign-ins of the process: at most one.
std::mutex chatGPTAuthJobsLock;
// Hands out a bare reference, so callers must hold chatGPTAuthJobsLock for as long as they use it.
QHash<QString, std::shared_ptr<FinalCutChatGPTAuthJob>> &chatGPTAuthJobsByID()
{
    static QHash<QString, std::shared_ptr<FinalCutChatGPTAuthJob>> jobs;
    return jobs;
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
    case ChatGPTAuthStatus::Kind::missing:
        break;
    }
    return QStringLiteral("ChatGPT subscription auth was not detected. Authenticate with OpenCode first, then retry.");
}

// success tells how the request went, while isAuthenticated is read afresh from the credential
// status. The two can differ: a canceled sign-in still reports isAuthenticated when a valid
// credential is present.
FinalCutChatGPTAuthResult result(bool success, const QString &message, const QString &jobID, const QDateTime &now)
{
    const ChatGPTAuthStatus status = OpenCodeAuthService::chatGPTAuthStatus(now);
    return {success, message, status.kind == ChatGPTAuthStatus::Kind::valid, statusText(status),
            jobID.isEmpty() ? std::nullopt : std::optional<QString>(jobID)};
}

// A standard exception from encoding or delivery is swallowed, so a lost progress event does not
// end the sign-in.
void send(const BrokerEventSink &sink, const QString &jobID, EventKind kind, const QString &text)
{
    try {
        sink.receiveEvent(encodeBrokerEvent({jobID, kind, text}));
    } catch (const std::exception &) {
    }
}

// The first https address of a chunk, stripped of the punctuation around it; only a
// well-formed https page counts.
std::optional<QUrl> authorizationURL(const QString &chunk)
{
    static const QRegularExpression link(QStringLiteral("https://\\S+"));
    const QRegularExpressionMatch match = link.match(chunk);
    if (!match.hasMatch())
        return std::nullopt;
    static const QString edges = QStringLiteral(".,;:!?)]}>\"'");
    QString text = match.captured(0).trimmed();
    // The pattern takes everything up to the next whitespace, so closing punctuation comes along.
    // A match ending in \"). loses the full stop, then the bracket, then the quote.
    while (!text.isEmpty() && edges.contains(text.back()))
        text.chop(1);
    while (!text.isEmpty() && edges.contains(text.front()))
        text.remove(0, 1);
    return OpenCodeAuthCoordinator::firstAuthorizationURL(text);
}

// A chunk is whatever one read returned, not a line. An opened link or the waiting message ends
// the handling early; the last two checks can both send an event for the same chunk.
void handleChunk(const QString &raw, FinalCutChatGPTAuthOutputState &output, const QString &jobID,
                 const BrokerEventSink &sink, const Services &services)
{
    // Control sequences go first, because the address pattern accepts any non-blank character and
    // would take an adjoining escape code into the link.
    const QString chunk = OpenCodeAuthCoordinator::withoutControlSequences(raw);
    // Appending happens before the early returns, so text from those chunks is also there when
    // runFlow looks for a failure detail.
    const QString accumulated = output.append(chunk);
    // The claim is tried just when the chunk holds a usable address. If it is refused, the chunk
    // goes on to the phrase checks and no page is opened.
    if (const auto url = authorizationURL(chunk); url && output.claimAuthorizationURL()) {
        send(sink, jobID, EventKind::status, QStringLiteral("Browser opened. Finish the OpenAI sign-in to connect OpenCode."));
        // The lambda owns copies of the opener and the address, so it stays valid even if it runs
        // after this call has returned.
        FCPTurnDriverSupport::onMainThread([open = services.openURL, address = *url] { open(address); });
        return;
    }
    if (chunk.contains(QLatin1String("Waiting for authorization"))) {
        send(sink, jobID, EventKind::status, QStringLiteral("Waiting for OpenAI authorization to finish..."));
        return;
    }
    if (chunk.contains(QLatin1String("complete authorization in your browser"), Qt::CaseInsensitive))
        send(sink, jobID, EventKind::status, QStringLiteral("Complete the OpenAI sign-in in your browser."));
    // Looks at the text returned by append instead of the chunk, since a phrase can be split
    // between two reads.
    if (accumulated.contains(QLatin1String("unexpected error"), Qt::CaseInsensitive))
        send(sink, jobID, EventKind::status,
             QStringLiteral("OpenCode reported an auth error. Waiting for the process to exit..."));
}

// Reads the tool's output until it ends, the deadline passes or the client has gone; then the
// tool's exit status. Blocks its thread.
std::int32_t superviseSignIn(ChildProcess &process, int outputFd, FinalCutChatGPTAuthOutputState &output,
                             const QString &jobID, const BrokerEventSink &sink, bool hasSink, const Services &services)
{
    // The steady clock keeps the limit unaffected by changes to the system time.
    const auto giveUp = std::chrono::steady_clock::now() + services.deadline;
    char buffer[4096];
    for (;;) {
        // Tested on each pass, and poll waits at most 250 ms, so a quiet tool does not delay this
        // check for long. Without hasSink, a caller that had no reachable client to begin with
        // would have its sign-in ended at once.
        if (std::chrono::steady_clock::now() >= giveUp || (hasSink && !sink.isReachable())) {
            process.terminateTree(std::chrono::seconds(2));
            break;
        }
        pollfd ready{outputFd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, 250);
        if (polled < 0 && errno == EINTR)
            continue;
        // The process is checked just when poll found nothing to read, so output left in the pipe
        // by a finished tool is still handled first.
        if (polled == 0 && !process.isRunning())
            break;  // a descendant may hold the pipe open after the tool itself ended
        if (polled <= 0)
            continue;
        const ssize_t count = ::read(outputFd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        // Zero means that every write end is closed, which depends on runFlow having closed the
        // broker's own copy after the spawn.
        if (count <= 0)
            break;
        handleChunk(QString::fromUtf8(buffer, count), output, jobID, sink, services);
    }
    const ExitStatus status = process.waitForExit();
    return status.code;
}

// Blocks until the tool has exited, so it belongs on a worker thread. Each failure path returns a
// result that carries the job ID.
FinalCutChatGPTAuthResult runFlow(const std::shared_ptr<FinalCutChatGPTAuthJob> &job, const BrokerEventSink &sink,
                                  bool hasSink, const Services &services)
{
    const QString &jobID = job->jobID;
    const std::optional<QString> binary = services.locateOpenCodeBinary();
    if (!binary)
        return result(false, QStringLiteral("OpenCode binary not found in the broker runtime. Re-run the Final Cut extension "
                                            "setup, then retry."),
                      jobID, services.now());
    send(sink, jobID, EventKind::status, QStringLiteral("Opening ChatGPT sign-in..."));

    int fds[2];
    // Close-on-exec keeps these descriptors out of other programs the broker starts; an inherited
    // write end would hold back the end of output.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return result(false, QStringLiteral("Failed to launch OpenCode auth flow from the Final Cut agent broker: ")
                                 + QString::fromLocal8Bit(std::strerror(errno)),
                      jobID, services.now());
    // Ownership is taken right away so that the early returns below close both ends.
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    SpawnOptions options;
    options.program = *binary;
    options.arguments = {QStringLiteral("auth"), QStringLiteral("login"), QStringLiteral("-p"), QStringLiteral("openai"),
                         QStringLiteral("-m"), QStringLiteral("ChatGPT Pro/Plus (browser)")};
    // Starts empty and is filled from the service's map alone; the broker's own variables are not
    // merged in here.
    QProcessEnvironment environment;
    const QMap<QString, QString> variables = services.authProcessEnvironment();
    for (auto it = variables.constBegin(); it != variables.constEnd(); ++it)
        environment.insert(it.key(), it.value());
    options.environment = environment;
    options.standardInput = StdioMode::pipe;
    options.standardOutput = StdioMode::descriptor;
    options.standardError = StdioMode::descriptor;
    // Both streams share one pipe, so a single poll covers them and error text reaches handleChunk
    // as well.
    options.standardOutputDescriptor = writeEnd.get();
    options.standardErrorDescriptor = writeEnd.get();

    std::shared_ptr<ChildProcess> process;
    try {
        process = ChildProcess::spawn(options);
    } catch (const std::exception &error) {
        return result(false, QStringLiteral("Failed to launch OpenCode auth flow from the Final Cut agent broker: ")
                                 + errorText(error),
                      jobID, services.now());
    }
    // The child has its descriptor by now, so the broker drops its own. While that stayed open the
    // broker would itself count as a writer, and read would not report the end of output.
    writeEnd = UniqueFd();
    // A cancel that came while the tool was starting ends it now.
    if (!job->storeProcess(process))
        process->terminateTree(std::chrono::seconds(2));
    // Gives the tool one Enter and then end of input, so a prompt that reads further finds the
    // stream closed. A failed write is ignored and the sign-in goes on.
    if (process->stdinFd() >= 0) {
        const char newline = '\n';
        [[maybe_unused]] const ssize_t written = ::write(process->stdinFd(), &newline, 1);
        process->closeStdin();
    }
    FinalCutChatGPTAuthOutputState output;
    const FinalCutProcessTerminationWaiter waiter;
    // The status is recorded before waitBlocking is called, as both happen on this thread.
    waiter.record(superviseSignIn(*process, readEnd.get(), output, jobID, sink, hasSink, services));
    const std::int32_t status = waiter.waitBlocking();

    const QDateTime now = services.now();
    // Comes before the exit code check, so a tool ended by a cancel is reported as canceled and
    // not as a failure.
    if (job->didCancel())
        return result(false, QStringLiteral("OpenCode sign-in canceled."), jobID, now);
    if (status != 0) {
        // Prefers a detail found in the tool's output; without one, exit code 1 gives "OpenCode
        // auth failed with exit code 1."
        const QString message = OpenCodeAuthCoordinator::failureDetail(output.accumulatedOutput())
                                    .value_or(QStringLiteral("OpenCode auth failed with exit code ")
                                              + QString::number(status) + QLatin1Char('.'));
        send(sink, jobID, EventKind::error, message);
        return result(false, message, jobID, now);
    }
    FinalCutChatGPTAuthResult finished = result(true, QStringLiteral("OpenCode auth connected."), jobID, now);
    // A zero exit code is not enough: result has just read the credential status, and success is
    // withdrawn unless it is valid.
    if (!finished.isAuthenticated) {
        finished.success = false;
        finished.message = QStringLiteral("OpenCode auth flow exited without writing a valid ChatGPT credential.");
        return finished;
    }
    send(sink, jobID, EventKind::status, QStringLiteral("OpenCode auth connected."));
    return finished;
}

} // namespace

// Leaves deadline at its default of ten minutes.
Services Services::standard()
{
    Services services;
    services.locateOpenCodeBinary = [] { return OpenCodeAuthService::locateOpenCodeBinary(); };
    services.authProcessEnvironment = [] { return OpenCodeAuthService::authProcessEnvironment(); };
    services.openURL = [](const QUrl &url) { DesktopWorkspace::openURL(url); };
    services.now = [] { return QDateTime::currentDateTimeUtc(); };
    return services;
}

// Parameters are taken by value because the coroutine frame must own them across the suspension;
// references could dangle by the time it resumes.
QCoro::Task<FinalCutChatGPTAuthResult> authenticateChatGPT(QString jobID, BrokerEventSink eventSink, Services services)
{
    // Trimmed here and in cancelChatGPTAuthentication alike, so an ID with stray blanks still
    // finds its job.
    const QString trimmed = trimmingWhitespaceAndNewlines(jobID);
    if (trimmed.isEmpty())
        co_return result(false, QStringLiteral("ChatGPT auth jobID is required."), {}, services.now());
    const auto job = std::make_shared<FinalCutChatGPTAuthJob>(trimmed);
    {
        // The emptiness test and the insert share one lock, so two simultaneous calls cannot both
        // start. The scope closes before co_await because a mutex must be released by the thread
        // that locked it, and holding it would also block a cancel for the whole sign-in.
        std::lock_guard lock(chatGPTAuthJobsLock);
        if (!chatGPTAuthJobsByID().isEmpty())
            co_return result(false, QStringLiteral("A ChatGPT authentication flow is already running."), trimmed, services.now());
        chatGPTAuthJobsByID().insert(trimmed, job);
    }
    // Sampled once before the flow starts, to tell a caller without a client from one whose client
    // leaves later.
    const bool hasSink = eventSink.isReachable();
    auto work = [job, eventSink, hasSink, services] { return runFlow(job, eventSink, hasSink, services); };
    FinalCutChatGPTAuthResult outcome = co_await BlockingExecutor::shared().runBlocking(std::move(work));
    {
        // Until this removal other sign-ins are refused, so after a cancel a new one has to wait
        // for the old tool to exit.
        std::lock_guard lock(chatGPTAuthJobsLock);
        chatGPTAuthJobsByID().remove(trimmed);
    }
    co_return outcome;
}

QCoro::Task<FinalCutChatGPTAuthResult> authenticateChatGPT(QString jobID, BrokerEventSink eventSink)
{
    return authenticateChatGPT(std::move(jobID), std::move(eventSink), Services::standard());
}

// Signals the tool without waiting for it; the pending authenticateChatGPT call still returns its
// own result and removes the job.
FinalCutChatGPTAuthResult cancelChatGPTAuthentication(const QString &jobID)
{
    const QString trimmed = trimmingWhitespaceAndNewlines(jobID);
    std::shared_ptr<FinalCutChatGPTAuthJob> job;
    {
        std::lock_guard lock(chatGPTAuthJobsLock);
        // An unknown ID yields a null pointer. The shared copy keeps the job alive even if the
        // sign-in finishes and leaves the table meanwhile.
        job = chatGPTAuthJobsByID().value(trimmed);
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!job)
        return result(false, QStringLiteral("No active ChatGPT authentication flow for jobID ") + trimmed + QLatin1Char('.'),
                      trimmed, now);
    // The tool's whole group: a helper it started must not keep the sign-in alive.
    if (const auto process = job->cancel(); process && process->isRunning())
        process->signalGroup(SIGTERM);
    // success is false even when the cancel took effect; the message is what separates this from
    // an unknown job.
    return result(false, QStringLiteral("OpenCode sign-in canceled."), trimmed, now);
}

} // namespace quorvel::FinalCutChatGPTAuthentication
