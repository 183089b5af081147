#include "final-cut-agent/turns/FCPTurnDriverSupport.h"

#include "final-cut-agent/toolapi/QuorvelFCPWorkflowLocalAPIServer.h"
#include "final-cut-agent/turns/FCPTurnDriverError.h"
#include "platform/foundation/UuidText.h"
#include "shared/config/ErrorText.h"
#include "shared/config/FeatureFlags.h"
#include "shared/config/LaunchArgumentParsing.h"
#include "shared/config/LaunchEnvironment.h"

#include <QCoreApplication>
#include <QThread>

namespace quorvel {

CancellationToken FCPTurnTaskState::begin(const FCPTurnItemStream::Sender &sender)
{
    CancellationToken task;
    {
        std::lock_guard lock(m_stateLock);
        m_streamingTask = task;
        if (m_isCancelled)
            task.cancel();
    }
    sender.onTermination([task](AsyncChannelTermination termination) mutable {
        if (termination == AsyncChannelTermination::cancelled)
            task.cancel();
    });
    return task;
}

void FCPTurnTaskState::cancel()
{
    std::optional<CancellationToken> task;
    {
        std::lock_guard lock(m_stateLock);
        m_isCancelled = true;
        task = m_streamingTask;
    }
    if (task)
        task->cancel();
}

} // namespace quorvel

namespace quorvel::FCPTurnDriverSupport {

void onMainThread(std::function<void()> work)
{
    if (QCoreApplication *application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, std::move(work), Qt::QueuedConnection);
    else
        work();
}

void runOnMainThread(std::function<void()> work)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application || QThread::currentThread() == application->thread())
        work();
    else
        QMetaObject::invokeMethod(application, std::move(work), Qt::QueuedConnection);
}

QString makeLocalAPISecret()
{
    return uuidText(QUuid::createUuid()).remove(QLatin1Char('-'));
}

QUrl defaultBackendURL()
{
    // A backend address the user gave that is not absolute is refused at the turn's start, with
    // what was given, rather than passed over for the production backend with the user's sign-in.
    const QString variable = QStringLiteral("QUORVEL_BACKEND_BASE_URL");
    if (!ConfigParsing::urlArgument(LaunchEnvironment::arguments(), QStringLiteral("--backend-base-url")))
        if (const auto given = LaunchEnvironment::environmentValue(variable); given && !ConfigParsing::urlWithSchemeAndHost(*given))
            return QUrl(*given);
    return FeatureFlags::backendBaseURL();
}

namespace {

std::shared_ptr<QuorvelFCPWorkflowLocalAPIServer> makeToolAPIServer(quint16 startingPort, const QString &secret,
                                                                    const QString &workspacePath,
                                                                    const std::optional<QString> &userId,
                                                                    const QString &accessToken, const QUrl &backendURL)
{
    if (!backendURL.isValid() || backendURL.isRelative() || backendURL.host().isEmpty())
        throw FCPTurnDriverError::backendURLUnusable(backendURL.toString());
    QuorvelFCPWorkflowLocalAPIServer::Configuration configuration;
    configuration.startingPort = startingPort;
    configuration.secret = secret;
    configuration.workspacePath = workspacePath;
    configuration.userID = userId;
    configuration.accessToken = accessToken;
    configuration.backendBaseURL = backendURL;
    return QuorvelFCPWorkflowLocalAPIServer::create(std::move(configuration));
}

} // namespace

std::shared_ptr<QuorvelFCPWorkflowLocalAPIServer> startLocalAPIServer(quint16 startingPort, const QString &secret,
                                                                      const QString &workspacePath,
                                                                      const std::optional<QString> &userId,
                                                                      const QString &accessToken, const QUrl &backendURL)
{
    auto server = makeToolAPIServer(startingPort, secret, workspacePath, userId, accessToken, backendURL);
    try {
        server->serverCore().start();
    } catch (const std::exception &error) {
        throw FCPTurnDriverError::localAPIUnavailable(errorText(error));
    }
    return server;
}

std::shared_ptr<QuorvelFCPWorkflowLocalAPIServer> startToolAPIServer(quint16 startingPort, const QString &secret,
                                                                     const QString &workspacePath,
                                                                     const std::optional<QString> &userId,
                                                                     const QString &accessToken, const QUrl &backendURL)
{
    auto server = makeToolAPIServer(startingPort, secret, workspacePath, userId, accessToken, backendURL);
    server->serverCore().start();
    return server;
}

void stopLocalAPIServer(const std::shared_ptr<QuorvelFCPWorkflowLocalAPIServer> &server)
{
    if (server)
        server->serverCore().stop();
}

quint16 boundPort(const std::shared_ptr<QuorvelFCPWorkflowLocalAPIServer> &server)
{
    return server->serverCore().port();
}

QMap<QString, QString> finalCutEnvironment(const FCPOpenCodeTurnInput &input)
{
    QMap<QString, QString> environment = input.finalCutEnvironment;
    environment.insert(QStringLiteral("QUORVEL_FCP_THREAD_ID"), uuidTextLowercase(input.threadID));
    return environment;
}

} // namespace quorvel::FCPTurnDriverSupport
