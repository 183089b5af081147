// The editor's captions and voice cleaning tools run from a workspace against the loopback media
// backend fake, for a user signed in the way the editor shares its session, on real ffmpeg media.

#include "AgentCommandsTestSupport.h"

#include "shared/config/SharedQuorvelAuthSnapshot.h"
#include "shared/config/SharedQuorvelAuthStorage.h"
#include "tests/Quorvel/editor/services/captions/CaptionsTestSupport.h"
#include "tests/fakes/FakeMediaBackend.h"
#include "tests/testkit/FileContents.h"

namespace quorvel {
namespace {

using namespace testing;

// Bytes that stand for the cleaned voice: the tool writes what the backend sent.
const QByteArray cleanedVoice = QByteArray("cleaned voice ") + QByteArray(4096, 'v');

// Runs the workspace's command line tools against a loopback backend and checks their exit status,
// their JSON output, the files they leave and the requests the backend recorded. SetUp stores a
// signed-in session, scripts the backend's replies, then fills a scratch workspace and points the
// tools' environment at the backend. Each test calls tool() and may swap the responder between
// runs, which changes what the next run is told. GoogleTest builds a new fixture for each test, so
// recorded requests and workspace files never carry over, but the session file lies outside the
// fixture's members and has to be removed in TearDown.
class EditorMediaToolsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SharedQuorvelAuthSnapshot snapshot;
        snapshot.userId = QStringLiteral("user-1");
        snapshot.email = QStringLiteral("editor@example.com");
        snapshot.accessToken = QStringLiteral("access");
        snapshot.refreshToken = QStringLiteral("refresh");
        // The session reaches the tools through this file, so it has to be written before the
        // first tool() call. The user id and access token set above come back as request headers
        // in the tests.
        SharedQuorvelAuthStorage::writePrivateFile(snapshot.encoded(), SharedQuorvelAuthStorage::snapshotPath());
        // The path's ending picks the reply: voice isolation gets the raw bytes, and every other
        // path gets the transcript. Tests that need other answers replace this responder as a
        // whole.
        backend.setResponder([](const FakeMediaBackend::Request &request, int) -> std::optional<FakeMediaBackend::Reply> {
            if (request.path.endsWith(QStringLiteral("/elevenlabs/isolate")))
                return FakeMediaBackend::Reply{200, cleanedVoice, "audio/mp4", std::nullopt};
            return FakeMediaBackend::json(200, scriptedTranscript());
        });
        // canonicalFilePath resolves symbolic links and gives an empty string for a path that does
        // not exist, so the scratch folder must already be there.
        workspace = QFileInfo(folder.path()).canonicalFilePath();
        deployCommandLineTools(workspace);
        QDir().mkpath(workspace + QStringLiteral("/assets/audio"));
        // The space in the name matters: the tests expect it kept in the input path and turned
        // into an underscore in the output names derived from it.
        makeToneFile(workspace + QStringLiteral("/assets/audio/take one.wav"), 2);
        env = toolEnvironment();
        // This goes in after the assignment above, which replaces the whole environment and would
        // drop the address.
        env.insert(QStringLiteral("QUORVEL_BACKEND_BASE_URL"), backend.baseURL());
    }
    // The session signed in for the test ends with it: the next test starts with nobody signed in.
    void TearDown() override { QFile::remove(SharedQuorvelAuthStorage::snapshotPath()); }

    ToolRun tool(const QString &script, const QStringList &arguments) { return runWorkspaceTool(workspace, script, arguments, env); }

    FakeMediaBackend backend;
    ScratchDir folder;
    QString workspace;
    QProcessEnvironment env;
};

// Covers one successful run, a repeat that must be refused because its output exists, and three
// inputs that are refused with an exact message.
TEST_F(EditorMediaToolsTest, CaptionsWriteTheTranscribedSegmentAndNeverReplaceAFile)
{
    const ToolRun run = tool(QStringLiteral("captions.js"), {QStringLiteral("--input_file"), QStringLiteral("assets/audio/take one.wav")});
    ASSERT_EQ(run.status, 0) << run.output.toStdString() << run.errors.toStdString();
    const nlohmann::json result = run.json();
    // No output was named, so the tool derives it: "take one.wav" loses its extension, the space
    // becomes an underscore and "_captions.json" is added, giving take_one_captions.json.
    EXPECT_EQ(result["captions_file"], "generated/captions/take_one_captions.json");
    EXPECT_EQ(result["word_count"], 2);
    EXPECT_EQ(result["text"], "Hi there");
    // With exceptions turned off, malformed or empty text parses to a discarded value, which the
    // is_object check below turns into an ordinary test failure before anything is indexed.
    const nlohmann::json segment = nlohmann::json::parse(quorvel::testing::fileBytes(workspace + "/generated/captions/take_one_captions.json").toStdString(),
                                                         nullptr, false);
    ASSERT_TRUE(segment.is_object());
    EXPECT_EQ(segment["caption"]["words"].size(), 2u);
    ASSERT_FALSE(backend.requests().isEmpty());
    // The id comes from the stored snapshot, which shows that the tool read the shared session.
    EXPECT_EQ(backend.requests().first().header(QStringLiteral("x-user-id")), QStringLiteral("user-1"));

    // The bytes are kept before the repeat, so the comparison after it shows that the refused run
    // neither truncated nor changed the file.
    const QByteArray before = quorvel::testing::fileBytes(workspace + "/generated/captions/take_one_captions.json");
    const ToolRun again = tool(QStringLiteral("captions.js"), {QStringLiteral("--input_file"), QStringLiteral("assets/audio/take one.wav")});
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(again.error().contains(QStringLiteral("already exists"))) << again.output.toStdString();
    EXPECT_EQ(quorvel::testing::fileBytes(workspace + "/generated/captions/take_one_captions.json"), before);

    struct Case {
        const char *name;
        QStringList arguments;
        int status;
        const char *error;
    };
    // A missing argument ends with status 2, a bad path with status 1. Nothing here creates
    // ../x.wav, yet it is reported as outside the workspace and not as missing.
    const QList<Case> refusals{
        {"missing input", {}, 2, "--input_file is required."},
        {"no such clip", {"--input_file", "assets/audio/none.wav"}, 1, "File not found: assets/audio/none.wav"},
        {"outside", {"--input_file", "../x.wav"}, 1, "Path is outside the workspace: ../x.wav"},
    };
    for (const Case &c : refusals) {
        SCOPED_TRACE(c.name);
        const ToolRun refused = tool(QStringLiteral("captions.js"), c.arguments);
        EXPECT_EQ(refused.status, c.status) << refused.output.toStdString();
        // The whole message is compared, so the path must be repeated as the caller typed it,
        // relative to the workspace.
        EXPECT_EQ(refused.error(), QString::fromLatin1(c.error));
    }
}

// Runs the tool once with a derived output name and once against a failing backend with a named
// output.
TEST_F(EditorMediaToolsTest, CleanVoiceWritesTheCleanedAudioBesideTheAssets)
{
    const ToolRun run = tool(QStringLiteral("clean_voice.js"), {QStringLiteral("--input_file"), QStringLiteral("assets/audio/take one.wav")});
    ASSERT_EQ(run.status, 0) << run.output.toStdString() << run.errors.toStdString();
    EXPECT_EQ(run.json()["output_path"], "assets/audio/take_one_cleaned.m4a");
    // The reply is 14 bytes of text and 4096 of filler, not real audio, so this holds only if the
    // tool saves the bytes without converting them.
    EXPECT_EQ(quorvel::testing::fileBytes(workspace + "/assets/audio/take_one_cleaned.m4a"), cleanedVoice);
    ASSERT_EQ(backend.requests(QStringLiteral("/api/elevenlabs/isolate")).size(), 1);
    EXPECT_TRUE(backend.requests(QStringLiteral("/api/elevenlabs/isolate")).first().body.contains("enhance"));

    // From here every path answers 502. Requests recorded earlier do not matter to the checks that
    // follow.
    backend.setResponder([](const FakeMediaBackend::Request &, int) { return FakeMediaBackend::json(502, R"({"error":"down"})"); });
    // The output is named so that it differs from take_one_cleaned.m4a, which the first run left
    // in the same folder.
    const ToolRun failed = tool(QStringLiteral("clean_voice.js"),
                                {QStringLiteral("--input_file"), QStringLiteral("assets/audio/take one.wav"), QStringLiteral("--output"),
                                 QStringLiteral("assets/audio/second.m4a")});
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(failed.error().startsWith(QStringLiteral("Voice cleaning failed: "))) << failed.output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(workspace + "/assets/audio/second.m4a"));
    // Hidden files are listed too, so a leftover temporary file with a leading dot would also fail
    // this. The list is sorted by name, and a space sorts before an underscore.
    EXPECT_EQ(QDir(workspace + "/assets/audio").entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("take one.wav"), QStringLiteral("take_one_cleaned.m4a")}))
        << "no partial file is left";
}

// A generation job as the backend runs it: started, followed through its events, the produced
// file fetched; or failed with the backend's text.
FakeMediaBackend::Responder generationBackend(FakeMediaBackend &backend, QByteArray produced, bool fails)
{
    // The backend is captured by reference because its address is needed when a request arrives;
    // it must outlive the responder. The produced bytes are captured by value.
    return [&backend, produced, fails](const FakeMediaBackend::Request &request, int) -> std::optional<FakeMediaBackend::Reply> {
        using nlohmann::json;
        if (request.method == u"POST" && request.path == u"/api/generate/jobs")
            return FakeMediaBackend::json(200, R"({"job_id":"job-1"})");
        // A failed job still answers with HTTP 200: the failure is an event in the body, so the
        // tool has to read the events to notice it.
        if (request.path == u"/api/generate/jobs/job-1/events") {
            if (fails)
                return FakeMediaBackend::json(200, R"({"events":[{"kind":"failed","error":"The model is busy."}]})");
            // Progress and result come in one reply, so a single request for events is enough to
            // finish the job. In nlohmann's brace syntax a list of key and value pairs becomes an
            // object and other lists an array, so "events" holds two objects.
            const json events = {{"events",
                                  {{{"kind", "progress"}, {"progress", 0.5}, {"message", "Drawing"}},
                                   {{"kind", "result"},
                                    {"download_url", (backend.baseURL() + QStringLiteral("/files/out.png")).toStdString()},
                                    {"filename", "Fox.png"},
                                    {"asset_type", "image"}}}}};
            return FakeMediaBackend::json(200, QByteArray::fromStdString(events.dump()));
        }
        if (request.path == u"/files/out.png")
            return FakeMediaBackend::Reply{200, produced, "image/png", std::nullopt};
        // An unexpected path gets a 404, so a tool that asks for the wrong address fails.
        return FakeMediaBackend::json(404, R"({"error":"unknown"})");
    };
}

// Follows one job from its start to the saved file, then checks that an existing file stops a run
// early and that a failed job writes nothing.
TEST_F(EditorMediaToolsTest, GenerateRunsTheTaskOnTheBackendAndSavesTheResultAsANewFile)
{
    const QByteArray produced = QByteArray("\x89PNG\r\n\x1a\n") + QByteArray(2048, 'p');
    backend.setResponder(generationBackend(backend, produced, false));
    const QStringList arguments{QStringLiteral("--task"),     QStringLiteral("text_to_image"), QStringLiteral("--model"),
                                QStringLiteral("image_detail"), QStringLiteral("--filepath"),  QStringLiteral("assets/image/fox.png"),
                                QStringLiteral("--inputs"),   QStringLiteral(R"({"prompt": "a red fox", "aspect_ratio": "16:9"})")};
    const ToolRun run = tool(QStringLiteral("generate.js"), arguments);
    ASSERT_EQ(run.status, 0) << run.output.toStdString() << run.errors.toStdString();
    // The file takes the name given with --filepath, not the "Fox.png" the backend suggests in its
    // result event.
    EXPECT_EQ(run.json()["filepath"], "assets/image/fox.png");
    EXPECT_EQ(run.json()["model"], "image_detail");
    EXPECT_EQ(quorvel::testing::fileBytes(workspace + "/assets/image/fox.png"), produced);
    const QList<FakeMediaBackend::Request> starts = backend.requests(QStringLiteral("/api/generate/jobs"));
    ASSERT_FALSE(starts.isEmpty());
    // The first recorded request is the start of the job, since the events path needs the job id
    // which that reply hands out.
    const nlohmann::json body = nlohmann::json::parse(starts.first().body.toStdString());
    EXPECT_EQ(body["tool"], "image_generation");
    // The --task value is sent as tool_id and the --model value as mode_id; the tool fills in
    // "tool" and "backend_model_id" itself.
    EXPECT_EQ(body["tool_id"], "text_to_image");
    EXPECT_EQ(body["mode_id"], "image_detail");
    EXPECT_EQ(body["backend_model_id"], "image-detail-v1");
    // Parsed values are compared, so spacing and key order in the request do not matter.
    EXPECT_EQ(body["inputs"], nlohmann::json({{"prompt", "a red fox"}, {"aspect_ratio", "16:9"}}));
    EXPECT_EQ(starts.first().header(QStringLiteral("authorization")), QStringLiteral("Bearer access"));

    // The file is there now: a second run is refused before anything is asked of the backend.
    const qsizetype asked = backend.requests().size();
    const ToolRun again = tool(QStringLiteral("generate.js"), arguments);
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(again.error().contains(QStringLiteral("already exists"))) << again.output.toStdString();
    EXPECT_EQ(backend.requests().size(), asked);

    // A failed job reports the backend's text and leaves no file.
    backend.setResponder(generationBackend(backend, produced, true));
    // No --model is given here, and the run still gets as far as the backend, whose text appears
    // in the error.
    const ToolRun failed = tool(QStringLiteral("generate.js"),
                                {QStringLiteral("--task"), QStringLiteral("compose_music"), QStringLiteral("--filepath"),
                                 QStringLiteral("assets/audio/theme.mp3"), QStringLiteral("--inputs"), QStringLiteral(R"({"prompt": "calm"})")});
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(failed.error().startsWith(QStringLiteral("Generation failed: "))) << failed.output.toStdString();
    EXPECT_TRUE(failed.error().contains(QStringLiteral("The model is busy."))) << failed.output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(workspace + "/assets/audio/theme.mp3"));
    // Only the clip from SetUp remains, with hidden files counted.
    EXPECT_EQ(QDir(workspace + "/assets/audio").entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("take one.wav")});
}

} // namespace
} // namespace quorvel
