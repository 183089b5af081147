#include "shared/agents/CursorCodeBackend.h"

#include "platform/foundation/DecodingError.h"
#include "platform/foundation/Iso8601.h"
#include "platform/foundation/JsonMemberText.h"
#include "platform/foundation/OneShot.h"
#include "platform/foundation/ReplyFinished.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UuidText.h"
#include "platform/process/ChildProcess.h"
#include "shared/agents/AgentLaunchSpec.h"
#include "shared/agents/AgentProcessRun.h"
#include "shared/agents/BoundedLineRing.h"
#include "shared/agents/ClaudeCodeProcessPipes.h"
#include "shared/agents/CursorCodeSessionStore.h"
#include "shared/agents/CursorStreamJSONParser.h"
#include "shared/agents/ProcessEnvironment.h"
#include "shared/config/NetworkSupport.h"
#include "shared/process/LoggingService.h"
#include "shared/runtimes/UserOnboardingService.h"

#include <QDateTime>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <csignal>
#include <mutex>
#include <thread>

namespace quorvel {

namespace {

const QString cursorLogPrefix = QStringLiteral("[CursorCodeBackend]");

void cursorLog(const QString &message)
{
    LoggingService::log(cursorLogPrefix + QLatin1Char(' ') + message);
}

QString describe(const std::exception &error)
{
    if (const auto *agent = dynamic_cast<const OpenCodeError *>(&error))
        return agent->description();
    return QString::fromUtf8(error.what());
}

OpenCodeError keyFailure(const QString &message)
{
    return OpenCodeError::configurationError(message);
}

// The access token is a bearer credential: it goes only to an https backend or one on this machine.
bool mayCarryBearerToken(const QUrl &url)
{
    if (url.scheme() == QLatin1String("https"))
        return true;
    return url.scheme() == QLatin1String("http")
           && (url.host() == QLatin1String("localhost") || QHostAddress(url.host()).isLoopback());
}

} // namespace

struct CursorCodeBackend::Run : AgentProcessRun {
    // The tool may end a line with a lone carriage return too; blank lines carry nothing.
    Run() : AgentProcessRun(cursorLogPrefix, ClaudeCodeProcessPipes::Readers::cursorAgent) {}
    std::unique_ptr<CursorStreamJSONParser> parser;
};

CursorCodeBackend::CursorCodeBackend(QString backendURL, QString proxyBaseURL, std::optional<QString> apiKey,
                                     const QString &modelId, std::optional<QString> reasoningEffort, QObject *parent)
    : PrintModeAgentBackend(placeholderPrefix, &normalizeModelId, modelId, std::move(reasoningEffort), parent),
      m_backendURL(std::move(backendURL)), m_proxyBaseURL(std::move(proxyBaseURL)), m_apiKey(std::move(apiKey))
{
    m_provisioning.awaitOnboardingComplete = [] { return UserOnboardingService::shared().awaitOnboardingComplete(); };
    m_provisioning.repairCursorAgentInstallationIfNeeded = [] {
        return UserOnboardingService::shared().repairCursorAgentInstallationIfNeeded();
    };
    m_provisioning.managedExecutable = [] { return UserOnboardingService::shared().cursorAgentExecutable(); };
}

CursorCodeBackend::~CursorCodeBackend()
{
    if (m_network)
        abortRepliesInFlight(*m_network);
}

// ---- Configuration ------------------------------------------------------------------------------

QString CursorCodeBackend::normalizeModelId(const QString &modelId)
{
    static const QString prefix = QStringLiteral("cursor/");
    return modelId.startsWith(prefix) ? modelId.mid(prefix.size()) : modelId;
}

bool CursorCodeBackend::updateModelConfig(const QString &modelId, const std::optional<QString> &reasoningEffort)
{
    const QString normalized = normalizeModelId(modelId);
    if (normalized != QLatin1String("composer-2.5")) {
        cursorLog(QStringLiteral("refusing non-Cursor model config: ") + modelId);
        return false;
    }
    const bool changed = normalized != m_modelId || reasoningEffort != m_reasoningEffort;
    m_modelId = normalized;
    m_reasoningEffort = reasoningEffort;
    return changed;
}

void CursorCodeBackend::setApiKey(std::optional<QString> key, std::optional<QDateTime> expiresAt)
{
    m_apiKey = std::move(key);
    m_apiKeyExpiresAt = std::move(expiresAt);
}

std::shared_ptr<AgentBackend> CursorCodeBackend::makeFreshInstance() const
{
    auto fresh = std::make_unique<CursorCodeBackend>(m_backendURL, m_proxyBaseURL, m_apiKey, m_modelId, m_reasoningEffort);
    fresh->m_apiKeyExpiresAt = m_apiKeyExpiresAt;
    fresh->m_accessTokenProvider = m_accessTokenProvider;
    fresh->m_userId = m_userId;
    fresh->m_provisioning = m_provisioning;
    return fresh;
}

CursorAgentRuntime::LocatedBinary CursorCodeBackend::locate() const
{
    return CursorAgentRuntime::locateCursorAgentBinary(m_provisioning.managedExecutable());
}

QCoro::Task<bool> CursorCodeBackend::verifyHealth()
{
    try {
        locate();
        co_return true;
    } catch (const OpenCodeError &) {
        co_return false;
    }
}

// ---- The model-proxy key ------------------------------------------------------------------------

QCoro::Task<> CursorCodeBackend::ensureLLMProxyAPIKey()
{
    const QString key = Text::trimmingWhitespaceAndNewlines(m_apiKey.value_or(QString()));
    if (key.startsWith(productKeyPrefix) && m_apiKeyExpiresAt) {
        if (m_apiKeyExpiresAt->addSecs(-llmProxyKeyRefreshSkewSeconds) > QDateTime::currentDateTimeUtc())
            co_return;
    } else if (!key.isEmpty() && !m_accessTokenProvider) {
        co_return;
    }
    if (!m_accessTokenProvider)
        throw keyFailure(QStringLiteral("No access-token provider is configured for Cursor proxy key minting."));
    QPointer<CursorCodeBackend> self(this);
    const AccessTokenProvider provider = m_accessTokenProvider;
    const QString token = Text::trimmingWhitespaceAndNewlines((co_await provider()).value_or(QString()));
    if (!self)
        co_return;
    if (token.isEmpty())
        throw keyFailure(QStringLiteral("No valid user access token is available for Cursor proxy key minting."));
    const QUrl url(m_backendURL + QStringLiteral("/api/llm-proxy/key"), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        throw keyFailure(QStringLiteral("Invalid backend URL for Cursor proxy key minting."));
    if (!mayCarryBearerToken(url))
        throw keyFailure(QStringLiteral("Refusing to send the access token for Cursor proxy key minting over plain HTTP to ") + url.host()
                         + QStringLiteral(": the backend must use https."));

    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.setTransferTimeout(60000);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!m_network)
        m_network = std::make_unique<QNetworkAccessManager>();
    OwnedReply reply(m_network->post(request, QByteArray()));
    co_await ReplyFinished(reply.get());
    if (!self)
        co_return;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        if (reply->error() != QNetworkReply::NoError)
            throw keyFailure(QStringLiteral("Failed to mint Cursor proxy key: ") + reply->errorString());
        throw keyFailure(QStringLiteral("Invalid response while minting Cursor proxy key."));
    }
    const QByteArray body = reply->readAll();
    if (status.toInt() < 200 || status.toInt() > 299) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder(body);
        throw keyFailure(QStringLiteral("Cursor proxy key minting failed with HTTP %1: ").arg(status.toInt())
                         + (decoder.hasError() ? QStringLiteral("Unknown error") : text));
    }
    // A body that is not the response object fails with the decoder's own words, carried as
    // every other failure of the agents is.
    QString minted;
    QString expires;
    try {
        const nlohmann::json object = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
        if (object.is_discarded())
            throw coding::DecodingError::dataCorrupted({}, QStringLiteral("The given data was not valid JSON."));
        if (!object.is_object())
            throw coding::DecodingError::typeMismatch(QStringLiteral("CursorLLMProxyKeyResponse"), {},
                                                      QStringLiteral("Expected to decode a dictionary but found another type instead."));
        minted = coding::requiredJsonText(object, "api_key");
        expires = coding::requiredJsonText(object, "expires_at");
    } catch (const coding::DecodingError &error) {
        throw OpenCodeError::invalidResponse(error.description());
    }
    if (!minted.startsWith(productKeyPrefix))
        throw keyFailure(QStringLiteral("Backend returned an unexpected Cursor proxy key format."));
    const std::optional<QDateTime> expiry = parseIso8601AnyPrecision(expires);
    if (!expiry)
        throw keyFailure(QStringLiteral("Backend returned an invalid Cursor proxy key expiration timestamp."));
    m_apiKey = minted;
    m_apiKeyExpiresAt = *expiry;
}

// ---- Lifecycle ----------------------------------------------------------------------------------

QCoro::Task<> CursorCodeBackend::start(QString projectPath, std::optional<QString> sessionId)
{
    QPointer<CursorCodeBackend> self(this);
    co_await stop();
    m_projectPath = projectPath;
    co_await m_provisioning.awaitOnboardingComplete();
    if (!self)
        co_return;
    std::optional<QString> repairFailure;
    try {
        co_await m_provisioning.repairCursorAgentInstallationIfNeeded();
    } catch (const std::exception &error) {
        repairFailure = describe(error);
    }
    if (!self)
        co_return;
    if (repairFailure)
        cursorLog(QStringLiteral("\u26a0\ufe0f Cursor Agent repair failed: ") + *repairFailure);
    auto withRepair = [&](const OpenCodeError &error) {
        if (!repairFailure)
            return error;
        return OpenCodeError::configurationError(error.description() + QStringLiteral(" Cursor Agent repair also failed: ")
                                                 + *repairFailure);
    };
    CursorAgentRuntime::LocatedBinary binary;
    try {
        binary = locate();
    } catch (const OpenCodeError &error) {
        throw withRepair(error);
    }
    CursorAgentRuntime::validateProxyBaseURL(m_proxyBaseURL, m_backendURL);
    std::optional<OpenCodeError> versionFailure;
    try {
        co_await CursorAgentRuntime::verifyPinnedRuntime(binary);
    } catch (const OpenCodeError &error) {
        versionFailure = error;
    }
    if (!self)
        co_return;
    if (versionFailure)
        throw withRepair(*versionFailure);
    co_await ensureLLMProxyAPIKey();
    if (!self)
        co_return;
    publish(m_isRunning, true);
    publish(m_lastError, std::optional<OpenCodeError>());
    publish(m_lastTerminationWasLikelyOOM, false);
    publishSessionToContinue(sessionId);
    cursorLog(QStringLiteral("start: bound to ") + projectPath + QStringLiteral(", binary=") + binary.path + QStringLiteral(", proxy=")
        + m_proxyBaseURL);
}

// ---- Session ids and history --------------------------------------------------------------------

QCoro::Task<std::optional<OpenCodeCreateSessionResponse>> CursorCodeBackend::sessionInfo(QString sessionId)
{
    if (!m_projectPath)
        co_return std::nullopt;
    const QString resolved = resolveSessionId(sessionId).value_or(sessionId);
    std::optional<OpenCodeCreateSessionResponse> record;
    try {
        auto reading = CursorCodeSessionStore::sessionInfo(resolved, *m_projectPath);
        record = co_await std::move(reading);
    } catch (const std::exception &) {
    }
    if (record)
        co_return record;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    co_return OpenCodeCreateSessionResponse{resolved, QStringLiteral("cursor-composer"), QString::fromLatin1(CursorAgentRuntime::pinnedVersion),
                                            resolved, std::nullopt, *m_projectPath, QStringLiteral("Cursor Composer"), {now, now}};
}

QCoro::Task<QList<OpenCodeCreateSessionResponse>> CursorCodeBackend::listSessions()
{
    if (!m_projectPath)
        co_return {};
    auto listing = CursorCodeSessionStore::listSessions(*m_projectPath);
    co_return co_await std::move(listing);
}

QCoro::Task<QList<OpenCodeMessageResponse>> CursorCodeBackend::messages(QString sessionId)
{
    if (!m_projectPath)
        co_return {};
    auto reading = CursorCodeSessionStore::visibleMessages(resolveSessionId(sessionId).value_or(sessionId), *m_projectPath);
    co_return co_await std::move(reading);
}

QCoro::Task<> CursorCodeBackend::deleteSession(QString sessionId)
{
    if (m_projectPath) {
        auto deleting = CursorCodeSessionStore::deleteSession(resolveSessionId(sessionId).value_or(sessionId), *m_projectPath);
        co_await std::move(deleting);
    }
    m_placeholders.forget(sessionId);
    if (m_currentSessionId == sessionId)
        publish(m_currentSessionId, std::optional<QString>());
    co_return;
}

// ---- Turns --------------------------------------------------------------------------------------

AgentEventStream CursorCodeBackend::resumeMessageStream(const QString &)
{
    AgentEventStream stream;
    stream.sender().finish(std::make_exception_ptr(OpenCodeError::invalidResponse(QStringLiteral(
        "Cursor agent does not support attaching to a previously interrupted live stream. Re-send the message to continue."))));
    return stream;
}

AgentEventStream CursorCodeBackend::sendMessage(const QString &content, const QString &sessionId)
{
    AgentEventStream stream;
    sendTask(QPointer<CursorCodeBackend>(this), content, sessionId, stream.sender());
    return stream;
}

QCoro::Task<> CursorCodeBackend::sendTask(QPointer<CursorCodeBackend> self, QString content, QString sessionId,
                                          AgentEventStream::Sender sender)
{
    if (!self) {
        sender.finish();
        co_return;
    }
    try {
        co_await runSendMessage(self, content, sessionId, sender);
        sender.finish();
    } catch (...) {
        sender.finish(std::current_exception());
    }
}

QCoro::Task<> CursorCodeBackend::runSendMessage(QPointer<CursorCodeBackend> self, QString content, QString sessionId,
                                                AgentEventStream::Sender sender)
{
    if (!self->m_projectPath)
        throw OpenCodeError::configurationError(QStringLiteral("Cursor backend has no bound project path. Call start(projectPath:) first."));
    const QString projectPath = *self->m_projectPath;
    const CursorAgentRuntime::LocatedBinary binary = self->locate();
    co_await self->ensureLLMProxyAPIKey();
    if (!self)
        co_return;
    const QString key = Text::trimmingWhitespaceAndNewlines(self->m_apiKey.value_or(QString()));
    if (!key.startsWith(productKeyPrefix))
        throw OpenCodeError::configurationError(QStringLiteral("Cursor backend has no valid Quorvel proxy token."));
    self->m_run.clearCancel();
    const std::optional<QString> resume = self->resolveSessionId(sessionId);
    CursorAgentRuntime::validateProxyBaseURL(self->m_proxyBaseURL, self->m_backendURL);
    QMap<QString, QString> environment =
        AgentLaunchSpec::make(AgentLaunchSpec::TerminalModeAgent::claude, projectPath, std::nullopt).environment;
    environment.insert(QStringLiteral("CURSOR_AGENT_DISABLE_UPDATE"), QStringLiteral("1"));
    // The arguments carry the key; they are never logged.
    cursorLog(QStringLiteral("sendMessage: spawning ") + binary.path);
    cursorLog(QStringLiteral("  cwd: ") + projectPath);
    cursorLog(QStringLiteral("  proxy: ") + self->m_proxyBaseURL);
    cursorLog(QStringLiteral("  resume: ") + resume.value_or(QStringLiteral("<new session>")));

    SpawnOptions options;
    options.program = binary.path;
    options.arguments = CursorAgentRuntime::cursorAgentArguments(self->m_proxyBaseURL, key, projectPath, resume, content);
    options.workingDirectory = projectPath;
    options.environment = processEnvironment(environment);
    // The null device, or this process's own input where that cannot be opened.
    options.standardInput = AgentProcessRun::canOpenNullDevice() ? StdioMode::null : StdioMode::inherit;
    options.standardOutput = StdioMode::pipe;
    options.standardError = StdioMode::pipe;

    auto run = std::make_shared<Run>();
    run->parser = std::make_unique<CursorStreamJSONParser>([sender](const AgentEvent &event) { sender.send(event); },
                                                           [box = &run->sessionIdBox](const QString &id) { box->set(id); });
    self->publish(self->m_isRunning, true);
    self->m_run.hold(run);
    self->publish(self->m_lastTerminationWasLikelyOOM, false);

    std::shared_ptr<ChildProcess> process;
    try {
        process = co_await AgentProcessRun::launch(options);
    } catch (const std::exception &error) {
        if (self) {
            self->m_run.launchFailed();
            self->publish(self->m_isRunning, false);
        }
        throw OpenCodeError::spawnFailed(QStringLiteral("Failed to launch cursor-agent: ") + describe(error));
    }
    run->adopt(process);
    if (!self) {
        run->terminate();
        co_return;
    }
    self->m_run.launched(run, process->pid());

    // The pipes close once their data has ended or gone quiet after the exit, so a late line is
    // never cut off and a descendant holding them cannot keep the turn open.
    co_await AgentProcessRun::drain(run, [run = run.get()](const QString &line) {
        if (!line.isEmpty())
            run->parser->parseLine(line);
    });
    if (!self)
        co_return;
    if (const std::optional<QString> reported = run->sessionIdBox.value())
        self->recordRealSessionId(*reported, sessionId);
    const ExitStatus exit = process->waitForExit();
    self->publish(self->m_isRunning, false);
    self->m_run.finished(run);
    if (exit.succeeded())
        co_return;
    if (exit.isSignal() && exit.code == SIGKILL)
        self->publish(self->m_lastTerminationWasLikelyOOM, true);
    if (self->m_run.wasCancelledByUser())
        co_return;
    throw OpenCodeError::messageSendFailed(QStringLiteral("cursor-agent exited with status ") + QString::number(exit.code)
                                           + (run->parser->eventCount() == 0 ? QStringLiteral(".") : QStringLiteral(" after partial response."))
                                           + QLatin1Char(' ') + run->stderrTail.joined());
}

} // namespace quorvel
