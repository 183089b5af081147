/*
 * Starts and stops the stand-alone smoke server of the local tool interface, one at a time and not
 * while a turn is active. A start validates the request, builds the server, then checks, starts
 * and registers it under one lock, and finally sets a timer that ends it after its hold time. The
 * timer and an explicit stop share one path, which takes the server out of the map under the lock
 * and stops it outside.
 */
#include "final-cut-agent/turns/FinalCutAgentBrokerRequests.h"

#include "final-cut-agent/broker/FinalCutAgentBrokerError.h"
#include "final-cut-agent/toolapi/QuorvelFCPWorkflowLocalAPIServer.h"
#include "final-cut-agent/turns/FCPTurnDriverSupport.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/config/ErrorText.h"
#include "shared/config/FeatureFlags.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

namespace quorvel {

std::shared_ptr<FinalCutAgentBrokerRequests> FinalCutAgentBrokerRequests::create()
{
    return create(Services());
}

std::shared_ptr<FinalCutAgentBrokerRequests> FinalCutAgentBrokerRequests::create(Services services)
{
    // The constructor is private, so std::make_shared cannot reach it. The object must be owned by
    // a shared_ptr for weak_from_this to work in startLocalAPISmoke.
    return std::shared_ptr<FinalCutAgentBrokerRequests>(new FinalCutAgentBrokerRequests(std::move(services)));
}

FinalCutAgentBrokerRequests::FinalCutAgentBrokerRequests(Services services)
    : m_services(std::move(services))
    , m_registry(m_services.now)
{
}

std::chrono::milliseconds FinalCutAgentBrokerRequests::smokeHoldTime(const std::optional<double> &holdSeconds)
{
    // 0.2 gives 1000 ms, 2.5 gives 2500 ms, 900 gives 600000 ms, and an absent value 120000 ms.
    const double seconds = std::min(holdSeconds ? std::max(*holdSeconds, 1.0) : 120.0, 600.0);
    return std::chrono::milliseconds(qint64(seconds * 1000));
}

QuorvelFinalCutLocalAPISmokeReply FinalCutAgentBrokerRequests::startLocalAPISmoke(const QByteArray &requestData)
{
    QuorvelFinalCutLocalAPISmokeReply reply;
    QuorvelFinalCutLocalAPISmokeRequest request;
    QString workspace;
    try {
        request = coding::decodeJson<QuorvelFinalCutLocalAPISmokeRequest>(requestData);
        // Trimming serves only this check. The server is registered under the id as given, so a
        // stop must pass the same text, spaces included.
        if (Text::trimmingWhitespaceAndNewlines(request.jobID).isEmpty())
            throw FinalCutAgentBrokerError::invalidRequest(QStringLiteral("jobID is required."));
        // Taken exactly as given: no trimming, no "~".
        workspace = Paths::standardized(request.workspacePath);
        // Called only for the exception it may throw; the metadata itself is not used.
        QuorvelFinalCutWorkspaceService::loadMetadata(workspace);
        // Zero and negative values are refused here, while 0.3 passes and is raised to one second
        // by smokeHoldTime. The negated comparison would also refuse a NaN.
        if (request.holdSeconds && !(*request.holdSeconds > 0))
            throw FinalCutAgentBrokerError::invalidRequest(QStringLiteral("holdSeconds must be positive."));
    } catch (const std::exception &error) {
        reply.message = errorText(error);
        return reply;
    }
    // Set only after validation, so a reply to an invalid request carries its message but no job
    // id.
    reply.jobID = request.jobID;

    const QString secret = FCPTurnDriverSupport::makeLocalAPISecret();
    QuorvelFCPWorkflowLocalAPIServer::Configuration configuration;
    configuration.startingPort = localAPIStartingPort;
    configuration.secret = secret;
    configuration.workspacePath = workspace;
    configuration.accessToken = request.accessToken;
    configuration.userID = request.userID;
    configuration.backendBaseURL = FeatureFlags::backendBaseURL();
    const auto server = QuorvelFCPWorkflowLocalAPIServer::create(std::move(configuration));
    {
        // Held from the checks to the registration: otherwise two starts could both find the map
        // empty and each start a server. A server refused in here is dropped without having been
        // started.
        std::lock_guard smokeLock(m_localAPISmokeLock);
        if (m_registry.activeTurnCount() != 0) {
            reply.message = QStringLiteral("Cannot start Final Cut Local API smoke server while an agent turn is active. "
                                           "Wait for it to finish before starting smoke.");
            return reply;
        }
        if (!m_localAPISmokeServers.empty()) {
            // The map holds at most one entry, so the first is the one in the way. Repeating a
            // start with the same job id is refused too.
            reply.message = QStringLiteral("A Final Cut Local API smoke server is already active for jobID ")
                + m_localAPISmokeServers.begin()->first
                + QStringLiteral(". Stop it before starting another smoke server.");
            return reply;
        }
        try {
            server->serverCore().start();
        } catch (const std::exception &error) {
            reply.message = errorText(error);
            return reply;
        }
        // Reached only when start() did not throw, so a server that failed to start does not block
        // the next attempt.
        m_localAPISmokeServers[request.jobID] = server;
    }

    // The pending timer must not keep these requests alive for up to ten minutes; if they are gone
    // when it fires, it does nothing.
    const std::weak_ptr<FinalCutAgentBrokerRequests> weak = weak_from_this();
    const std::chrono::milliseconds hold = smokeHoldTime(request.holdSeconds);
    // A single-shot timer needs a thread with a running event loop, which the calling thread may
    // not have.
    FCPTurnDriverSupport::onMainThread([weak, hold, jobID = request.jobID] {
        QTimer::singleShot(hold, QCoreApplication::instance(), [weak, jobID] {
            if (const auto self = weak.lock())
                self->stopLocalAPISmokeServer(jobID);
        });
    });
    reply.success = true;
    reply.message = QStringLiteral("ok");
    // The port is asked of the started server, since the configured one is only where it starts.
    reply.localAPI = QStringLiteral("http://localhost:") + QString::number(server->serverCore().port());
    reply.localSecret = secret;
    reply.workspacePath = workspace;
    return reply;
}

bool FinalCutAgentBrokerRequests::stopLocalAPISmokeServer(const QString &jobID)
{
    std::shared_ptr<QuorvelFCPWorkflowLocalAPIServer> server;
    {
        std::lock_guard smokeLock(m_localAPISmokeLock);
        const auto found = m_localAPISmokeServers.find(jobID);
        if (found == m_localAPISmokeServers.end())
            return false;
        // The local pointer keeps the server alive past the erase. Of two callers with the same
        // id, only one finds the entry and stops the server; the other gets false.
        server = found->second;
        m_localAPISmokeServers.erase(found);
    }
    FCPTurnDriverSupport::stopLocalAPIServer(server);
    return true;
}

QuorvelFinalCutAgentBrokerReply FinalCutAgentBrokerRequests::stopLocalAPISmoke(const QString &jobID)
{
    // The first field is true in both cases; only the message tells whether a server was running.
    return {true, jobID,
            stopLocalAPISmokeServer(jobID) ? QStringLiteral("Stopped Local API smoke server.")
                                           : QStringLiteral("No active Local API smoke server for jobID.")};
}

} // namespace quorvel
