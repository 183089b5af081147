#include "final-cut-agent/broker/FinalCutChatGPTSignIn.h"

#include "final-cut-agent/broker/BrokerReplyEncoding.h"
#include "final-cut-agent/broker/BrokerRequestRecords.h"
#include "platform/desktop/DesktopWorkspace.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UniqueFd.h"
#include "platform/process/ChildProcess.h"
#include "shared/opencode/OpenCodeAuthCoordinator.h"

#include <QHash>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <csignal>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace quorvel::FinalCutChatGPTSignIn {

namespace {

using Event = QuorvelFinalCutAgentBrokerEvent;

constexpr int kMaxAccumulatedCharacters = 24000;

// The first https address of a chunk, without the punctuation that prose puts around it; only
// a well-formed https page with a host is ever handed to the browser.
std::optional<QUrl> authorizationAddress(const QString &chunk)
{
    static const QRegularExpression address(QStringLiteral("https://\\S+"));
    const QRegularExpressionMatch match = address.match(chunk);
    if (!match.hasMatch())
        return std::nullopt;
    static const QString edges = QStringLiteral(".,;:!?)]}>\"'");
    QString text = match.captured(0);
    while (!text.isEmpty() && (text.front().isSpace() || edges.contains(text.front())))
        text.remove(0, 1);
    while (!text.isEmpty() && (text.back().isSpace() || edges.contains(text.back())))
        text.chop(1);
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return std::nullopt;
    return url;
}

// One running sign-in. The process is stored once it has started; didCancel is set once.
struct Job {
    std::mutex lock;
    std::shared_ptr<ChildProcess> process;
    bool didCancel = false;
};

std::mutex &jobsLock()
{
    static std::mutex lock;
    return lock;
}

// At most one entry: one sign-in at a time in the whole process.
QHash<QString, std::shared_ptr<Job>> &jobsByID()
{
    static QHash<QString, std::shared_ptr<Job>> jobs;
    return jobs;
}

FinalCutChatGPTAuthResult result(bool success, QString message, const std::optional<QString> &jobID,
                                 const Services &services)
{
    const ChatGPTAuthStatus status = services.credentialStatus();
    return {success, std::move(message), status.kind == ChatGPTAuthStatus::Kind::valid, statusText(status), jobID};
}

// Progress for the caller, when it brought a sink; an event that cannot be encoded is dropped.
class Progress {
public:
    Progress(QString jobID, const EventSender &send) : m_jobID(std::move(jobID)), m_send(send) {}
    void operator()(Event::Kind kind, const QString &text) const
    {
        if (!m_send)
            return;
        const QByteArray bytes = encodeBrokerEvent(Event{m_jobID, kind, text});
        if (!bytes.isEmpty())
            m_send(bytes);
    }

private:
    QString m_jobID;
    const EventSender &m_send;
};

// The tool's output, read chunk by chunk: the browser opens once, for the first address.
class OutputReader {
public:
    OutputReader(const Progress &progress, const Services &services) : m_progress(progress), m_services(services) {}

    void handle(const QByteArray &data)
    {
        if (data.isEmpty())
            return;
        const QString chunk = OpenCodeAuthCoordinator::withoutControlSequences(Text::strictUtf8(data).value_or(QString()));
        m_accumulated += chunk;
        if (m_accumulated.size() > kMaxAccumulatedCharacters)
            m_accumulated = m_accumulated.right(kMaxAccumulatedCharacters);
        if (const auto address = authorizationAddress(chunk); address && !m_openedBrowser) {
            m_openedBrowser = true;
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
        if (m_accumulated.contains(QLatin1String("unexpected error"), Qt::CaseInsensitive))
            m_progress(Event::Kind::status, QStringLiteral("OpenCode reported an auth error. Waiting for the process to exit..."));
    }

    const QString &accumulated() const { return m_accumulated; }

private:
    const Progress &m_progress;
    const Services &m_services;
    QString m_accumulated;
    bool m_openedBrowser = false;
};

// Reads the shared output pipe until it ends, or, once the tool has exited, until nothing more
// is waiting: a helper the tool left behind may hold the pipe open.
void readUntilExit(int outputFd, const ChildProcess &process, OutputReader &reader)
{
    char buffer[16384];
    bool exited = false;
    while (true) {
        pollfd watched[2] = {{outputFd, POLLIN, 0}, {process.pidfd(), POLLIN, 0}};
        if (::poll(watched, exited ? 1 : 2, exited ? 0 : -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t count = ::read(outputFd, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                return;
            reader.handle(QByteArray(buffer, int(count)));
            continue;
        }
        if (exited)
            return;
        exited = (watched[1].revents & POLLIN) != 0;
    }
}

QProcessEnvironment processEnvironment(const QMap<QString, QString> &values)
{
    QProcessEnvironment environment;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        environment.insert(it.key(), it.value());
    return environment;
}

FinalCutChatGPTAuthResult runFlow(const QString &jobID, const std::shared_ptr<Job> &job, const EventSender &sendEvent,
                                  const Services &services)
{
    const std::optional<QString> executable = services.locateOpenCodeBinary();
    if (!executable)
        return result(false,
                      QStringLiteral("OpenCode binary not found in the broker runtime. Re-run the Final Cut extension "
                                     "setup, then retry."),
                      jobID, services);
    const Progress progress(jobID, sendEvent);
    progress(Event::Kind::status, QStringLiteral("Opening ChatGPT sign-in..."));

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return result(false,
                      QStringLiteral("Failed to launch OpenCode auth flow from the Final Cut agent broker: ")
                          + QString::fromLocal8Bit(std::strerror(errno)),
                      jobID, services);
    const UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);
    std::shared_ptr<ChildProcess> process;
    try {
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
        return result(false,
                      QStringLiteral("Failed to launch OpenCode auth flow from the Final Cut agent broker: ")
                          + QString::fromUtf8(error.what()),
                      jobID, services);
    }
    writeEnd.reset();
    {
        // A cancel that came before the process existed stops it now.
        std::lock_guard guard(job->lock);
        job->process = process;
        if (job->didCancel)
            process->signalGroup(SIGTERM);
    }
    if (process->stdinFd() >= 0)
        (void)!::write(process->stdinFd(), "\n", 1);
    process->closeStdin();

    OutputReader reader(progress, services);
    readUntilExit(readEnd.get(), *process, reader);
    const ExitStatus exit = process->waitForExit();
    bool cancelled = false;
    {
        std::lock_guard guard(job->lock);
        cancelled = job->didCancel;
    }
    if (cancelled)
        return result(false, QStringLiteral("OpenCode sign-in canceled."), jobID, services);
    if (!exit.succeeded()) {
        const QString message = OpenCodeAuthCoordinator::failureDetail(reader.accumulated())
                                    .value_or(QStringLiteral("OpenCode auth failed with exit code %1.").arg(exit.code));
        progress(Event::Kind::error, message);
        return result(false, message, jobID, services);
    }
    FinalCutChatGPTAuthResult finished = result(true, QStringLiteral("OpenCode auth connected."), jobID, services);
    if (finished.isAuthenticated) {
        progress(Event::Kind::status, finished.message);
        return finished;
    }
    finished.success = false;
    finished.message = QStringLiteral("OpenCode auth flow exited without writing a valid ChatGPT credential.");
    return finished;
}

} // namespace

Services Services::standard()
{
    Services services;
    services.locateOpenCodeBinary = [] { return OpenCodeAuthService::locateOpenCodeBinary(); };
    services.environment = [] { return OpenCodeAuthService::authProcessEnvironment(); };
    services.openURL = [](const QUrl &url) { return DesktopWorkspace::openURL(url); };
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
    case ChatGPTAuthStatus::Kind::missing:
        break;
    }
    return QStringLiteral("ChatGPT subscription auth was not detected. Authenticate with OpenCode first, then retry.");
}

FinalCutChatGPTAuthResult authenticate(const QString &jobID, const EventSender &sendEvent, const Services &services)
{
    const QString id = Text::trimmingWhitespaceAndNewlines(jobID);
    if (id.isEmpty())
        return result(false, QStringLiteral("ChatGPT auth jobID is required."), std::nullopt, services);
    auto job = std::make_shared<Job>();
    {
        std::lock_guard guard(jobsLock());
        if (!jobsByID().isEmpty())
            return result(false, QStringLiteral("A ChatGPT authentication flow is already running."), id, services);
        jobsByID().insert(id, job);
    }
    FinalCutChatGPTAuthResult outcome;
    try {
        outcome = runFlow(id, job, sendEvent, services);
    } catch (const std::exception &error) {
        // The job must leave the table whatever happened, or no sign-in could ever start again.
        outcome = result(false,
                         QStringLiteral("Failed to launch OpenCode auth flow from the Final Cut agent broker: ")
                             + QString::fromUtf8(error.what()),
                         id, services);
    }
    std::lock_guard guard(jobsLock());
    jobsByID().remove(id);
    return outcome;
}

FinalCutChatGPTAuthResult cancel(const QString &jobID, const Services &services)
{
    const QString id = Text::trimmingWhitespaceAndNewlines(jobID);
    std::shared_ptr<Job> job;
    {
        std::lock_guard guard(jobsLock());
        job = jobsByID().value(id);
    }
    if (!job)
        return result(false, QStringLiteral("No active ChatGPT authentication flow for jobID ") + id + QLatin1Char('.'),
                      id, services);
    std::shared_ptr<ChildProcess> process;
    {
        std::lock_guard guard(job->lock);
        job->didCancel = true;
        process = job->process;
    }
    if (process && process->isRunning())
        process->signalGroup(SIGTERM);
    return result(false, QStringLiteral("OpenCode sign-in canceled."), id, services);
}

} // namespace quorvel::FinalCutChatGPTSignIn
