// The editor's draft tools as an agent in a project workspace runs them: the real scripts of this
// build's resources, run by Node.js, through QuorvelCLI and quorvel-editor, against a project
// opened from disk in a view model with an editor store and the editor's local API.

#include "AgentCommandsTestSupport.h"

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/services/local-api/EditorLocalAPI.h"
#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "shared/process/FFprobeService.h"
#include "tests/testkit/FileContents.h"

#include "Quorvel/editor/cli/agent-commands/EditorAPIClient.h"
#include "platform/foundation/MachineMemory.h"
#include "platform/foundation/UniqueFd.h"

#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace quorvel;
using namespace std::chrono_literals;
using quorvel::testing::processEventsUntil;
using quorvel::testing::runTask;

namespace {

using quorvel::testing::builtResources;
using quorvel::testing::fileBytes;
using quorvel::testing::ToolRun;
using quorvel::testing::writeWorkspaceBytes;

// Each title lasts one second, so starts of 0 and 1 put two of them back to back on a timeline of
// two seconds, the length the render test measures.
SegmentModel titleSegment(const QString &text, double start)
{
    SegmentModel fields;
    fields.id = QUuid::createUuid();
    fields.type = AssetModelType::text;
    fields.trackName = QStringLiteral("Titles");
    fields.targetStart = start;
    fields.duration = 1;
    fields.text = text;
    return SegmentModel::make(fields);
}

// A project of two one-second titles saved to disk and opened with an editor store, the local
// API serving it from a support folder of the test's own, and the build's command-line tools
// deployed into its workspace.
class EditorDraftToolsTest : public ::testing::Test {
protected:
    // The order matters: the project is saved first because it is opened by the saved id, the
    // store is attached before loading, and the API starts last, on a model that already has its
    // project. A fatal failure directly in here skips the test body, but TearDown still runs.
    void SetUp() override
    {
        Project project = Project::newEmpty(QStringLiteral("Draft tools"));
        project.draft.timeline.tracks = {TrackRowModel::make(QUuid::createUuid(), AssetModelType::text, QStringLiteral("Titles"), 1,
                                                             std::nullopt,
                                                             {titleSegment(QStringLiteral("Opening"), 0), titleSegment(QStringLiteral("Closing"), 1)})};
        saved = runTask(projectManager->saveWorkspaceTruth(project));
        ProjectViewModel::Services services;
        services.projectManager = projectManager;
        model = std::make_shared<ProjectViewModel>(std::move(services));
        model->attachEditorStore(&store);
        runTask(model->loading().loadProject(saved.id));
        ASSERT_TRUE(model->project());
        // With symbolic links resolved, this is the path a child process reports as its working
        // directory.
        workspace = QFileInfo(*model->currentProjectWorkspaceURL()).canonicalFilePath();
        quorvel::testing::deployCommandLineTools(workspace);
        startAPI();
    }

    // Takes things down in reverse: the API goes while its model still exists, and the store is
    // detached before the model is released. The API may already be gone, since some tests reset
    // it to play a closed editor; a second reset does nothing.
    void TearDown() override
    {
        api.reset();
        runTask(model->loading().clearCurrentProject());
        model->attachEditorStore(nullptr);
        model.reset();
        // Thumbnail work can outlast the project that started it, so it gets up to 30 seconds to
        // finish before the next test begins.
        EXPECT_TRUE(ProjectManagerService::waitForThumbnailRefreshes(std::chrono::seconds(30)));
    }

    // The support folder is "Quorvel" inside the scratch folder that environment() passes as
    // XDG_DATA_HOME. The two have to agree, or the tools would not find this API.
    void startAPI()
    {
        EditorLocalAPI::Options options;
        options.supportFolder = support.filePath(QStringLiteral("Quorvel"));
        options.exportExecutable = builtResources() + QStringLiteral("/export_to_video_impl");
        api = std::make_unique<EditorLocalAPI>(model, options);
        // Waits for either outcome, so a failed start ends the wait at once instead of using up
        // the 30 seconds; the next line then tells the two apart.
        ASSERT_TRUE(processEventsUntil([&] { return api->isServing() || api->startFailure(); }, 30s));
        ASSERT_TRUE(api->isServing());
    }

    // The tool's environment as a terminal agent has it: the tools' CLI and the support folder
    // that holds local_api.json (through XDG_DATA_HOME), no address of its own.
    QProcessEnvironment environment(const QString &session) const
    {
        QProcessEnvironment env = quorvel::testing::toolEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), support.path());
        env.insert(QStringLiteral("QUORVEL_DRAFT_SESSION_ID"), session);
        return env;
    }

    // A given environment replaces the default one entirely, session id included, so the session
    // argument has no effect beside it.
    ToolRun tool(const QString &script, const QStringList &arguments, const QString &session = QStringLiteral("agent-1"),
                 const std::optional<QProcessEnvironment> &given = std::nullopt)
    {
        return quorvel::testing::runWorkspaceTool(workspace, script, arguments, given.value_or(environment(session)));
    }

    // Lists the texts track by track in the store's order and skips segments without text. It
    // reads the editor's live state, not the file in the workspace.
    QStringList titleTexts() const
    {
        QStringList texts;
        for (const TrackRowModel &track : store.tracks())
            for (const SegmentModel &segment : track.segments)
                if (segment.text)
                    texts << *segment.text;
        return texts;
    }

    // The agent's copy of the draft, read with get_draft and rewritten.
    QString agentDraft(const QString &from, const QString &to, const QString &session = QStringLiteral("agent-1"))
    {
        // Reading through the tool also ties the session to this state of the draft, the base its
        // later edit is merged against. The overwrite flag is needed because one test may call
        // this repeatedly and the file name stays the same.
        const ToolRun got = tool(QStringLiteral("get_draft.js"), {QStringLiteral("--output"), QStringLiteral("drafts/edit.yaml"),
                                                                  QStringLiteral("--overwrite")},
                                 session);
        EXPECT_EQ(got.status, 0) << got.output.toStdString() << got.errors.toStdString();
        QString yaml = QString::fromUtf8(quorvel::testing::fileBytes(workspace + QStringLiteral("/drafts/edit.yaml")));
        // Replacing text that is not there would change nothing, and the later edit would be an
        // empty one; this check makes that visible. The replacement covers every occurrence, so
        // the text should be found only in the title.
        EXPECT_TRUE(yaml.contains(from)) << yaml.toStdString();
        yaml.replace(from, to);
        writeWorkspaceBytes(workspace + QStringLiteral("/drafts/edit.yaml"), yaml.toUtf8());
        // Relative to the workspace, which is the tool's working directory.
        return QStringLiteral("drafts/edit.yaml");
    }

    // Plays the user's side: the change goes straight into the store of this process, past the
    // tools and the API, so a draft an agent has already read knows nothing of it.
    void userRetitles(int index, const QString &text)
    {
        // The index is a place on the first track; the edit itself goes by id.
        const QUuid id = store.tracks().at(0).segments.at(index).id;
        store.perform(QStringLiteral("Text"), {id}, {}, [&](EditorTransaction &t) {
            t.updateSegment(id, [&](SegmentModel &s) { s.text = text; });
        });
    }

    std::shared_ptr<ProjectManagerService> projectManager = std::make_shared<ProjectManagerService>(
        ProjectManagerService::Dependencies{nullptr, nullptr, [](const QString &) {}});
    // Declared before the model, which is handed a plain pointer to it. Members are destroyed in
    // reverse order, so the store outlives the model, and the API, declared last, goes first.
    EditorStore store;
    std::shared_ptr<ProjectViewModel> model;
    Project saved;
    QString workspace;
    quorvel::testing::ScratchDir support;
    std::unique_ptr<EditorLocalAPI> api;
};

// Follows one edit from reading to undo, looking at the store and at the workspace file
// separately, because the two do not change at the same moment.
TEST_F(EditorDraftToolsTest, GetThenEditIsOneUndoableAgentEdit)
{
    // Without an output argument the draft itself is printed, so standard output can be compared
    // byte for byte with the workspace copy.
    const ToolRun printed = tool(QStringLiteral("get_draft.js"), {});
    ASSERT_EQ(printed.status, 0) << printed.errors.toStdString();
    EXPECT_TRUE(printed.output.contains("Opening")) << printed.output.toStdString();
    EXPECT_EQ(printed.output, quorvel::testing::fileBytes(workspace + QStringLiteral("/.current_spec.yaml")))
        << "the YAML the editor keeps in the workspace";

    const QString file = agentDraft(QStringLiteral("Opening"), QStringLiteral("Agent title"));
    // Kept from before the edit, to show at the end that the file really changed.
    const QByteArray specBefore = quorvel::testing::fileBytes(workspace + QStringLiteral("/.current_spec.yaml"));
    const ToolRun edited = tool(QStringLiteral("edit_draft.js"), {QStringLiteral("--yaml_file"), file});
    ASSERT_EQ(edited.status, 0) << edited.output.toStdString() << edited.errors.toStdString();
    EXPECT_EQ(edited.json()["success"], true);
    // Checked without waiting: once the tool reports success, the edit is already in the store.
    EXPECT_EQ(titleTexts(), (QStringList{QStringLiteral("Agent title"), QStringLiteral("Closing")}));
    // Guards last() below, which must not be called on an empty list.
    ASSERT_FALSE(store.history().editorHistory().undoStack().isEmpty());
    EXPECT_EQ(store.history().editorHistory().undoStack().last().label, QStringLiteral("Agent Edit"));
    // The file follows the store with a delay, so it is polled while events are processed; reading
    // it once could still find the old draft.
    EXPECT_TRUE(processEventsUntil([&] { return quorvel::testing::fileBytes(workspace + QStringLiteral("/.current_spec.yaml")).contains("Agent title"); }, 10s))
        << "the editor, not the tool, writes the workspace copy";
    EXPECT_NE(specBefore, quorvel::testing::fileBytes(workspace + QStringLiteral("/.current_spec.yaml")));

    store.history().undo();
    // The value(0) lookup yields an empty string on an empty list, so polling is fine even if no
    // title is there for a moment.
    EXPECT_TRUE(processEventsUntil([&] { return titleTexts().value(0) == QStringLiteral("Opening"); }, 10s))
        << "one undo takes the whole edit back";
}

TEST_F(EditorDraftToolsTest, AnEditRacingTheUserMergesAndAConflictOrAnInvalidDraftIsRefused)
{
    // The user retitles the closing title while the agent rewrites the opening one: both stay.
    const QString file = agentDraft(QStringLiteral("Opening"), QStringLiteral("Agent title"));
    // Done after the agent's read and before its edit. The shared base is Opening and Closing; the
    // agent's file has Agent title and Closing, the store has Opening and User closing. Each side
    // changed a different title, so the merge keeps both changes.
    userRetitles(1, QStringLiteral("User closing"));
    const ToolRun merged = tool(QStringLiteral("edit_draft.js"), {QStringLiteral("--yaml_file"), file});
    ASSERT_EQ(merged.status, 0) << merged.output.toStdString();
    EXPECT_EQ(titleTexts(), (QStringList{QStringLiteral("Agent title"), QStringLiteral("User closing")}));

    // Both rewrite the same title: the agent hears of the conflict and nothing changes.
    agentDraft(QStringLiteral("Agent title"), QStringLiteral("Second agent title"));
    // Now the base is "Agent title", and both sides replace it: the agent with "Second agent
    // title", the user with "User opening". Nothing can be merged, and the user's text has to
    // stay.
    userRetitles(0, QStringLiteral("User opening"));
    // The variable still names the right file, because agentDraft() writes to the same path each
    // time.
    const ToolRun conflicting = tool(QStringLiteral("edit_draft.js"), {QStringLiteral("--yaml_file"), file});
    EXPECT_EQ(conflicting.status, 1);
    EXPECT_TRUE(conflicting.error().contains(QStringLiteral("conflict"), Qt::CaseInsensitive)) << conflicting.output.toStdString();
    EXPECT_EQ(conflicting.json()["http_status"], 409);
    EXPECT_EQ(titleTexts(), (QStringList{QStringLiteral("User opening"), QStringLiteral("User closing")}));

    // A draft that is no project YAML, from a session that read the current one, is refused with
    // the validator's lines.
    ASSERT_EQ(tool(QStringLiteral("get_draft.js"), {}, QStringLiteral("agent-2")).status, 0);
    // The bracket is left open, so this does not even parse as YAML. The second session has just
    // read the current draft, which rules out a conflict: the answer has to be 422 for the content
    // and not 409.
    writeWorkspaceBytes(workspace + QStringLiteral("/drafts/broken.yaml"), "steps: [1, 2\n");
    const ToolRun invalid =
        tool(QStringLiteral("edit_draft.js"), {QStringLiteral("--yaml_file"), QStringLiteral("drafts/broken.yaml")}, QStringLiteral("agent-2"));
    EXPECT_EQ(invalid.status, 1);
    EXPECT_EQ(invalid.json()["http_status"], 422) << invalid.output.toStdString();
    EXPECT_FALSE(invalid.error().isEmpty());
    EXPECT_EQ(titleTexts(), (QStringList{QStringLiteral("User opening"), QStringLiteral("User closing")}));
}

TEST_F(EditorDraftToolsTest, WithoutTheEditorOnThisProjectEditsAreRefusedAndTheWorkspaceCopyIsRead)
{
    // Read while the API still serves the project, so the edits below fail for want of the right
    // editor and not for want of a draft.
    const QString file = agentDraft(QStringLiteral("Opening"), QStringLiteral("Agent title"));
    // The same message is expected in both cases, an editor that has another project open and no
    // editor at all.
    const QString moved = QStringLiteral("Open this project in Quorvel to apply draft edits.");

    // Another project's workspace: the editor does not take this draft for it.
    const QString other = support.filePath(QStringLiteral("other"));
    // The other workspace gets the same project copy and the same edited draft, so its path is the
    // only difference the refusal can rest on.
    writeWorkspaceBytes(other + QStringLiteral("/.current_spec.yaml"), quorvel::testing::fileBytes(workspace + QStringLiteral("/.current_spec.yaml")));
    writeWorkspaceBytes(other + QStringLiteral("/drafts/edit.yaml"), quorvel::testing::fileBytes(workspace + "/" + file));
    QProcessEnvironment elsewhere = environment(QStringLiteral("agent-1"));
    elsewhere.insert(QStringLiteral("QUORVEL_WORKSPACE_PATH"), other);
    // The script still runs from the first workspace, with only the variable naming the other one.
    // The session comes from the given environment, so the argument stays empty.
    const ToolRun misdirected = tool(QStringLiteral("edit_draft.js"), {QStringLiteral("--yaml_file"), file}, {}, elsewhere);
    EXPECT_EQ(misdirected.status, 1);
    EXPECT_EQ(misdirected.error(), moved) << misdirected.output.toStdString();

    // Only the API goes away. The model and the store stay open, so the titles can still be
    // checked for an unwanted edit.
    api.reset();
    const ToolRun closed = tool(QStringLiteral("edit_draft.js"), {QStringLiteral("--yaml_file"), file});
    EXPECT_EQ(closed.status, 1);
    EXPECT_EQ(closed.error(), moved) << closed.output.toStdString();
    EXPECT_EQ(titleTexts(), (QStringList{QStringLiteral("Opening"), QStringLiteral("Closing")}));
    // Reading, unlike editing, works without the editor: the tool falls back on the copy in the
    // workspace.
    const ToolRun read = tool(QStringLiteral("get_draft.js"), {});
    EXPECT_EQ(read.status, 0);
    EXPECT_EQ(read.output, quorvel::testing::fileBytes(workspace + QStringLiteral("/.current_spec.yaml")));

    // The tools never write the project's own files.
    struct Case {
        const char *name;
        const char *output;
    };
    // The overwrite flag is passed each time, so a refusal cannot be put down to a file that
    // already exists; it has to come from the path. The last case climbs out of the workspace with
    // "..".
    for (const Case &c : {Case{"the workspace copy", ".current_spec.yaml"}, Case{"the record", ".project_metadata.json"},
                          Case{"the history", ".spec_history/x.yaml"}, Case{"outside", "../x.yaml"}}) {
        SCOPED_TRACE(c.name);
        const QByteArray before = quorvel::testing::fileBytes(workspace + QStringLiteral("/.current_spec.yaml"));
        const ToolRun refused =
            tool(QStringLiteral("get_draft.js"), {QStringLiteral("--output"), QString::fromLatin1(c.output), QStringLiteral("--overwrite")});
        EXPECT_EQ(refused.status, 1) << refused.output.toStdString();
        EXPECT_EQ(quorvel::testing::fileBytes(workspace + QStringLiteral("/.current_spec.yaml")), before);
    }
    // A missing argument ends with status 2, apart from the 1 of a request that was understood and
    // refused.
    const ToolRun missing = tool(QStringLiteral("edit_draft.js"), {});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.error(), QStringLiteral("--yaml_file is required."));
}

TEST_F(EditorDraftToolsTest, ValidationAndAPreviewRender)
{
    // This draft is only written to a file and not applied, so validation has to read the given
    // file and not the editor's draft.
    const QString good = agentDraft(QStringLiteral("Opening"), QStringLiteral("Checked title"));
    const ToolRun valid = tool(QStringLiteral("validate_draft.js"), {QStringLiteral("--yaml_file"), good});
    EXPECT_EQ(valid.status, 0) << valid.output.toStdString() << valid.errors.toStdString();
    EXPECT_EQ(valid.json()["success"], true);
    // The runner's report, read back from the application log it wrote to.
    EXPECT_EQ(valid.json()["report"]["isValid"], true) << valid.output.toStdString();
    EXPECT_EQ(valid.json()["report"]["errorCount"], 0) << valid.output.toStdString();

    // Well-formed YAML whose draft is a list: the runner gets as far as decoding and fails there.
    writeWorkspaceBytes(workspace + QStringLiteral("/drafts/broken.yaml"), "draft: [1]\n");
    const ToolRun invalid = tool(QStringLiteral("validate_draft.js"), {QStringLiteral("--yaml_file"), QStringLiteral("drafts/broken.yaml")});
    EXPECT_EQ(invalid.status, 1) << invalid.output.toStdString();
    EXPECT_EQ(invalid.json()["success"], false);
    EXPECT_TRUE(invalid.output.contains("[Export] YAML decoding failed: ")) << invalid.output.toStdString();

    // No draft file is named here, and the rendered length is checked against the project's two
    // titles of one second each.
    const ToolRun rendered = tool(QStringLiteral("render_draft.js"), {QStringLiteral("--output"), QStringLiteral("renders/preview.mp4")});
    ASSERT_EQ(rendered.status, 0) << rendered.output.toStdString() << rendered.errors.toStdString();
    EXPECT_EQ(rendered.json()["output_path"], "renders/preview.mp4");
    const QString movie = workspace + QStringLiteral("/renders/preview.mp4");
    const double seconds = FFprobeService::run({"-v", "error", "-show_entries", "format=duration", "-of",
                                                "default=nokey=1:noprint_wrappers=1", movie})
                               .stdout.trimmed()
                               .toDouble();
    // Leaves room for rounding to whole frames and container timing: 1.8 to 2.2 seconds pass.
    EXPECT_NEAR(seconds, 2.0, 0.2);

    // The second render names the same output without asking to overwrite. Comparing the bytes
    // shows that the refusal came before the movie was touched.
    const QByteArray before = quorvel::testing::fileBytes(movie);
    const ToolRun again = tool(QStringLiteral("render_draft.js"), {QStringLiteral("--output"), QStringLiteral("renders/preview.mp4")});
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(again.error().contains(QStringLiteral("already exists"))) << again.output.toStdString();
    EXPECT_EQ(quorvel::testing::fileBytes(movie), before) << "an existing movie is never replaced";
    // Hidden files are listed as well, so a leftover partial file with a leading dot would be
    // noticed.
    EXPECT_EQ(QDir(workspace + QStringLiteral("/renders")).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("preview.mp4")})
        << "no partial file is left";
}

// A project whose draft is larger than one YAML file of 16 MiB and one request of 8 MiB: the agent
// reads it through the editor, edits it, and the edit lands whole; with the editor gone, the
// saved copy is read whole.
TEST_F(EditorDraftToolsTest, ALargeDraftIsReadAndEditedWhole)
{
    // Grows to at least 17 * 1,048,576 = 17,825,792 characters, just past 16 MiB. The running
    // number makes every line different, so a lost, repeated or shifted piece shows up in the
    // comparison.
    QString text;
    for (int i = 0; text.size() < 17 * (1 << 20); ++i)
        text += QStringLiteral("line %1 of a long title, ").arg(i);
    // The long text is put in from the user's side; the agent then changes only the short title
    // and has to carry the long one through unharmed.
    userRetitles(0, text);
    const QString file = agentDraft(QStringLiteral("Closing"), QStringLiteral("Agent closing"));
    // The text is plain ASCII, one byte per character in UTF-8, so the file must be larger than
    // the text alone. This proves the draft really passes the limits under test.
    ASSERT_GT(QFileInfo(workspace + "/" + file).size(), 17 << 20);

    const ToolRun edited = tool(QStringLiteral("edit_draft.js"), {QStringLiteral("--yaml_file"), file});
    // Messages are cut to 2000 bytes, as a failure would otherwise print the whole draft.
    ASSERT_EQ(edited.status, 0) << edited.output.left(2000).toStdString() << edited.errors.left(2000).toStdString();
    EXPECT_EQ(titleTexts(), (QStringList{text, QStringLiteral("Agent closing")}));

    // The saved copy has to hold the edit before the API is taken away, since the last read
    // depends on that file alone. Writing this much takes longer, so it gets 60 seconds instead of
    // 10.
    ASSERT_TRUE(processEventsUntil(
        [&] { return quorvel::testing::fileBytes(workspace + QStringLiteral("/.current_spec.yaml")).contains("Agent closing"); }, 60s));
    api.reset();
    const ToolRun saved = tool(QStringLiteral("get_draft.js"), {});
    ASSERT_EQ(saved.status, 0) << saved.output.left(2000).toStdString();
    EXPECT_EQ(saved.output, quorvel::testing::fileBytes(workspace + QStringLiteral("/.current_spec.yaml")));
}

// An open editor whose answer would take more than this machine holds of one: the agent is told
// so, and never handed the saved copy as the draft the editor has open.
TEST_F(EditorDraftToolsTest, AnAnswerTooLargeToHoldIsAnErrorNotTheSavedDraft)
{
    QTcpServer editor;
    ASSERT_TRUE(editor.listen(QHostAddress::LocalHost));
    // Owns the sockets, which are also children of the server. Being declared after the server,
    // the list is destroyed first, and a deleted socket leaves its parent, so none is deleted
    // twice.
    std::vector<std::unique_ptr<QTcpSocket>> answered;
    QObject::connect(&editor, &QTcpServer::newConnection, [&] {
        // One signal may stand for several waiting connections, hence the loop.
        while (QTcpSocket *connection = editor.nextPendingConnection()) {
            answered.emplace_back(connection);
            QObject::connect(connection, &QTcpSocket::readyRead, [connection] {
                // Waits for the blank line that ends the request's headers. The property marks a
                // connection as answered, so further input does not set off a second reply.
                if (!connection->readAll().contains("\r\n\r\n") || connection->property("answered").toBool())
                    return;
                connection->setProperty("answered", true);
                // Announced larger than the bound, and more of it sent than an answer was once read.
                connection->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                                  + QByteArray::number(EditorAPIClient::maxAnswerBytes() + 1) + "\r\n\r\n{\"yaml\":\"");
                // Sends 65 * 1,048,576 = 68,157,440 bytes and leaves the JSON string open, so the
                // reply is never complete. The tool has to give up on the size and not on the end
                // of the answer.
                connection->write(QByteArray(65 << 20, 'x'));
            });
        }
    });
    QProcessEnvironment env = environment(QStringLiteral("agent-1"));
    env.insert(QStringLiteral("QUORVEL_LOCAL_API"), QStringLiteral("http://127.0.0.1:%1").arg(editor.serverPort()));

    const ToolRun got = tool(QStringLiteral("get_draft.js"), {}, QStringLiteral("agent-1"), env);
    EXPECT_EQ(got.status, 1) << got.output.left(2000).toStdString();
    // The announced length and the expected message both come from maxAnswerBytes(), so the test
    // holds whatever bound this machine has.
    EXPECT_EQ(got.error(), QStringLiteral("The editor's answer is larger than %1, as much as this machine holds of one answer.")
                               .arg(MachineMemory::describe(EditorAPIClient::maxAnswerBytes())));
}

} // namespace

// A command waits for an open editor however long it takes to answer; once the tool that reads
// its output is gone (its server stopped or died), the command ends instead of waiting on for
// good. The tool's end of standard output may be a pipe or a socket, as Node.js gives it.
TEST_F(EditorDraftToolsTest, ACommandWhoseReaderIsGoneStopsWaitingForTheEditor)
{
    QTcpServer editor; // listens and never answers
    // The system picks a free port, which is read back with serverPort() for the address below.
    ASSERT_TRUE(editor.listen(QHostAddress::LocalHost));
    QProcessEnvironment env = environment(QStringLiteral("agent-1"));
    env.insert(QStringLiteral("QUORVEL_LOCAL_API"), QStringLiteral("http://127.0.0.1:%1").arg(editor.serverPort()));
    const struct {
        const char *name;
        bool socket;
    } cases[] = {{"pipe", false}, {"socket pair", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int ends[2] = {-1, -1};
        // Close-on-exec matters for the reading end: if the command inherited it, a reader would
        // still exist after the test closed its own, and the command would have no reason to stop.
        ASSERT_EQ(c.socket ? ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) : ::pipe2(ends, O_CLOEXEC), 0);
        UniqueFd reader(ends[0]);
        // The test keeps its writing end open throughout. That does not hide the loss of the
        // reader, which shows at the other end of the pipe or socket pair.
        const UniqueFd writer(ends[1]);
        // Starts the command directly and not through a Node.js script, so the test itself holds
        // the reading end and decides when it goes away.
        auto command = ChildProcess::spawn({.program = builtResources() + QStringLiteral("/QuorvelCLI/quorvel"),
                                            .arguments = {QStringLiteral("draft"), QStringLiteral("get")},
                                            .environment = env,
                                            .workingDirectory = workspace,
                                            .standardOutput = StdioMode::descriptor,
                                            .standardError = StdioMode::null,
                                            .standardOutputDescriptor = writer.get()});
        // The command has sent its request and waits for the answer.
        std::unique_ptr<QTcpSocket> connection;
        // The accepted connection is kept in a variable outside the polling function. If it were
        // dropped, the command would see its editor hang up and could end for that reason.
        ASSERT_TRUE(processEventsUntil([&] {
            if (!connection && editor.hasPendingConnections())
                connection.reset(editor.nextPendingConnection());
            return connection && connection->bytesAvailable() > 0;
        }, 120s));
        // A zero wait only asks whether the command is still running. Without this check, a
        // command that had already ended by itself would pass the test.
        EXPECT_FALSE(command->waitForExit(0ms));
        // Closes the reading end while the editor's connection stays open and unanswered, so the
        // lost reader is the only thing that changes.
        reader.reset();
        EXPECT_TRUE(command->waitForExit(120s)) << "still waiting for the editor";
    }
}
