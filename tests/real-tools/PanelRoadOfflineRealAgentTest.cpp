// The first OpenCode turn in a new workspace, sent as the panel sends it, with the package
// registry out of reach: the workspace's tools load from what is installed, and nothing is fetched.
#include "PanelRoadFixture.h"
#include "shared/opencode/OpenCodeToolPlugin.h"

#include <chrono>
#include <iostream>

namespace quorvel::testing {
namespace {

using PanelRoadOfflineRealAgentTest = PanelRoadFixture;

TEST_F(PanelRoadOfflineRealAgentTest, AFirstOpenCodeTurnLoadsTheWorkspaceToolsWithoutTheRegistry)
{
    // Nothing listens on port 9: every registry request fails at once.
    setVariable("npm_config_registry", QStringLiteral("http://127.0.0.1:9"));
    const QUuid thread = createThread(QStringLiteral("opencode"), QStringLiteral("openrouter/quorvel-pomrick"));
    model.script({Reply::tool(QStringLiteral("list_fcpxml_projects"), json::object()),
                  Reply::answered(QStringLiteral("Listed the projects."))});
    const auto started = std::chrono::steady_clock::now();
    const Sent sent = prompt(thread, QStringLiteral("Which projects are there?"));
    std::cout << "first offline turn: "
              << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count() << " s\n";
    ASSERT_TRUE(sent.reply.success) << sent.reply.errorText.value_or(QString()).toStdString();
    const QList<json> calls = model.turnCalls();
    ASSERT_EQ(calls.size(), 2);
    // The tool ran: its result went back to the model, not a refusal of a tool OpenCode never loaded.
    const QString result = FakeModelServer::toolResults(calls[1]);
    EXPECT_FALSE(result.isEmpty());
    EXPECT_FALSE(result.contains(QStringLiteral("unavailable tool"), Qt::CaseInsensitive)) << result.toStdString();
    EXPECT_FALSE(result.contains(QStringLiteral("Cannot find module"))) << result.toStdString();
    EXPECT_EQ(transcript(thread).last(), QStringLiteral("assistant: Listed the projects."));
}

// An OpenCode installed without its plugin package (an install made before the package came with
// it): the first turn says in the thread what it needs, and offline it fails in that one line,
// never with OpenCode's stack trace.
TEST_F(PanelRoadOfflineRealAgentTest, WithoutThePluginPackageAnOfflineTurnSaysWhatItNeedsInOneLine)
{
    const QString managed = PlatformPaths::quorvelSupportDirectory() + QStringLiteral("/opencode-cli");
    ASSERT_TRUE(QFile::remove(managed));
    ASSERT_TRUE(QDir().mkpath(managed));
    for (const QString &folder : {QStringLiteral("bin"), QStringLiteral("lib")})
        ASSERT_TRUE(QFile::link(sourceDir() + QStringLiteral("/.tools/agents/") + folder, managed + u'/' + folder));
    setVariable("npm_config_registry", QStringLiteral("http://127.0.0.1:9"));
    const QUuid thread = createThread(QStringLiteral("opencode"), QStringLiteral("openrouter/quorvel-pomrick"));
    model.script({Reply::tool(QStringLiteral("list_fcpxml_projects"), json::object()),
                  Reply::answered(QStringLiteral("Listed the projects."))});
    const auto started = std::chrono::steady_clock::now();
    const Sent sent = prompt(thread, QStringLiteral("Which projects are there?"));
    std::cout << "offline turn without the plugin package: "
              << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count() << " s\n";
    EXPECT_TRUE(sent.texts(FCPClientEvent::Kind::status).contains(OpenCodeToolPlugin::fetchingStatus));
    expectFailedWithReasonKept(sent, thread, QStringLiteral("Which projects are there?"));
    EXPECT_EQ(sent.reply.errorText, OpenCodeToolPlugin::unreachableFailure);
    for (const FCPClientEvent &event : sent.events)
        EXPECT_FALSE(event.text.value_or(QString()).contains(QStringLiteral("Cannot find module")));
}

} // namespace
} // namespace quorvel::testing
