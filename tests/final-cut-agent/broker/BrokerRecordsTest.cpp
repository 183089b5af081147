/*
 * Pins down the JSON that the broker and its clients exchange: which input is refused and with
 * which kind of error, which missing keys are filled in, and the exact bytes written. Reading
 * tests feed hand-written JSON to the decoder, while writing tests encode a record, compare the
 * text and, for most records, decode it again. Small helpers build the JSON and turn a decoding
 * exception into a value that can be compared. The expected strings are the contract between both
 * ends, so a renamed, reordered or newly required key shows up here first.
 */
#include "final-cut-agent/broker/BrokerReplyEncoding.h"
#include "shared/broker-protocol/BrokerReplyRecords.h"
#include "shared/broker-protocol/BrokerRequestRecords.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace quorvel;
using coding::DecodingError;

namespace {

// Gives the kind of decoding error, or nothing when the JSON is accepted. Other exceptions are not
// caught and fail the test, so a crash of a different sort cannot pass for a refusal.
template <class T>
std::optional<DecodingError::Kind> decodingFailure(const char *json)
{
    try {
        coding::decodeJson<T>(QByteArray(json));
        return std::nullopt;
    } catch (const DecodingError &error) {
        return error.kind();
    }
}

// Holds the four required keys and leaves the object open on purpose; turnWith adds the closing
// brace.
constexpr const char *turnBase = R"({"jobID":"J","workspacePath":"/w","prompt":"p","semanticAssetPreflightEnabled":true)";

// The bytes a record writes and whether its reader gives the same record back.
struct WireCase {
    const char *name;
    QByteArray written;
    const char *expected;
    // Worked out when the case is built, because the record's type is no longer known once the
    // cases sit in one array.
    bool readsBack;
};

// Encodes the record once, then uses those same bytes for the text comparison and for reading
// back. The encoder is taken as a plain function pointer from which T is deduced too, so a lambda
// has to be converted with a leading plus sign. The expected text is kept as a pointer and must
// outlive the case, as a literal does.
template <class T>
WireCase wireCase(const char *name, const T &record, QByteArray (*encode)(const T &), const char *expected)
{
    const QByteArray written = encode(record);
    return {name, written, expected, coding::decodeJson<T>(written) == record};
}

// The extra text must bring its own leading comma. An empty string gives the smallest valid
// request.
std::string turnWith(const char *extra)
{
    return std::string(turnBase) + extra + "}";
}

TEST(BrokerRecords, RequestsReadStrictly)
{
    using Kind = DecodingError::Kind;
    // No failure kind means the JSON must be accepted. The kinds are kept apart: an absent
    // required key is keyNotFound, a null one valueNotFound, another JSON type typeMismatch, and a
    // value of the right type that cannot be used, such as 2.5 for an integer, dataCorrupted. A
    // null optional counts as absent, and unknown keys are ignored so that a newer sender can
    // still be understood.
    const struct {
        const char *name;
        std::string json;
        std::optional<Kind> failure;
    } cases[] = {
        {"all required keys", turnWith(""), std::nullopt},
        {"missing required Boolean", R"({"jobID":"J","workspacePath":"/w","prompt":"p"})", Kind::keyNotFound},
        {"null required", R"({"jobID":null,"workspacePath":"/w","prompt":"p","semanticAssetPreflightEnabled":true})", Kind::valueNotFound},
        {"null optional", turnWith(R"(,"maxToolSteps":null,"eventName":null)"), std::nullopt},
        {"optional of the wrong type", turnWith(R"(,"maxToolSteps":"3")"), Kind::typeMismatch},
        {"integer with a fraction", turnWith(R"(,"maxToolSteps":2.5)"), Kind::dataCorrupted},
        {"malformed UUID", turnWith(R"(,"threadID":"not-a-uuid")"), Kind::dataCorrupted},
        {"unknown keys", turnWith(R"(,"fromANewerSender":{"x":1})"), std::nullopt},
        {"top level not an object", "[1]", Kind::typeMismatch},
    };
    for (const auto &testCase : cases)
        EXPECT_EQ(decodingFailure<QuorvelFinalCutAgentTurnRequest>(testCase.json.c_str()), testCase.failure) << testCase.name;

    // The id is sent in lower case and compared in upper case; they match because the value is
    // compared, not its spelling. The null eventName and the omitted maxToolSteps both end up
    // unset.
    const auto request = coding::decodeJson<QuorvelFinalCutAgentTurnRequest>(
        QByteArray::fromStdString(turnWith(R"(,"threadID":"6f1c2b3a-0d4e-4f5a-9b8c-7d6e5f4a3b2c","eventName":null)")));
    EXPECT_EQ(request.threadID, QUuid("6F1C2B3A-0D4E-4F5A-9B8C-7D6E5F4A3B2C"));
    EXPECT_FALSE(request.eventName);
    EXPECT_FALSE(request.maxToolSteps);

    EXPECT_EQ(decodingFailure<QuorvelFinalCutWorkspaceSnapshotRequest>(
                  R"({"libraryPath":"/l","projectName":"","workspacePath":"/w","assetScope":"event"})"),
              Kind::keyNotFound);
    // The extension frame has no height while the three other frames are complete. A key missing
    // inside a nested record must refuse the whole request, just like one missing at the top.
    EXPECT_EQ(decodingFailure<QuorvelFinalCutArrangeRightColumnRequest>(
                  R"({"screenFrame":{"x":0,"y":0,"width":1,"height":1},"screenVisibleFrame":{"x":0,"y":0,"width":1,"height":1},
                      "finalCutFrame":{"x":0,"y":0,"width":1,"height":1},"extensionFrame":{"x":0,"y":0,"width":1},"rightColumnWidth":300})"),
              Kind::keyNotFound);
}

TEST(BrokerRecords, EnumerationRawValuesAreExactAndCaseSensitive)
{
    const char *accepted = R"({"jobID":"J","kind":"assistantFinal","text":"done"})";
    const auto event = coding::decodeJson<QuorvelFinalCutAgentBrokerEvent>(QByteArray(accepted));
    EXPECT_EQ(event.kind, QuorvelFinalCutAgentBrokerEvent::Kind::assistantFinal);
    // The input is already in the written form, with the same key order and no spaces, so encoding
    // must give back exactly the same bytes.
    EXPECT_EQ(encodeBrokerEvent(event), QByteArray(accepted));
    // Two spellings that differ just in case and one unknown word. All are strings, so the type is
    // right and the value is at fault: dataCorrupted, not typeMismatch.
    for (const char *kind : {"AssistantFinal", "assistantfinal", "warning"}) {
        const std::string json = std::string(R"({"jobID":"J","text":"t","kind":")") + kind + "\"}";
        EXPECT_EQ(decodingFailure<QuorvelFinalCutAgentBrokerEvent>(json.c_str()), DecodingError::Kind::dataCorrupted) << kind;
    }

    // Stops just after the opening quote of the confidence value, so each use below appends a
    // value, the closing quote and the brace.
    const std::string probe = R"({"success":true,"statusText":"s","accessibilityTrusted":false,"finalCutRunning":true,)"
                              R"("timelineAreaPresent":true,"probeVersion":3,"confidence":")";
    // The text on the wire is in snake case and differs from the enumerator's name, so it cannot
    // be derived from the name. The same text must come out again when the reply is written.
    const auto read = coding::decodeJson<QuorvelFinalCutVisibleProjectAXProbeReply>(
        QByteArray::fromStdString(probe + "title_timeline_and_duration\"}"));
    EXPECT_EQ(read.confidence, QuorvelFinalCutVisibleProjectAXProbeReply::Confidence::titleTimelineAndDuration);
    EXPECT_TRUE(coding::encodeJson(read, coding::JsonStyle::wire).contains(R"("confidence":"title_timeline_and_duration")"));
    // A camel case spelling is refused for this enumeration, although the event kind above uses
    // exactly that style.
    EXPECT_EQ(decodingFailure<QuorvelFinalCutVisibleProjectAXProbeReply>((probe + "permissionMissing\"}").c_str()),
              DecodingError::Kind::dataCorrupted);
}

TEST(BrokerRecords, LenientRepliesFillTheirDefaults)
{
    // Only three keys are sent. Lists become empty, counts zero, and the asset status gets a fixed
    // sentence instead of staying blank.
    const auto bare = coding::decodeJson<QuorvelFinalCutWorkspaceSnapshotReply>(
        R"({"success":true,"statusText":"s","outputText":"o"})");
    EXPECT_TRUE(bare.mentionItems.isEmpty());
    EXPECT_TRUE(bare.assetItems.isEmpty());
    EXPECT_EQ(bare.assetStatusText, QStringLiteral("Asset status unavailable."));
    EXPECT_EQ(bare.analyzedCount, 0);
    EXPECT_EQ(bare.totalAssetCount, 0);
    EXPECT_TRUE(bare.externalVolumeNames.isEmpty());

    // Leaves out isSkipped, which must then read as false.
    const auto item = [](bool analyzed) {
        return std::string(R"({"id":"a","displayName":"A","relativePath":"m/a.mov","assetKind":"video","isAnalyzed":)")
               + (analyzed ? "true" : "false") + R"(,"statusLabel":"l","detailText":"d"})";
    };
    const std::string items = "[" + item(true) + "," + item(true) + "," + item(false) + "]";
    // Without counts in the JSON they are worked out from the items: two of the three are
    // analyzed, giving 2 and 3.
    const auto counted = coding::decodeJson<QuorvelFinalCutWorkspaceSnapshotReply>(QByteArray::fromStdString(
        R"({"success":true,"statusText":"s","outputText":"o","assetItems":)" + items + "}"));
    EXPECT_EQ(counted.analyzedCount, 2);
    EXPECT_EQ(counted.totalAssetCount, 3);
    EXPECT_FALSE(counted.assetItems[2].isSkipped);
    // Counts that are sent win over the items, even when they disagree: 9 and 7 are kept although
    // the list would give 2 and 3.
    const auto explicitCounts = coding::decodeJson<QuorvelFinalCutWorkspaceSnapshotReply>(QByteArray::fromStdString(
        R"({"success":true,"statusText":"s","outputText":"o","analyzedCount":9,"totalAssetCount":7,"assetItems":)" + items + "}"));
    EXPECT_EQ(explicitCounts.analyzedCount, 9);
    EXPECT_EQ(explicitCounts.totalAssetCount, 7);

    const auto analysis = coding::decodeJson<QuorvelFinalCutAssetAnalysisReply>(R"({"success":true,"statusText":"s"})");
    EXPECT_EQ(analysis.totalCount, 0);
    EXPECT_FALSE(analysis.isRunning);
    EXPECT_FALSE(analysis.isPrepared);
    // The leniency covers the reply's own keys and stops there. This item has no isAnalyzed, and
    // that refuses the whole reply instead of defaulting to false.
    EXPECT_EQ(decodingFailure<QuorvelFinalCutAssetAnalysisReply>(
                  R"({"success":true,"statusText":"s","items":[{"id":"a","displayName":"A","relativePath":"r","assetKind":"video","statusLabel":"l","detailText":"d"}]})"),
              DecodingError::Kind::keyNotFound);

    // An event needs no more than its name; a missing project list reads as empty and the skipped
    // flag as false.
    const auto inventory = coding::decodeJson<QuorvelFinalCutLibraryInventoryReply>(
        R"({"success":true,"statusText":"s","events":[{"name":"E"}]})");
    EXPECT_TRUE(inventory.events[0].projects.isEmpty());
    EXPECT_FALSE(inventory.events[0].assetPreprocessingSkipped);
    // A path does not stand in for the name, so this event is refused.
    EXPECT_EQ(decodingFailure<QuorvelFinalCutLibraryInventoryReply>(R"({"success":true,"statusText":"s","events":[{"path":"/e"}]})"),
              DecodingError::Kind::keyNotFound);

    // Here the list is required even in a reply that reports failure. An empty list is accepted, a
    // missing one is not, so a sender has to write the key in both outcomes.
    EXPECT_FALSE(decodingFailure<QuorvelFinalCutOpenLibraryDiscoveryReply>(R"({"success":false,"statusText":"s","libraries":[]})"));
    EXPECT_EQ(decodingFailure<QuorvelFinalCutOpenLibraryDiscoveryReply>(R"({"success":false,"statusText":"s"})"),
              DecodingError::Kind::keyNotFound);
}

TEST(BrokerRecords, RepliesAreWrittenCompactWithPlainSlashes)
{
    // Unset optionals are left out altogether and not written as null.
    EXPECT_EQ(encodeBrokerReply({false, std::nullopt, std::nullopt}), QByteArray(R"({"success":false})"));

    QuorvelFinalCutWorkspaceSnapshotReply snapshot;
    snapshot.success = true;
    snapshot.statusText = QStringLiteral("Ready");
    snapshot.outputText = QStringLiteral("/Users/me/Movies/a.fcpbundle");
    const QByteArray written = encodeWorkspaceSnapshotReply(snapshot);
    // JSON also allows a slash to be escaped with a backslash; the paths must go out without it.
    EXPECT_TRUE(written.contains(R"("outputText":"/Users/me/Movies/a.fcpbundle")")) << written.toStdString();
    // Empty lists are written as [] and not dropped, unlike the unset optionals checked next.
    for (const char *key : {R"("mentionItems":[])", R"("assetItems":[])", R"("externalVolumeNames":[])"})
        EXPECT_TRUE(written.contains(key)) << key;
    // Searching for the bare word null covers the whole reply at once. This works because none of
    // the values set above contains it.
    for (const char *key : {"workspacePath", "contextKind", "assetScope", "null"})
        EXPECT_FALSE(written.contains(key)) << key;

    QuorvelFinalCutAssetThumbnailReply thumbnail{true, QuorvelFinalCutAssetThumbnailReply::Outcome::ready, QStringLiteral("ok")};
    // The length is given explicitly: one byte, the letters PNG, four control bytes and 0xff make
    // 9. Neither 0x89 nor 0xff is valid UTF-8 here, so the bytes would not survive being written
    // as plain text.
    thumbnail.imageData = QByteArray("\x89PNG\r\n\x1a\n\xff", 9);
    const auto back = coding::decodeJson<QuorvelFinalCutAssetThumbnailReply>(coding::encodeJson(thumbnail, coding::JsonStyle::wire));
    EXPECT_EQ(back, thumbnail);
}

TEST(BrokerRecords, AReplyThatCannotBeEncodedFallsBack)
{
    // The reply reports success, so the failure expected below must come from the fallback and not
    // from the reply itself.
    const QuorvelFinalCutWindowArrangementReply reply{true, QStringLiteral("s"), QString()};
    // Takes an argument of whatever type it is handed and throws in place of returning bytes.
    const auto failing = [](const auto &) -> QByteArray { throw std::runtime_error("cannot encode"); };
    const QString message = QStringLiteral("Failed to encode broker window-arrangement reply.");

    // First fallback: the caller still gets a readable generic reply, with success false and the
    // message passed in.
    EXPECT_EQ(coding::decodeJson<QuorvelFinalCutAgentBrokerReply>(replyBytesOrFallback(reply, failing, message)),
              (QuorvelFinalCutAgentBrokerReply{false, std::nullopt, message}));
    // Second fallback: when the generic reply cannot be encoded either, fixed bytes are returned.
    // The given message is lost, but the result is still valid JSON and no exception reaches the
    // caller.
    EXPECT_EQ(replyBytesOrFallback(reply, failing, message, +[](const QuorvelFinalCutAgentBrokerReply &) -> QByteArray {
                  throw std::runtime_error("cannot encode either");
              }),
              QByteArray(R"({"success":false,"message":"Encoding failed"})"));
    // The normal path for comparison. The detail text is a plain string and not an optional, so
    // even a null one is written as an empty string.
    EXPECT_EQ(brokerReplyBytes(reply), QByteArray(R"({"success":true,"statusText":"s","detailText":""})"));
}

// What goes on the wire keeps the order the records declare their keys in, down to the nested
// records, and the readers take those bytes back unchanged.
TEST(BrokerRecords, RepliesAndEventsKeepTheirKeysInDeclarationOrder)
{
    QuorvelFinalCutAgentOptionsReply options{true, QStringLiteral("Loaded"), {}};
    options.options.append(QuorvelFCPAgentOption{QStringLiteral("opencode-openrouter-quorvel-auto"), QStringLiteral("opencode"),
                                                 QStringLiteral("Quorvel"), QStringLiteral("openrouter/quorvel-auto"),
                                                 QStringLiteral("Auto"), QStringLiteral("Auto"), QStringLiteral("low"),
                                                 QStringLiteral("Quick")});
    QuorvelFinalCutWorkspaceSnapshotReply snapshot;
    snapshot.success = true;
    snapshot.statusText = QStringLiteral("Ready");
    snapshot.outputText = QStringLiteral("out");
    snapshot.workspacePath = QStringLiteral("/w");
    // The last field of the mention item is unset, so the expected text has no key for it;
    // omission applies to nested records as well.
    snapshot.mentionItems.append({QuorvelFinalCutMentionInventoryReply::Item::Kind::assetPath, QStringLiteral("a.mov"),
                                  QStringLiteral("a"), QStringLiteral("video"), std::nullopt});
    // Fields not set here, such as the event name, must not show up in the written request.
    QuorvelFinalCutAgentTurnRequest turn;
    turn.jobID = QStringLiteral("J");
    turn.workspacePath = QStringLiteral("/w");
    turn.prompt = QStringLiteral("p");
    // Given in lower case with braces, but expected on the wire in upper case without them.
    turn.threadID = QUuid(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
    turn.maxToolSteps = 4;
    turn.semanticAssetPreflightEnabled = false;

    const QuorvelFinalCutWindowArrangementReply arranged{false, QStringLiteral("s"), QStringLiteral("d")};
    // Each record is encoded and decoded while this array is being built. An exception at that
    // point ends the test before the loop can name the case. The snapshot row also shows that
    // defaults are written out: the status sentence, both zero counts and the empty lists.
    const WireCase cases[] = {
        wireCase("agent options", options, &encodeAgentOptionsReply,
                 R"({"success":true,"statusText":"Loaded","options":[{"id":"opencode-openrouter-quorvel-auto","backendIdentifier":"opencode",)"
                 R"("backendDisplayName":"Quorvel","modelId":"openrouter/quorvel-auto","modelDisplayName":"Auto","modelShortLabel":"Auto",)"
                 R"("defaultReasoningEffort":"low","defaultReasoningDisplayName":"Quick"}]})"),
        wireCase("window arrangement", arranged, +[](const QuorvelFinalCutWindowArrangementReply &r) { return brokerReplyBytes(r); },
                 R"({"success":false,"statusText":"s","detailText":"d"})"),
        wireCase("workspace snapshot", snapshot, &encodeWorkspaceSnapshotReply,
                 R"({"success":true,"statusText":"Ready","outputText":"out","workspacePath":"/w","mentionItems":[{"kind":"assetPath",)"
                 R"("relativePath":"a.mov","displayName":"a","assetKind":"video"}],"assetItems":[],"assetStatusText":"Asset status unavailable.",)"
                 R"("analyzedCount":0,"totalAssetCount":0,"externalVolumeNames":[]})"),
        wireCase("smoke server",
                 QuorvelFinalCutLocalAPISmokeReply{true, QStringLiteral("J"), std::nullopt, QStringLiteral("http://127.0.0.1:9"),
                                                   QStringLiteral("k"), QStringLiteral("/w")},
                 &encodeLocalAPISmokeReply,
                 R"({"success":true,"jobID":"J","localAPI":"http://127.0.0.1:9","localSecret":"k","workspacePath":"/w"})"),
        wireCase("generic reply", QuorvelFinalCutAgentBrokerReply{true, QStringLiteral("J"), QStringLiteral("Cancelled")},
                 &encodeBrokerReply, R"({"success":true,"jobID":"J","message":"Cancelled"})"),
        wireCase("event", QuorvelFinalCutAgentBrokerEvent{QStringLiteral("J"), QuorvelFinalCutAgentBrokerEvent::Kind::status, QStringLiteral("t")},
                 &encodeBrokerEvent, R"({"jobID":"J","kind":"status","text":"t"})"),
        wireCase("turn request", turn, &encodeTurnRequest,
                 R"({"jobID":"J","workspacePath":"/w","prompt":"p","threadID":"0F8FAD5B-D9CB-469F-A165-70867728950E",)"
                 R"("maxToolSteps":4,"semanticAssetPreflightEnabled":false})"),
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Key order is part of the contract, so the text is compared and not the parsed JSON,
        // which would hide a reordering.
        EXPECT_EQ(c.written.toStdString(), std::string(c.expected));
        // Guards against a key that is written but ignored on reading, which the text comparison
        // alone would miss.
        EXPECT_TRUE(c.readsBack);
    }
}

} // namespace
