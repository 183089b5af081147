/*
 * Pins the JSON form of chat messages, threads and agent bindings by decoding hand-written texts,
 * encoding values and comparing the two. The helpers build the same kind of message once as text
 * and once as a value, with a shared id and time, so round trips can compare whole records. The
 * cases separate what is tolerated on reading (null optionals, unknown keys, an older status flag)
 * from what fails the decode (missing required fields, wrong types, wrong letter case). Rules that
 * need no JSON, such as when a chat has begun, are checked on values directly.
 */
#include "shared/protocol/ChatModels.h"
#include "shared/protocol/FCPThreadRecords.h"

#include "platform/foundation/CancelledError.h"

#include "ProtocolTestSupport.h"

#include <stdexcept>
#include <vector>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// A whole second in UTC. The wire form drops fractions, so a time with milliseconds would break
// the round-trip comparisons.
const QDateTime kTime = QDateTime::fromString(QStringLiteral("2025-03-04T05:06:07Z"), Qt::ISODate);

// The tail goes in just before the closing brace, so it must be empty or start with a comma.
std::string messageJson(const std::string &tail)
{
    return std::string(R"({"id":")") + kJobText + R"(","role":"assistant","text":"","timestamp":"2025-03-04T05:06:07Z")" + tail + "}";
}

ChatMessageModel message(ChatRoleModel role, ChatInterruptionStatus status = ChatInterruptionStatus::healthy)
{
    return {kJobID, role, QStringLiteral("hi"), kTime, status};
}

} // namespace

TEST(ChatModels, InterruptionStatusReadsTheLegacyKeyOnlyAsAFallback)
{
    using S = ChatInterruptionStatus;
    // The newer key wins whenever it holds a value, even "healthy" beside a true flag; null counts
    // as absent and lets the flag decide. When the newer key wins, the flag is not even checked
    // for its type, so "yes" passes here although it is refused when it stands alone.
    const std::vector<std::pair<std::string, S>> cases = {
        {"", S::healthy},
        {R"(,"interruptionStatus":null,"isInterrupted":true)", S::interrupted},
        {R"(,"isInterrupted":true)", S::interrupted},
        {R"(,"isInterrupted":false)", S::healthy},
        {R"(,"isInterrupted":null)", S::healthy},
        {R"(,"interruptionStatus":"failed","isInterrupted":true)", S::failed},
        {R"(,"interruptionStatus":"failed","isInterrupted":"yes")", S::failed},
        {R"(,"interruptionStatus":"healthy","isInterrupted":true)", S::healthy},
    };
    for (const auto &[tail, expected] : cases)
        EXPECT_EQ(fromWire<ChatMessageModel>(messageJson(tail)).interruptionStatus, expected) << tail;
}

TEST(ChatModels, MessagesWriteTheStatusOnlyWhenNotHealthy)
{
    // The expected text has no status key: a healthy message leaves it out, and reading gives
    // healthy back when it is missing.
    expectRoundTrip(message(ChatRoleModel::user),
                    std::string(R"({"id":")") + kJobText + R"(","role":"user","text":"hi","timestamp":"2025-03-04T05:06:07Z"})");
    const auto legacy = fromWire<ChatMessageModel>(messageJson(R"(,"isInterrupted":true)"));
    const nlohmann::json rewritten = wireJson(legacy);
    // Reading and writing moves an old message to the newer key. Writing both would leave two
    // sources for one status.
    EXPECT_EQ(rewritten["interruptionStatus"], "interrupted");
    EXPECT_FALSE(rewritten.contains("isInterrupted"));
}

TEST(ChatModels, RefusalsOfMalformedMessagesAndThreads)
{
    // One fault per text: a flag that is not a boolean, a capitalised status, a capitalised role,
    // a missing text, and a time with a space for the T and no zone.
    const std::vector<std::string> messages = {
        messageJson(R"(,"isInterrupted":"yes")"),
        messageJson(R"(,"interruptionStatus":"Interrupted")"),
        std::string(R"({"id":")") + kJobText + R"(","role":"User","text":"","timestamp":"2025-03-04T05:06:07Z"})",
        std::string(R"({"id":")") + kJobText + R"(","role":"user","timestamp":"2025-03-04T05:06:07Z"})",
        std::string(R"({"id":")") + kJobText + R"(","role":"user","text":"","timestamp":"2025-03-04 05:06:07"})",
    };
    for (const std::string &json : messages)
        EXPECT_TRUE(decodingFailure<ChatMessageModel>(json).has_value()) << json;
    // Left without its closing brace so that each check can add its own ending. It lacks only the
    // messages list, which is required.
    const std::string head = std::string(R"({"id":")") + kThreadText +
                             R"(","title":"","createdAt":"2025-03-04T05:06:07Z","updatedAt":"2025-03-04T05:06:07Z")";
    EXPECT_TRUE(decodingFailure<ChatThreadModel>(head + "}").has_value());
    // One bad message fails the whole thread instead of being skipped, and the number 1 does not
    // pass for true.
    EXPECT_TRUE(decodingFailure<ChatThreadModel>(head + R"(,"messages":[)" + messageJson(R"(,"isInterrupted":1)") + "]}").has_value());
    // The same head decodes once a list is present, even an empty one, so the refusals above come
    // from the messages alone.
    const auto thread = fromWire<ChatThreadModel>(head + R"(,"messages":[],"openCodeSessionId":null,"unknown":true})");
    EXPECT_TRUE(thread.messages.isEmpty());
    EXPECT_EQ(thread.openCodeSessionId, std::nullopt);
}

TEST(ChatModels, ThreadsRoundTripWithSessionsAndDropSubSecondTime)
{
    ChatThreadModel thread{kThreadID, QStringLiteral("New chat"), kTime, kTime, {message(ChatRoleModel::system)},
                           QStringLiteral("ses_1"), std::nullopt};
    const nlohmann::json json = wireJson(thread);
    EXPECT_EQ(json["openCodeSessionId"], "ses_1");
    // An unset session id is left out of the object, not written as null.
    EXPECT_FALSE(json.contains("openCodeParentSessionId"));
    EXPECT_EQ(fromWire<ChatThreadModel>(json.dump()), thread);

    ChatMessageModel precise = message(ChatRoleModel::user);
    // 05:06:07.250 is written as 05:06:07, so a message with milliseconds is not equal to its own
    // reread copy.
    precise.timestamp = kTime.addMSecs(250);
    EXPECT_NE(fromWire<ChatMessageModel>(wireJson(precise).dump()), precise);
    EXPECT_EQ(fromWire<ChatMessageModel>(wireJson(precise).dump()).timestamp, kTime);
}

TEST(ChatModels, ChatBeginsWithAUserOrAssistantMessage)
{
    ChatThreadModel thread;
    EXPECT_FALSE(thread.hasChatBegun());
    // System messages do not count, however many there are.
    thread.messages = {message(ChatRoleModel::system), message(ChatRoleModel::system)};
    EXPECT_FALSE(thread.hasChatBegun());
    for (ChatRoleModel role : {ChatRoleModel::user, ChatRoleModel::assistant}) {
        // The deciding message comes second, so looking at just the first one would not be enough.
        thread.messages = {message(ChatRoleModel::system), message(role)};
        EXPECT_TRUE(thread.hasChatBegun());
    }
}

TEST(ChatModels, StatusRulesAndRawValues)
{
    using S = ChatInterruptionStatus;
    EXPECT_EQ(interruptionStatusForTurnError(CancelledError()), S::interrupted);
    EXPECT_EQ(interruptionStatusForTurnError(std::runtime_error("timed out")), S::failed);
    EXPECT_EQ(interruptionStatusForTurnError(std::make_exception_ptr(CancelledError())), S::interrupted);
    // A thrown int does not derive from std::exception. Handling of the pointer form must cover
    // such values too, and treat them as a failure.
    EXPECT_EQ(interruptionStatusForTurnError(std::make_exception_ptr(42)), S::failed);
    EXPECT_FALSE(showsTerminalMarker(S::healthy));
    EXPECT_TRUE(showsTerminalMarker(S::interrupted));
    EXPECT_TRUE(showsTerminalMarker(S::failed));
    EXPECT_EQ(fromRaw<ChatFeedbackSentimentModel>(u"down"), ChatFeedbackSentimentModel::down);
    // Raw values match by exact case, and an unknown one gives no value instead of a default.
    EXPECT_EQ(fromRaw<ChatFeedbackSentimentModel>(u"Up"), std::nullopt);
    EXPECT_EQ(toRaw(ChatRoleModel::assistant), QStringLiteral("assistant"));
}

TEST(ThreadRecords, BindingsKeepAbsentEffortsAbsentAndRequireTheFiveTexts)
{
    const FCPThreadAgentBinding binding{QStringLiteral("claudecodePTY"), QStringLiteral("Claude Code"),
                                        QStringLiteral("anthropic/claude-fable-5"), QStringLiteral("Fable"),
                                        QStringLiteral("Fable"), std::nullopt, std::nullopt};
    const std::string five = R"({"backendIdentifier":"claudecodePTY","backendDisplayName":"Claude Code",)"
                             R"("modelId":"anthropic/claude-fable-5","modelDisplayName":"Fable","modelShortLabel":"Fable")";
    expectRoundTrip(binding, five + "}");
    // Null and absent efforts read back as the same binding, so either form in a stored document
    // compares equal.
    EXPECT_EQ(fromWire<FCPThreadAgentBinding>(five + R"(,"reasoningEffort":null,"reasoningDisplayName":null})"), binding);

    const ChatThreadModel thread{kThreadID, QStringLiteral("New chat"), kTime, kTime, {}, std::nullopt, std::nullopt};
    const FCPChatThreadRecord record{thread, binding};
    const auto reread = fromWire<FCPChatThreadRecord>(wireJson(record).dump());
    EXPECT_EQ(reread, record);
    // Qt's hash containers need equal records to have equal hashes.
    EXPECT_EQ(qHash(reread), qHash(record));
    FCPChatThreadRecord emptyEffort = record;
    // An optional holding an empty string is still set, so it differs from an absent effort. The
    // hash check below expects that difference to count there as well.
    emptyEffort.agentBinding.reasoningEffort = QString();
    EXPECT_NE(emptyEffort, record);
    EXPECT_NE(qHash(emptyEffort), qHash(record));
    nlohmann::json withoutShortLabel = wireJson(record);
    withoutShortLabel["agentBinding"].erase("modelShortLabel");
    EXPECT_TRUE(decodingFailure<FCPChatThreadRecord>(withoutShortLabel.dump()).has_value());
    // Starts again from the full record, so the missing binding is the only fault.
    nlohmann::json withoutBinding = wireJson(record);
    withoutBinding.erase("agentBinding");
    EXPECT_TRUE(decodingFailure<FCPChatThreadRecord>(withoutBinding.dump()).has_value());
}
