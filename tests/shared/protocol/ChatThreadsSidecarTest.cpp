/*
 * Checks how the chat threads sidecar document is read and written back. Each full document is put
 * together as text, with a binding nested into one thread and optional extra keys at the top
 * level, then decoded and in some tests encoded again in the file style. Decoding is strict about
 * types and required fields but does not judge the content, such as which schema version it meets.
 */
#include "shared/protocol/FCPChatThreadsSidecar.h"

#include <gtest/gtest.h>

using namespace quorvel;
using coding::DecodingError;

namespace {

// The pointer refers to a static string that the next call overwrites, so use the result before
// calling again. Passing it straight to document() is fine, since that copies it into a
// std::string. The extra part must be empty or start with a comma.
const char *binding(const char *extra)
{
    static std::string text;
    text = std::string(R"({"backendIdentifier":"claudecodePTY","backendDisplayName":"Claude Code","modelId":"anthropic/claude-fable-5",)"
                       R"("modelDisplayName":"Fable")") + extra + "}";
    return text.c_str();
}

// The extra part lands after the threads list, at the top level of the document, not inside the
// thread.
std::string document(const std::string &bindingJson, const char *extra = "")
{
    return std::string(R"({"schemaVersion":1,"activeThreadId":"0F8FAD5B-D9CB-469F-A165-70867728950E","threads":[{"thread":)")
           + R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","title":"New chat","createdAt":"2026-01-02T03:04:05Z",)"
           + R"("updatedAt":"2026-01-02T03:04:05Z","messages":[{"id":"7C9E6679-7425-40DE-944B-E07FC1F90AE7","role":"user",)"
           + R"("text":"hi","timestamp":"2026-01-02T03:04:05Z"}]},"agentBinding":)" + bindingJson + "}]" + extra + "}";
}

FCPChatThreadsSidecar decode(const std::string &json)
{
    return coding::decodeJson<FCPChatThreadsSidecar>(QByteArray::fromStdString(json));
}

TEST(ChatThreadsSidecar, BindingsWithoutAnEffortReadAndWriteWithoutIt)
{
    // Both ways of having no effort: the keys left out, and the keys present with null.
    for (const char *extra : {R"(,"modelShortLabel":"Fable")",
                              R"(,"modelShortLabel":"Fable","reasoningEffort":null,"reasoningDisplayName":null)"}) {
        const auto sidecar = decode(document(binding(extra)));
        const FCPThreadAgentBinding &read = sidecar.threads.at(0).agentBinding;
        EXPECT_FALSE(read.reasoningEffort);
        EXPECT_FALSE(read.reasoningDisplayName);
        const QByteArray written = coding::encodeJson(sidecar, coding::JsonStyle::file);
        // A plain text search covers both effort keys at once. No other text in the fixture
        // contains "reasoning" or "null", so a match could only come from a key that should have
        // been left out.
        EXPECT_FALSE(written.contains("reasoning")) << written.toStdString();
        EXPECT_FALSE(written.contains("null"));
    }
}

TEST(ChatThreadsSidecar, ABindingWithoutItsShortLabelFailsTheDocument)
{
    // The short label is required, so null is refused just like a missing key, and one bad binding
    // fails the whole document.
    for (const char *extra : {"", R"(,"modelShortLabel":null)"}) {
        EXPECT_THROW(decode(document(binding(extra))), DecodingError) << extra;
    }
}

TEST(ChatThreadsSidecar, TheLegacyMapIsReadButNeverWritten)
{
    const std::string withMap = document(binding(R"(,"modelShortLabel":"Fable")"),
                                         R"(,"activeThreadIdsByHarness":{"claude":"0f8fad5b-d9cb-469f-a165-70867728950e"},"later":1)");
    const auto sidecar = decode(withMap);
    // The map holds the id in lower case. QUuid compares the value and not the spelling, so the
    // two match.
    EXPECT_EQ(sidecar.activeThreadIdsByHarness.value("claude"), QUuid("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    const QByteArray written = coding::encodeJson(sidecar, coding::JsonStyle::file);
    EXPECT_FALSE(written.contains("activeThreadIdsByHarness"));
    EXPECT_FALSE(written.contains("later"));
    // The spaces around the colon belong to the file style; this search would miss a compact form.
    EXPECT_TRUE(written.contains(R"("activeThreadId" : "0F8FAD5B-D9CB-469F-A165-70867728950E")")) << written.toStdString();
    EXPECT_TRUE(decode(document(binding(R"(,"modelShortLabel":"Fable")"))).activeThreadIdsByHarness.isEmpty());
}

TEST(ChatThreadsSidecar, ContentChecksAreLeftToTheStore)
{
    // Version 2 and a missing active thread both decode, so whoever loads the document has to
    // check the version itself.
    EXPECT_NO_THROW(coding::decodeJson<FCPChatThreadsSidecar>(R"({"schemaVersion":2,"threads":[]})"));
    const auto noActive = coding::decodeJson<FCPChatThreadsSidecar>(R"({"schemaVersion":1,"activeThreadId":null,"threads":[]})");
    EXPECT_FALSE(noActive.activeThreadId);
    EXPECT_THROW(coding::decodeJson<FCPChatThreadsSidecar>(R"({"schemaVersion":"1","threads":[]})"), DecodingError);
    EXPECT_THROW(coding::decodeJson<FCPChatThreadsSidecar>(R"({"schemaVersion":1,"threads":{}})"), DecodingError);
    // Null means that no thread is active, but a text that is not an id is an error and is not
    // read as unset.
    EXPECT_THROW(coding::decodeJson<FCPChatThreadsSidecar>(R"({"schemaVersion":1,"activeThreadId":"nope","threads":[]})"),
                 DecodingError);
}

} // namespace
