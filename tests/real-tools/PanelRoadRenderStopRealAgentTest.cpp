// A Stop while the real Claude Code or OpenCode renders a long project of the library through
// the workspace's render tool, sent as the panel sends it: the real QuorvelCLI renders with the
// Final Cut stand-in, whose renderer is ffmpeg.
#include "PanelRoadFixture.h"

#include "platform/finalcut/SampleLibrary.h"
#include "tests/testkit/MediaFixtures.h"

#include <QDirIterator>

#include <iostream>

namespace quorvel::testing {
namespace {

struct RenderStopCase {
    const char *name;
    QString backend;
    QString modelID;
    FakeModelServer::Reply render;
};

class PanelRoadRenderStopRealAgentTest : public PanelRoadFixture {
protected:
    static inline const QString movieName = QStringLiteral("renders/Long Cut.mov");
    static constexpr int projectSeconds = 300;

    void SetUp() override
    {
        PanelRoadFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The workspace's library, for real: five minutes of two clips in its project.
        QDir(library).removeRecursively();
        SampleLibraryOptions options;
        options.clipSeconds = projectSeconds / options.clipCount;
        SampleLibrary::build(library, options);
        const QString resources = QStringLiteral(QUORVEL_STAGED_RESOURCES_DIR);
        setVariable("QUORVEL_CLI", resources + QStringLiteral("/QuorvelCLI/quorvel"));
        setVariable("FCP_APP_PATH", binaryDir() + QStringLiteral("/standin/Final Cut Pro.app"));
    }

    // The processes of the workspace that are the render's ffmpeg: the one writing under renders/,
    // not another that the turn runs on the library's clips.
    QStringList renderers() const
    {
        return processesInWorkspace().filter(QStringLiteral("ffmpeg")).filter(QStringLiteral("/renders/"));
    }

    // What the files beside the movie hold.
    static qint64 renderedBytes(const QString &movie)
    {
        qint64 bytes = 0;
        for (QDirIterator it(QFileInfo(movie).absolutePath(), QDir::Files | QDir::Hidden); it.hasNext();)
            bytes += QFileInfo(it.next()).size();
        return bytes;
    }

    void stopWhileRendering(const RenderStopCase &c)
    {
        SCOPED_TRACE(c.name);
        const QUuid thread = createThread(c.backend, c.modelID);
        const QString movie = standardizedWorkspacePath(workspacePath) + u'/' + movieName;
        QDir(QFileInfo(movie).absolutePath()).removeRecursively();
        model.script({c.render, Reply::answered(QStringLiteral("Rendered."))});
        const QUuid job = QUuid::createUuid();
        std::unique_ptr<PanelCall> call = startPrompt(thread, QStringLiteral("Render the long cut"), job);
        // Stopped once the render has written some of the movie, under whatever name it writes it.
        ASSERT_TRUE(processEventsUntil([&] { return !renderers().isEmpty() && renderedBytes(movie) > 4'000'000; },
                                       std::chrono::minutes(3)))
            << "the render never began";
        const bool renderingAtTheStop = !renderers().isEmpty();
        EXPECT_TRUE(stop(job).reply.success);
        answer(*call);
        EXPECT_TRUE(runUntil([&] { return processesInWorkspace().isEmpty(); })) << processesInWorkspace().join(u'\n').toStdString();
        // Nothing of the render stays, under any name, hidden ones included; or the whole movie
        // alone when the render had ended just before the Stop reached it.
        QStringList names;
        for (QDirIterator it(QFileInfo(movie).absolutePath(), QDir::Files | QDir::Hidden | QDir::System); it.hasNext();)
            names.append(QFileInfo(it.next()).fileName());
        std::cout << c.name << ": renders/ holds [" << names.join(QStringLiteral(", ")).toStdString() << "]\n";
        if (renderingAtTheStop) {
            EXPECT_TRUE(names.isEmpty()) << names.join(QStringLiteral(", ")).toStdString();
        } else {
            EXPECT_LE(names.size(), 1) << names.join(QStringLiteral(", ")).toStdString();
            if (!names.isEmpty()) {
                EXPECT_EQ(names.first(), QFileInfo(movie).fileName());
                EXPECT_GE(probeMedia(movie, QStringLiteral("format=duration"), {}).toDouble(), projectSeconds - 1);
            }
        }
    }
};

TEST_F(PanelRoadRenderStopRealAgentTest, AStopEndsTheRenderAndLeavesNoCutMovie)
{
    // The workspace's render tool as an agent runs it from its shell.
    const std::string renderCommand =
        "node .quorvel/tools/render_fcpxml_project.js --project 'Rough Cut' --output '" + movieName.toStdString() + "'";
    const RenderStopCase cases[] = {
        {"OpenCode", QStringLiteral("opencode"), QStringLiteral("openrouter/quorvel-pomrick"),
         Reply::tool(QStringLiteral("render_fcpxml_project"), {{"project", "Rough Cut"}, {"output", movieName.toStdString()}})},
        {"Claude Code", QStringLiteral("claudecodePTY"), QStringLiteral("anthropic/claude-sonnet-4-6"),
         Reply::tool(QStringLiteral("Bash"), {{"command", renderCommand}, {"description", "Render the long cut"}})},
        {"OpenCode's shell", QStringLiteral("opencode"), QStringLiteral("openrouter/quorvel-pomrick"),
         Reply::tool(QStringLiteral("bash"), {{"command", renderCommand}, {"description", "Render the long cut"}})},
    };
    for (const RenderStopCase &c : cases)
        stopWhileRendering(c);
}

} // namespace
} // namespace quorvel::testing
