#include "final-cut-agent/broker/BrokerServingParts.h"

#include "platform/foundation/Coding.h"
#include "shared/protocol/FCPIntent.h"
#include "shared/protocol/FCPIntentReply.h"

namespace quorvel {

namespace {

const QString notAvailable = QStringLiteral(" is not available in this build of the Final Cut agent.");

class UnavailableIntentHandling final : public FCPBrokerIntentHandling {
public:
    void handleIntent(const QByteArray &requestData, BrokerReplyBlock reply,
                      const std::shared_ptr<XpcConnection> &) override
    {
        try {
            decodeIntentEnvelope(requestData);
        } catch (const std::exception &error) {
            reply(encodeIntentReply(FCPIntentReply::envelopeDecodeFailure(error)));
            return;
        }
        reply(encodeIntentReply(FCPIntentReply::refusal(QStringLiteral("Intent handling") + notAvailable)));
    }
    void connectionInvalidated(const XpcConnection &) override {}
};

class UnavailableRequestServing final : public BrokerRequestServing {
public:
    void workspaceSnapshot(const QByteArray &, BrokerEventSink,
                           std::function<void(const QuorvelFinalCutWorkspaceSnapshotReply &)> reply) override
    {
        QuorvelFinalCutWorkspaceSnapshotReply snapshot;
        snapshot.statusText = QStringLiteral("Workspace snapshots") + notAvailable;
        reply(snapshot);
    }
    QuorvelFinalCutAgentBrokerReply startTurn(const QByteArray &, BrokerEventSink) override
    {
        return {false, std::nullopt, QStringLiteral("Agent turns") + notAvailable};
    }
    void cancelTurn(const QString &jobID, std::function<void(const QuorvelFinalCutAgentBrokerReply &)> reply) override
    {
        reply({true, jobID, QStringLiteral("No running Final Cut agent turn was found for this job.")});
    }
    QuorvelFinalCutLocalAPISmokeReply startLocalAPISmoke(const QByteArray &) override
    {
        QuorvelFinalCutLocalAPISmokeReply smoke;
        smoke.message = QStringLiteral("The local tool interface smoke server") + notAvailable;
        return smoke;
    }
    QuorvelFinalCutAgentBrokerReply stopLocalAPISmoke(const QString &jobID) override
    {
        return {true, jobID, QStringLiteral("No local tool interface smoke server was running for this job.")};
    }
};

} // namespace

std::shared_ptr<FCPBrokerIntentHandling> makeUnavailableIntentHandling()
{
    return std::make_shared<UnavailableIntentHandling>();
}

std::shared_ptr<BrokerRequestServing> makeUnavailableRequestServing()
{
    return std::make_shared<UnavailableRequestServing>();
}

} // namespace quorvel
