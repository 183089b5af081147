#include "final-cut-agent/turns/FCPClaudeCodeLaunchEnvironment.h"

#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(FCPClaudeCodeLaunchEnvironmentTest, SearchPathEndsWithTheFixedFoldersAndTheInheritedOne)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> inherited;
        QString tail;
    };
    const Case cases[] = {
        {"inherited", QByteArray("/custom/bin"), QStringLiteral("/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin:/custom/bin")},
        {"empty", QByteArray(""), QStringLiteral("/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin")},
        {"none", std::nullopt, QStringLiteral("/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin:/usr/bin:/bin:/usr/sbin:/sbin")},
    };
    const QByteArray saved = qgetenv("PATH");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.inherited)
            qputenv("PATH", *c.inherited);
        else
            qunsetenv("PATH");
        const QMap<QString, QString> environment = FCPClaudeCodeLaunchEnvironment{}.environment();
        const QString path = environment.value(QStringLiteral("PATH"));
        EXPECT_TRUE(path.endsWith(QStringLiteral("/opt/homebrew/bin:") + c.tail)) << qPrintable(path);
        EXPECT_TRUE(path.contains(QStringLiteral("/.local/bin:/opt/homebrew/bin:"))) << qPrintable(path);
    }
    qputenv("PATH", saved);
}

TEST(FCPClaudeCodeLaunchEnvironmentTest, TheAgentFindsItsWorkspaceAndToolInterface)
{
    qputenv("QUORVEL_APP_RESOURCES_DIR", "/opt/quorvel-resources");
    const FCPClaudeCodeLaunchEnvironment launch{QStringLiteral("/w/ws/"), QUrl(QStringLiteral("https://b.example")), 19876,
                                                QStringLiteral("S3CRET"), QStringLiteral("fcp-claude-1")};
    const QMap<QString, QString> environment = launch.environment();
    const QMap<QString, QString> expected = {
        {QStringLiteral("TERM"), QStringLiteral("xterm-256color")},
        {QStringLiteral("QUORVEL_FINAL_CUT_AGENT_BROKER"), QStringLiteral("1")},
        {QStringLiteral("QUORVEL_PROJECT_DIR"), QStringLiteral("/w/ws")},
        {QStringLiteral("QUORVEL_WORKSPACE_PATH"), QStringLiteral("/w/ws")},
        {QStringLiteral("QUORVEL_SKILLS_DIR"), QStringLiteral("/w/ws/.quorvel/skills")},
        {QStringLiteral("QUORVEL_REMOTION_DIR"), QStringLiteral("/w/ws/.quorvel/remotion")},
        {QStringLiteral("QUORVEL_LOCAL_API"), QStringLiteral("http://localhost:19876")},
        {QStringLiteral("QUORVEL_LOCAL_SECRET"), QStringLiteral("S3CRET")},
        {QStringLiteral("QUORVEL_BACKEND_URL"), QStringLiteral("https://b.example")},
        {QStringLiteral("QUORVEL_DRAFT_SESSION_ID"), QStringLiteral("fcp-claude-1")},
        {QStringLiteral("CLAUDE_CODE_DISABLE_BACKGROUND_TASKS"), QStringLiteral("1")},
        {QStringLiteral("QUORVEL_APP_RESOURCES_DIR"), QStringLiteral("/opt/quorvel-resources")},
    };
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_EQ(environment.value(it.key()), it.value());
    }
    qunsetenv("QUORVEL_APP_RESOURCES_DIR");
}

} // namespace
} // namespace quorvel
