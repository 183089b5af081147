#include "shared/opencode/OpenCodeAuthCoordinator.h"

#include "platform/desktop/DesktopWorkspace.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/IcuRegex.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UniqueFd.h"
#include "platform/process/ChildProcess.h"
#include "platform/process/PipeWrite.h"
#include "shared/config/ErrorText.h"
#include "shared/runtimes/UserOnboardingService.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <type_traits>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace quorvel {

// One launched sign-in tool: the process, the read end of its combined output and the
// notifiers and timers that watch it, all on the main thread.
// Notifiers and timers are released with deleteLater(): a run often ends inside one of their
// own signals.
struct OpenCodeAuthCoordinator::Run {
    std::unique_ptr<ChildProcess> process;
    UniqueFd output;
    QSocketNotifier *outputNotifier = nullptr;
    QSocketNotifier *exitNotifier = nullptr;
    QTimer *timer = nullptr; // the kill timer of a retiring run

    template <class T>
    static void release(T *&object)
    {
        if (object) {
            object->disconnect();
            if constexpr (std::is_same_v<T, QSocketNotifier>)
                object->setEnabled(false);
            else
                object->stop();
            object->deleteLater();
            object = nullptr;
        }
    }

    // Destroying the process kills whatever of its group is left and reaps it.
    ~Run()
    {
        release(outputNotifier);
        release(exitNotifier);
        release(timer);
    }
};

namespace {

QString launchFailure(const std::exception &error)
{
    return QStringLiteral("Failed to launch OpenCode auth flow: ") + errorText(error);
}

} // namespace

OpenCodeAuthCoordinator::Services OpenCodeAuthCoordinator::Services::standard()
{
    Services services;
    services.awaitOnboardingComplete = [] { return UserOnboardingService::shared().awaitOnboardingComplete(); };
    services.repairOpenCodeInstallation = [] { return UserOnboardingService::shared().repairOpenCodeInstallationIfNeeded(); };
    services.locateOpenCodeBinary = [] { return OpenCodeAuthService::locateOpenCodeBinary(); };
    services.authProcessEnvironment = [] { return OpenCodeAuthService::authProcessEnvironment(); };
    services.openURL = [](const QUrl &url) { return DesktopWorkspace::openURL(url); };
    services.now = [] { return Clock::shared()->wallNowDateTime(); };
    return services;
}

OpenCodeAuthCoordinator::OpenCodeAuthCoordinator(Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
    m_chatGPTAuthStatus = OpenCodeAuthService::chatGPTAuthStatus(m_services.now());
}

OpenCodeAuthCoordinator::~OpenCodeAuthCoordinator() = default;

OpenCodeAuthCoordinator &OpenCodeAuthCoordinator::shared()
{
    static auto *coordinator = [] {
        auto *made = new OpenCodeAuthCoordinator();
        // A sign-in outlives the sheet that started it, but not the application: the tool that
        // waits for the browser ends when the application quits.
        if (QCoreApplication *application = QCoreApplication::instance())
            QObject::connect(application, &QCoreApplication::aboutToQuit, made, &OpenCodeAuthCoordinator::cancelAuthentication);
        return made;
    }();
    return *coordinator;
}

qint64 OpenCodeAuthCoordinator::authProcessId() const
{
    return m_run && m_run->process ? m_run->process->pid() : 0;
}

void OpenCodeAuthCoordinator::setStatus(std::optional<QString> status, std::optional<QString> error)
{
    emit objectWillChange();
    m_statusMessage = std::move(status);
    m_errorMessage = std::move(error);
}

// ---- Start and run --------------------------------------------------------------------------

void OpenCodeAuthCoordinator::startAuthentication()
{
    if (m_isAuthenticating)
        return;
    const QUuid runIdentifier = QUuid::createUuid();
    emit objectWillChange();
    m_errorMessage.reset();
    m_statusMessage = QStringLiteral("Preparing OpenCode sign-in...");
    m_isAuthenticating = true;
    m_hasOpenedAuthorizationURL = false;
    m_didCancelAuthentication = false;
    m_authRunIdentifier = runIdentifier;
    m_accumulatedOutput.clear();
    m_chatGPTAuthStatus = OpenCodeAuthService::chatGPTAuthStatus(m_services.now());
    // The run begins on the next turn of the event loop, like a task the caller does not await.
    QTimer::singleShot(0, this, [this, runIdentifier] { runAuthentication(runIdentifier); });
}

QCoro::Task<> OpenCodeAuthCoordinator::runAuthentication(QUuid runIdentifier)
{
    // Only a coordinator that still exists may go on after an await.
    QPointer<OpenCodeAuthCoordinator> self(this);
    if (m_services.awaitOnboardingComplete)
        co_await m_services.awaitOnboardingComplete();
    if (!self || !self->isCurrent(runIdentifier))
        co_return;
    std::optional<QString> executable = m_services.locateOpenCodeBinary();
    if (!executable) {
        std::optional<QString> repairFailure;
        try {
            if (!m_services.repairOpenCodeInstallation)
                throw std::runtime_error("no repair of the OpenCode installation is available");
            co_await m_services.repairOpenCodeInstallation();
        } catch (const std::exception &error) {
            repairFailure = errorText(error);
        }
        if (!self || !self->isCurrent(runIdentifier))
            co_return;
        if (repairFailure) {
            finishWithError(QStringLiteral("OpenCode is not installed and repair failed: ") + *repairFailure);
            co_return;
        }
        executable = m_services.locateOpenCodeBinary();
        if (!executable) {
            finishWithError(QStringLiteral("OpenCode binary not found. Finish onboarding or repair the OpenCode install, then retry."));
            co_return;
        }
    }
    QMap<QString, QString> environment;
    try {
        environment = m_services.authProcessEnvironment();
    } catch (const std::exception &error) {
        finishWithError(QStringLiteral("Bundled Node.js runtime is unavailable: ") + errorText(error));
        co_return;
    }
    launch(runIdentifier, *executable, environment);
}

void OpenCodeAuthCoordinator::launch(const QUuid &runIdentifier, const QString &executable,
                                     const QMap<QString, QString> &environment)
{
    int pipeEnds[2] = {-1, -1};
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        finishWithError(QStringLiteral("Failed to launch OpenCode auth flow: ") + QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    UniqueFd readEnd(pipeEnds[0]);
    UniqueFd writeEnd(pipeEnds[1]);
    SpawnOptions options;
    options.program = executable;
    options.arguments = {QStringLiteral("auth"), QStringLiteral("login"), QStringLiteral("-p"), QStringLiteral("openai"),
                         QStringLiteral("-m"), QStringLiteral("ChatGPT Pro/Plus (browser)")};
    QProcessEnvironment childEnvironment;
    for (auto it = environment.begin(); it != environment.end(); ++it)
        childEnvironment.insert(it.key(), it.value());
    options.environment = childEnvironment;
    options.standardInput = StdioMode::pipe;
    options.standardOutput = StdioMode::descriptor;
    options.standardError = StdioMode::descriptor;
    options.standardOutputDescriptor = writeEnd.get();
    options.standardErrorDescriptor = writeEnd.get();
    // The tool works for this application alone and never outlives it: it catches the SIGTERM
    // that the quit's cancel sends, and no grace timer runs once the event loop is over. Exiting
    // its way out the application ends the tool's group; killed, it takes the tool along (the
    // kernel's signal, sent when the starting thread ends, so asked for only from the
    // application's own thread).
    options.groupEndedOnExit = true;
    const QCoreApplication *application = QCoreApplication::instance();
    if (application && QThread::currentThread() == application->thread())
        options.parentDeathSignal = SIGKILL;

    auto run = std::make_unique<Run>();
    try {
        run->process = ChildProcess::spawn(options);
    } catch (const std::exception &error) {
        finishWithError(launchFailure(error));
        return;
    }
    writeEnd.reset(); // the child holds the only write end now, so its exit ends the output
    run->output = std::move(readEnd);
    run->outputNotifier = new QSocketNotifier(run->output.get(), QSocketNotifier::Read);
    connect(run->outputNotifier, &QSocketNotifier::activated, this, [this, runIdentifier] { readOutput(runIdentifier); });
    run->exitNotifier = new QSocketNotifier(run->process->pidfd(), QSocketNotifier::Read);
    connect(run->exitNotifier, &QSocketNotifier::activated, this, [this, runIdentifier] {
        if (!isCurrent(runIdentifier) || !m_run)
            return;
        readOutput(runIdentifier);
        const auto status = m_run->process->waitForExit(std::chrono::milliseconds(0));
        if (status)
            handleTermination(status->code, runIdentifier);
    });
    // A run has no time limit: a tool that never exits keeps it running until the user cancels.
    m_run = std::move(run);

    setStatus(QStringLiteral("Opening ChatGPT sign-in..."), m_errorMessage);
    // The tool asks to press Enter before it opens its page; its input then ends.
    const char newline = '\n';
    if (m_run->process->stdinFd() >= 0)
        (void)!writeWithoutSigpipe(m_run->process->stdinFd(), &newline, 1); // the tool may already have exited
    m_run->process->closeStdin();
}

// ---- Output and exit ------------------------------------------------------------------------

void OpenCodeAuthCoordinator::readOutput(const QUuid &runIdentifier)
{
    if (!m_run || !m_run->output.isValid())
        return;
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(m_run->output.get(), buffer, sizeof buffer);
        if (count > 0) {
            QStringDecoder decoder(QStringDecoder::Utf8);
            QString text = decoder(QByteArray(buffer, count));
            if (decoder.hasError())
                text.clear();
            handleOutput(text, runIdentifier);
            if (!m_run)
                return;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count == 0) {
            // End of output: stop watching it; the exit notifier reports the end of the run.
            Run::release(m_run->outputNotifier);
            m_run->output.reset();
        }
        return;
    }
}

QString OpenCodeAuthCoordinator::withoutControlSequences(const QString &chunk)
{
    static const QRegularExpression controlSequence(QStringLiteral("\\x{001B}\\[[0-9;?]*[ -/]*[@-~]"));
    QString text = chunk;
    text.remove(controlSequence);
    return text;
}

std::optional<QUrl> OpenCodeAuthCoordinator::firstAuthorizationURL(const QString &chunk)
{
    // ICU's "\S" stops at every Unicode space (a no-break space, an ideographic space, a line
    // separator), where PCRE's stops only at ASCII ones and would take the words after a link in.
    static const IcuRegex link(QStringLiteral("https://\\S+"));
    const std::optional<IcuRegex::Match> match = link.firstMatch(chunk);
    if (!match)
        return std::nullopt;
    const QUrl url(match->captured(0).trimmed(), QUrl::StrictMode);
    // Only a well-formed https page is ever handed to the browser.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return std::nullopt;
    return url;
}

void OpenCodeAuthCoordinator::handleOutput(const QString &text, const QUuid &runIdentifier)
{
    if (!isCurrent(runIdentifier) || !m_isAuthenticating || !m_run)
        return;
    const QString chunk = withoutControlSequences(text);
    m_accumulatedOutput += chunk;
    // Counted in characters as the user reads them, so the cut never leaves half of an emoji at
    // the start; UTF-16 units are at least as many, so a text within them is within both.
    if (m_accumulatedOutput.size() > maxAccumulatedCharacters
        && Text::graphemeCount(m_accumulatedOutput) > maxAccumulatedCharacters)
        m_accumulatedOutput = Text::graphemeSuffix(m_accumulatedOutput, maxAccumulatedCharacters);
    if (const auto link = firstAuthorizationURL(chunk); link && !m_hasOpenedAuthorizationURL) {
        m_hasOpenedAuthorizationURL = true;
        setStatus(QStringLiteral("Browser opened. Finish the OpenAI sign-in to connect OpenCode."), m_errorMessage);
        m_services.openURL(*link);
        return;
    }
    if (chunk.contains(QLatin1String("Waiting for authorization")))
        setStatus(QStringLiteral("Waiting for OpenAI authorization to finish..."), m_errorMessage);
    else if (chunk.contains(QLatin1String("complete authorization in your browser"), Qt::CaseInsensitive))
        setStatus(QStringLiteral("Complete the OpenAI sign-in in your browser."), m_errorMessage);
}

void OpenCodeAuthCoordinator::handleTermination(int status, const QUuid &runIdentifier)
{
    if (!isCurrent(runIdentifier))
        return;
    const ChatGPTAuthStatus credential = OpenCodeAuthService::chatGPTAuthStatus(m_services.now());
    resetProcessState();
    emit objectWillChange();
    m_chatGPTAuthStatus = credential;
    if (status != 0) {
        setStatus(std::nullopt, failureDetail(m_accumulatedOutput)
                                    .value_or(QStringLiteral("OpenCode auth failed with exit code %1.").arg(status)));
    } else if (credential.kind == ChatGPTAuthStatus::Kind::valid) {
        setStatus(QStringLiteral("OpenCode auth connected."), std::nullopt);
    } else {
        setStatus(std::nullopt, QStringLiteral("OpenCode auth flow exited without writing a valid ChatGPT credential."));
    }
}

std::optional<QString> OpenCodeAuthCoordinator::failureDetail(const QString &output)
{
    QStringList lines;
    for (const QString &line : output.split(QRegularExpression(QStringLiteral("[\\r\\n]")))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines.append(trimmed);
    }
    for (const QString &needle : {QStringLiteral("error:"), QStringLiteral("failed")})
        for (auto it = lines.crbegin(); it != lines.crend(); ++it)
            if (it->contains(needle, Qt::CaseInsensitive))
                return *it;
    if (!lines.isEmpty())
        return lines.last();
    return std::nullopt;
}

void OpenCodeAuthCoordinator::refreshChatGPTAuthStatus()
{
    const ChatGPTAuthStatus credential = OpenCodeAuthService::chatGPTAuthStatus(m_services.now());
    emit objectWillChange();
    m_chatGPTAuthStatus = credential;
}

// ---- Ending ---------------------------------------------------------------------------------

void OpenCodeAuthCoordinator::finishWithError(const QString &message)
{
    resetProcessState();
    emit objectWillChange();
    m_chatGPTAuthStatus = OpenCodeAuthService::chatGPTAuthStatus(m_services.now());
    setStatus(std::nullopt, message);
}

void OpenCodeAuthCoordinator::resetProcessState()
{
    if (m_run) {
        Run::release(m_run->timer);
        retire(std::move(m_run));
    }
    emit objectWillChange();
    m_isAuthenticating = false;
    m_didCancelAuthentication = false;
    m_authRunIdentifier.reset();
}

void OpenCodeAuthCoordinator::retire(std::unique_ptr<Run> run)
{
    if (!run)
        return;
    Run::release(run->outputNotifier);
    Run::release(run->exitNotifier);
    Run::release(run->timer);
    run->output.reset();
    Run *retiring = run.get();
    const auto drop = [this, retiring] {
        for (auto it = m_retiring.begin(); it != m_retiring.end(); ++it)
            if (it->get() == retiring) {
                m_retiring.erase(it);
                return;
            }
    };
    const bool running = run->process && run->process->isRunning();
    m_retiring.push_back(std::move(run));
    if (!running) {
        QTimer::singleShot(0, this, drop);
        return;
    }
    // Give the tool's group its grace, then end whatever is left; reap as soon as it exits.
    retiring->exitNotifier = new QSocketNotifier(retiring->process->pidfd(), QSocketNotifier::Read);
    connect(retiring->exitNotifier, &QSocketNotifier::activated, this, drop, Qt::QueuedConnection);
    retiring->timer = new QTimer();
    retiring->timer->setSingleShot(true);
    connect(retiring->timer, &QTimer::timeout, this, drop, Qt::QueuedConnection);
    retiring->timer->start(m_services.terminationGrace);
}

void OpenCodeAuthCoordinator::cancelAuthentication()
{
    if (!m_isAuthenticating)
        return;
    if (m_run && m_run->process && m_run->process->isRunning())
        m_run->process->signalGroup(SIGTERM);
    retire(std::move(m_run));
    emit objectWillChange();
    m_didCancelAuthentication = true;
    m_authRunIdentifier.reset();
    m_isAuthenticating = false;
    setStatus(QStringLiteral("OpenCode sign-in canceled."), std::nullopt);
}

} // namespace quorvel
