/*
 * Runs the two deployed hook scripts under the system's node and checks what they print and that
 * they end with status 0. The fixture deploys the scripts into a fresh workspace and prepares an
 * environment without access to a running application. One test then adds a loopback server as the
 * local API; the other fills the workspace with files and compares the order of the suggestions.
 * The environment is handed to each child process, so the test process keeps its own variables.
 */
#include "shared/runtimes/TerminalModePrologue.h"

#include "tests/fakes/LoopbackHttpServing.h"
#include "tests/shared/process/MediaToolTestSupport.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <mutex>

using namespace quorvel;
using namespace quorvel::TerminalModePrologue;

namespace {

struct ScriptRun {
    int status = -1;
    QString output;
};

// Runs a deployed hook script under the system's node, as the agent would.
ScriptRun runScript(const QString &script, const QByteArray &input, const QProcessEnvironment &environment,
                    const QString &workingDirectory)
{
    QProcess node;
    node.setProcessEnvironment(environment);
    node.setWorkingDirectory(workingDirectory);
    node.start(QStringLiteral("/usr/bin/node"), {script});
    node.write(input);
    // Closing the channel gives the script its end of input. One that reads standard input to the
    // end would otherwise wait until the 30 seconds are over.
    node.closeWriteChannel();
    EXPECT_TRUE(node.waitForFinished(30000));
    return {node.exitCode(), QString::fromUtf8(node.readAllStandardOutput())};
}

class TerminalHookScriptsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        workspace = scratch.filePath(QStringLiteral("Project"));
        QDir().mkpath(workspace);
        deployAssetManifestHookScript(workspace);
        deployFileSuggestionScript(workspace);
        environment = QProcessEnvironment::systemEnvironment();
        // A developer's session may carry these two variables, and the data folder may describe a
        // running application. Removing the first and moving the second makes "no local API
        // anywhere" true on such a machine too.
        environment.remove(QStringLiteral("QUORVEL_LOCAL_API"));
        environment.remove(QStringLiteral("QUORVEL_LOCAL_SECRET"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), scratch.filePath(QStringLiteral("data")));
    }

    QString hook(const char *name) const { return workspace + QStringLiteral("/.quorvel/hooks/") + QLatin1String(name); }

    quorvel::testing::ScratchDir scratch;
    QString workspace;
    QProcessEnvironment environment;
};

// A prompt must go through whatever the refresh does, so the status is 0 in all three runs:
// without an API, with a 200 reply and with a 500 reply. The difference shows in the text alone.
TEST_F(TerminalHookScriptsTest, TheManifestHookAsksTheLocalAPIAndNeverFailsThePrompt)
{
    {
        SCOPED_TRACE("no local API anywhere");
        const ScriptRun run = runScript(hook("refresh_asset_manifest.js"), R"({"prompt":"hi"})", environment, workspace);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, QStringLiteral("Quorvel local API is unavailable; ASSET_MANIFEST.md may be stale for this prompt.\n"));
    }
    httplib::Server server;
    std::thread thread;
    // The handler runs on the serving thread, so the lock covers both the recorded requests and
    // replyStatus, which the test changes between two runs.
    std::mutex mutex;
    std::vector<std::tuple<std::string, std::string, std::string>> requests;
    int replyStatus = 200;
    server.Post("/asset-manifest/refresh", [&](const httplib::Request &request, httplib::Response &response) {
        const std::lock_guard lock(mutex);
        requests.emplace_back(request.get_header_value("X-Quorvel-Secret"), request.get_header_value("Content-Type"), request.body);
        response.status = replyStatus;
    });
    const int port = quorvel::testing::startLoopbackServing(server, thread);
    // The blanks and the final slash are part of the test: the script has to strip both, so that
    // the request still arrives at /asset-manifest/refresh.
    environment.insert(QStringLiteral("QUORVEL_LOCAL_API"), QStringLiteral(" http://127.0.0.1:%1/ ").arg(port));
    environment.insert(QStringLiteral("QUORVEL_LOCAL_SECRET"), QStringLiteral("turn-secret"));
    const ScriptRun refreshed = runScript(hook("refresh_asset_manifest.js"), "{}", environment, workspace);
    {
        const std::lock_guard lock(mutex);
        replyStatus = 500;
    }
    const ScriptRun failed = runScript(hook("refresh_asset_manifest.js"), "{}", environment, workspace);
    // With the serving stopped, the requests can be read below without the lock.
    quorvel::testing::stopLoopbackServing(server, thread);

    EXPECT_EQ(refreshed.status, 0);
    // Success is silent, so nothing is added to the prompt.
    EXPECT_EQ(refreshed.output, QString());
    // Two runs made two requests, so the 500 reply was not followed by another try.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], std::make_tuple(std::string("turn-secret"), std::string("application/json"), std::string("{}")));
    EXPECT_EQ(failed.status, 0);
    EXPECT_EQ(failed.output, QStringLiteral("Quorvel failed to refresh ASSET_MANIFEST.md before prompt submission; treat the "
                                            "manifest as potentially stale.\n"));
}

// Covers which files are offered, their order, the limit of 15, input that is not JSON, and links
// that lead out of the workspace.
TEST_F(TerminalHookScriptsTest, FileSuggestionRanksMentionableFilesAndNeverFollowsLinks)
{
    // The names cover the ranks and the exclusions. docs/clip.png and notes/clip.md contain the
    // query but are missing from the expected list, so a matching name is not enough to be
    // offered.
    for (const char *name : {"active_segment", "playhead_time", "assets/clip", "assets/clip.mov", "assets/myclip.mov",
                             "assets/clips/x.mov", "assets/.DS_Store", "docs/readme.md", "docs/clip.png", "scripts/clip.md",
                             "notes/clip.md"})
        quorvel::testing::writeExecutable(workspace + QLatin1Char('/') + QLatin1String(name), "x");
    // Twenty tracks, track-00 to track-19, are more than the limit of 15 on their own, so the cut
    // is reached without a query.
    for (int i = 0; i < 20; ++i)
        quorvel::testing::writeExecutable(workspace + QStringLiteral("/tracks/track-%1.json").arg(i, 2, 10, QLatin1Char('0')), "x");
    const QString outside = scratch.filePath(QStringLiteral("outside"));
    quorvel::testing::writeExecutable(outside + QStringLiteral("/clip-elsewhere.mov"), "x");
    ASSERT_TRUE(QFile::link(outside, workspace + QStringLiteral("/assets/linked")));
    environment.insert(QStringLiteral("CLAUDE_PROJECT_DIR"), workspace);

    // The query is in capitals, so matching ignores case. The expected order puts the exact name
    // "clip" first, then names that begin with it, then "myclip.mov", and last "clips/x.mov",
    // where the match is in the folder.
    const ScriptRun ranked = runScript(hook("file_suggestion.js"), R"({"query": "CLIP"})", environment, scratch.path());
    EXPECT_EQ(ranked.status, 0);
    EXPECT_EQ(ranked.output, QStringLiteral("assets/clip\nassets/clip.mov\nscripts/clip.md\nassets/myclip.mov\nassets/clips/x.mov\n"));

    const ScriptRun first = runScript(hook("file_suggestion.js"), "", environment, scratch.path());
    const QStringList lines = first.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 15);
    EXPECT_EQ(lines.mid(0, 3), (QStringList{QStringLiteral("active_segment"), QStringLiteral("playhead_time"),
                                            QStringLiteral("tracks/track-00.json")}));

    // Unreadable input counts as no query: the same 15 suggestions come back instead of an error.
    const ScriptRun broken = runScript(hook("file_suggestion.js"), "not json", environment, scratch.path());
    EXPECT_EQ(broken.status, 0);
    EXPECT_EQ(broken.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 15);

    // The top folder itself linked out of the workspace: nothing from outside either.
    const QString linkedTop = scratch.filePath(QStringLiteral("Linked Project"));
    QDir().mkpath(linkedTop);
    ASSERT_TRUE(QFile::link(outside, linkedTop + QStringLiteral("/assets")));
    environment.insert(QStringLiteral("CLAUDE_PROJECT_DIR"), linkedTop);
    // Both kinds of input are tried, since a search and the plain list could each walk into the
    // linked folder.
    for (const QByteArray &query : {QByteArray(R"({"query": "clip"})"), QByteArray()})
        EXPECT_EQ(runScript(hook("file_suggestion.js"), query, environment, scratch.path()).output, QString()) << query.toStdString();
}

} // namespace
