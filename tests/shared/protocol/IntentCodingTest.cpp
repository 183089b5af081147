/*
 * Fixes the JSON form of every intent and of the envelope that carries an intent with an optional
 * access token. A table pairs each intent with its expected text, and one test runs the table
 * through a round trip and checks that it covers every alternative of the intent variant. The
 * remaining tests cover lenient reading, the kind and path reported for malformed input, keeping
 * the token out of error texts, and the decoder's limits on size and nesting. Because other
 * processes exchange this form, a changed expectation here means a changed protocol.
 */
#include "shared/protocol/FCPIntent.h"

#include "ProtocolTestSupport.h"

#include <set>
#include <vector>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// Pairs an intent with the JSON it must encode to and be read back from.
struct IntentSample {
    FCPIntent intent;
    std::string json;
};

// Returns a bare member such as "jobID":"…" without braces or commas, so the samples can join it
// with other members by hand.
std::string job(const char *key = "jobID")
{
    return std::string("\"") + key + "\":\"" + kJobText + "\"";
}

// Gives the thread member in the same bare form as job().
std::string thread()
{
    return std::string("\"threadID\":\"") + kThreadText + "\"";
}

// One sample per case, in declaration order: the wire form that every side writes.
std::vector<IntentSample> intentSamples()
{
    const QString ws = QStringLiteral("/Users/me/Work/Lib");
    const std::string w = R"("workspacePath":"/Users/me/Work/Lib")";
    // The third field is absent and therefore has no key in prepJson. The request is shared by two
    // intents, which must encode the same payload under different case names.
    const FCPPrepRequest prep{kJobID, ws, std::nullopt, QStringLiteral("event")};
    const std::string prepJson = "{\"_0\":{" + job() + "," + w + R"(,"assetScope":"event"}})";
    const FCPWorkspaceFileRequest file{ws, QStringLiteral("docs/a b.md"), std::nullopt};
    const std::string fileJson = "{\"_0\":{" + w + R"(,"relativePath":"docs/a b.md"}})";
    // The same values serve setThreadAgent and setAgentOption, so both share optionJson. The two
    // absent fields again leave no key.
    const FCPAgentOptionRequest option{ws, kThreadID, std::nullopt, QStringLiteral("anthropic/claude"), std::nullopt};
    const std::string optionJson = "{\"_0\":{" + w + "," + thread() + R"(,"modelID":"anthropic/claude"}})";
    // There are three shapes. A case with a request object nests it under "_0", a case with a
    // named value, such as cancelTurn or abortAnalysis, puts that value directly in its body, and
    // a case without a payload writes an empty object. Absent optionals are omitted, but an empty
    // list is kept: setExcludedEvents writes []. Binary data becomes base64, so the bytes 00 FF
    // appear as "AP8=". A new intent needs an entry here, or the coverage check below fails.
    return {
        {FCPIntent::ViewRequest{{ws}}, R"({"viewRequest":{"_0":{)" + w + "}}}"},
        {FCPIntent::PressRefresh{prep}, R"({"pressRefresh":)" + prepJson + "}"},
        {FCPIntent::AnalyzeAssets{prep}, R"({"analyzeAssets":)" + prepJson + "}"},
        {FCPIntent::SubmitPrompt{{kJobID, kThreadID, ws, std::nullopt, QStringLiteral("Cut it"), std::nullopt}},
         R"({"submitPrompt":{"_0":{)" + job() + "," + thread() + "," + w + R"(,"prompt":"Cut it"}}})"},
        {FCPIntent::CancelTurn{kJobID}, R"({"cancelTurn":{)" + job() + "}}"},
        {FCPIntent::AbortAnalysis{ws}, R"({"abortAnalysis":{)" + w + "}}"},
        {FCPIntent::QueueMessage{{ws, kThreadID, QStringLiteral("next")}},
         R"({"queueMessage":{"_0":{)" + w + "," + thread() + R"(,"text":"next"}}})"},
        {FCPIntent::ClearQueuedMessages{{ws, kThreadID}}, R"({"clearQueuedMessages":{"_0":{)" + w + "," + thread() + "}}}"},
        {FCPIntent::CreateThread{{ws, std::nullopt, QStringLiteral("opencode"), std::nullopt, std::nullopt, kThreadID}},
         R"({"createThread":{"_0":{)" + w + R"(,"backendIdentifier":"opencode",)" + thread() + "}}}"},
        {FCPIntent::RenameThread{{ws, kThreadID, QStringLiteral("Intro")}},
         R"({"renameThread":{"_0":{)" + w + "," + thread() + R"(,"title":"Intro"}}})"},
        {FCPIntent::DeleteThread{{ws, kThreadID}}, R"({"deleteThread":{"_0":{)" + w + "," + thread() + "}}}"},
        {FCPIntent::SetActiveThread{{ws, kThreadID}}, R"({"setActiveThread":{"_0":{)" + w + "," + thread() + "}}}"},
        {FCPIntent::SetThreadAgent{{ws, kThreadID, std::nullopt, QStringLiteral("anthropic/claude"), std::nullopt}},
         R"({"setThreadAgent":)" + optionJson + "}"},
        {FCPIntent::SetAssetScope{{ws, QStringLiteral("event")}},
         R"({"setAssetScope":{"_0":{)" + w + R"(,"assetScope":"event"}}})"},
        {FCPIntent::SetEventPolicy{{ws, std::nullopt, QStringLiteral("Day 1"), std::nullopt, true}},
         R"({"setEventPolicy":{"_0":{)" + w + R"(,"eventName":"Day 1","skipped":true}}})"},
        {FCPIntent::SetExcludedEvents{{ws, {}}}, R"({"setExcludedEvents":{"_0":{)" + w + R"(,"excludedEventNames":[]}}})"},
        {FCPIntent::SetAgentOption{option}, R"({"setAgentOption":)" + optionJson + "}"},
        {FCPIntent::ReadProjectTargetInventory{{ws}}, R"({"readProjectTargetInventory":{"_0":{)" + w + "}}}"},
        {FCPIntent::SetTurnTarget{{ws, FCPTurnTargetSelectRequest::LibraryScope{}}},
         R"({"setTurnTarget":{"_0":{)" + w + R"(,"selection":{"libraryScope":{}}}}})"},
        {FCPIntent::SensorReport{{ws}}, R"({"sensorReport":{"_0":{)" + w + "}}}"},
        {FCPIntent::BindLibrary{{ws, QStringLiteral("/Movies/A.fcpbundle"), std::nullopt}},
         R"({"bindLibrary":{"_0":{)" + w + R"(,"libraryPath":"/Movies/A.fcpbundle"}}})"},
        {FCPIntent::DiscoverOpenLibraries{}, R"({"discoverOpenLibraries":{}})"},
        {FCPIntent::ReadMentionInventory{{ws}}, R"({"readMentionInventory":{"_0":{)" + w + "}}}"},
        {FCPIntent::ReadTimelineMentionInventory{{ws}}, R"({"readTimelineMentionInventory":{"_0":{)" + w + "}}}"},
        {FCPIntent::ResolveTimelineMentions{{ws}}, R"({"resolveTimelineMentions":{"_0":{)" + w + "}}}"},
        {FCPIntent::ImportDocuments{{ws, {QByteArray("\x00\xff", 2)}, {QStringLiteral("/tmp/a.pdf")}}},
         R"({"importDocuments":{"_0":{)" + w + R"(,"sourceBookmarks":["AP8="],"sourcePaths":["/tmp/a.pdf"]}}})"},
        {FCPIntent::OpenFileInDefaultApp{file}, R"({"openFileInDefaultApp":)" + fileJson + "}"},
        {FCPIntent::RevealInFinder{file}, R"({"revealInFinder":)" + fileJson + "}"},
        {FCPIntent::CopyFilePath{file}, R"({"copyFilePath":)" + fileJson + "}"},
        {FCPIntent::OpenAssetInExternalApp{{ws, QStringLiteral("asset-1")}},
         R"({"openAssetInExternalApp":{"_0":{)" + w + R"(,"assetID":"asset-1"}}})"},
        {FCPIntent::ReadWorkspaceTextFile{{ws, QStringLiteral("docs/a b.md"), 1024}},
         R"({"readWorkspaceTextFile":{"_0":{)" + w + R"(,"relativePath":"docs/a b.md","byteLimit":1024}}})"},
        {FCPIntent::AssetThumbnail{{ws, QStringLiteral("asset-1"), 320}},
         R"({"assetThumbnail":{"_0":{)" + w + R"(,"assetID":"asset-1","maxPixelSize":320}}})"},
        {FCPIntent::ChatGPTAuthStatus{}, R"({"chatGPTAuthStatus":{}})"},
        {FCPIntent::AuthenticateChatGPT{{kJobID}}, R"({"authenticateChatGPT":{"_0":{)" + job() + "}}}"},
        {FCPIntent::CancelChatGPTAuthentication{kJobID}, R"({"cancelChatGPTAuthentication":{)" + job() + "}}"},
        {FCPIntent::ClaudeCodeAvailabilityStatus{}, R"({"claudeCodeAvailabilityStatus":{}})"},
    };
}

} // namespace

TEST(IntentCoding, EveryCaseEncodesToItsOneKeyFormAndReadsBack)
{
    // Collects the variant indexes and the case names separately, so that a missing sample and two
    // cases sharing a name are both noticed.
    std::set<std::size_t> coveredCases;
    std::set<QString> caseNames;
    for (const IntentSample &sample : intentSamples()) {
        SCOPED_TRACE(sample.json);
        expectRoundTrip(sample.intent, sample.json);
        const nlohmann::json encoded = wireJson(sample.intent);
        // Stops the test here if the count is wrong, because the next line takes the first
        // member's key, which an empty object does not have.
        ASSERT_EQ(encoded.size(), 1u);
        EXPECT_EQ(QString::fromStdString(encoded.begin().key()), sample.intent.caseName());
        coveredCases.insert(sample.intent.value.index());
        caseNames.insert(sample.intent.caseName());
    }
    // The variant's size is known at compile time, so an alternative added without a sample makes
    // the set too small and fails here.
    EXPECT_EQ(coveredCases.size(), std::variant_size_v<FCPIntent::Value>);
    // Equal counts also prove that the case names are distinct, since a name used twice would be
    // stored once.
    EXPECT_EQ(caseNames.size(), std::variant_size_v<FCPIntent::Value>);
}

TEST(IntentCoding, EnvelopeWritesTheTokenOnlyWhenPresent)
{
    const FCPIntent intent = FCPIntent::DiscoverOpenLibraries{};
    // Compares the exact bytes, which shows that an absent token leaves no accessToken key behind.
    EXPECT_EQ(coding::encodeJson(FCPIntentEnvelope{intent, std::nullopt}, coding::JsonStyle::wire),
              QByteArray(R"({"intent":{"discoverOpenLibraries":{}}})"));
    // An empty token is still a present token and is written as "".
    expectRoundTrip(FCPIntentEnvelope{intent, QString()}, R"({"intent":{"discoverOpenLibraries":{}},"accessToken":""})");
    expectRoundTrip(FCPIntentEnvelope{intent, QStringLiteral("tok")},
                    R"({"accessToken":"tok","intent":{"discoverOpenLibraries":{}}})");
}

TEST(IntentCoding, EnvelopeReadsNullTokenAsNoneAndIgnoresExtraMembers)
{
    // A null token reads the same as a missing one, and unknown members beside the intent are
    // ignored whatever their type.
    const auto envelope = fromWire<FCPIntentEnvelope>(
        R"({"intent":{"chatGPTAuthStatus":{}},"accessToken":null,"v":2,"extra":{"a":[1]}})");
    EXPECT_EQ(envelope.accessToken, std::nullopt);
    EXPECT_EQ(envelope.intent.caseName(), QStringLiteral("chatGPTAuthStatus"));
}

TEST(IntentCoding, PathsTravelWithUnescapedSlashesAndReadEitherWay)
{
    const FCPIntent intent = FCPIntent::AbortAnalysis{QStringLiteral("/a/b")};
    // This has to compare bytes: once parsed, "\/" and "/" are the same string, and an escaped
    // slash would go unnoticed.
    EXPECT_EQ(coding::encodeJson(intent, coding::JsonStyle::wire), QByteArray(R"({"abortAnalysis":{"workspacePath":"/a/b"}})"));
    EXPECT_EQ(fromWire<FCPIntent>(R"({"abortAnalysis":{"workspacePath":"\/a\/b"}})"), intent);
}

TEST(IntentCoding, CaseKeysCountOnlyKnownNames)
{
    // Just the keys that exactly name a case count towards the single key required. "ViewRequest"
    // has the wrong case and "other" is unknown, which leaves discoverOpenLibraries, whose own
    // unknown member x is ignored too.
    const auto withUnknown = fromWire<FCPIntent>(R"({"discoverOpenLibraries":{"x":1},"ViewRequest":{},"other":3})");
    EXPECT_EQ(withUnknown, FCPIntent(FCPIntent::DiscoverOpenLibraries{}));
    const auto lowerCaseJob = fromWire<FCPIntent>(R"({"cancelTurn":{"jobID":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"}})");
    EXPECT_EQ(lowerCaseJob, FCPIntent(FCPIntent::CancelTurn{kJobID}));
    // A job ID read in lower case is written back in the spelling of kJobText, so the text of an
    // ID can change on its way through while its value does not.
    EXPECT_EQ(wireJson(lowerCaseJob), parsed(std::string(R"({"cancelTurn":{"jobID":")") + kJobText + "\"}}"));
}

TEST(IntentCoding, MalformedIntentsFailWithTheirKindAndPath)
{
    using Kind = coding::DecodingError::Kind;
    // One message covers no key, several known keys and unknown keys alike, because unknown keys
    // are not counted.
    const QString oneKey = QStringLiteral("Invalid number of keys found, expected one.");
    // One malformed envelope with the error kind and coding path it must produce.
    struct Refusal {
        std::string envelope;
        Kind kind;
        QString codingPath;
        QString debugDescription; // empty: not checked
    };
    // The path tells where decoding stopped. A missing key is reported at the object that lacks
    // it: cancelTurn without jobID gives "intent.cancelTurn", and an envelope without an intent
    // gives the empty path. A bad value is reported at the value itself, as in
    // "intent.cancelTurn.jobID". A case without a payload still demands an object, so null, a
    // string and an array are refused. The rule of one key also holds for the nested selection.
    const std::vector<Refusal> refusals = {
        {R"({"intent":{}})", Kind::typeMismatch, "intent", oneKey},
        {R"({"intent":{"viewRequest":{"_0":{"workspacePath":"/w"}},"pressRefresh":{}}})", Kind::typeMismatch, "intent", oneKey},
        {R"({"intent":{"unknownIntent":{}}})", Kind::typeMismatch, "intent", oneKey},
        {R"({"intent":{"ViewRequest":{"_0":{"workspacePath":"/w"}}}})", Kind::typeMismatch, "intent", oneKey},
        {R"({"intent":{"discoverOpenLibraries":null}})", Kind::typeMismatch, "intent.discoverOpenLibraries", {}},
        {R"({"intent":{"discoverOpenLibraries":"yes"}})", Kind::typeMismatch, "intent.discoverOpenLibraries", {}},
        {R"({"intent":{"discoverOpenLibraries":[]}})", Kind::typeMismatch, "intent.discoverOpenLibraries", {}},
        {R"({"intent":{"viewRequest":{}}})", Kind::keyNotFound, "intent.viewRequest", {}},
        {R"({"intent":{"cancelTurn":{"_0":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}}})", Kind::keyNotFound,
         "intent.cancelTurn", {}},
        {R"({"intent":{"cancelTurn":{"jobID":"not-a-uuid"}}})", Kind::dataCorrupted, "intent.cancelTurn.jobID", {}},
        {R"({"intent":{"setTurnTarget":{"_0":{"workspacePath":"/w","selection":{}}}}})", Kind::typeMismatch,
         "intent.setTurnTarget._0.selection", oneKey},
        {R"({"accessToken":"t"})", Kind::keyNotFound, "", {}},
        {R"({"intent":{"chatGPTAuthStatus":{}},"accessToken":7})", Kind::typeMismatch, "accessToken", {}},
    };
    for (const Refusal &refusal : refusals) {
        SCOPED_TRACE(refusal.envelope);
        const auto error = decodingFailure<FCPIntentEnvelope>(refusal.envelope);
        // The lines below dereference the error, so the test must stop if decoding unexpectedly
        // succeeded.
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind(), refusal.kind) << error->description().toStdString();
        EXPECT_EQ(coding::codingPathText(error->codingPath()), refusal.codingPath);
        if (!refusal.debugDescription.isEmpty()) {
            EXPECT_EQ(error->debugDescription(), refusal.debugDescription);
        }
    }
}

TEST(IntentCoding, DecodingErrorsNeverEchoTheAccessToken)
{
    const std::string secret = "sk-live-SECRET-7f3a";
    // The envelopes fail in different places: an unknown case, a wrong type inside the payload,
    // JSON that ends within the token, and a token of the wrong type. The truncated one matters
    // because JSON parser messages commonly quote the last input read, which here is the token.
    const std::vector<std::string> envelopes = {
        R"({"accessToken":")" + secret + R"(","intent":{"bogus":{}}})",
        R"({"accessToken":")" + secret + R"(","intent":{"viewRequest":{"_0":{"workspacePath":5}}}})",
        R"({"accessToken":")" + secret, // cut off mid-string
        R"({"accessToken":[")" + secret + R"("],"intent":{"chatGPTAuthStatus":{}}})",
    };
    for (const std::string &envelope : envelopes) {
        const auto error = decodingFailure<FCPIntentEnvelope>(envelope);
        ASSERT_TRUE(error.has_value()) << envelope;
        // Both texts are checked, since a caller may log either description() or what().
        EXPECT_FALSE(error->description().contains(QString::fromStdString(secret))) << error->description().toStdString();
        EXPECT_FALSE(QString::fromUtf8(error->what()).contains(QString::fromStdString(secret)));
    }
}

TEST(IntentCoding, OversizedOrDeeplyNestedEnvelopesAreRefusedBeforeParsing)
{
    // The 200 brackets are closed properly, so the text is well-formed JSON, and the refusal is
    // not due to broken syntax.
    const std::string deep = R"({"intent":{"discoverOpenLibraries":)" + std::string(200, '[') + std::string(200, ']') + "}}";
    EXPECT_TRUE(decodingFailure<FCPIntentEnvelope>(deep).has_value());
    coding::DecodeLimits small;
    // The envelope is 35 bytes long, well over the limit of 16. Its content is otherwise valid, so
    // the size is what makes it fail.
    small.maxBytes = 16;
    EXPECT_THROW(coding::decodeJson<FCPIntentEnvelope>(QByteArray(R"({"intent":{"chatGPTAuthStatus":{}}})"), small),
                 coding::DecodingError);
}
