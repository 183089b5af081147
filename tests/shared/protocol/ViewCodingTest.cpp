/*
 * Checks the JSON form of the view, its patches, the client event, the reply and the envelope. One
 * filled sample view feeds the round-trip, equality, byte-comparison and reading tests, which
 * change copies of it or edit its text. Two tests hold direct encoding and decoding against the
 * route through a JSON document, and both routes have to agree on results and error texts.
 * Replies, events and envelopes are also held to literal texts, because there the key order is
 * part of what is checked.
 */
#include "shared/protocol/FCPClientEvent.h"
#include "shared/protocol/FCPIntent.h"
#include "shared/protocol/FCPIntentReply.h"
#include "shared/protocol/FCPView.h"
#include "shared/protocol/FCPViewPatch.h"

#include "ProtocolTestSupport.h"

#include <vector>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// The values are matched to fields by position. A string field inserted in the middle of the
// thread's binding would shift the ones after it and could still compile.
FCPView::Chat::Thread sampleThread()
{
    return {kThreadID,
            QStringLiteral("New chat"),
            {QStringLiteral("claudecodePTY"), QStringLiteral("Claude Code"), QStringLiteral("anthropic/m"),
             QStringLiteral("M"), QStringLiteral("M"), QString(), QString()},
            true,
            false};
}

// Some fields are left empty on purpose: the round-trip test expects no key for `hydratedThreadID`
// and `selectedLibraryPath`, and an empty array for the second list of `mentions`. Several texts
// of the reading test also depend on exact values set here, such as step 0 and the open file count
// of 2.
FCPView sampleView()
{
    FCPView view;
    // The line break needs a JSON escape, while the warning sign and the ellipsis are multi-byte
    // UTF-8, so the summary and status text exercise both.
    view.workspace = {QStringLiteral("Workspace bound at /w.\n⚠️ asset manifest unreadable: x"), false,
                      FCPView::Prep{kJobID, 0, QStringLiteral("Preparing your Final Cut workspace…"), 0, 0, true,
                                    FCPView::Prep::Recipe::bindingResync}};
    view.chat.threads = {sampleThread()};
    view.chat.activeThreadID = kThreadID;
    view.chat.messages = {{kJobID, QStringLiteral("narrator"), QStringLiteral("hi"), ChatInterruptionStatus::failed}};
    view.chat.activeTurn = FCPView::Chat::ActiveTurn{kJobID, FCPView::Chat::TurnPhase::cancelling,
                                                     QStringLiteral("Cancelling agent turn…"), false};
    view.chat.queuedMessages = {QStringLiteral("next")};
    view.assets = {{{QStringLiteral("a1"), QStringLiteral("A"), QStringLiteral("[FCP::Event::Asset::E/A#1]"),
                     QStringLiteral("video"), true, false, QString(), QString(), QStringLiteral("Analyzed"),
                     QStringLiteral("Semantic summary and keyframes are ready.")}},
                   1, 1, {QStringLiteral("an external volume")}};
    view.mentions = {{{QStringLiteral("docs/a.md"), QStringLiteral("a.md"), QStringLiteral("[docs/a.md]"),
                       QStringLiteral("trackName")}},
                     {}};
    // 1700000000.5 is exact in a double, so a writer or reader that dropped the fraction would
    // fail the round trip.
    view.libraries = {{{QStringLiteral("/M/L.fcpbundle"), 2, 1700000000.5}}, false, std::nullopt};
    view.settings.assetScope = QStringLiteral("event");
    view.settings.turnTargetSource = QStringLiteral("manual");
    // The tree is built from the inside out, since a node takes its children as a finished list:
    // `y.md` goes into `docs/x/`, and that into `docs/`. The size 3000000000 is above 2147483647,
    // so a signed 32-bit field on the way would change it.
    FCPView::Files::Node leaf{QStringLiteral("docs/x/y.md"), QStringLiteral("y.md"), QStringLiteral("docs/x/y.md"),
                              QStringLiteral("docs"), false, QStringLiteral("md"), 3000000000LL, {}};
    FCPView::Files::Node folder{QStringLiteral("docs/x/"), QStringLiteral("x"), QStringLiteral("docs/x"),
                                QStringLiteral("docs"), true, QString(), 0, {leaf}};
    view.files = {QStringLiteral("/w"), {{QStringLiteral("docs/"), QStringLiteral("docs"), QStringLiteral("docs"),
                                          QStringLiteral("docs"), true, QString(), 0, {folder}}},
                  QString()};
    return view;
}

} // namespace

TEST(ViewCoding, AFullViewRoundTripsAndWritesEveryRequiredKey)
{
    const FCPView view = sampleView();
    const nlohmann::json json = wireJson(view);
    EXPECT_EQ(fromWire<FCPView>(json.dump()), view);
    EXPECT_EQ(json["chat"]["threads"][0]["id"], kThreadText);
    EXPECT_EQ(json["workspace"]["prep"]["currentStep"], 0);
    // Enum values travel as the names of their enumerators, not as numbers, so renaming one
    // changes the wire form.
    EXPECT_EQ(json["workspace"]["prep"]["recipe"], "bindingResync");
    EXPECT_EQ(json["chat"]["activeTurn"]["phase"], "cancelling");
    EXPECT_EQ(json["chat"]["messages"][0]["interruptionStatus"], "failed");
    // An optional without a value leaves its key out, whereas an empty list, as in `mentions`
    // below, is written as `[]`.
    EXPECT_FALSE(json["chat"].contains("hydratedThreadID"));
    EXPECT_FALSE(json["libraries"].contains("selectedLibraryPath"));
    EXPECT_EQ(json["mentions"]["fcpObjectItems"], nlohmann::json::array());
    // The sample sets two settings, yet all 15 keys are written: a default such as the empty
    // `modelId` still travels. A key added to the settings has to change this count.
    EXPECT_EQ(json["settings"].size(), 15u);
    EXPECT_EQ(json["settings"]["modelId"], "");
    EXPECT_EQ(json["files"]["documentRoots"][0]["children"][0]["children"][0]["fileSize"], 3000000000LL);
}

TEST(ViewCoding, EmptyListsAreWrittenAndAbsentOptionalsAreNot)
{
    const nlohmann::json json = wireJson(FCPView{});
    // Comparing whole sections catches an unexpected key as well as a missing one.
    EXPECT_EQ(json["chat"], parsed(R"({"threads":[],"messages":[],"queuedMessages":[]})"));
    EXPECT_EQ(json["workspace"], parsed(R"({"summary":"","isReadyForChat":false})"));
    EXPECT_EQ(json["assets"], parsed(R"({"rows":[],"analyzedCount":0,"totalCount":0,"externalVolumeNames":[]})"));
    EXPECT_EQ(json["libraries"], parsed(R"({"libraries":[],"isLoading":false})"));
}

TEST(ViewCoding, SectionsReadTheWireRules)
{
    // `activeThreadId` differs from the real key only in the case of its last letter. It has to be
    // skipped as unknown and must not fill the optional that `activeThreadID` sets to null.
    const auto chat = fromWire<FCPView::Chat>(R"({"threads":[],"messages":[],"queuedMessages":[],"activeThreadID":null,)"
                                              R"("activeThreadId":")" + std::string(kThreadText) + R"("})");
    EXPECT_EQ(chat.activeThreadID, std::nullopt);
    EXPECT_EQ(chat.hydratedThreadID, std::nullopt);
    EXPECT_EQ(wireJson(chat).size(), 3u);
    const auto workspace = fromWire<FCPView::Workspace>(R"({"summary":"s","isReadyForChat":true,"prep":null})");
    EXPECT_EQ(workspace.prep, std::nullopt);
    const auto entry = fromWire<FCPView::Libraries::Entry>(R"({"path":"/L.fcpbundle","openFileCount":1,"modifiedAt":1700000000})");
    EXPECT_EQ(entry.modifiedAt, 1700000000.0);
    EXPECT_NE(entry, (FCPView::Libraries::Entry{QStringLiteral("/L.fcpbundle"), 1, std::nullopt}));
    // A stored 0.0 is a value of its own: equality has to look at whether the optional is set, not
    // just at the number.
    EXPECT_NE((FCPView::Libraries::Entry{QStringLiteral("/L"), 1, 0.0}), (FCPView::Libraries::Entry{QStringLiteral("/L"), 1, std::nullopt}));
    const auto row = fromWire<FCPView::Assets::Row>(R"({"id":"a","displayName":"A","relativePath":"","assetKind":"other",)"
                                                    R"("isAnalyzed":false,"isSkipped":false,"eventName":"","eventPath":"",)"
                                                    R"("statusLabel":"","detailText":"","summaryPath":"/x"})");
    EXPECT_EQ(row.assetKind, QStringLiteral("other"));
}

TEST(ViewCoding, OrderMattersForEquality)
{
    FCPView::Chat a;
    FCPView::Chat::Thread other = sampleThread();
    // Without a new id the two threads would be equal, and swapping them would change nothing.
    other.id = kJobID;
    a.threads = {sampleThread(), other};
    FCPView::Chat b = a;
    std::swap(b.threads[0], b.threads[1]);
    EXPECT_NE(a, b);
    FCPView changed = sampleView();
    // The changed size lies three levels down, so comparing views has to descend through the
    // children of each node.
    changed.files.documentRoots[0].children[0].children[0].fileSize = 1;
    EXPECT_NE(changed, sampleView());
}

TEST(ViewCoding, RefusalsOfMalformedSections)
{
    const std::string thread = std::string("\"") + kThreadText + "\"";
    // Left without a recipe and a closing brace so that the cases can finish it: `}` alone gives
    // the missing recipe, and a tail with `Refresh` gives the unknown one.
    const std::string prep = R"({"chainID":)" + thread + R"(,"currentStep":1,"statusText":"s","analyzedCount":0,"totalCount":0,"blocksChat":false)";
    // Holds a result instead of a decoder: the decoding has already run by the time the table is
    // built.
    struct Refusal {
        const char *what;
        bool failed;
    };
    // Enum names are matched exactly, so `Refresh` and `Healthy` are refused because of their
    // capital letter. The binding gives six of its seven strings; the missing one is refused even
    // though the others are merely empty, so absent and empty are different things for a required
    // key.
    const std::vector<Refusal> refusals = {
        {"chat without queuedMessages", decodingFailure<FCPView::Chat>(R"({"threads":[],"messages":[]})").has_value()},
        {"prep without recipe", decodingFailure<FCPView::Prep>(prep + "}").has_value()},
        {"prep with unknown recipe", decodingFailure<FCPView::Prep>(prep + R"(,"recipe":"Refresh"})").has_value()},
        {"prep without blocksChat", decodingFailure<FCPView::Prep>(R"({"chainID":)" + thread +
                                                                   R"(,"currentStep":1,"statusText":"s","analyzedCount":0,"totalCount":0,"recipe":"refresh"})").has_value()},
        {"turn with unknown phase", decodingFailure<FCPView::Chat::ActiveTurn>(R"({"jobID":)" + thread +
                                                                               R"(,"phase":"paused","statusText":"","isSending":true})").has_value()},
        {"message without interruptionStatus", decodingFailure<FCPView::Chat::Message>(R"({"id":)" + thread +
                                                                                       R"(,"role":"user","text":""})").has_value()},
        {"message with odd status", decodingFailure<FCPView::Chat::Message>(R"({"id":)" + thread +
                                                                            R"(,"role":"user","text":"","interruptionStatus":"Healthy"})").has_value()},
        {"binding missing a string", decodingFailure<FCPView::Chat::Thread::AgentBinding>(
                                         R"({"backendIdentifier":"","backendDisplayName":"","modelId":"","modelDisplayName":"","modelShortLabel":"","reasoningEffort":""})")
                                         .has_value()},
        {"entry with fractional count", decodingFailure<FCPView::Libraries::Entry>(R"({"path":"/L","openFileCount":1.5})").has_value()},
        {"node with fractional size", decodingFailure<FCPView::Files::Node>(R"({"id":"d/","displayName":"d","relativePath":"d","rootName":"docs",)"
                                                                            R"("isDirectory":true,"fileKind":"","fileSize":0.5,"children":[]})").has_value()},
        {"row without isSkipped", decodingFailure<FCPView::Assets::Row>(R"({"id":"a","displayName":"A","relativePath":"","assetKind":"",)"
                                                                        R"("isAnalyzed":false,"eventName":"","eventPath":"","statusLabel":"","detailText":""})").has_value()},
        {"view missing a section", decodingFailure<FCPView>(R"({"workspace":{"summary":"","isReadyForChat":false},"chat":{"threads":[],"messages":[],"queuedMessages":[]}})").has_value()},
    };
    for (const Refusal &r : refusals)
        EXPECT_TRUE(r.failed) << r.what;
    // The cases come from the written form itself: each round copies the complete object and
    // erases one key, so a setting that is written but not required on reading fails here under
    // its own name. The object is kept in a variable because `items()` refers to it throughout the
    // loop.
    const nlohmann::json settings = wireJson(FCPView::Settings{});
    for (const auto &member : settings.items()) {
        nlohmann::json missingOne = settings;
        missingOne.erase(member.key());
        EXPECT_TRUE(decodingFailure<FCPView::Settings>(missingOne.dump()).has_value()) << member.key();
    }
}

TEST(ViewPatch, OnlyPresentSectionsTravelAndNullReadsAsAbsent)
{
    FCPViewPatch chatOnly;
    // A default chat is still a present section, so it is written with its three empty lists.
    chatOnly.chat = FCPView::Chat{};
    EXPECT_EQ(wireJson(chatOnly), parsed(R"({"chat":{"threads":[],"messages":[],"queuedMessages":[]}})"));
    EXPECT_EQ(coding::encodeJson(FCPViewPatch{}, coding::JsonStyle::wire), QByteArray("{}"));
    EXPECT_EQ(fromWire<FCPViewPatch>("{}"), FCPViewPatch{});
    EXPECT_EQ(fromWire<FCPViewPatch>(R"({"settings":null,"unknown":{}})"), FCPViewPatch{});
    // Unlike null, an empty object is read as a settings section, and is then refused for the keys
    // it lacks.
    EXPECT_TRUE(decodingFailure<FCPViewPatch>(R"({"settings":{}})").has_value());
    FCPViewPatch emptyLibraries;
    emptyLibraries.libraries = FCPView::Libraries{};
    // Presence alone makes patches differ, even when the section holds nothing but defaults.
    EXPECT_NE(emptyLibraries, FCPViewPatch{});
}

TEST(ViewCoding, TheStreamedWireBytesAreThoseOfTheDocument)
{
    // The view, its patches and the replies that carry them are written without a document in
    // between; what reaches the panel must not change by a byte.
    const auto documentBytes = [](const auto &value) {
        return coding::writeJson(coding::encodeValue(value), coding::JsonStyle::wire);
    };
    const FCPView view = sampleView();
    EXPECT_EQ(coding::encodeJson(view, coding::JsonStyle::wire), documentBytes(view));
    EXPECT_EQ(coding::encodeJson(FCPView{}, coding::JsonStyle::wire), documentBytes(FCPView{}));
    FCPViewPatch patch;
    patch.chat = view.chat;
    patch.files = view.files;
    EXPECT_EQ(coding::encodeJson(patch, coding::JsonStyle::wire), documentBytes(patch));
    FCPIntentReply reply = FCPIntentReply::fullView(view);
    reply.patch = patch;
    // The length has to be given, because the array starts with a NUL byte and would otherwise be
    // taken as empty.
    reply.thumbnailData = QByteArray("\x00\xff/", 3);
    reply.errorText = QStringLiteral("a/b \"quoted\"\n\tand “curly”");
    reply.mentionSyntaxes = QList<QString>{QStringLiteral("[docs/a.md]")};
    // The reply is the same document, its keys in the order of its fields (below).
    EXPECT_EQ(parsed(encodeIntentReply(reply).toStdString()), parsed(documentBytes(reply).toStdString()));
}

TEST(ViewCoding, TheChannelsMessagesWriteTheirKeysInFieldOrder)
{
    // A reply, an event and an envelope are written with their keys, and those of every record in
    // them, in the order of their fields, not sorted: a refusal reads as the fixed one does.
    const std::string job = kJobText, thread = kThreadText;
    FCPIntentReply reply;
    reply.success = true;
    reply.patch = FCPViewPatch{};
    reply.patch->workspace = FCPView::Workspace{QStringLiteral("s"), false, std::nullopt};
    reply.patch->chat = FCPView::Chat{};
    reply.errorText = QStringLiteral("e");
    // A single zero byte gives two zero groups of six bits, `AA`, and two padding signs, hence the
    // `AA==` expected below.
    reply.thumbnailData = QByteArray("\x00", 1);
    reply.mentionSyntaxes = QList<QString>{QStringLiteral("[a]")};
    reply.chatGPTAuth = FCPChatGPTAuthStatusReply{true, QStringLiteral("me")};
    FCPClientEvent event{kJobID, kThreadID, FCPClientEvent::Kind::status, QStringLiteral("t"), FCPViewPatch{}};
    event.patch->files = FCPView::Files{QStringLiteral("/w"), {}, QString()};
    // The intent's unnamed record appears under the key `_0` in the expected text. Its two empty
    // optionals leave no key, so `prompt` follows directly after `workspacePath`.
    const FCPIntentEnvelope envelope{
        FCPIntent::SubmitPrompt{{kJobID, kThreadID, QStringLiteral("/w"), std::nullopt, QStringLiteral("p"), std::nullopt}},
        QStringLiteral("tok")};
    // The expected texts are compared as strings; parsing them first would lose the key order that
    // this test is about.
    const struct {
        QByteArray written;
        std::string expected;
    } cases[] = {
        {encodeIntentReply(FCPIntentReply::refusal(QStringLiteral("No."))), R"({"success":false,"errorText":"No."})"},
        {encodeIntentReply(reply),
         R"({"success":true,"patch":{"workspace":{"summary":"s","isReadyForChat":false},)"
         R"("chat":{"threads":[],"messages":[],"queuedMessages":[]}},"errorText":"e","thumbnailData":"AA==",)"
         R"("mentionSyntaxes":["[a]"],"chatGPTAuth":{"isSignedIn":true,"accountLabel":"me"}})"},
        {coding::encodeJson(event, coding::JsonStyle::wire),
         R"({"jobID":")" + job + R"(","threadID":")" + thread + R"(","kind":"status","text":"t",)"
         R"("patch":{"files":{"workspacePath":"/w","documentRoots":[],"scanError":""}}})"},
        {coding::encodeJson(envelope, coding::JsonStyle::wire),
         R"({"intent":{"submitPrompt":{"_0":{"jobID":")" + job + R"(","threadID":")" + thread +
             R"(","workspacePath":"/w","prompt":"p"}}},"accessToken":"tok"})"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.written.toStdString(), c.expected);
}

namespace {

// What a read of the text gives: the value's wire form, or the error's every part.
template <class T, class Read>
std::string readingOf(const QByteArray &text, Read read)
{
    // Both outcomes become a string, so one comparison also catches a text that one reader accepts
    // and the other refuses. The prefix keeps them apart, as the wire form of a view or patch
    // begins with `{`.
    try {
        return coding::encodeJson(read(text), coding::JsonStyle::wire).toStdString();
    } catch (const coding::DecodingError &error) {
        return "error: " + error.description().toStdString() + " | " + error.debugDescription().toStdString();
    }
}

} // namespace

TEST(ViewCoding, AViewIsReadWithTheDocumentReadersValuesAndErrors)
{
    // The panel reads its view without a JSON document in between; every text must read as the
    // document reader reads it, to the words and path of its refusal.
    const std::string view = coding::encodeJson(sampleView(), coding::JsonStyle::wire).toStdString();
    // Changes the first match in a fresh copy of the text. `from` must occur in the view:
    // otherwise `find` gives `npos` and `replace` throws `std::out_of_range`. Among the numbers
    // put in this way, 9223372036854775808 is one more than a signed 64-bit integer can hold and
    // -9223372036854775809 one less, while 1e400 is too large for a double and 1e-400 too small.
    const auto replaced = [&view](const std::string &from, const std::string &to) {
        std::string text = view;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const std::string chat = R"({"threads":[],"messages":[],"queuedMessages":[]})";
    const std::string message = R"({"id":")" + std::string(kThreadText) + R"(","role":"user","interruptionStatus":"healthy","text":)";
    const std::vector<std::string> texts = {
        view,
        "\xEF\xBB\xBF" + view + " \r\n\t",
        "\xEF\xBB" + view,
        view + "x",
        view + view,
        replaced("\"summary\":", "\"summ\\u0061ry\":"),
        replaced("\"currentStep\":0", "\"currentStep\":0,\"currentStep\":7"),
        replaced("\"currentStep\":0", "\"currentStep\":\"0\""),
        replaced("\"currentStep\":0", "\"currentStep\":2.0"),
        replaced("\"currentStep\":0", "\"currentStep\":-0"),
        replaced("\"currentStep\":0", "\"currentStep\":1e3"),
        replaced("\"currentStep\":0", "\"currentStep\":1.5"),
        replaced("\"currentStep\":0", "\"currentStep\":9223372036854775808"),
        replaced("\"currentStep\":0", "\"currentStep\":-9223372036854775809"),
        replaced("\"currentStep\":0", "\"currentStep\":1e400"),
        replaced("\"currentStep\":0", "\"currentStep\":1e-400"),
        replaced("\"currentStep\":0", "\"currentStep\":" + std::string(400, '9')),
        replaced("\"currentStep\":0", "\"currentStep\":-"),
        replaced("\"currentStep\":0", "\"currentStep\":1e+"),
        replaced("\"currentStep\":0", "\"currentStep\":01"),
        replaced("\"currentStep\":0", "\"currentStep\":1."),
        replaced("\"currentStep\":0", "\"currentStep\":null"),
        replaced("\"currentStep\":0,", ""),
        replaced("\"recipe\":\"bindingResync\"", "\"recipe\":\"Refresh\""),
        replaced("\"isReadyForChat\":false", "\"isReadyForChat\":0"),
        replaced("\"fileSize\":3000000000", "\"fileSize\":true"),
        replaced("\"openFileCount\":2", "\"openFileCount\":-1"),
        replaced("\"threads\":[", "\"threads\":[,"),
        replaced("\"threads\":[", "\"threads\":{"),
        replaced(std::string("\"") + kThreadText + "\"", "\"not a uuid\""),
        replaced(std::string("\"") + kThreadText + "\"", "7"),
        R"({"workspace":{"summary":"","isReadyForChat":false},"chat":)" + chat + "}",
        R"({"workspace":{"summary":"","isReadyForChat":false},"chat":)" + chat + ",}",
        R"({"workspace":{"summary":"\ud83c\udfac \u00e9\n\"/\\"},"chat":)" + chat + "}",
        R"({"workspace":{"summary":"\ud83c"},"chat":)" + chat + "}",
        R"({"workspace":{"summary":"\udfac"},"chat":)" + chat + "}",
        R"({"workspace":{"summary":"\u12G4"},"chat":)" + chat + "}",
        R"({"workspace":{"summary":"\x"},"chat":)" + chat + "}",
        "{\"workspace\":{\"summary\":\"a\tb\"}}",
        "{\"workspace\":{\"summary\":\"\xC3\xA9\xE2\x9C\x93\xF0\x9F\x8E\xAC\"}}",
        "{\"workspace\":{\"summary\":\"\xC0\xAF\"}}",
        "{\"workspace\":{\"summary\":\"\xED\xA0\x80\"}}",
        "{\"workspace\":{\"summary\":\"\xF4\x90\x80\x80\"}}",
        "{\"workspace\":{\"summary\":\"\xE2\x9C\"}}",
        "[]", "null", "\"view\"", "", " ", "{", "{\"workspace\" {}}", "[1,]", "tru", "nul",
        std::string(130, '[') + std::string(130, ']'),
        R"({"chat":{"threads":[],"messages":[)" + message + R"("hi"},)" + message + R"(null}],"queuedMessages":[]}})",
        R"({"chat":{"threads":[],"messages":[)" + message + R"("hi"}],"queuedMessages":["a",3]}})",
    };
    // This asserts agreement, not which texts are valid. The patch run matters for the short
    // texts: a patch needs no section, so it can go on into a lone `chat`, while a view is refused
    // for the sections it lacks.
    for (const std::string &text : texts) {
        const QByteArray bytes = QByteArray::fromStdString(text);
        const auto throughDocument = [](const QByteArray &b) { return coding::decodeValue<FCPView>(coding::readJson(b)); };
        const auto patchThroughDocument = [](const QByteArray &b) { return coding::decodeValue<FCPViewPatch>(coding::readJson(b)); };
        EXPECT_EQ(readingOf<FCPView>(bytes, [](const QByteArray &b) { return coding::decodeJson<FCPView>(b); }),
                  readingOf<FCPView>(bytes, throughDocument))
            << text;
        EXPECT_EQ(readingOf<FCPViewPatch>(bytes, [](const QByteArray &b) { return coding::decodeJson<FCPViewPatch>(b); }),
                  readingOf<FCPViewPatch>(bytes, patchThroughDocument))
            << text;
    }
    // The limits hold before anything is read.
    const coding::DecodeLimits small{64, 3};
    // The texts strain the limits in different ways: the view is long, while the second has 25
    // characters but nests two objects and two arrays, four levels in all. Both routes get the
    // same limits and have to refuse or accept alike.
    for (const std::string &text : {view, std::string(R"({"chat":{"threads":[[]]}})")}) {
        const QByteArray bytes = QByteArray::fromStdString(text);
        EXPECT_EQ(readingOf<FCPViewPatch>(bytes, [&](const QByteArray &b) { return coding::decodeJson<FCPViewPatch>(b, small); }),
                  readingOf<FCPViewPatch>(bytes, [&](const QByteArray &b) {
                      return coding::decodeValue<FCPViewPatch>(coding::readJson(b, small));
                  }))
            << text;
    }
    // Two readers that were wrong in the same way would pass the loops above, so the sample must
    // also come back equal to the value it was written from.
    EXPECT_EQ(coding::decodeJson<FCPView>(QByteArray::fromStdString(view)), sampleView());
}
