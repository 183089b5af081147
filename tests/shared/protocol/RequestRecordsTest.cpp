/*
 * Checks how the request records are read from and written to wire JSON: which keys may be absent,
 * which values are refused and what survives a round trip. Accepting tests compare decoded records
 * with ones built by hand. Refusals sit in one table whose entries carry their own typed decoder,
 * so a single loop can run them all.
 */
#include "shared/protocol/FCPContextRequests.h"
#include "shared/protocol/FCPIntentRequests.h"

#include "ProtocolTestSupport.h"

#include <functional>
#include <vector>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// Both texts include their JSON quotes, so they are joined into a document as a complete value.
const std::string kUpperThread = std::string("\"") + kThreadText + "\"";
const std::string kLowerThread = "\"" + QString::fromLatin1(kThreadText).toLower().toStdString() + "\"";

// A record type's reader, so one table can hold refusals of every record.
struct Refusal {
    const char *record;
    std::function<std::optional<coding::DecodingError>(const std::string &)> decode;
    std::string json;
};

// The lambda fixes `T` without capturing anything, which gives entries for different record types
// the same `decode` signature.
template <class T>
Refusal refusal(const char *record, std::string json)
{
    return {record, [](const std::string &text) { return decodingFailure<T>(text); }, std::move(json)};
}

} // namespace

TEST(RequestRecords, OptionalKeysMissingOrNullReadAlike)
{
    const FCPViewRequest bare{QStringLiteral("/w"), std::nullopt, std::nullopt};
    EXPECT_EQ(fromWire<FCPViewRequest>(R"({"workspacePath":"/w"})"), bare);
    EXPECT_EQ(fromWire<FCPViewRequest>(R"({"workspacePath":"/w","libraryPath":null,"threadID":null})"), bare);
    EXPECT_EQ(fromWire<FCPSensorReport>(R"({"workspacePath":"/w","affirmativeProject":null})"),
              (FCPSensorReport{QStringLiteral("/w"), std::nullopt, std::nullopt, std::nullopt}));
    // The unknown `future` key holds an object with an array inside, so the reader has to pass
    // over a whole nested value and still leave the two absent optionals empty.
    EXPECT_EQ(fromWire<FCPAgentOptionRequest>(R"({"workspacePath":"/w","threadID":)" + kUpperThread +
                                              R"(,"modelID":"m","future":{"x":[1,2]}})"),
              (FCPAgentOptionRequest{QStringLiteral("/w"), kThreadID, std::nullopt, QStringLiteral("m"), std::nullopt}));
}

TEST(RequestRecords, TurnRequestWritesOnlyPresentKeysAndNoNulls)
{
    FCPTurnRequest turn{kJobID, kThreadID, QStringLiteral("/w"), QStringLiteral("/L.fcpbundle"), QStringLiteral("p"),
                        std::nullopt};
    // The five fields with a value give one key each and the empty sixth gives none; resetting
    // `libraryPath` below brings the count to four.
    EXPECT_EQ(wireJson(turn).size(), 5u);
    turn.libraryPath.reset();
    const nlohmann::json four = wireJson(turn);
    EXPECT_EQ(four.size(), 4u);
    // A size of four does not by itself rule out a null member, so the values are looked at too.
    for (const auto &member : four.items())
        EXPECT_FALSE(member.value().is_null()) << member.key();
}

TEST(RequestRecords, UuidsReadInEitherCaseAndWriteUpperCase)
{
    // A QUuid holds the bits and not the spelling, so lower-case text must compare equal to
    // `kThreadID`. The upper case is a matter of writing alone, and the string comparison below is
    // case-sensitive.
    const auto queued = fromWire<FCPQueueMessageRequest>(R"({"workspacePath":"/w","threadID":)" + kLowerThread +
                                                         R"(,"text":"x"})");
    EXPECT_EQ(queued.threadID, kThreadID);
    EXPECT_EQ(wireJson(queued)["threadID"], kThreadText);
}

TEST(RequestRecords, FullRecordsRoundTrip)
{
    const std::string thread = "\"threadID\":" + kUpperThread;
    // The title is empty but present: its key must still be written, as `""`, or the two documents
    // differ.
    expectRoundTrip(FCPThreadCreateRequest{QStringLiteral("/w"), QStringLiteral(""), QStringLiteral("claudecodePTY"),
                                           QStringLiteral("anthropic/m"), QStringLiteral("low"), kThreadID},
                    R"({"workspacePath":"/w","title":"","backendIdentifier":"claudecodePTY","modelID":"anthropic/m",)"
                    R"("reasoningEffort":"low",)" + thread + "}");
    // A false `skipped` must be written too, not dropped as a default; the reader refuses a record
    // without it.
    expectRoundTrip(FCPEventPolicyRequest{QStringLiteral("/w"), QStringLiteral("/L"), QStringLiteral("Day 1"),
                                          QStringLiteral("/L/Day 1"), false},
                    R"({"workspacePath":"/w","libraryPath":"/L","eventName":"Day 1","eventPath":"/L/Day 1","skipped":false})");
    // The chosen alternative becomes the one key inside `selection`, with that alternative's
    // fields in the object below it.
    expectRoundTrip(FCPTurnTargetSelectRequest{QStringLiteral("/w"),
                                               FCPTurnTargetSelectRequest::Project{QStringLiteral("/L"), QStringLiteral("E"),
                                                                                   QStringLiteral("/L/E"), QStringLiteral("P")}},
                    R"({"workspacePath":"/w","selection":{"project":{"libraryPath":"/L","eventName":"E","eventPath":"/L/E","projectName":"P"}}})");
    expectRoundTrip(FCPSensorReport{QStringLiteral("/w"), QStringLiteral("/L"), QStringLiteral("L"),
                                    FCPSensorProjectIdentity{QStringLiteral("/L"), QStringLiteral("L"), QStringLiteral("E"),
                                                             QStringLiteral("/L/E"), QStringLiteral("P"), QStringLiteral("sdk")}},
                    R"({"workspacePath":"/w","libraryPath":"/L","libraryName":"L","affirmativeProject":{"libraryPath":"/L",)"
                    R"("libraryName":"L","eventName":"E","eventPath":"/L/E","projectName":"P","source":"sdk"}})");
    // All 256 byte values, NUL and high bytes included, which no plain text field could carry. As
    // 256 is 3 * 85 + 1, the last group holds a single byte, so base64 padding is covered as well.
    QByteArray everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte.append(char(b));
    const FCPImportDocumentsRequest import{QStringLiteral("/w"), {everyByte, QByteArray()}, {QStringLiteral("/a"), QStringLiteral("/b")}};
    EXPECT_EQ(fromWire<FCPImportDocumentsRequest>(wireJson(import).dump()), import);
    // An empty bookmark is written as an empty string, not as null and not left out, so the list
    // keeps its two entries beside the two paths.
    EXPECT_EQ(wireJson(import)["sourceBookmarks"][1], "");
    // The spaces around the path must come back untrimmed, and a limit of zero is written like any
    // other number.
    expectRoundTrip(FCPWorkspaceFileRequest{QStringLiteral("/w"), QStringLiteral(" docs/x.md "), 0},
                    R"({"workspacePath":"/w","relativePath":" docs/x.md ","byteLimit":0})");
}

TEST(RequestRecords, SelectionCountsOnlyCaseNames)
{
    using Selection = FCPTurnTargetSelectRequest::Selection;
    const Selection library = FCPTurnTargetSelectRequest::LibraryScope{};
    EXPECT_EQ(fromWire<Selection>(R"({"libraryScope":{"kept":"no"}})"), library);
    // The unknown `note` beside `project` does not count as a second case, and the unknown `x`
    // inside it is skipped. An empty `eventPath` is accepted; Qt treats a null QString and an
    // empty one as equal, so `QString()` matches it.
    EXPECT_EQ(fromWire<Selection>(R"({"project":{"libraryPath":"/L","eventName":"E","eventPath":"","projectName":"P","x":1},"note":true})"),
              Selection(FCPTurnTargetSelectRequest::Project{QStringLiteral("/L"), QStringLiteral("E"), QString(), QStringLiteral("P")}));
    EXPECT_EQ(wireJson(library), parsed(R"({"libraryScope":{}})"));
}

TEST(RequestRecords, RefusalsOfTheWireRules)
{
    const std::string thread = "\"threadID\":" + kUpperThread;
    // Values are not converted to fit: `1` is no bool, `"320"` is no number and 1.5 is not cut to
    // 1. The braced jobID is a form that QUuid itself can parse, so its refusal shows that the
    // reader accepts less than Qt does. A null `eventPath` is refused although an empty string is
    // accepted above, because a required key must hold a string.
    const std::vector<Refusal> refusals = {
        refusal<FCPThreadCreateRequest>("create without threadID", R"({"workspacePath":"/w"})"),
        refusal<FCPAgentOptionRequest>("option without modelID", R"({"workspacePath":"/w",)" + thread + "}"),
        refusal<FCPThreadAgentRequest>("agent with null modelID", R"({"workspacePath":"/w",)" + thread + R"(,"modelID":null})"),
        refusal<FCPPrepRequest>("jobID as a number", R"({"jobID":5,"workspacePath":"/w"})"),
        refusal<FCPPrepRequest>("jobID braced", R"({"jobID":"{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}","workspacePath":"/w"})"),
        refusal<FCPViewRequest>("optional of the wrong type", R"({"workspacePath":"/w","libraryPath":7})"),
        refusal<FCPViewRequest>("optional uuid malformed", R"({"workspacePath":"/w","threadID":"abc"})"),
        refusal<FCPEventPolicyRequest>("skipped missing", R"({"workspacePath":"/w","eventName":"E"})"),
        refusal<FCPEventPolicyRequest>("skipped as number", R"({"workspacePath":"/w","eventName":"E","skipped":1})"),
        refusal<FCPExcludedEventsRequest>("names not strings", R"({"workspacePath":"/w","excludedEventNames":[1]})"),
        refusal<FCPTurnTargetSelectRequest>("selection with two cases",
                                            R"({"workspacePath":"/w","selection":{"libraryScope":{},"project":{}}})"),
        refusal<FCPTurnTargetSelectRequest>("project without eventPath",
                                            R"({"workspacePath":"/w","selection":{"project":{"libraryPath":"/L","eventName":"E","projectName":"P"}}})"),
        refusal<FCPTurnTargetSelectRequest>("project with null eventPath",
                                            R"({"workspacePath":"/w","selection":{"project":{"libraryPath":"/L","eventName":"E","eventPath":null,"projectName":"P"}}})"),
        refusal<FCPTurnTargetSelectRequest>("libraryScope as true", R"({"workspacePath":"/w","selection":{"libraryScope":true}})"),
        refusal<FCPSensorReport>("identity lacking source",
                                 R"({"workspacePath":"/w","affirmativeProject":{"libraryPath":"/L","libraryName":"L","eventName":"E","eventPath":"/E","projectName":"P"}})"),
        refusal<FCPImportDocumentsRequest>("bookmark not base64", R"({"workspacePath":"/w","sourceBookmarks":["%%"],"sourcePaths":[]})"),
        refusal<FCPImportDocumentsRequest>("bookmarks missing", R"({"workspacePath":"/w","sourcePaths":[]})"),
        refusal<FCPWorkspaceFileRequest>("byteLimit with a fraction", R"({"workspacePath":"/w","relativePath":"docs/a","byteLimit":1.5})"),
        refusal<FCPAssetThumbnailRequest>("maxPixelSize as text", R"({"workspacePath":"/w","assetID":"a","maxPixelSize":"320"})"),
        refusal<FCPChatGPTAuthRequest>("jobID null", R"({"jobID":null})"),
        refusal<FCPBindLibraryRequest>("libraryPath missing", R"({"workspacePath":"/w"})"),
    };
    // Only the fact of a refusal is checked, not its wording. EXPECT does not end the test, so one
    // run reports every entry that was wrongly accepted, by its label.
    for (const Refusal &r : refusals)
        EXPECT_TRUE(r.decode(r.json).has_value()) << r.record;
}
