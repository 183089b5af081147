/*
 * Describes the three XPC interfaces between the agent and its clients as plain data: a protocol
 * name plus a list of methods with their argument and reply kinds. Each description is a
 * function-local static, built on the first call and returned by reference, so callers share one
 * object that lasts as long as the program.
 */
#include "shared/broker-protocol/BrokerXpcProtocols.h"

namespace quorvel {

namespace {

using Kinds = QList<XpcArgumentKind>;
constexpr auto data = XpcArgumentKind::data;
constexpr auto text = XpcArgumentKind::text;

// The reply is the third field, not an entry in the argument list:
// "cancelTurnWithJobID:withReply:" has two colons but lists one text argument.
XpcMethod withDataReply(const char *selector, Kinds arguments)
{
    return XpcMethod{QString::fromLatin1(selector), std::move(arguments), Kinds{data}};
}

} // namespace

const XpcInterface &brokerXPCProtocol()
{
    static const XpcInterface protocol{
        QStringLiteral("QuorvelFinalCutAgentBrokerXPCProtocol"),
        {
            withDataReply("healthWithReply:", {}),
            withDataReply("handleIntentWithRequestData:withReply:", {data}),
            withDataReply("arrangeRightColumnWithRequestData:withReply:", {data}),
            withDataReply("workspaceSnapshotWithRequestData:withReply:", {data}),
            withDataReply("startTurnWithRequestData:withReply:", {data}),
            withDataReply("cancelTurnWithJobID:withReply:", {text}),
            withDataReply("listAgentOptionsWithReply:", {}),
            withDataReply("startLocalAPISmokeWithRequestData:withReply:", {data}),
            withDataReply("stopLocalAPISmokeWithJobID:withReply:", {text}),
        },
    };
    return protocol;
}

const XpcInterface &brokerEventSinkProtocol()
{
    // Events go one way: std::nullopt in the reply field marks a method with no reply, unlike the
    // methods built by withDataReply.
    static const XpcInterface protocol{
        QStringLiteral("QuorvelFinalCutAgentBrokerEventSink"),
        {
            XpcMethod{QStringLiteral("receiveEventWithEventData:"), {data}, std::nullopt},
            XpcMethod{QStringLiteral("turnFinishedWithJobID:"), {text}, std::nullopt},
        },
    };
    return protocol;
}

const XpcInterface &brokerHealthProtocol()
{
    // The selector matches the first one in brokerXPCProtocol and must stay in step with it.
    static const XpcInterface protocol{QStringLiteral("FinalCutBrokerHealthXPC"), {withDataReply("healthWithReply:", {})}};
    return protocol;
}

} // namespace quorvel
