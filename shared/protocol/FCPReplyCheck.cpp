/*
 * Decides whether the reply to an intent can be used. readIntentReply() decodes the bytes and
 * passes the result to checkIntentReply(), which looks first at the success flag and then at the
 * field the intent was sent for. Both report problems as an FCPClientBrokerClientError, either a
 * refusal or an undecodable reply, and the caller gets that error as a value.
 */
#include "shared/protocol/FCPReplyCheck.h"

#include "platform/foundation/Coding.h"

#include <climits>

namespace quorvel {

namespace {

// The reply field that an intent exists for, and the client's text when a successful
// reply lacks it. Intents not listed here are answered by success alone.
struct ResultField {
    // Compared with FCPIntent::caseName(); a row whose spelling differs would never match, and its
    // check would silently not happen.
    const char *caseName;
    // Tests presence only, so thumbnail data or text that is present but empty passes.
    bool (*isPresent)(const FCPIntentReply &);
    const char *missingText;
};

const ResultField kResultFields[] = {
    {"viewRequest", [](const FCPIntentReply &r) { return r.view.has_value(); },
     "viewRequest reply carried no full FCPView."},
    {"readProjectTargetInventory", [](const FCPIntentReply &r) { return r.projectTargetInventory.has_value(); },
     "readProjectTargetInventory reply carried no projectTargetInventory sidecar."},
    // A reply without a cache key is accepted here; the preview refuses it later.
    {"assetThumbnail", [](const FCPIntentReply &r) { return r.thumbnailData.has_value(); },
     "assetThumbnail reply carried no thumbnailData."},
    {"readWorkspaceTextFile", [](const FCPIntentReply &r) { return r.textContent.has_value(); },
     "readWorkspaceTextFile reply carried no textContent."},
    {"resolveTimelineMentions", [](const FCPIntentReply &r) { return r.mentionSyntaxes.has_value(); },
     "resolveTimelineMentions reply carried no mentionSyntaxes."},
    {"chatGPTAuthStatus", [](const FCPIntentReply &r) { return r.chatGPTAuth.has_value(); },
     "chatGPTAuthStatus reply carried no chatGPTAuth sidecar."},
    {"authenticateChatGPT", [](const FCPIntentReply &r) { return r.chatGPTAuth.has_value(); },
     "authenticateChatGPT reply carried no chatGPTAuth sidecar."},
    {"claudeCodeAvailabilityStatus", [](const FCPIntentReply &r) { return r.claudeCodeAvailability.has_value(); },
     "claudeCodeAvailabilityStatus reply carried no claudeCodeAvailability sidecar."},
};

} // namespace

// description() reads the kind and the carried text, so the class must declare both members ahead
// of m_what, since members are initialised in declaration order.
FCPClientBrokerClientError::FCPClientBrokerClientError(Kind kind, QString carriedText)
    : m_kind(kind), m_carriedText(std::move(carriedText)), m_what(description().toStdString())
{
}

FCPClientBrokerClientError FCPClientBrokerClientError::undecodableReply(QString carriedText)
{
    return {Kind::undecodableReply, std::move(carriedText)};
}

FCPClientBrokerClientError FCPClientBrokerClientError::refusal(QString carriedText)
{
    return {Kind::refusal, std::move(carriedText)};
}

QString FCPClientBrokerClientError::description() const
{
    // A refusal shows the carried text as it stands; only the other kind gets the prefix.
    if (m_kind == Kind::refusal)
        return m_carriedText;
    return QStringLiteral("Final Cut broker reply could not be decoded: ") + m_carriedText;
}

const char *FCPClientBrokerClientError::what() const noexcept
{
    // The pointer stays valid only as long as this error object, which owns the string.
    return m_what.c_str();
}

std::optional<FCPClientBrokerClientError> checkIntentReply(const FCPIntent &intent, const FCPIntentReply &reply)
{
    // Refusals are settled first, so a refused viewRequest reports its error text and not the
    // missing view. The stock text stands in only when errorText is absent; an empty one is kept.
    if (!reply.success) {
        return FCPClientBrokerClientError::refusal(
            reply.errorText.value_or(QStringLiteral("Final Cut broker refused the intent without an error message.")));
    }
    const QString caseName = intent.caseName();
    for (const ResultField &field : kResultFields) {
        if (caseName == QLatin1String(field.caseName) && !field.isPresent(reply))
            return FCPClientBrokerClientError::undecodableReply(QString::fromUtf8(field.missingText));
    }
    return std::nullopt;
}

coding::DecodeLimits brokerMessageLimits()
{
    coding::DecodeLimits limits;
    // Grows with the platform's path limit: a PATH_MAX of 1024 gives 2 * 512 + 64 = 1088 levels.
    limits.maxDepth = 2 * (PATH_MAX / 2) + 64;
    return limits;
}

std::variant<FCPIntentReply, FCPClientBrokerClientError> readIntentReply(const FCPIntent &intent,
                                                                         const QByteArray &replyData)
{
    FCPIntentReply reply;
    try {
        reply = coding::decodeJson<FCPIntentReply>(replyData, brokerMessageLimits());
    } catch (const coding::DecodingError &error) {
        // Only decoding errors become a returned value here; any other exception reaches the
        // caller.
        return FCPClientBrokerClientError::undecodableReply(error.description());
    }
    // A reply that decodes well can still fail here, for example a successful viewRequest that
    // carries a patch but no view.
    if (auto failure = checkIntentReply(intent, reply))
        return *failure;
    return reply;
}

} // namespace quorvel
