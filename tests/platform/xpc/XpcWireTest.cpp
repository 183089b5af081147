#include "platform/xpc/XpcWire.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

TEST(XpcWire, FramesCarryABigEndianLength)
{
    const QByteArray framed = XpcWire::frame("{}");
    EXPECT_EQ(framed, QByteArray("\x00\x00\x00\x02{}", 6));

    XpcWire::FrameReader reader;
    reader.append(framed.left(3));
    EXPECT_FALSE(reader.next());
    reader.append(framed.mid(3) + XpcWire::frame("[1]"));
    EXPECT_EQ(reader.next(), QByteArray("{}"));
    EXPECT_EQ(reader.next(), QByteArray("[1]"));
    EXPECT_FALSE(reader.next());
}

TEST(XpcWire, ALengthOverTheCapMarksTheStreamOversized)
{
    XpcWire::FrameReader reader;
    reader.append(QByteArray("\x04\x00\x00\x01", 4));  // 64 MiB + 1
    EXPECT_FALSE(reader.next());
    EXPECT_TRUE(reader.oversized());

    XpcWire::FrameReader atCap;
    atCap.append(QByteArray("\x04\x00\x00\x00", 4));
    EXPECT_FALSE(atCap.next());
    EXPECT_FALSE(atCap.oversized());
}

TEST(XpcWire, EncodesHelloCallsAndRepliesInTheAgreedShape)
{
    EXPECT_EQ(XpcWire::encodeHello({"QuorvelFinalCutAgentBrokerEventSink"}),
              QByteArray(R"({"hello":1,"exports":["QuorvelFinalCutAgentBrokerEventSink"]})"));
    EXPECT_EQ(XpcWire::encodeCall(7, "cancelTurnWithJobID:withReply:", {QString("a/b")}, true),
              QByteArray(R"({"id":7,"selector":"cancelTurnWithJobID:withReply:","args":["a/b"],"reply":true})"));
    EXPECT_EQ(XpcWire::encodeReply(7, {QByteArray("hi")}), QByteArray(R"({"replyTo":7,"args":["aGk="]})"));
}

TEST(XpcWire, CallsAndRepliesAreWrittenAsTheirJsonDocumentsDump)
{
    const QList<XpcArguments> argumentSets{
        {},
        {QByteArray()},
        {QByteArray("\x00\xff\x10", 3), QString("plain text/with:slashes")},
        {QString("a \"quoted\" \\ word")},
        {QString("ü and \u20ac"), QByteArray("x")},
        {QString("tab\tand\nbreak"), QString("del\x7f"), QString()},
    };
    const struct {
        qint64 id;
        const char *selector;
    } calls[] = {{0, "healthWithReply:"}, {7, "echoData:text:withReply:"}, {std::numeric_limits<qint64>::max(), "odd \"selector\""}, {-3, "s"}};
    const auto wire = [](const XpcArguments &arguments) {
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const XpcArgument &argument : arguments) {
            if (const auto *bytes = std::get_if<QByteArray>(&argument))
                array.push_back(bytes->toBase64().toStdString());
            else
                array.push_back(std::get<QString>(argument).toStdString());
        }
        return array;
    };
    for (const XpcArguments &arguments : argumentSets) {
        for (const auto &call : calls) {
            for (const bool wantsReply : {true, false}) {
                const nlohmann::ordered_json document{{"id", call.id}, {"selector", call.selector}, {"args", wire(arguments)}, {"reply", wantsReply}};
                EXPECT_EQ(XpcWire::encodeCall(call.id, call.selector, arguments, wantsReply).toStdString(), document.dump());
            }
            const nlohmann::ordered_json reply{{"replyTo", call.id}, {"args", wire(arguments)}};
            EXPECT_EQ(XpcWire::encodeReply(call.id, arguments).toStdString(), reply.dump());
        }
    }
}

TEST(XpcWire, ParsesOnlyWellFormedMessages)
{
    struct Case {
        const char *payload;
        int expectedIndex;  // -1: rejected; else the variant index
    };
    const Case cases[] = {
        {R"({"hello":1,"exports":[]})", 0},
        {R"({"hello":1,"exports":["A","B"],"extra":true})", 0},
        {R"({"hello":2,"exports":[]})", -1},
        {R"({"hello":1,"exports":[1]})", -1},
        {R"({"hello":1})", -1},
        {R"({"id":1,"selector":"healthWithReply:","args":[],"reply":true})", 1},
        {R"({"id":1.5,"selector":"healthWithReply:","args":[],"reply":true})", -1},
        {R"({"id":"1","selector":"healthWithReply:","args":[],"reply":true})", -1},
        {R"({"id":1,"selector":"healthWithReply:","args":[],"reply":1})", -1},
        {R"({"id":1,"selector":"healthWithReply:","reply":true})", -1},
        {R"({"replyTo":3,"args":["x"]})", 2},
        {R"({"replyTo":3})", -1},
        {R"([1,2])", -1},
        {R"({"id":1,)", -1},
        {"{\"replyTo\":3,\"args\":[\"\xff\"]}", -1},
        {R"({"replyTo":3,"args":[[[[[[[[[[1]]]]]]]]]]})", -1},
        {R"({})", -1},
    };
    for (const Case &testCase : cases) {
        const auto message = XpcWire::parseMessage(QByteArray(testCase.payload));
        if (testCase.expectedIndex < 0)
            EXPECT_FALSE(message) << testCase.payload;
        else
            EXPECT_TRUE(message && int(message->index()) == testCase.expectedIndex) << testCase.payload;
    }
}

// A message as text, so that two parses can be compared whole.
std::string described(const std::optional<XpcWire::Message> &message)
{
    if (!message)
        return "rejected";
    if (const auto *call = std::get_if<XpcWire::Call>(&*message))
        return "call " + std::to_string(call->id) + " " + call->selector.toStdString() + " " + call->arguments.dump()
               + (call->wantsReply ? " reply" : "");
    if (const auto *reply = std::get_if<XpcWire::Reply>(&*message))
        return "reply " + std::to_string(reply->replyTo) + " " + reply->arguments.dump();
    return "hello " + std::get<XpcWire::Hello>(*message).exports.join(',').toStdString();
}

TEST(XpcWire, FramesInTheEncodersOwnShapeReadAsAnyOtherJson)
{
    // Frames this side writes are read without a document; each must read as it does with a
    // space in front, which the document parser alone takes.
    QList<QByteArray> payloads{
        XpcWire::encodeCall(1, "healthWithReply:", {}, true),
        XpcWire::encodeCall(0, "noteWithText:", {QString("a \"quoted\" \\ path/ü")}, false),
        XpcWire::encodeCall(999999999999999999, "echoData:text:withReply:", {QByteArray("\x00\xff", 2), QString()}, true),
        XpcWire::encodeReply(7, {QByteArray(R"({"ok":true,"accessibilityTrusted":false})")}),
        XpcWire::encodeReply(8, {}),
        XpcWire::encodeReply(9, {QString("tab\there"), QString("plain")}),
        XpcWire::encodeHello({"TestEventSink"}),
    };
    const char *nearShapes[] = {
        R"({"id":01,"selector":"s","args":[],"reply":true})",
        R"({"id":-1,"selector":"s","args":[],"reply":true})",
        R"({"id":1234567890123456789,"selector":"s","args":[],"reply":true})",
        R"({"id":99999999999999999999,"selector":"s","args":[],"reply":true})",
        R"({"id":1,"selector":"s","args":["a",],"reply":true})",
        R"({"id":1,"selector":"s","args":["a"],"reply":true}x)",
        R"({"id":1,"selector":"s","args":["a"],"reply":true})",
        R"({"id":1,"selector":"s","args":["a"],"reply":true,"id":2})",
        R"({"id":1,"selector":"s","args":["a"],"reply":tru})",
        R"({"id":1,"selector":"s","args":[1],"reply":false})",
        R"({"id":1,"selector":"s\u0041","args":[],"reply":false})",
        R"({"id":1,"selector":"s","args":[],"reply":false)",
        R"({"replyTo":3,"args":["x"]})",
        R"({"replyTo":3,"args":["x"],"replyTo":4})",
        R"({"replyTo":3,"args":["x"})",
        R"({"replyTo":3,"args":"x"})",
        R"({"replyTo":3.0,"args":[]})",
        "{\"replyTo\":3,\"args\":[\"\x7f\"]}",
        "{\"replyTo\":3,\"args\":[\"a\x01\"]}",
    };
    for (const char *payload : nearShapes)
        payloads.append(QByteArray(payload));
    for (const QByteArray &payload : payloads)
        EXPECT_EQ(described(XpcWire::parseMessage(payload)), described(XpcWire::parseMessage(" " + payload))) << payload.constData();
    EXPECT_EQ(described(XpcWire::parseMessage(payloads[2])), R"(call 999999999999999999 echoData:text:withReply: ["AP8=",""] reply)");
}

TEST(XpcWire, DecodesArgumentsByTheirDeclaredKinds)
{
    using Kinds = QList<XpcArgumentKind>;
    const Kinds dataThenText{XpcArgumentKind::data, XpcArgumentKind::text};
    const auto decoded = XpcWire::decodeArguments(nlohmann::json::parse(R"(["aGk=","job"])"), dataThenText);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(std::get<QByteArray>((*decoded)[0]), QByteArray("hi"));
    EXPECT_EQ(std::get<QString>((*decoded)[1]), QString("job"));

    const char *rejected[] = {
        R"(["aGk","job"])",     // missing padding
        R"(["aG k=","job"])",   // not Base64
        R"(["aGk=\n","job"])",  // line break
        R"(["aGk="])",          // too few
        R"(["aGk=","job",""])", // too many
        R"(["aGk=",1])",        // text that is not a string
        R"([null,"job"])",
    };
    for (const char *arguments : rejected)
        EXPECT_FALSE(XpcWire::decodeArguments(nlohmann::json::parse(arguments), dataThenText)) << arguments;
}

} // namespace
