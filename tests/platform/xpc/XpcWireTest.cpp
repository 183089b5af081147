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
