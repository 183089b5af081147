/*
 * Checks how a chat thread's agent session is remembered on disk between turns: where the state
 * file lies, what text is written, and what a later load makes of it. Save and decode are tested
 * as a round trip, while the load tests start from JSON put together by hand, so that they can
 * hold content the writer would not produce. A load ends in one of four ways: a session to resume,
 * a silent fresh start, a fresh start with a notice, or an exception that fails the turn.
 */
#include "final-cut-agent/turns/FCPSessionBridge.h"

#include "final-cut-agent/turns/FCPTurnDriverError.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace quorvel {
namespace {

using FCPSessionBridge::Reader;

// Each test gets its own scratch directory, and with it a workspace that exists but holds no state
// file yet. Tests that need a file create it through writeFile or save.
class FCPSessionBridgeTest : public ::testing::Test {
protected:
    FCPSessionBridgeTest()
    {
        workspace = scratch.filePath(QStringLiteral("W"));
        QDir().mkpath(workspace);
        input.threadID = QUuid::fromString(QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"));
        input.workspacePath = workspace;
        input.agentBinding.backendIdentifier = QStringLiteral("opencode");
        input.agentBinding.backendDisplayName = QStringLiteral("Quorvel Cloud");
        input.agentBinding.modelId = QStringLiteral("openrouter/quorvel-pomrick");
    }

    // The workspace is passed with a trailing slash on purpose. The path test expects a single
    // slash before .quorvel, so the function has to cope with both forms of the directory.
    QString path() const { return FCPSessionBridge::sessionBridgeStatePath(workspace + QStringLiteral("/"), input.threadID); }

    // Creates the parent directories first, since QFile does not. Opening with WriteOnly
    // truncates, so a later call in the same test replaces the earlier content. A failed ASSERT
    // leaves just this helper, not the calling test.
    void writeFile(const QByteArray &bytes) const
    {
        QDir().mkpath(QFileInfo(path()).path());
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Builds the JSON by hand, independently of the code that saves it. A null backend leaves the
    // key out altogether, which is a different case from an empty string. The modelId "m" differs
    // from the one in the input, yet such files are resumed below, so a changed model does not
    // discard the session.
    static QByteArray state(const char *backend, const char *session, const char *extra = "")
    {
        QByteArray text = "{\"schemaVersion\":1,\"openCodeSessionId\":\"" + QByteArray(session) + "\",\"modelId\":\"m\","
                          "\"updatedAt\":\"2026-01-31T09:30:00Z\"" + QByteArray(extra);
        if (backend)
            text += ",\"backendIdentifier\":\"" + QByteArray(backend) + "\"";
        return text + "}";
    }

    quorvel::testing::ScratchDir scratch;
    QString workspace;
    FCPOpenCodeTurnInput input;
};

TEST_F(FCPSessionBridgeTest, PathUsesTheLowerCaseThreadId)
{
    // The id was given in upper case and with braces. The directory name has neither.
    EXPECT_EQ(path(), workspace + QStringLiteral("/.quorvel/fcp-chat-threads/6f9619ff-8b86-d011-b42d-00c04fc964ff/runtime-state.json"));
}

TEST_F(FCPSessionBridgeTest, WrittenFileHasSortedKeysStrictDateAndUnescapedSlashes)
{
    FCPSessionBridge::save(workspace, input, QStringLiteral("ses_1"));
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QStringList keys;
    // Matches a quoted word directly followed by a colon, which picks out the keys in file order
    // and passes over the string values.
    const QRegularExpression key(QStringLiteral("\"(\\w+)\":"));
    for (auto it = key.globalMatch(text); it.hasNext();)
        keys.append(it.next().captured(1));
    EXPECT_EQ(keys, (QStringList{"backendIdentifier", "modelId", "openCodeSessionId", "schemaVersion", "updatedAt"}));
    // JSON allows a slash to be written as \/ too, so the raw text is searched rather than a
    // parsed value, which would look the same either way.
    EXPECT_TRUE(text.contains(QStringLiteral("\"openrouter/quorvel-pomrick\""))) << qPrintable(text);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\"updatedAt\": \"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\""))
                    .match(text)
                    .hasMatch())
        << qPrintable(text);

    // The second save goes to the same path, so reading back ses_2 shows that it replaced the
    // first state. It also covers the optional reasoning effort, which was unset before and
    // therefore missing from the key list above.
    input.agentBinding.reasoningEffort = QStringLiteral("high");
    FCPSessionBridge::save(workspace, input, QStringLiteral("ses_2"));
    QFile again(path());
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    const SessionBridgeState reread = FCPSessionBridge::decode(again.readAll());
    EXPECT_EQ(reread.openCodeSessionId, QStringLiteral("ses_2"));
    EXPECT_EQ(reread.reasoningEffort, QStringLiteral("high"));
    EXPECT_EQ(reread.backendIdentifier, QStringLiteral("opencode"));
}

TEST_F(FCPSessionBridgeTest, AcceptanceByReader)
{
    struct Case {
        const char *name;
        Reader reader;
        const char *backend;
        const char *session;
        std::optional<QString> sessionId;
        std::optional<QString> notice;
    };
    // The old agent is named by the raw identifier from the file. The new one is "Claude Code" for
    // that reader, but the binding's display name for the OpenCode reader.
    const QString ccNotice = QStringLiteral("Replacing opencode Final Cut chat memory with a new Claude Code session.");
    const QString ocNotice = QStringLiteral("Replacing claudecodePTY Final Cut chat memory with a new Quorvel Cloud session.");
    // The OpenCode reader takes over files from chatgpt or without a backend, and trims " s1 " to
    // "s1". The Claude Code reader resumes just its own files. A blank session of its own gives no
    // notice, whereas a foreign backend gives one even when its session is empty.
    const Case cases[] = {
        {"opencode resumes chatgpt", Reader::openCode, "chatgpt", " s1 ", QStringLiteral("s1"), std::nullopt},
        {"opencode resumes a file without backend", Reader::openCode, nullptr, "s1", QStringLiteral("s1"), std::nullopt},
        {"opencode replaces claude code", Reader::openCode, "claudecodePTY", "s1", std::nullopt, ocNotice},
        {"claude code resumes its own", Reader::claudeCode, "claudecodePTY", "c1", QStringLiteral("c1"), std::nullopt},
        {"claude code empty session starts fresh", Reader::claudeCode, "claudecodePTY", " ", std::nullopt, std::nullopt},
        {"claude code without backend starts fresh", Reader::claudeCode, nullptr, "c1", std::nullopt, std::nullopt},
        {"claude code replaces opencode", Reader::claudeCode, "opencode", "", std::nullopt, ccNotice},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(state(c.backend, c.session));
        const FCPSessionBridge::Loaded loaded = FCPSessionBridge::load(workspace, input, c.reader);
        EXPECT_EQ(loaded.sessionId, c.sessionId);
        EXPECT_EQ(loaded.notice, c.notice);
    }
}

TEST_F(FCPSessionBridgeTest, NoFileStartsFresh)
{
    const FCPSessionBridge::Loaded loaded = FCPSessionBridge::load(workspace, input, Reader::openCode);
    EXPECT_FALSE(loaded.sessionId);
    EXPECT_FALSE(loaded.notice);
}

// An unreadable state must surface as an error naming the file, not pass for a missing one, which
// would silently drop the chat memory.
TEST_F(FCPSessionBridgeTest, CorruptFilesFailTheTurn)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        Reader reader;
        QString detail; // empty: any decoding detail
    };
    // Each case but "not json" spoils one thing in an otherwise valid state. The missing date is
    // swapped for another key so that the text stays valid JSON. The version case uses the Claude
    // Code reader on an opencode file: the version error has to win over the replacement notice.
    const Case cases[] = {
        {"other version", QByteArray(state("opencode", "s")).replace("\"schemaVersion\":1", "\"schemaVersion\":2"),
         Reader::claudeCode, QStringLiteral("Unsupported schemaVersion 2.")},
        {"fractional date", QByteArray(state("opencode", "s")).replace("09:30:00Z", "09:30:00.5Z"), Reader::openCode, {}},
        {"missing date", QByteArray(state("opencode", "s")).replace("\"updatedAt\":\"2026-01-31T09:30:00Z\"", "\"x\":0"),
         Reader::openCode, {}},
        {"not json", QByteArray("{"), Reader::claudeCode, {}},
        {"opencode empty session", state("opencode", " "), Reader::openCode, QStringLiteral("Missing OpenCode session id.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(c.bytes);
        try {
            FCPSessionBridge::load(workspace, input, c.reader);
            // Reached when load returns normally. ADD_FAILURE records the failure and lets the
            // remaining cases run.
            ADD_FAILURE() << "no error";
        } catch (const FCPTurnDriverError &error) {
            EXPECT_EQ(error.errorCase(), FCPTurnDriverError::Case::sessionBridgeCorrupt);
            const QString prefix = QStringLiteral("Final Cut chat memory is invalid at ") + path() + QStringLiteral(": ");
            EXPECT_TRUE(error.description().startsWith(prefix)) << qPrintable(error.description());
            if (!c.detail.isEmpty()) {
                EXPECT_EQ(error.description(), prefix + c.detail);
            }
        }
    }
}

} // namespace
} // namespace quorvel
