/*
 * Pins down the XPC wire format from both directions: encoder output is compared with bytes built
 * by hand, encoded messages are parsed back, and broken payloads must be refused with a reason.
 * The outer layer, a four-byte big-endian length before the payload, is tested through
 * FrameReader; the other tests hand bare payloads to parseMessage. A parse is expected to give
 * either a message or an error text, so the tests assert the message before they dereference it.
 * Payloads open with a kind byte: 0x01 for hello, 0x02 for a call, 0x03 for a reply.
 */
#include "platform/xpc/XpcWire.h"

#include <QtEndian>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// Builds message bytes by hand, as a hostile peer would write them.
class Bytes {
public:
    // The appenders return the object itself, so a layout reads as one chain in wire order.
    Bytes &byte(quint8 value)
    {
        m_bytes.append(char(value));
        return *this;
    }
    Bytes &u32(quint32 value)
    {
        char big[4];
        qToBigEndian<quint32>(value, big);
        m_bytes.append(big, 4);
        return *this;
    }
    Bytes &i64(qint64 value)
    {
        char big[8];
        qToBigEndian<qint64>(value, big);
        m_bytes.append(big, 8);
        return *this;
    }
    Bytes &raw(const QByteArray &bytes)
    {
        m_bytes.append(bytes);
        return *this;
    }
    // A length and the bytes.
    Bytes &sized(const QByteArray &bytes) { return u32(quint32(bytes.size())).raw(bytes); }
    // Implicit, so a finished chain can stand where the case table wants a QByteArray.
    operator QByteArray() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// Bytes up to and including the selector of a call with id 1 that wants a reply; the caller
// appends the argument count and the arguments. With the default "s:" that is 1 + 8 + 1 + 4 + 2 =
// 16 bytes.
Bytes callHead(const QByteArray &selector = "s:")
{
    return Bytes().byte(0x02).i64(1).byte(1).sized(selector);
}

// Flattens arguments to text for comparison and readable failures. The type label keeps data and
// text with the same content apart: empty data gives "data() ", empty text "text() ". Hex keeps
// unprintable bytes legible.
std::string described(const XpcArguments &arguments)
{
    std::string text;
    for (const XpcArgument &argument : arguments) {
        if (const auto *bytes = std::get_if<QByteArray>(&argument))
            text += "data(" + bytes->toHex().toStdString() + ") ";
        else
            text += "text(" + std::get<QString>(argument).toStdString() + ") ";
    }
    return text;
}

TEST(XpcWire, FramesCarryABigEndianLength)
{
    const QByteArray framed = XpcWire::frame("{}");
    EXPECT_EQ(framed, QByteArray("\x00\x00\x00\x02{}", 6));

    XpcWire::FrameReader reader;
    // Three bytes don't complete the four-byte length. The second append then brings the rest plus
    // a whole second frame, so next must hand out two payloads from one append, in order.
    reader.append(framed.left(3));
    EXPECT_FALSE(reader.next());
    reader.append(framed.mid(3) + XpcWire::frame("[1]"));
    EXPECT_EQ(reader.next(), QByteArray("{}"));
    EXPECT_EQ(reader.next(), QByteArray("[1]"));
    EXPECT_FALSE(reader.next());
}

TEST(XpcWire, ALengthOverTheCapMarksTheStreamOversized)
{
    // The length alone decides: 0x04000001 is refused before any payload arrives, while
    // 0x04000000, exactly the cap, just leaves the reader waiting.
    XpcWire::FrameReader reader;
    reader.append(QByteArray("\x04\x00\x00\x01", 4));  // 64 MiB + 1
    EXPECT_FALSE(reader.next());
    EXPECT_TRUE(reader.oversized());

    XpcWire::FrameReader atCap;
    atCap.append(QByteArray("\x04\x00\x00\x00", 4));
    EXPECT_FALSE(atCap.next());
    EXPECT_FALSE(atCap.oversized());
}

TEST(XpcWire, MessagesAreWrittenInTheAgreedLayout)
{
    // Lengths count UTF-8 bytes, not characters: "ü" goes out with a length of 2.
    EXPECT_EQ(XpcWire::encodeHello({"Sink", "ü"}),
              QByteArray(Bytes().byte(0x01).u32(2).sized("Sink").sized("\xc3\xbc")));
    // A type byte precedes each argument, 0x02 for text and 0x01 for data. The data value is built
    // with an explicit size because its first byte is zero, which would end a C string.
    EXPECT_EQ(XpcWire::encodeCall(7, "cancel:withReply:", {QString("a/b"), QByteArray("\x00\xff", 2)}, true),
              QByteArray(Bytes()
                             .byte(0x02)
                             .i64(7)
                             .byte(1)
                             .sized("cancel:withReply:")
                             .u32(2)
                             .byte(0x02)
                             .sized("a/b")
                             .byte(0x01)
                             .sized(QByteArray("\x00\xff", 2))));
    // Ids are signed, and a call without arguments still carries a zero count.
    EXPECT_EQ(XpcWire::encodeCall(-3, "note:", {}, false), QByteArray(Bytes().byte(0x02).i64(-3).byte(0).sized("note:").u32(0)));
    EXPECT_EQ(XpcWire::encodeReply(7, {QByteArray("hi")}), QByteArray(Bytes().byte(0x03).i64(7).u32(1).byte(0x01).sized("hi")));
}

TEST(XpcWire, EveryValueTypeReadsBackAsItWasWritten)
{
    QByteArray everyByte(256 * 16, Qt::Uninitialized);
    // The cast keeps the low eight bits, so each byte value turns up 16 times in the 4096 bytes.
    for (qsizetype i = 0; i < everyByte.size(); ++i)
        everyByte[i] = char(i);
    const QByteArray large(3 * 1024 * 1024 + 5, 'z');
    const struct {
        const char *name;
        XpcArguments arguments;
    } cases[] = {
        {"none", {}},
        {"empty data and empty text", {QByteArray(), QString()}},
        {"every byte value", {everyByte}},
        {"megabytes of data before text", {large, QStringLiteral("after")}},
        {"text of every plane", {QStringLiteral("\uFEFFstarts with a mark, \"quoted\" \\ ü € 😀 \u0000 nul\t\n")}},
        {"text then data", {QStringLiteral("job"), QByteArray("{\"ok\":true}")}},
        {"many", XpcArguments(qsizetype(XpcWire::maximumArguments), XpcArgument(QByteArray("x")))},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The extreme ids would expose a lost sign or a field narrower than 64 bits.
        for (const qint64 id : {qint64(0), qint64(1), std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()}) {
            for (const bool wantsReply : {true, false}) {
                const XpcWire::Parsed parsed = XpcWire::parseMessage(
                    XpcWire::encodeCall(id, "echoData:text:withReply:", testCase.arguments, wantsReply));
                // ASSERT leaves the test at once; going on would dereference an empty optional.
                ASSERT_TRUE(parsed.message) << parsed.error.toStdString();
                const auto &call = std::get<XpcWire::Call>(*parsed.message);
                EXPECT_EQ(call.id, id);
                EXPECT_EQ(call.selector, QStringLiteral("echoData:text:withReply:"));
                EXPECT_EQ(call.wantsReply, wantsReply);
                EXPECT_EQ(described(call.arguments), described(testCase.arguments));
            }
            const XpcWire::Parsed parsed = XpcWire::parseMessage(XpcWire::encodeReply(id, testCase.arguments));
            ASSERT_TRUE(parsed.message) << parsed.error.toStdString();
            const auto &reply = std::get<XpcWire::Reply>(*parsed.message);
            EXPECT_EQ(reply.replyTo, id);
            EXPECT_EQ(described(reply.arguments), described(testCase.arguments));
            const XpcWire::Parsed refusal = XpcWire::parseMessage(XpcWire::encodeRefusal(id));
            ASSERT_TRUE(refusal.message) << refusal.error.toStdString();
            EXPECT_EQ(std::get<XpcWire::Refusal>(*refusal.message).refusedCall, id);
        }
    }
    const XpcWire::Parsed hello = XpcWire::parseMessage(XpcWire::encodeHello({"A", "Événement"}));
    ASSERT_TRUE(hello.message);
    EXPECT_EQ(std::get<XpcWire::Hello>(*hello.message).exports, (QStringList{"A", "Événement"}));
}

TEST(XpcWire, TheLastDataValueKeepsTheFramesBufferRatherThanACopy)
{
    const QByteArray data(1024 * 1024, 'd');
    QByteArray payload = XpcWire::encodeReply(3, {QStringLiteral("first"), data});
    // Noted before the move, after which payload can't be relied on. The data is the last
    // argument, so its bytes run up to the end of the frame; equal end pointers therefore mean
    // that the value still lies in that same buffer.
    const char *frameEnd = payload.constData() + payload.size();
    XpcWire::Parsed parsed = XpcWire::parseMessage(std::move(payload));
    ASSERT_TRUE(parsed.message);
    const auto &value = std::get<QByteArray>(std::get<XpcWire::Reply>(*parsed.message).arguments[1]);
    EXPECT_EQ(value, data);
    EXPECT_EQ(value.constData() + value.size(), frameEnd);

    // A small value after a large one is a copy of its own, so it never keeps the frame alive.
    QByteArray large = XpcWire::encodeReply(4, {data, QByteArray("tail")});
    const char *largeFrameEnd = large.constData() + large.size();
    // The reference named value points into parsed, so it mustn't be used after this assignment.
    parsed = XpcWire::parseMessage(std::move(large));
    ASSERT_TRUE(parsed.message);
    const auto &tail = std::get<QByteArray>(std::get<XpcWire::Reply>(*parsed.message).arguments[1]);
    EXPECT_EQ(tail, QByteArray("tail"));
    EXPECT_NE(tail.constData() + tail.size(), largeFrameEnd);
}

TEST(XpcWire, HostileFramesAreRefusedWithAOneLineReason)
{
    // Several cases pin the order of checks, cap first and then the bytes left. A data length of
    // 0xfffffff0 is reported as over the cap; added in 32 bits to the 25 bytes before the data, it
    // would wrap to 9. A length equal to maximumFrameSize passes the cap and fails because just
    // four bytes follow. A count of 2 with one argument sent fails at the missing second type
    // byte.
    const struct {
        const char *name;
        QByteArray payload;
        // Compared with the start of the error, so a reason may leave off the ending, as the
        // four-billion count does with "of 64".
        const char *reason;
    } cases[] = {
        {"empty", {}, "an empty frame"},
        {"JSON of an earlier version", R"({"hello":1,"exports":[]})", "a JSON frame"},
        {"unknown kind", Bytes().byte(0x09), "an unknown message kind 0x09"},
        {"cut inside the id", Bytes().byte(0x02).raw(QByteArray("\x00\x00\x01", 3)), "the frame ends inside a call's id"},
        {"no reply flag", Bytes().byte(0x02).i64(1), "the frame ends inside a call's reply flag"},
        {"reply flag of 2", Bytes().byte(0x02).i64(1).byte(2).sized("s:").u32(0), "a reply flag of 2"},
        {"selector length past the end", Bytes().byte(0x02).i64(1).byte(1).u32(40).raw("short"), "the frame ends inside a selector"},
        {"selector over its cap", Bytes().byte(0x02).i64(1).byte(1).u32(XpcWire::maximumNameSize + 1), "a selector of 1025 is over the cap of 1024"},
        {"selector not UTF-8", callHead("\xc3\x28").u32(0), "a selector is not UTF-8"},
        {"no argument count", callHead(), "the frame ends inside the argument count"},
        {"argument count over its cap", callHead().u32(XpcWire::maximumArguments + 1), "the argument count of 65 is over the cap of 64"},
        {"argument count of four billion", callHead().u32(0xffffffffu), "the argument count of 4294967295 is over the cap"},
        {"more arguments counted than sent", callHead().u32(2).byte(0x01).sized("x"), "the frame ends inside an argument's type"},
        {"a nested value", callHead().u32(1).byte(0x05).u32(1).byte(0x01).sized("x"), "an argument of unknown type 0x05"},
        {"a number where a value goes", callHead().u32(1).byte(0x00).u32(7), "an argument of unknown type 0x00"},
        {"data length past the end", callHead().u32(1).byte(0x01).u32(100).raw("tiny"), "the frame ends inside a data argument"},
        {"data length that would wrap", callHead().u32(1).byte(0x01).u32(0xfffffff0u).raw("tiny"), "a data argument of 4294967280 is over the cap"},
        {"data length of the whole cap", callHead().u32(1).byte(0x01).u32(quint32(XpcWire::maximumFrameSize)).raw("tiny"), "the frame ends inside a data argument"},
        {"text cut inside a character", callHead().u32(1).byte(0x02).sized("\xe2\x82"), "a text argument is not UTF-8"},
        {"text with an encoded surrogate", callHead().u32(1).byte(0x02).sized("\xed\xa0\x80"), "a text argument is not UTF-8"},
        {"bytes after the message", Bytes().byte(0x03).i64(1).u32(0).raw("!"), "bytes after the end of the message"},
        {"cut reply", Bytes().byte(0x03).i64(1).raw(QByteArray("\x00\x00", 2)), "the frame ends inside the argument count"},
        {"hello with too many exports", Bytes().byte(0x01).u32(XpcWire::maximumExports + 1), "the export count of 65 is over the cap of 64"},
        {"hello cut inside a name", Bytes().byte(0x01).u32(1).u32(9).raw("Sin"), "the frame ends inside an exported protocol's name"},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const XpcWire::Parsed parsed = XpcWire::parseMessage(testCase.payload);
        EXPECT_FALSE(parsed.message);
        EXPECT_TRUE(parsed.error.startsWith(QLatin1String(testCase.reason))) << parsed.error.toStdString();
        EXPECT_FALSE(parsed.error.contains(u'\n'));
    }
}

TEST(XpcWire, EveryCutOfAGoodFrameIsRefused)
{
    const QList<QByteArray> frames{
        XpcWire::encodeHello({"Sink"}),
        XpcWire::encodeCall(5, "echoData:text:withReply:", {QByteArray("abc"), QStringLiteral("ü€")}, true),
        XpcWire::encodeReply(5, {QStringLiteral("done"), QByteArray("xyz")}),
    };
    for (const QByteArray &frame : frames) {
        // The whole frame must parse first, or refusing its cuts would prove nothing.
        ASSERT_TRUE(XpcWire::parseMessage(frame).message);
        // Lengths run from 0, the empty frame, to one byte short of the whole. The hello for
        // "Sink" is 1 + 4 + 4 + 4 = 13 bytes, so it is cut at 0 to 12.
        for (qsizetype length = 0; length < frame.size(); ++length) {
            const XpcWire::Parsed parsed = XpcWire::parseMessage(frame.left(length));
            EXPECT_FALSE(parsed.message) << "cut at " << length << " of " << frame.toHex().constData();
            EXPECT_FALSE(parsed.error.isEmpty());
        }
    }
}

} // namespace
