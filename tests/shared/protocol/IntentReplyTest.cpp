/*
 * Pins the JSON form of replies and the way a client judges them. The first tests cover writing
 * and reading: which fields appear, how absent and empty values stay apart, and which malformed
 * replies are refused. The last test feeds raw reply bytes together with the intent that caused
 * them to readIntentReply, which yields either the reply or an error that is a refusal or an
 * undecodable reply. The intent is needed there because some intents require a certain field in a
 * successful reply.
 */
#include "shared/protocol/FCPIntentReply.h"
#include "shared/protocol/FCPReplyCheck.h"

#include "ProtocolTestSupport.h"

#include <vector>

using namespace quorvel;
using namespace quorvel::testing;

TEST(IntentReply, BareSuccessAndTheConstructorsWriteOnlyTheirFields)
{
    // Compares exact bytes: a reply with nothing but success set must not write its absent fields
    // as null.
    EXPECT_EQ(coding::encodeJson(FCPIntentReply{.success = true}, coding::JsonStyle::wire), QByteArray(R"({"success":true})"));
    EXPECT_EQ(wireJson(FCPIntentReply::refusal(QStringLiteral("No."))), parsed(R"({"success":false,"errorText":"No."})"));
    const nlohmann::json full = wireJson(FCPIntentReply::fullView(FCPView{}));
    // Exactly success and view, so the constructor adds no stray field.
    EXPECT_EQ(full.size(), 2u);
    EXPECT_EQ(full["success"], true);
    EXPECT_TRUE(full["view"].is_object());
}

TEST(IntentReply, TheEncodeFailureTextIsAReadableRefusal)
{
    // This constant is ready-made JSON, so it has to be kept in step with the reply format by
    // hand. Decoding it like a normal reply shows that it still fits.
    const QByteArray fallback(kFCPIntentReplyEncodeFailureText);
    // Pins the byte length, so a stray space or a trailing terminator would be noticed even though
    // the JSON might still parse.
    EXPECT_EQ(fallback.size(), 66);
    const auto reply = coding::decodeJson<FCPIntentReply>(fallback);
    EXPECT_FALSE(reply.success);
    EXPECT_EQ(reply.errorText, QStringLiteral("Broker failed to encode its reply."));
    EXPECT_FALSE(reply.view || reply.patch || reply.thumbnailData || reply.mentionSyntaxes || reply.chatGPTAuth);
}

TEST(IntentReply, OptionalFieldsKeepAbsentAndEmptyApart)
{
    // Null reads as absent for each of these fields, and the unknown member x is ignored.
    const auto nulls = fromWire<FCPIntentReply>(R"({"success":true,"errorText":null,"thumbnailData":null,"patch":null,"x":{"y":1}})");
    EXPECT_FALSE(nulls.errorText || nulls.thumbnailData || nulls.patch);
    // Empty values stay present: an empty string, zero bytes of data and a list without entries
    // all differ from nullopt.
    const auto empties = fromWire<FCPIntentReply>(R"({"success":false,"errorText":"","thumbnailData":"","mentionSyntaxes":[]})");
    EXPECT_EQ(empties.errorText, QString());
    ASSERT_TRUE(empties.thumbnailData.has_value());
    EXPECT_TRUE(empties.thumbnailData->isEmpty());
    ASSERT_TRUE(empties.mentionSyntaxes.has_value());
    EXPECT_TRUE(empties.mentionSyntaxes->isEmpty());
    const auto bytes = fromWire<FCPIntentReply>(R"({"success":true,"thumbnailData":"iVBORw0KGgo="})");
    // The 12 base64 characters, one of them padding, decode to the 8 bytes of the PNG signature,
    // which include a byte outside ASCII and line breaks.
    EXPECT_EQ(bytes.thumbnailData, QByteArray("\x89PNG\r\n\x1a\n"));
}

TEST(IntentReply, SidecarsRoundTrip)
{
    // The event path is empty but not optional, so it must appear as "" in the JSON.
    FCPProjectTargetInventoryReply inventory{
        QStringLiteral("/M/Lib.fcpbundle"), QStringLiteral("Lib"),
        {{QStringLiteral("Day 1"), QString(), {{QStringLiteral("Cut"), true}, {QStringLiteral("Alt"), false}}}}};
    expectRoundTrip(inventory, R"({"libraryPath":"/M/Lib.fcpbundle","libraryName":"Lib","events":[{"eventName":"Day 1",)"
                               R"("eventPath":"","projects":[{"projectName":"Cut","isCurrent":true},{"projectName":"Alt","isCurrent":false}]}]})");
    expectRoundTrip(FCPTimelineMentionInventoryReply{3, QStringLiteral("Cut")}, R"({"selectionCount":3,"displayedProjectName":"Cut"})");
    expectRoundTrip(FCPChatGPTAuthStatusReply{true, std::nullopt}, R"({"isSignedIn":true})");
    // The label does not depend on the sign-in flag: it is written whenever it is present, even
    // with isSignedIn false.
    expectRoundTrip(FCPChatGPTAuthStatusReply{false, QStringLiteral("me@x")}, R"({"isSignedIn":false,"accountLabel":"me@x"})");
    expectRoundTrip(FCPClaudeCodeAvailabilityReply{false, QStringLiteral("Claude Code binary not detected.")},
                    R"({"isAvailable":false,"statusText":"Claude Code binary not detected."})");
    EXPECT_EQ(fromWire<FCPChatGPTAuthStatusReply>(R"({"isSignedIn":true,"accountLabel":null,"extra":1})"),
              (FCPChatGPTAuthStatusReply{true, std::nullopt}));
}

TEST(IntentReply, RefusalsOfMalformedReplies)
{
    // The first reply lacks success, the one field a bare reply must have. Types are not
    // converted: "true", 1 and null are no booleans, and 2.5 and "2" are no counts. Base64 is read
    // strictly, so even a line break inside it is refused. Errors deep in a sidecar, such as a
    // project without isCurrent, fail the whole reply, and an empty object does not pass as a
    // view.
    const std::vector<std::string> replies = {
        R"({"errorText":"x","view":null,"mentionSyntaxes":[]})",
        R"({"success":"true"})",
        R"({"success":1})",
        R"({"success":null})",
        R"({"success":true,"thumbnailData":"not base64!"})",
        R"({"success":true,"thumbnailData":7})",
        R"({"success":true,"thumbnailData":"QUJD\nRA=="})",
        R"({"success":true,"mentionSyntaxes":["a",2]})",
        R"({"success":true,"errorText":5})",
        R"({"success":true,"timelineMentionInventory":{"selectionCount":2.5,"displayedProjectName":"P"}})",
        R"({"success":true,"timelineMentionInventory":{"selectionCount":"2","displayedProjectName":"P"}})",
        R"({"success":true,"claudeCodeAvailability":{"isAvailable":true}})",
        R"({"success":true,"chatGPTAuth":{"isSignedIn":"yes"}})",
        R"({"success":true,"projectTargetInventory":{"libraryPath":"/L","libraryName":"L","events":[{"eventName":"E","eventPath":"","projects":[{"projectName":"P"}]}]}})",
        R"({"success":true,"view":{}})",
    };
    for (const std::string &reply : replies)
        EXPECT_TRUE(decodingFailure<FCPIntentReply>(reply).has_value()) << reply;
}

TEST(ReplyCheck, TheClientTellsRefusalsFromUndecodableReplies)
{
    using Kind = FCPClientBrokerClientError::Kind;
    const FCPIntent view = FCPIntent::ViewRequest{{QStringLiteral("/w")}};
    const FCPIntent thumbnail = FCPIntent::AssetThumbnail{{QStringLiteral("/w"), QStringLiteral("a"), std::nullopt}};
    const FCPIntent resolve = FCPIntent::ResolveTimelineMentions{{QStringLiteral("/w")}};
    const FCPIntent auth = FCPIntent::AuthenticateChatGPT{{kJobID}};
    const FCPIntent libraries = FCPIntent::DiscoverOpenLibraries{};
    // An empty failure means that the reply must be accepted; shown is the exact error text
    // otherwise.
    struct Case {
        FCPIntent intent;
        std::string reply;
        std::optional<Kind> failure;
        QString shown;
    };
    // A reply with success false is a refusal even if it carries a patch, and gets a fixed
    // sentence when it has no error text. With success true the error text is ignored, but the
    // field the intent asks for must be present. Present is enough: an empty thumbnail, an empty
    // syntax list and a sidecar saying "not signed in" are all accepted. A cache key does not
    // stand in for the thumbnail data. Broken JSON is reported as undecodable, not as a refusal.
    const std::vector<Case> cases = {
        {view, R"({"success":true})", Kind::undecodableReply,
         "Final Cut broker reply could not be decoded: viewRequest reply carried no full FCPView."},
        {view, R"({"success":false,"errorText":"No workspace."})", Kind::refusal, "No workspace."},
        {libraries, R"({"success":false,"patch":{"libraries":{"libraries":[],"isLoading":false}}})", Kind::refusal,
         "Final Cut broker refused the intent without an error message."},
        {libraries, R"({"success":true,"errorText":"ignored"})", std::nullopt, {}},
        {thumbnail, R"({"success":true,"thumbnailData":""})", std::nullopt, {}},
        {thumbnail, R"({"success":true,"thumbnailCacheKey":"k"})", Kind::undecodableReply,
         "Final Cut broker reply could not be decoded: assetThumbnail reply carried no thumbnailData."},
        {resolve, R"({"success":true,"mentionSyntaxes":[]})", std::nullopt, {}},
        {resolve, R"({"success":true})", Kind::undecodableReply,
         "Final Cut broker reply could not be decoded: resolveTimelineMentions reply carried no mentionSyntaxes."},
        {auth, R"({"success":true})", Kind::undecodableReply,
         "Final Cut broker reply could not be decoded: authenticateChatGPT reply carried no chatGPTAuth sidecar."},
        {auth, R"({"success":true,"chatGPTAuth":{"isSignedIn":false}})", std::nullopt, {}},
        {view, R"({"success":tru)", Kind::undecodableReply,
         "Final Cut broker reply could not be decoded: dataCorrupted: The given data was not valid JSON."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply);
        const auto outcome = readIntentReply(c.intent, QByteArray::fromStdString(c.reply));
        if (!c.failure) {
            EXPECT_TRUE(std::holds_alternative<FCPIntentReply>(outcome));
            continue;
        }
        // Checked first because std::get throws if the outcome holds a reply.
        ASSERT_TRUE(std::holds_alternative<FCPClientBrokerClientError>(outcome));
        const auto &error = std::get<FCPClientBrokerClientError>(outcome);
        EXPECT_EQ(error.kind(), *c.failure);
        EXPECT_EQ(error.description(), c.shown);
    }
}
