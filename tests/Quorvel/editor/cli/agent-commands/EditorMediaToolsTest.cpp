// The editor's captions and voice cleaning tools run from a workspace against the loopback media
// backend fake, for a user signed in the way the editor shares its session, on real ffmpeg media.

#include "AgentCommandsTestSupport.h"

#include "shared/config/SharedQuorvelAuthSnapshot.h"
#include "shared/config/SharedQuorvelAuthStorage.h"
#include "tests/Quorvel/editor/services/captions/CaptionsTestSupport.h"
#include "tests/fakes/FakeMediaBackend.h"

namespace quorvel {
namespace {

using namespace testing;

// Bytes that stand for the cleaned voice: the tool writes what the backend sent.
const QByteArray cleanedVoice = QByteArray("cleaned voice ") + QByteArray(4096, 'v');

class EditorMediaToolsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SharedQuorvelAuthSnapshot snapshot;
        snapshot.userId = QStringLiteral("user-1");
        snapshot.email = QStringLiteral("editor@example.com");
        snapshot.accessToken = QStringLiteral("access");
        snapshot.refreshToken = QStringLiteral("refresh");
        SharedQuorvelAuthStorage::writePrivateFile(snapshot.encoded(), SharedQuorvelAuthStorage::snapshotPath());
        backend.setResponder([](const FakeMediaBackend::Request &request, int) -> std::optional<FakeMediaBackend::Reply> {
            if (request.path.endsWith(QStringLiteral("/elevenlabs/isolate")))
                return FakeMediaBackend::Reply{200, cleanedVoice, "audio/mp4", std::nullopt};
            return FakeMediaBackend::json(200, scriptedTranscript());
        });
        workspace = QFileInfo(folder.path()).canonicalFilePath();
        deployCommandLineTools(workspace);
        QDir().mkpath(workspace + QStringLiteral("/assets/audio"));
        makeTone(workspace + QStringLiteral("/assets/audio/take one.wav"), 2);
        env = toolEnvironment();
        env.insert(QStringLiteral("QUORVEL_BACKEND_BASE_URL"), backend.baseURL());
    }

    ToolRun tool(const QString &script, const QStringList &arguments) { return runWorkspaceTool(workspace, script, arguments, env); }

    FakeMediaBackend backend;
    ScratchDir folder;
    QString workspace;
    QProcessEnvironment env;
};

TEST_F(EditorMediaToolsTest, CaptionsWriteTheTranscribedSegmentAndNeverReplaceAFile)
{
    const ToolRun run = tool(QStringLiteral("captions.js"), {QStringLiteral("--input_file"), QStringLiteral("assets/audio/take one.wav")});
    ASSERT_EQ(run.status, 0) << run.output.toStdString() << run.errors.toStdString();
    const nlohmann::json result = run.json();
    EXPECT_EQ(result["captions_file"], "generated/captions/take_one_captions.json");
    EXPECT_EQ(result["word_count"], 2);
    EXPECT_EQ(result["text"], "Hi there");
    const nlohmann::json segment = nlohmann::json::parse(readWorkspaceBytes(workspace + "/generated/captions/take_one_captions.json").toStdString(),
                                                         nullptr, false);
    ASSERT_TRUE(segment.is_object());
    EXPECT_EQ(segment["caption"]["words"].size(), 2u);
    ASSERT_FALSE(backend.requests().isEmpty());
    EXPECT_EQ(backend.requests().first().header(QStringLiteral("x-user-id")), QStringLiteral("user-1"));

    const QByteArray before = readWorkspaceBytes(workspace + "/generated/captions/take_one_captions.json");
    const ToolRun again = tool(QStringLiteral("captions.js"), {QStringLiteral("--input_file"), QStringLiteral("assets/audio/take one.wav")});
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(again.error().contains(QStringLiteral("already exists"))) << again.output.toStdString();
    EXPECT_EQ(readWorkspaceBytes(workspace + "/generated/captions/take_one_captions.json"), before);

    struct Case {
        const char *name;
        QStringList arguments;
        int status;
        const char *error;
    };
    const QList<Case> refusals{
        {"missing input", {}, 2, "--input_file is required."},
        {"no such clip", {"--input_file", "assets/audio/none.wav"}, 1, "File not found: assets/audio/none.wav"},
        {"outside", {"--input_file", "../x.wav"}, 1, "Path is outside the workspace: ../x.wav"},
    };
    for (const Case &c : refusals) {
        SCOPED_TRACE(c.name);
        const ToolRun refused = tool(QStringLiteral("captions.js"), c.arguments);
        EXPECT_EQ(refused.status, c.status) << refused.output.toStdString();
        EXPECT_EQ(refused.error(), QString::fromLatin1(c.error));
    }
}

TEST_F(EditorMediaToolsTest, CleanVoiceWritesTheCleanedAudioBesideTheAssets)
{
    const ToolRun run = tool(QStringLiteral("clean_voice.js"), {QStringLiteral("--input_file"), QStringLiteral("assets/audio/take one.wav")});
    ASSERT_EQ(run.status, 0) << run.output.toStdString() << run.errors.toStdString();
    EXPECT_EQ(run.json()["output_path"], "assets/audio/take_one_cleaned.m4a");
    EXPECT_EQ(readWorkspaceBytes(workspace + "/assets/audio/take_one_cleaned.m4a"), cleanedVoice);
    ASSERT_EQ(backend.requests(QStringLiteral("/api/elevenlabs/isolate")).size(), 1);
    EXPECT_TRUE(backend.requests(QStringLiteral("/api/elevenlabs/isolate")).first().body.contains("enhance"));

    backend.setResponder([](const FakeMediaBackend::Request &, int) { return FakeMediaBackend::json(502, R"({"error":"down"})"); });
    const ToolRun failed = tool(QStringLiteral("clean_voice.js"),
                                {QStringLiteral("--input_file"), QStringLiteral("assets/audio/take one.wav"), QStringLiteral("--output"),
                                 QStringLiteral("assets/audio/second.m4a")});
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(failed.error().startsWith(QStringLiteral("Voice cleaning failed: "))) << failed.output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(workspace + "/assets/audio/second.m4a"));
    EXPECT_EQ(QDir(workspace + "/assets/audio").entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("take one.wav"), QStringLiteral("take_one_cleaned.m4a")}))
        << "no partial file is left";
}

} // namespace
} // namespace quorvel
