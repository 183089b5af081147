/*
 * Feeds small JSON bodies to the OpenCodeWire decoders and checks which ones decode and which
 * throw a DecodingError. One complete session serves as the base, and each variant is a copy with
 * a single edit, so a failure points at one field. Messages, health replies and the encoding of a
 * session are checked on bodies of their own or on that same base. The last test fixes the exact
 * wording of the error descriptions.
 */
#include "shared/agents/OpenCodeError.h"
#include "shared/agents/OpenCodeRecords.h"

#include "platform/foundation/DecodingError.h"

#include <gtest/gtest.h>

#include <functional>

namespace quorvel {
namespace {

// The edits in the table search for the exact spelling used here, spacing included. Changing this
// text means changing them too, since a search that finds nothing leaves the session complete.
const QByteArray fullSession =
    R"({"id":"ses_1","slug":"s","version":"1.14.49","projectID":"p","directory":"/w","title":"T",
        "time":{"created":1700000000000,"updated":1700000000001},"extra":{"x":1}})";

// The edit works on a copy, which detaches from fullSession on its first change, so the cases
// don't affect each other.
QByteArray sessionWith(const std::function<void(QByteArray &)> &edit)
{
    QByteArray body = fullSession;
    edit(body);
    return body;
}

TEST(OpenCodeRecordsTest, SessionDecodingTable)
{
    struct Case {
        const char *name;
        QByteArray body;
        bool decodes;
    };
    // Unknown keys are ignored, and parentID may be absent or null but not a number. The slug, the
    // title and a whole-number creation time are required. Replacing 1700000000000 touches only
    // "created", because "updated" ends in 1.
    const QList<Case> cases = {
        {"complete with unknown keys", fullSession, true},
        {"parent null", sessionWith([](QByteArray &b) { b.replace(R"("slug")", R"("parentID":null,"slug")"); }), true},
        {"no slug", sessionWith([](QByteArray &b) { b.replace(R"("slug":"s",)", ""); }), false},
        {"no title", sessionWith([](QByteArray &b) { b.replace(R"("title":"T",)", ""); }), false},
        {"time as string", sessionWith([](QByteArray &b) { b.replace("1700000000000", "\"1700000000000\""); }), false},
        {"time fractional", sessionWith([](QByteArray &b) { b.replace("1700000000000", "1700000000000.5"); }), false},
        {"parent of another type", sessionWith([](QByteArray &b) { b.replace(R"("slug")", R"("parentID":7,"slug")"); }), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.decodes)
            EXPECT_NO_THROW(OpenCodeWire::decodeSession(c.body));
        else
            EXPECT_THROW(OpenCodeWire::decodeSession(c.body), coding::DecodingError);
    }
    const auto session = OpenCodeWire::decodeSession(fullSession);
    EXPECT_EQ(session.time.created, 1700000000000);
    EXPECT_FALSE(session.parentID.has_value());
    // One incomplete element fails the whole list, even though the session before it is valid.
    EXPECT_THROW(OpenCodeWire::decodeSessions("[" + fullSession + R"(,{"id":"x"}])"), coding::DecodingError);
}

TEST(OpenCodeRecordsTest, MessagesAndHealth)
{
    // The first message has a time without "completed" and a part without text, and the second has
    // no time at all. These come back as empty optionals. An empty parts array is accepted, but a
    // message with no parts key is not.
    const auto messages = OpenCodeWire::decodeMessages(
        R"([{"info":{"id":"m","role":"assistant","time":{"created":5}},"parts":[{"type":"step-start"}]},
            {"info":{"id":"n","role":"user"},"parts":[]}])");
    ASSERT_EQ(messages.size(), 2);
    EXPECT_FALSE(messages[0].info.time->completed.has_value());
    EXPECT_FALSE(messages[0].parts[0].text.has_value());
    EXPECT_FALSE(messages[1].info.time.has_value());
    EXPECT_TRUE(messages[1].parts.isEmpty());
    EXPECT_THROW(OpenCodeWire::decodeMessages(R"([{"info":{"id":"n","role":"user"}}])"), coding::DecodingError);
    EXPECT_THROW(OpenCodeWire::decodeHealth(R"({"healthy":true})"), coding::DecodingError);
    EXPECT_TRUE(OpenCodeWire::decodeHealth(R"({"healthy":true,"version":"1"})").healthy);
    // Absent optional fields are left out, never written as null.
    EXPECT_FALSE(OpenCodeWire::encodeSession(OpenCodeWire::decodeSession(fullSession)).contains("parentID"));
}

TEST(OpenCodeRecordsTest, ErrorDescriptions)
{
    EXPECT_EQ(OpenCodeError::processNotRunning().description(), QStringLiteral("OpenCode process is not running"));
    // With no detail to add, the prefix keeps its colon and trailing space.
    EXPECT_EQ(OpenCodeError::invalidResponse({}).description(), QStringLiteral("Invalid response: "));
    EXPECT_EQ(OpenCodeError::timeout(QStringLiteral("Session JSONL did not appear")).description(),
              QStringLiteral("Operation timed out: Session JSONL did not appear"));
}

} // namespace
} // namespace quorvel
