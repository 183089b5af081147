// The workspace tools as an agent runs them: Node.js child processes in a deployed Final Cut
// workspace, talking to the real tool API server, which works on a copy of the stand-in's sample
// library through the real QuorvelCLI; transcription goes to the loopback media backend.
#include "AgentToolsTestSupport.h"

#include "tests/fakes/FakeMediaBackend.h"
#include "tests/fakes/FinalCutFixtures.h"

#include "final-cut-agent/toolapi/FinalCutCLI.h"
#include "final-cut-agent/toolapi/QuorvelFCPWorkflowLocalAPIServer.h"
#include "final-cut-agent/toolapi/QuorvelFinalCutLocalAPIService.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"
#include "shared/opencode/OpenCodeWorkspaceDeployment.h"
#include "tests/testkit/FileContents.h"

#include <QRegularExpression>
#include <QUuid>

#include <csignal>

namespace quorvel {
namespace {

using namespace testing;
using json = nlohmann::json;
// Runs the deployed scripts as an agent's shell would and checks their exit status, the JSON they
// print and the files and library they leave. The fixture builds one chain per test: a copied
// library, an API server in this process, a workspace initialized from an export of that library,
// and then the scripts. tool() starts a script with environment(), which carries the server's port
// and this secret; the script calls the server, and the server works on the library or asks the
// fake media backend. Script and server thus have separate environments, and a variable that both
// read must be set twice to change it for both.
constexpr auto secret = "0123456789ABCDEF0123456789ABCDEF";

QString binaryPath(const QString &relative)
{
    return binaryDir() + u'/' + relative;
}

// Matches plain text, so the needles used below end in a space: "<asset " does not count an
// asset-clip element.
int count(const QByteArray &text, const char *needle)
{
    return int(text.count(needle));
}

// Whether a process still runs (a zombie waiting for its parent does not).
bool running(pid_t pid)
{
    const QByteArray stat = quorvel::testing::fileBytes(QStringLiteral("/proc/%1/stat").arg(pid));
    // The line reads like 42 (sleep) S 1, and the name in parentheses may itself hold spaces or
    // parentheses, so the search starts from the end. Here the bracket is at index 9 and the state
    // letter at 11. Text without a bracket gives -1 and counts as not running.
    const qsizetype end = stat.lastIndexOf(')');
    return end > 0 && end + 2 < stat.size() && stat.at(end + 2) != 'Z';
}

// Each test gets its own library copy, workspace and server, so a project imported by one test is
// not seen by another.
class AgentToolsEndToEndTest : public ::testing::Test {
protected:
    // The variables go into this process, where the server and exportedLibrary() run, and reach
    // the scripts as well because environment() starts from the process's own variables.
    static void SetUpTestSuite()
    {
        const QString resources = builtResources();
        qputenv("QUORVEL_CLI", (resources + "/QuorvelCLI/quorvel").toUtf8());
        qputenv("QUORVEL_APP_RESOURCES_DIR", resources.toUtf8());
        qputenv("QUORVEL_FCPXML_DTD_DIR", (resources + "/FCPXMLDTD").toUtf8());
        qputenv("QUORVEL_FCP_PROBE_DIR", (resources + "/fcp_headless_render_probe").toUtf8());
        qputenv("FCP_APP_PATH", binaryPath("standin/Final Cut Pro.app").toUtf8());
    }

    void SetUp() override
    {
        ASSERT_FALSE(nodeProgram().isEmpty()) << "the tools need node on the PATH";
        // The folder lies under the service's own root and not in scratch, so it needs a name of
        // its own: the random part keeps runs at the same time apart.
        workspace = QuorvelFinalCutWorkspaceService::finalCutWorkspacesRoot() + "/tools-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
        ASSERT_TRUE(QDir().mkpath(workspace));
        // The tests import projects and media, so they work on a copy and leave the sample as it
        // is.
        library = copyOfSampleLibrary(scratch.path(), "Library.fcpbundle");
        server = QuorvelFCPWorkflowLocalAPIServer::create({.secret = secret, .workspacePath = workspace, .userID = "user-42",
                                                           .accessToken = "user-token", .backendBaseURL = QUrl(backend.baseURL())});
        // Has to come before environment() is first called, because that reads the port of the
        // running server.
        server->serverCore().start();
        // The exported text is part of the initialization request below, so the export must come
        // first and must not be empty.
        const QString exported = exportedLibrary();
        ASSERT_FALSE(exported.isEmpty());
        const json body = {{"fcpxml", exported.toStdString()}, {"library_path", library.toStdString()}, {"event_name", "Day 1"},
                           {"project_name", "Rough Cut"}, {"context_kind", "library"}, {"workspace_path", workspace.toStdString()}};
        const FinalCutRouteAnswer initialized = QuorvelFinalCutLocalAPIService::initializeWorkspace(body, {workspace});
        ASSERT_EQ(initialized.status, 200) << initialized.body.constData();
        // Comes after the initialization, so that the scripts go into a workspace that is already
        // set up. An exception from the task is not caught here and fails the test.
        runTask(OpenCodeWorkspaceDeployment::copyBundledCLITools(workspace, [](const QString &) {}));
    }

    void TearDown() override { QDir(workspace).removeRecursively(); }

    // What an agent's shell gets from the Claude Code launch and the turn.
    QProcessEnvironment environment() const
    {
        // Builds a new environment at each call, so a test can change a variable in its copy
        // without touching the next tool run.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUORVEL_LOCAL_API", QStringLiteral("http://localhost:%1").arg(server->serverCore().port()));
        env.insert("QUORVEL_LOCAL_SECRET", secret);
        env.insert("QUORVEL_WORKSPACE_PATH", workspace);
        env.insert("QUORVEL_PROJECT_DIR", workspace);
        env.insert("QUORVEL_FCP_LIBRARY_PATH", library);
        env.insert("QUORVEL_FCP_EVENT_NAME", "Day 1");
        env.insert("QUORVEL_FCP_PROJECT_NAME", "Rough Cut");
        env.insert("QUORVEL_FCP_THREAD_ID", "thread-1");
        return env;
    }

    // The script runs with the workspace as its working directory, which matches the relative
    // paths that the tests pass and that the answers contain.
    NodeRun tool(const QString &name, const QStringList &arguments, const QProcessEnvironment &env) const
    {
        return runNode(QStringList{workspace + "/.quorvel/tools/" + name + ".js"} + arguments, env, workspace);
    }
    NodeRun tool(const QString &name, const QStringList &arguments) const { return tool(name, arguments, environment()); }

    // Asks the command line program directly, past the scripts and the server, so the tests can
    // judge the library by something other than a tool's own answer.
    QString exportedLibrary() const
    {
        // A new file name for each export, so a failed run cannot be taken for good by reading the
        // file of an earlier one.
        const QString output = scratch.filePath("export-" + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".fcpxml");
        const auto run = FinalCutCLI::run(qEnvironmentVariable("QUORVEL_CLI"),
                                          {"fcp", "export", "--library", library, "--scope", "library", "--output", output}, scratch.path());
        // An EXPECT, because this function returns a value; SetUp() therefore tests the text for
        // emptiness itself.
        EXPECT_EQ(run.exitCode, 0) << run.outputText().toStdString();
        return QString::fromUtf8(quorvel::testing::fileBytes(output));
    }

    // A short clip with picture and sound, made by the real ffmpeg.
    void makeClip(const QString &relative)
    {
        QDir().mkpath(QFileInfo(workspace + '/' + relative).absolutePath());
        // Both lavfi sources are endless, and -t 2 bounds them: two seconds at 30 frames a second
        // give about 60 frames. The yuv420p format keeps the movie readable by ordinary decoders.
        auto child = ChildProcess::spawn({.program = "ffmpeg",
                                          .arguments = {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30", "-f", "lavfi",
                                                        "-i", "sine=frequency=440", "-t", "2", "-pix_fmt", "yuv420p", "-shortest",
                                                        workspace + '/' + relative}});
        child->communicate({}, ChildProcess::Clock::now() + std::chrono::minutes(1));
        // Judges the result by the file, whose size is 0 when it does not exist. The ASSERT leaves
        // just this helper: the calling test goes on, already marked as failed.
        ASSERT_TRUE(QFileInfo(workspace + '/' + relative).size() > 0);
    }

    ScratchDir scratch;
    FakeMediaBackend backend;
    QString workspace;
    QString library;
    // Declared last and so destroyed first: the fixture lets go of the server before the backend
    // that it calls and the scratch folder with the library.
    std::shared_ptr<QuorvelFCPWorkflowLocalAPIServer> server;
};

// A macro rather than a function, so that a failure is reported at the line of the test; the
// script's two output streams are added because the status alone says little.
#define EXPECT_TOOL_OK(run) EXPECT_EQ((run).status, 0) << (run).output.constData() << (run).errors.constData()

TEST_F(AgentToolsEndToEndTest, TheCandidateRoadFromTheLibraryToANewProject)
{
    // Without --output the document itself is printed; with it, as in the next run, the document
    // goes to the file and the script prints JSON about it.
    const NodeRun printed = tool("get_fcpxml", {});
    EXPECT_TOOL_OK(printed);
    EXPECT_EQ(count(printed.output, "<project "), 1);
    EXPECT_EQ(count(printed.output, "<asset-clip "), 4) << "two browser clips and two timeline clips";

    const NodeRun got = tool("get_fcpxml", {"--project", "Rough Cut", "--output", "fcp/proposals/cut.fcpxml"});
    EXPECT_TOOL_OK(got);
    EXPECT_EQ(got.json()["fcpxml_path"], "fcp/proposals/cut.fcpxml");
    EXPECT_EQ(got.json()["merge_status"], "no_snapshot");
    EXPECT_FALSE(got.json().contains("resolved_fcpxml"));
    const QString candidate = workspace + "/fcp/proposals/cut.fcpxml";
    QByteArray document = quorvel::testing::fileBytes(candidate);
    // Four clips in the whole library become two here, since the two browser clips lie outside the
    // project.
    EXPECT_EQ(count(document, "<asset-clip "), 2) << "only the project's own clips";
    EXPECT_EQ(count(document, "<asset "), 2) << "every resource stays";

    // The agent's edit: the last clip goes, the first clip's length is written in seconds.
    const QRegularExpression clip(QStringLiteral(R"(\n\s*<asset-clip [^\n]*/>)"));
    QString text = QString::fromUtf8(document);
    const auto clips = clip.globalMatch(text);
    QList<QRegularExpressionMatch> matches;
    for (auto it = clips; it.hasNext();)
        matches << it.next();
    // Exactly two, because the edit below takes the first and the last by index.
    ASSERT_EQ(matches.size(), 2);
    // The offsets were taken in the unchanged text, so this cut must come before the first clip is
    // rewritten: the longer attribute would shift everything behind it. The match includes the
    // line break before the clip, so no blank line stays.
    text.remove(matches[1].capturedStart(), matches[1].capturedLength());
    QString first = matches[0].captured();
    first.replace(QRegularExpression(QStringLiteral(R"( duration="[^"]*")")), QStringLiteral(R"( quorvel-duration-seconds="1.6")"));
    // Finds the clip by its text instead of by offset, so it does not depend on the cut made
    // above.
    text.replace(matches[0].captured(), first);
    writeFile(candidate, text.toUtf8());

    const NodeRun normalized = tool("normalize_fcpxml_times", {"--fcpxml_path", "fcp/proposals/cut.fcpxml"});
    EXPECT_TOOL_OK(normalized);
    // One attribute was written in seconds, so one conversion is expected.
    EXPECT_EQ(normalized.json()["conversion_count"], 1);
    EXPECT_EQ(normalized.json()["merge_status"], "no_snapshot") << "the file it read is its basis";
    // No --output was given, so the normalized document is read from the candidate's own path.
    document = quorvel::testing::fileBytes(candidate);
    EXPECT_FALSE(document.contains("quorvel-duration-seconds"));
    // 1.6 seconds is 16/10, reduced to 8/5; FCPXML writes times as such fractions with an s.
    EXPECT_TRUE(document.contains(R"(duration="8/5s")")) << document.constData();

    // The candidate still carries the project's name, which the proposal replaces: the clash is a
    // note, not a warning that blocks.
    const NodeRun valid = tool("validate_fcpxml", {"--fcpxml_path", "fcp/proposals/cut.fcpxml"});
    EXPECT_TOOL_OK(valid);
    EXPECT_EQ(valid.json()["importer_probe"], "passed");
    EXPECT_EQ(valid.json()["identity_warnings"], json::array());
    // The same name is judged in two ways: carried by the document it yields a note, but given as
    // --project_name further down it blocks.
    EXPECT_EQ(valid.json()["blocking"], false) << valid.output.constData();
    EXPECT_EQ(valid.json()["warnings"], json::array());
    EXPECT_EQ(valid.json()["notes"], json::array({"A project named \"Rough Cut\" already exists; the imported one is \"Rough Cut 1\"."}));
    // Judged under the proposal's own name, as the proposal will be imported.
    const NodeRun named = tool("validate_fcpxml", {"--fcpxml_path", "fcp/proposals/cut.fcpxml", "--project_name", "Short Cut"});
    EXPECT_TOOL_OK(named);
    EXPECT_EQ(named.json()["blocking"], false) << named.output.constData();
    EXPECT_EQ(named.json()["notes"], json::array());
    EXPECT_EQ(named.json()["warnings"], json::array());
    const NodeRun clash = tool("validate_fcpxml", {"--fcpxml_path", "fcp/proposals/cut.fcpxml", "--project_name", "Rough Cut"});
    EXPECT_EQ(clash.json()["blocking"], true) << "a proposal under a taken name would be renamed: " << clash.output.constData();

    // Replaces in a copy, so text itself is unchanged. It comes from before the normalizing; the
    // intended break is the reference to r99, for which the document declares no resource.
    writeFile(workspace + "/fcp/proposals/broken.fcpxml", QString(text).replace(R"(ref="r2")", R"(ref="r99")").toUtf8());
    const NodeRun invalid = tool("validate_fcpxml", {"--fcpxml_path", "fcp/proposals/broken.fcpxml"});
    EXPECT_EQ(invalid.status, 1);
    EXPECT_EQ(invalid.json()["success"], false);
    // The script passes on the status of the server's answer beside its own exit status of 1.
    EXPECT_EQ(invalid.json()["http_status"], 422);
    EXPECT_EQ(invalid.json()["blocking"], true);
    EXPECT_FALSE(invalid.json()["errors"].empty());

    // Without --no_import the proposal goes into the library at once. No event is given either,
    // and the answer names Day 1, the one in environment().
    const NodeRun proposed = tool("propose_fcpxml_project", {"--fcpxml_path", "fcp/proposals/cut.fcpxml", "--project_name", "Short Cut"});
    EXPECT_TOOL_OK(proposed);
    EXPECT_EQ(proposed.json()["imported"], true);
    EXPECT_EQ(proposed.json()["event_name"], "Day 1");
    EXPECT_FALSE(proposed.json().contains("proposal_fcpxml"));
    // Exports again to see the import in the library itself: the new project must be there and the
    // one it was made from must remain.
    const QString after = exportedLibrary();
    EXPECT_TRUE(after.contains(R"(<project name="Short Cut")")) << after.toStdString();
    EXPECT_TRUE(after.contains(R"(<project name="Rough Cut")"));
    // The new project lasts as long as the one clip left on its storyline.
    const QRegularExpression shortCut(QStringLiteral(R"re(<project name="Short Cut"[^>]*>\s*<sequence [^>]*duration="([^"]*)")re"));
    // If the project or its sequence is missing there is no match, the captured text is empty and
    // the comparison fails, so no separate check is needed.
    EXPECT_EQ(shortCut.match(after).captured(1), "8/5s") << after.toStdString();
}

TEST_F(AgentToolsEndToEndTest, MediaReachesTheEventAndProjectsRenderToMovies)
{
    // The space in the name is carried through the import, the frame extraction and the paths in
    // the answers. The clip takes the file's name without its suffix.
    makeClip("assets/video/generated clip.mp4");
    const NodeRun added = tool("add_asset_to_fcp_event", {"--source", "assets/video/generated clip.mp4"});
    EXPECT_TOOL_OK(added);
    EXPECT_EQ(added.json()["event_name"], "Day 1");
    EXPECT_EQ(added.json()["clip_name"], "generated clip");
    EXPECT_TRUE(QFileInfo::exists(workspace + '/' + QString::fromStdString(added.json()["import_fcpxml_path"].get<std::string>())));
    // This local holds the exported text and hides the fixture's member of the same name, which
    // holds the library's path.
    const QString library = exportedLibrary();
    EXPECT_TRUE(library.contains(R"(name="generated clip")")) << library.toStdString();

    const NodeRun annotated = tool("annotate_frames", {"--asset_path", "assets/video/generated clip.mp4"});
    EXPECT_TOOL_OK(annotated);
    const json frames = annotated.json()["frames"];
    // No --num_frames is given, so four is the number the script uses by itself; the grid of ten
    // cells checked below is likewise unrequested.
    ASSERT_EQ(frames.size(), 4u);
    for (const json &frame : frames) {
        EXPECT_TRUE(QFileInfo::exists(workspace + '/' + QString::fromStdString(frame["path"].get<std::string>())));
        EXPECT_TRUE(QFileInfo::exists(workspace + '/' + QString::fromStdString(frame["annotated_path"].get<std::string>())));
    }
    EXPECT_EQ(annotated.json()["grid"], json({{"cells", 10}, {"origin", "top-left"}}));

    // Neither project nor output is named: the project is the one in environment(), and the movie
    // is named after it under renders/. The small scale keeps the rendering short.
    const NodeRun rendered = tool("render_fcpxml_project", {"--start", "0", "--end", "14", "--scale", "0.25"});
    EXPECT_TOOL_OK(rendered);
    EXPECT_EQ(rendered.json()["movie_path"], "renders/Rough Cut.mov");
    EXPECT_GT(rendered.json()["size_bytes"].get<qint64>(), 0);
    EXPECT_GT(rendered.json()["duration_seconds"].get<double>(), 0.0);
    // The model gets the movie's facts, not what the render printed on its way.
    EXPECT_FALSE(rendered.json().contains("output")) << rendered.json().dump();

    // A second render to the same movie is refused until it is asked to replace it.
    const NodeRun again = tool("render_fcpxml_project", {"--start", "0", "--end", "14", "--scale", "0.25"});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.json()["error"], "renders/Rough Cut.mov already exists; give --overwrite to replace it, or choose another --output.");
    // The same command as the refused one plus --overwrite, so the flag alone makes the
    // difference.
    EXPECT_TOOL_OK(tool("render_fcpxml_project", {"--start", "0", "--end", "14", "--scale", "0.25", "--overwrite"}));
    // A failed render says why in one line; what the tools printed goes to the workspace's tool log.
    const NodeRun missing = tool("render_fcpxml_project", {"--project", "No Such Project", "--output", "renders/none.mov"});
    EXPECT_EQ(missing.status, 1);
    const QString reason = QString::fromStdString(missing.json()["error"].get<std::string>());
    EXPECT_TRUE(reason.startsWith("QuorvelCLI fcp render failed: ")) << reason.toStdString();
    // The missing project makes the program print its own messages. The answer keeps one short
    // line and a pointer to the log, and the check of the log below shows that the failure was
    // recorded there.
    EXPECT_FALSE(reason.contains(u'\n')) << reason.toStdString();
    EXPECT_LT(reason.size(), 500);
    EXPECT_EQ(missing.json()["log_path"], ".quorvel/logs/tools.log");
    EXPECT_TRUE(quorvel::testing::fileBytes(workspace + "/.quorvel/logs/tools.log").contains("QuorvelCLI fcp render failed with exit status"));

    // With --preview the result checked is a YAML file and no movie; the proposal id becomes the
    // name of its folder under fcp/proposals.
    const NodeRun preview = tool("render_fcpxml_project", {"--preview", "fcp/current_library.fcpxml", "--proposal_id", "look"});
    EXPECT_TOOL_OK(preview);
    EXPECT_TRUE(QFileInfo::exists(workspace + "/fcp/proposals/look/preview.yaml"));
}

TEST_F(AgentToolsEndToEndTest, CaptionsAndTitlesFromATranscript)
{
    makeClip("assets/video/talk.mp4");
    // An ASSERT, since the rest of the test edits and reads the file that this run writes.
    ASSERT_EQ(tool("get_fcpxml", {"--project", "Rough Cut", "--output", "fcp/proposals/captioned.fcpxml"}).status, 0);
    const NodeRun captioned = tool("fcp_captions", {"--input_file", "assets/video/talk.mp4", "--fcpxml_path", "fcp/proposals/captioned.fcpxml"});
    EXPECT_TOOL_OK(captioned);
    // The fake backend's transcript is the two words Hello world, which fit into one caption
    // whatever the clip sounds like.
    EXPECT_EQ(captioned.json()["caption_count"], 1);
    EXPECT_EQ(captioned.json()["word_count"], 2);
    // Shows that the transcription came from the fake backend and was asked for once, not repeated
    // for the second output file.
    EXPECT_EQ(backend.requests("/api/elevenlabs/transcribe").size(), 1);
    const QByteArray document = quorvel::testing::fileBytes(workspace + "/fcp/proposals/captioned.fcpxml");
    EXPECT_TRUE(document.contains(R"(role="iTT?captionFormat=ITT.en")")) << document.constData();
    EXPECT_TRUE(document.contains(">Hello world<"));

    // The path comes from the first tool's answer and is handed on unchanged, as an agent would do
    // it.
    const QString captions = QString::fromStdString(captioned.json()["captions_file"].get<std::string>());
    const NodeRun titled = tool("captions_to_fcpxml_titles", {"--captions_file", captions, "--source_fcpxml_path",
                                                              "fcp/proposals/captioned.fcpxml", "--output", "fcp/proposals/titled.fcpxml"});
    EXPECT_TOOL_OK(titled);
    EXPECT_EQ(titled.json()["title_count"], 1);
    EXPECT_TRUE(quorvel::testing::fileBytes(workspace + "/fcp/proposals/titled.fcpxml").contains(R"(name="Basic Title")"));
    // The titles are added to a document that already holds captions, and the two together still
    // have to pass validation.
    EXPECT_TOOL_OK(tool("validate_fcpxml", {"--fcpxml_path", "fcp/proposals/titled.fcpxml"}));
}

TEST_F(AgentToolsEndToEndTest, RefusalsAreClearAndTheSecretStaysHidden)
{
    // Bare leaves out the variables that lead to the server and moves both HOME and XDG_DATA_HOME
    // here, so that a bridge or local_api.json of the user running the test is not found instead.
    const QString home = scratch.filePath("empty-home");
    QProcessEnvironment bare = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"QUORVEL_LOCAL_API", "QUORVEL_LOCAL_SECRET", "QUORVEL_RUNTIME_CONFIG_PATH"})
        bare.remove(name);
    bare.insert("HOME", home);
    bare.insert("XDG_DATA_HOME", home + "/.local/share");
    bare.insert("QUORVEL_WORKSPACE_PATH", workspace);
    QProcessEnvironment elsewhere = environment();
    // Port 80 is the default for http, which is why the expected message gives the address without
    // it.
    elsewhere.insert("QUORVEL_LOCAL_API", "http://example.com:80");
    QProcessEnvironment wrongSecret = environment();
    wrongSecret.insert("QUORVEL_LOCAL_SECRET", "not-the-secret");
    // The fields name just the keys to compare; the printed object may hold more. Status 1 stands
    // for a refused or failed run and 2 for wrong usage, which also sets the usage key.
    struct Case {
        const char *name;
        QString tool;
        QStringList arguments;
        QProcessEnvironment env;
        int status;
        json fields;
    };
    const Case cases[] = {
        {"no tool API", "list_fcpxml_projects", {}, bare, 1,
         {{"error", "Quorvel tool API is unavailable: no QUORVEL_LOCAL_API, runtime bridge or local_api.json."}}},
        {"not loopback", "list_fcpxml_projects", {}, elsewhere, 1,
         {{"error", "Quorvel tool API is unavailable: refusing the address http://example.com, which is not a loopback http address."}}},
        {"unknown option", "validate_fcpxml", {"--fcpxml_path", "fcp/x.fcpxml", "--bogus"}, environment(), 2,
         {{"error", "Unknown option --bogus."}, {"usage", true}}},
        {"missing option", "propose_fcpxml_project", {"--fcpxml_path", "fcp/proposals/x.fcpxml"}, environment(), 2,
         {{"error", "--project_name is required."}, {"usage", true}}},
        {"wrong secret", "get_fcpxml", {}, wrongSecret, 1, {{"http_status", 401}}},
        {"outside the snapshot area", "get_fcpxml", {"--output", "edits/x.fcpxml"}, environment(), 1,
         {{"error", "Refusing to read/write shared snapshot path 'edits/x.fcpxml'. Use fcp/threads/<threadID>/…, fcp/snapshots/, "
                    "or fcp/proposals/."}}},
        {"no such project", "get_fcpxml", {"--project", "Nope"}, environment(), 1, {{"error", "No project named Nope; projects: Rough Cut."}}},
        {"a route's refusal", "normalize_fcpxml_times", {"--fcpxml_path", "fcp/current_library.fcpxml", "--fps", "29.97"}, environment(), 1,
         {{"error", "fps must be a positive integer."}, {"http_status", 400}}},
        {"the workspace's record", "render_fcpxml_project", {"--output", "workspace.json"}, environment(), 1,
         {{"error", "Refusing to write workspace.json: the workspace keeps it for itself. Choose a path under renders/, "
                    "generated/ or assets/."}}},
        {"a chat record", "render_fcpxml_project", {"--output", "./.quorvel/chat_threads.json", "--overwrite"}, environment(), 1,
         {{"error", "Refusing to write .quorvel/chat_threads.json: the workspace keeps it for itself. Choose a path under renders/, "
                    "generated/ or assets/."}}},
        {"a kept file through a link", "render_fcpxml_project", {"--output", "renders/record.mov"}, environment(), 1,
         {{"error", "Refusing to write workspace.json: the workspace keeps it for itself. Choose a path under renders/, "
                    "generated/ or assets/."}}},
        {"frames among the agent's files", "annotate_frames", {"--asset_path", "assets/video/x.mp4", "--output_dir", ".quorvel/frames"},
         environment(), 1,
         {{"error", "Refusing to write .quorvel/frames: the workspace keeps it for itself. Choose a path under renders/, "
                    "generated/ or assets/."}}},
        {"an existing file", "elevenlabs", {"--path", "sound-generation", "--body_json", "{}", "--output", "assets/audio/mine.mp3"},
         environment(), 1, {{"error", "assets/audio/mine.mp3 already exists; give --overwrite to replace it, or choose another --output."}}},
    };
    QDir(workspace).mkpath("renders");
    // QFile::link makes the second path a link to the first. The expected message names
    // workspace.json, so the script has to judge the file behind the link and not the harmless
    // name under renders/.
    QFile::link(workspace + "/workspace.json", workspace + "/renders/record.mov");
    QDir(workspace).mkpath("assets/audio");
    writeFile(workspace + "/assets/audio/mine.mp3", "the user's own sound");
    // Taken before the first refusal, to be compared byte for byte after the last.
    const QByteArray record = quorvel::testing::fileBytes(workspace + "/workspace.json");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const NodeRun run = tool(c.tool, c.arguments, c.env);
        EXPECT_EQ(run.status, c.status) << run.output.constData() << run.errors.constData();
        const json printed = run.json();
        EXPECT_EQ(printed["success"], false);
        for (const auto &[key, value] : c.fields.items())
            EXPECT_EQ(printed[key], value) << key;
        // Both streams are searched in all cases. With the wrong secret the script does not hold
        // the real one, so there the check concerns what the server sends back.
        EXPECT_FALSE(run.output.contains(secret) || run.errors.contains(secret));
    }
    EXPECT_EQ(quorvel::testing::fileBytes(workspace + "/workspace.json"), record) << "the refusals wrote nothing";
    EXPECT_EQ(quorvel::testing::fileBytes(workspace + "/assets/audio/mine.mp3"), "the user's own sound");
    // Help ends with status 0 although the required --fcpxml_path is missing, so it must be
    // handled before the options are checked.
    const NodeRun help = tool("validate_fcpxml", {"--help"});
    EXPECT_EQ(help.status, 0);
    // The three escapes are the UTF-8 bytes of the dash, since the output is compared as bytes.
    // The space after them also ends the last escape; a C directly behind it would be read as a
    // hex digit.
    EXPECT_TRUE(help.output.startsWith("validate_fcpxml.js \xe2\x80\x94 Check an FCPXML file"));
}

// One failed run of a stand-in quorvel, ended by a signal after a progress line, read by both of
// its readers: the tools' runner (the render tool) and the background agent's validator (its
// importer probe) end their reports with the same line, which names the signal.
TEST_F(AgentToolsEndToEndTest, AQuorvelRunASignalEndedReadsAlikeToTheToolsAndTheValidator)
{
    const QString standIn = scratch.filePath("stand-in-quorvel");
    // The shell sends the signal to itself with $$, so its parent sees a death by signal and not
    // an exit code.
    writeFile(standIn, "#!/bin/sh\necho 'Rendering the timeline'\nkill -TERM $$\n");
    // The kernel runs a script by its first line just when the file has the executable bit.
    QFile::setPermissions(standIn, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = environment();
    env.insert("QUORVEL_CLI", standIn);
    const QByteArray real = qgetenv("QUORVEL_CLI");
    // Set a second time in this process because the validator runs in the server here, while env
    // reaches just the script's own runner.
    qputenv("QUORVEL_CLI", standIn.toUtf8());
    const NodeRun rendered = tool("render_fcpxml_project", {"--output", "renders/cut.mov"}, env);
    QFile::copy(workspace + "/fcp/current_library.fcpxml", workspace + "/fcp/proposals/candidate.fcpxml");
    const NodeRun validated = tool("validate_fcpxml", {"--fcpxml_path", "fcp/proposals/candidate.fcpxml"}, env);
    qputenv("QUORVEL_CLI", real);

    const std::string line = "quorvel was ended by signal 15 (SIGTERM).";
    EXPECT_EQ(rendered.status, 1);
    EXPECT_EQ(rendered.json()["error"], "QuorvelCLI fcp render failed: " + line) << rendered.output.constData();
    EXPECT_EQ(validated.status, 1);
    const json errors = validated.json()["errors"];
    ASSERT_EQ(errors.size(), 1u) << validated.output.constData();
    const QString error = QString::fromStdString(errors[0].get<std::string>());
    EXPECT_TRUE(error.startsWith("Final Cut importer validation failed: ")) << error.toStdString();
    // Takes the text after the last line break, so the validator may put other output before the
    // line but nothing after it.
    EXPECT_EQ(error.section(u'\n', -1).toStdString(), line) << error.toStdString();
}

// An interrupted tool ends the QuorvelCLI run it started, with everything that run started.
TEST_F(AgentToolsEndToEndTest, AnInterruptEndsTheChildProcessGroup)
{
    const QString cli = scratch.filePath("slow-quorvel");
    const QString pidFile = scratch.filePath("grandchild.pid");
    // The shell starts a sleep in the background, writes its process id and waits. The sleep lasts
    // 300 seconds, while the waits below add up to 60, so it cannot end by itself and pass for a
    // process that was stopped.
    writeFile(cli, QStringLiteral("#!/bin/sh\nsleep 300 &\necho $! > '%1'\nwait\n").arg(pidFile).toUtf8());
    QFile::setPermissions(cli, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = environment();
    env.insert("QUORVEL_CLI", cli);
    // Started directly and not through tool(), because the test needs a handle to signal while the
    // script is still running.
    auto node = ChildProcess::spawn({.program = nodeProgram(),
                                     .arguments = {workspace + "/.quorvel/tools/render_fcpxml_project.js"},
                                     .environment = env,
                                     .workingDirectory = workspace});
    // Waits for content and not for the file: the shell creates the file for the redirection
    // before echo writes the number.
    ASSERT_TRUE(eventually([&] { return !quorvel::testing::fileBytes(pidFile).trimmed().isEmpty(); }, std::chrono::seconds(30)));
    const pid_t grandchild = quorvel::testing::fileBytes(pidFile).trimmed().toInt();
    ASSERT_GT(grandchild, 0);
    node->signal(SIGINT);
    const auto status = node->waitForExit(std::chrono::seconds(20));
    ASSERT_TRUE(status);
    // 128 plus 2, the number of SIGINT: the exit code that shells use for an interrupted command.
    EXPECT_EQ(status->code, 130);
    // Polls, because the process may vanish a moment after the script has ended; a zombie that
    // nobody has collected yet already counts as gone.
    EXPECT_TRUE(eventually([&] { return !running(grandchild); }, std::chrono::seconds(10)));
}

} // namespace
} // namespace quorvel
