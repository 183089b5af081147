#include "shared/agents/ClaudeCodeSessionStore.h"

#include "platform/foundation/PlatformPaths.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace quorvel;
namespace Store = quorvel::ClaudeCodeSessionStore;

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(ClaudeCodeSessionStore, ProjectKeyAndFolder)
{
    EXPECT_EQ(Store::projectKey("/Users/editor/My Projects/Cut_A.2"), "-Users-editor-My-Projects-Cut-A-2");
    EXPECT_EQ(Store::projectKey("/Users/editor/My Projects/Cut_A.2/"), "-Users-editor-My-Projects-Cut-A-2");
    EXPECT_EQ(Store::projectKey(QString::fromUtf8("/Users/editor/Vid\u00e9os/\u00c9t\u00e9")),
              QString::fromUtf8("-Users-editor-Vid\u00e9os-\u00c9t\u00e9"));
    quorvel::testing::ScratchDir scratch;
    QDir().mkpath(scratch.filePath("real"));
    ASSERT_TRUE(QFile::link(scratch.filePath("real"), scratch.filePath("link")));
    EXPECT_EQ(Store::projectKey(scratch.filePath("link")), Store::projectKey(scratch.filePath("real")));
    EXPECT_EQ(Store::projectsDirectory("/a/b"), PlatformPaths::homeDirectory() + "/.claude/projects/-a-b");
}

TEST(ClaudeCodeSessionStore, TitlesAndSlugs)
{
    const QString sixty(60, QLatin1Char('a'));
    EXPECT_EQ(Store::sessionTitle(sixty, "x"), sixty);
    EXPECT_EQ(Store::sessionTitle(sixty + "b", "x"), sixty + QString::fromUtf8("\u2026"));
    EXPECT_EQ(Store::sessionTitle(QStringLiteral("  \n "), "1234567890"), "Claude session 12345678");
    EXPECT_EQ(Store::sessionTitle(QStringLiteral("two\nlines"), "x"), "two lines");
    EXPECT_EQ(Store::slug(QStringLiteral("Fix the Intro: add B-roll!")), "fix-the-intro-add-b-roll");
    EXPECT_EQ(Store::timestampMillis(QStringLiteral("2025-01-31T23:59:59.250Z")), 1738367999250);
    EXPECT_EQ(Store::timestampMillis(QStringLiteral("2025-01-31T23:59:59Z")), 1738367999000);
    EXPECT_FALSE(Store::timestampMillis(QStringLiteral("2025-01-31T23:59:59")).has_value());
}

TEST(ClaudeCodeSessionStore, ListsReadsAndDeletesTranscripts)
{
    quorvel::testing::ScratchDir scratch;
    const QString project = scratch.filePath("project");
    QDir().mkpath(project);
    const QString folder = Store::projectsDirectory(project);
    writeFile(folder + "/old.jsonl",
              R"({"type":"user","isSidechain":true,"timestamp":"2025-01-01T00:00:00Z","message":{"content":"side"}}
{"type":"user","timestamp":"2025-01-01T00:00:01Z","uuid":"U1","message":{"content":"Cut the intro"}}
{"type":"assistant","timestamp":"2025-01-01T00:00:02.5Z","uuid":"A1","message":{"model":"claude-x","content":[{"type":"text","text":"Done"},{"type":"tool_use","id":"T"}]}}
{"type":"user","timestamp":"2024-12-31T00:00:00Z","message":{"content":[{"type":"tool_result","tool_use_id":"T"}]}}
{"type":"summary","timestamp":"2025-01-01T00:00:03Z"}
{"type":"assistant", partial)");
    writeFile(folder + "/new.jsonl", R"({"type":"user","timestamp":"2025-02-01T00:00:00Z","message":{"content":"Newer"}})" "\n");
    writeFile(folder + "/notes.txt", "x");
    writeFile(folder + "/upper.JSONL", "x");

    const auto sessions = Store::listSessions(project);
    ASSERT_EQ(sessions.size(), 2);
    EXPECT_EQ(sessions[0].id, "new");
    EXPECT_EQ(sessions[1].id, "old");
    EXPECT_EQ(sessions[1].title, "Cut the intro");
    EXPECT_EQ(sessions[1].slug, "cut-the-intro");
    EXPECT_EQ(sessions[1].version, "claude-code");
    EXPECT_EQ(sessions[1].directory, project);
    EXPECT_EQ(sessions[1].time.created, 1735689600000);
    EXPECT_EQ(sessions[1].time.updated, 1735689603000);

    const auto history = Store::loadHistory("old", project);
    ASSERT_EQ(history.size(), 3);
    EXPECT_EQ(history[0].info.id, "U1");
    EXPECT_FALSE(history[0].info.time->completed.has_value());
    EXPECT_EQ(history[1].info.providerID, QStringLiteral("anthropic"));
    EXPECT_EQ(history[1].info.time->completed, 1735689602500);
    EXPECT_EQ(history[1].parts, (QList<OpenCodeMessagePart>{{"text", QStringLiteral("Done")}}));
    EXPECT_TRUE(history[2].parts.isEmpty());

    for (const QString &bad : {QStringLiteral("missing"), QStringLiteral("../old"), QStringLiteral(".."), QString()}) {
        try {
            Store::loadHistory(bad, project);
            ADD_FAILURE() << bad.toStdString();
        } catch (const Store::SessionStoreError &error) {
            EXPECT_EQ(error.kind(), Store::SessionStoreError::Case::sessionFileNotFound);
        }
    }
    writeFile(folder + "/binary.jsonl", "\xFF\xFE");
    EXPECT_THROW(Store::loadHistory("binary", project), Store::SessionStoreError);

    Store::deleteSession("../" + Store::projectKey(project) + "/new", project);
    EXPECT_TRUE(QFile::exists(folder + "/new.jsonl"));
    Store::deleteSession("new", project);
    Store::deleteSession("never-there", project);
    EXPECT_FALSE(QFile::exists(folder + "/new.jsonl"));
}

TEST(ClaudeCodeSessionStore, ABackendsQueriesWithAndWithoutItsProject)
{
    quorvel::testing::ScratchDir scratch;
    const QString project = scratch.filePath("project");
    QDir().mkpath(project);
    writeFile(Store::projectsDirectory(project) + "/cut.jsonl",
              R"({"type":"user","timestamp":"2025-01-01T00:00:01Z","uuid":"U1","message":{"content":"Cut the intro"}})" "\n");
    struct Row {
        const char *name;
        std::optional<QString> project;
        QString sessionId;
        int sessions;
        bool found;
        int messages;
    };
    const Row rows[] = {
        {"no project yet", std::nullopt, "cut", 0, false, 0},
        {"the project's session", project, "cut", 1, true, 1},
        {"an id the project does not hold", project, "other", 1, false, -1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Store::sessionsOf(row.project).size(), row.sessions);
        const std::optional<OpenCodeCreateSessionResponse> session = Store::sessionOf(row.sessionId, row.project);
        EXPECT_EQ(session.has_value(), row.found);
        if (session) {
            EXPECT_EQ(session->title, "Cut the intro");
        }
        if (row.messages < 0)
            EXPECT_THROW(Store::historyOf(row.sessionId, row.project), Store::SessionStoreError);
        else
            EXPECT_EQ(Store::historyOf(row.sessionId, row.project).size(), row.messages);
    }
}
