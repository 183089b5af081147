// The tools, skills and template this build ships, deployed by the real deployment code of both
// agent paths, and the CLI tool reference built from the scripts' own help texts.
#include "AgentToolsTestSupport.h"

#include "final-cut-agent/turns/FCPClaudeCodeWorkspacePreparer.h"
#include "shared/agents/OpenCodeError.h"
#include "shared/opencode/OpenCodeWorkspaceDeployment.h"
#include "shared/runtimes/TerminalModePrologue.h"
#include "tests/testkit/FileContents.h"

#include <QRegularExpression>
#include <QThread>

#include <mutex>
#include <vector>

namespace quorvel {
namespace {

using namespace testing;

// Deploys the built resources into scratch workspaces and compares what lands there, and what the
// scripts say about themselves, with fixed lists. The fixture's workspace() makes a folder whose
// workspace.json decides the profile, deployFailure() runs one deployment step to its end and
// gives its error as text, and entries() lists the result for comparison. The reference tests
// instead compare signatures and options parsed from help texts with literal tables and with the
// core's option table. The order of this list counts: the headings of the Final Cut reference are
// compared with it unsorted.
const QStringList finalCutScripts{"get_fcpxml.js", "validate_fcpxml.js", "normalize_fcpxml_times.js", "propose_fcpxml_project.js",
                                  "list_fcpxml_projects.js", "render_fcpxml_project.js", "fcp_captions.js",
                                  "captions_to_fcpxml_titles.js", "add_asset_to_fcp_event.js", "elevenlabs.js",
                                  "multimodal_summarizer.js", "annotate_frames.js", "search_voice_library.js", "social_video.js"};
// The editor's own scripts, which a Final Cut workspace receives with the folder (all but
// clean_voice.js, which its deployment removes).
const QStringList editorOnlyScripts{"get_draft.js", "edit_draft.js", "validate_draft.js", "render_draft.js", "captions.js"};
// Stands in the order in which the editor reference prints its headings, so a new script belongs
// at its place there and not at the end by habit. The generative entry is left out because that
// reference has no heading for it; the deployment test adds generate.js and
// GenerateToolsAgent.json by hand.
const QStringList editorScripts{"get_draft.js",   "edit_draft.js",          "validate_draft.js", "render_draft.js",
                                "captions.js",    "clean_voice.js",         "elevenlabs.js",     "multimodal_summarizer.js",
                                "annotate_frames.js", "search_voice_library.js", "social_video.js"};
// Kept in name order by hand: this list and editorSkills are compared directly with entries(),
// which returns names sorted.
const QStringList skills{"elevenlabs", "final-cut-pro-user-guide", "frame-inspection-overlay", "openrouter-media"};
// An editor workspace also receives the guide to the generative entry, which Final Cut workspaces never do.
const QStringList editorSkills{"elevenlabs", "final-cut-pro-user-guide", "frame-inspection-overlay", "generate-tools-guide",
                               "openrouter-media"};

// Hidden files are listed too, so a stray dot file makes an exact comparison fail. A folder that
// does not exist gives an empty list, which then differs from the expected names.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

QStringList sorted(QStringList names)
{
    names.sort();
    return names;
}

// GoogleTest builds a new fixture for each test, so scratch and its workspaces are not shared
// between tests. The environment variable set below is.
class AgentToolResourcesTest : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite, and nothing here unsets the variable
    // afterwards.
    static void SetUpTestSuite() { qputenv("QUORVEL_APP_RESOURCES_DIR", builtResources().toUtf8()); }

    // The two kinds of workspace differ by one file: with finalCut a workspace.json names the
    // profile, without it the folder stays empty and the deployment treats it as an editor
    // workspace.
    QString workspace(const char *name, bool finalCut)
    {
        const QString folder = scratch.filePath(QString::fromLatin1(name));
        QDir().mkpath(folder);
        if (finalCut)
            writeFile(folder + "/workspace.json", R"({"workspaceProfile":"final_cut"})");
        return folder;
    }

    // The tool names the core deployed in a workspace's tool-support folder knows, as the
    // deployed OpenCode tools load it: from that folder alone.
    static QStringList deployedCoreTools(const QString &folder)
    {
        // With -e there is no script path in the argument list, so process.argv[1] is already the
        // path of utils.js. Loading it from the deployed folder also fails if a neighbouring
        // module that it requires while loading was not deployed.
        const NodeRun run = runNode({"-e", "process.stdout.write(JSON.stringify(Object.keys(require(process.argv[1]).TOOLS)))",
                                     folder + "/.opencode/tool-support/utils.js"},
                                    QProcessEnvironment::systemEnvironment());
        // An EXPECT, because the ASSERT macros return without a value and cannot stand in a
        // function that returns a list. The caller's contains() checks then fail as well.
        EXPECT_EQ(run.status, 0) << run.errors.constData();
        QStringList names;
        // The keys of TOOLS carry no suffix; adding it makes them comparable with toolFiles(), so
        // get_fcpxml becomes get_fcpxml.js. Output that is not an array leaves the list empty.
        if (const nlohmann::json tools = run.json(); tools.is_array())
            for (const nlohmann::json &name : tools)
                names << QString::fromStdString(name.get<std::string>()) + ".js";
        return names;
    }

    // Takes over the task and drives it to its end; an empty string means success. Just
    // OpenCodeError becomes text: another exception passes through and GoogleTest reports it as
    // the test's failure.
    static QString deployFailure(QCoro::Task<> &&deployment)
    {
        try {
            // An exception thrown inside a coroutine is kept in its task and comes out when the
            // task is awaited, so it is this call that the try has to enclose.
            runTask(std::move(deployment));
        } catch (const OpenCodeError &error) {
            return error.description();
        }
        return {};
    }

    ScratchDir scratch;
    OpenCodeLog quiet = [](const QString &) {};
};

TEST_F(AgentToolResourcesTest, TheOpenCodeDeploymentTakesTheRealResourcesForBothProfiles)
{
    namespace Deployment = OpenCodeWorkspaceDeployment;
    const QString finalCut = workspace("final-cut", true);
    // Comparing the text with an empty string, rather than asking for a flag, puts the
    // deployment's own error in the test report. The ASSERT ends the test here, since the listings
    // below would merely repeat the failure.
    ASSERT_EQ(deployFailure(Deployment::copyBundledTools(finalCut, quiet)), QString());
    ASSERT_EQ(deployFailure(Deployment::copyBundledCLITools(finalCut, quiet)), QString());
    ASSERT_EQ(deployFailure(Deployment::copyBundledSkills(finalCut, quiet)), QString());
    EXPECT_EQ(entries(finalCut + "/.opencode/tools"), sorted(Deployment::toolFiles(true)));
    // The tool core arrives as the one file utils.js, beside exactly the modules the tools load.
    EXPECT_EQ(entries(finalCut + "/.opencode/tool-support"),
              sorted({"elevenlabs_proxy_core.js", "fcp_captions_workflow.js", "fcpxml_caption_titles.js", "fcpxml_identity.py",
                      "fcpxml_identity_validation.js", "fcpxml_validation_reporting.js", "fcpxml_utils.js",
                      "get_fcpxml_impl.js", "utils.js"}));
    // Asks for containment, not equality: the core may know more tools than this profile deploys,
    // but a deployed tool that the core does not know would have nothing to call.
    const QStringList finalCutCoreTools = deployedCoreTools(finalCut);
    for (const QString &tool : Deployment::toolFiles(true))
        EXPECT_TRUE(finalCutCoreTools.contains(tool)) << tool.toStdString();
    EXPECT_EQ(entries(finalCut + "/.opencode/skills"), skills);
    const QStringList cliTools = entries(finalCut + "/.quorvel/tools");
    QStringList expected = finalCutScripts;
    // These files support the commands and are not run themselves, so they belong in the exact
    // listing but not in the check for the executable bit below.
    expected << "fcpxml_tool_core.js" << "package.json" << "utils.js" << "fcpxml_utils.js" << "get_fcpxml_impl.js"
             << "elevenlabs_proxy_core.js"
             << "fcpxml_caption_titles.js" << "fcp_captions_workflow.js" << "fcpxml_identity.py" << "fcpxml_identity_validation.js"
             << "fcpxml_validation_reporting.js";
    // The folder is copied whole: the editor's scripts come along (they refuse without an editor).
    expected << editorOnlyScripts;
    // The equality proves absence too: clean_voice.js, generate.js or GenerateToolsAgent.json left
    // in a Final Cut workspace would make the lists differ.
    EXPECT_EQ(cliTools, sorted(expected));
    for (const QString &script : finalCutScripts)
        EXPECT_TRUE(QFileInfo(finalCut + "/.quorvel/tools/" + script).isExecutable()) << script.toStdString();

    // An editor workspace receives the editor's tools with the generative entry and its task list.
    const QString editor = workspace("editor", false);
    ASSERT_EQ(deployFailure(Deployment::copyBundledTools(editor, quiet)), QString());
    EXPECT_EQ(entries(editor + "/.opencode/tools"), sorted(Deployment::toolFiles(false)));
    // The exact list shows that none of the FCPXML modules reach an editor workspace's support
    // folder.
    EXPECT_EQ(entries(editor + "/.opencode/tool-support"), sorted({"elevenlabs_proxy_core.js", "utils.js"}));
    const QStringList editorCoreTools = deployedCoreTools(editor);
    for (const QString &tool : Deployment::toolFiles(false))
        EXPECT_TRUE(editorCoreTools.contains(tool)) << tool.toStdString();
    ASSERT_EQ(deployFailure(Deployment::copyBundledCLITools(editor, quiet)), QString());
    const QStringList editorTools = entries(editor + "/.quorvel/tools");
    // Presence is enough here, unlike in the Final Cut listing above, so a further file in the
    // editor's folder does not fail the test.
    for (const QString &name : editorScripts + QStringList{"generate.js", "GenerateToolsAgent.json"})
        EXPECT_TRUE(editorTools.contains(name)) << name.toStdString();
    EXPECT_TRUE(QFileInfo(editor + "/.quorvel/tools/generate.js").isExecutable());
    EXPECT_EQ(quorvel::testing::fileBytes(editor + "/.quorvel/tools/GenerateToolsAgent.json"),
              quorvel::testing::fileBytes(builtResources() + "/GenerateToolsAgent.json"));
    ASSERT_EQ(deployFailure(Deployment::copyBundledSkills(editor, quiet)), QString());
    EXPECT_EQ(entries(editor + "/.opencode/skills"), editorSkills);
    // The front matter has to begin at the very first byte and give the same name as the folder; a
    // blank line or a byte order mark before it would fail.
    EXPECT_TRUE(quorvel::testing::fileBytes(editor + "/.opencode/skills/generate-tools-guide/SKILL.md").startsWith("---\nname: generate-tools-guide\n"));
}

// Each copy step is called on the caller's thread and does its file work on another, which the
// caller awaits: the step's first line is written where it was called, its copy lines elsewhere.
TEST_F(AgentToolResourcesTest, TheOpenCodeDeploymentCopiesOffTheCallersThread)
{
    namespace Deployment = OpenCodeWorkspaceDeployment;
    const QString folder = workspace("threads", false);
    QThread *const caller = QThread::currentThread();
    std::mutex mutex;
    QList<QPair<QString, bool>> lines; // each line, and whether the caller's thread wrote it
    // Captures the locals by reference, so a task must not outlive them: deployFailure() finishes
    // each step before the loop goes on. The lock is needed because copy lines arrive from another
    // thread.
    const OpenCodeLog recording = [&](const QString &line) {
        const std::lock_guard guard(mutex);
        lines.append({line, QThread::currentThread() == caller});
    };
    struct Step {
        // The folder and the log are passed by value, so the coroutine holds its own copies across
        // its suspension points.
        QCoro::Task<> (*run)(QString, OpenCodeLog);
        const char *called;
        const char *copied;
    };
    const Step steps[] = {
        {&Deployment::copyBundledTools, "[OpenCodeManager] 🔧 copyBundledTools called for: ", "[OpenCodeManager] ✅ Copied: "},
        {&Deployment::copyBundledCLITools, "[OpenCodeManager] 🧰 copyBundledCLITools called for: ",
         "[OpenCodeManager] ✅ Deployed "},
        {&Deployment::copyBundledSkills, "[OpenCodeManager] 🧩 copyBundledSkills called for: ", "[OpenCodeManager] ✅ Copied skill: "},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.called);
        // Needs no lock, because the previous step has run to its end and nobody writes lines any
        // more.
        lines.clear();
        ASSERT_EQ(deployFailure(step.run(folder, recording)), QString());
        ASSERT_FALSE(lines.isEmpty());
        // The first line is compared whole, folder included, together with the flag that says it
        // was written on the caller's thread.
        EXPECT_EQ(lines.first(), qMakePair(QString::fromUtf8(step.called) + folder, true));
        int copies = 0;
        for (const auto &[line, onCaller] : lines)
            if (line.startsWith(QString::fromUtf8(step.copied))) {
                ++copies;
                EXPECT_FALSE(onCaller) << line.toStdString();
            }
        // Without this count a changed wording of the copy line would match nothing in the loop,
        // and the thread check would pass without having looked at a line.
        EXPECT_GT(copies, 0);
    }
}

// Two chat threads of one project that send at once start two servers of one workspace: each
// deploys the same files there at the same moment, and each succeeds with the workspace whole.
TEST_F(AgentToolResourcesTest, DeploymentsOfOneWorkspaceAtOnceAllSucceed)
{
    namespace Deployment = OpenCodeWorkspaceDeployment;
    const QString folder = workspace("together", false);
    // The first round meets an empty folder; the seven after it meet files already there, so
    // replacing files is raced as well as creating them.
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        // A QCoro task starts when its function is called, not when it is awaited. All nine tasks
        // of a round, three servers with three steps each, are therefore started before the loop
        // below awaits the first.
        std::vector<QCoro::Task<>> running;
        for (int server = 0; server < 3; ++server) {
            running.push_back(Deployment::copyBundledTools(folder, quiet));
            running.push_back(Deployment::copyBundledCLITools(folder, quiet));
            running.push_back(Deployment::copyBundledSkills(folder, quiet));
        }
        for (QCoro::Task<> &deployment : running) {
            const QString failure = deployFailure(std::move(deployment));
            ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        }
    }
    // The listings include hidden files and are exact for tools, support files and skills, so a
    // temporary file left there by a losing deployment would show.
    EXPECT_EQ(entries(folder + "/.opencode/tools"), sorted(Deployment::toolFiles(false)));
    EXPECT_EQ(entries(folder + "/.opencode/tool-support"), sorted(Deployment::supportFiles(false)));
    EXPECT_EQ(entries(folder + "/.opencode/skills"), editorSkills);
    EXPECT_TRUE(QFileInfo(folder + "/.quorvel/tools/generate.js").isExecutable());
}

TEST_F(AgentToolResourcesTest, TheClaudeCodePreparerSeedsAWorkspaceThatPassesItsCompletenessCheck)
{
    namespace Preparer = FCPClaudeCodeWorkspacePreparer;
    const QString folder = workspace("claude", true);
    // Fixes the version the preparer sees, so that repeated calls to prepare() differ just in the
    // state of the folder.
    Preparer::setVersionForTesting(QStringLiteral("7"));
    Preparer::prepare(folder);
    for (const QString &script : finalCutScripts)
        EXPECT_TRUE(QFileInfo(folder + "/.quorvel/tools/" + script).isExecutable()) << script.toStdString();
    EXPECT_EQ(entries(folder + "/.claude/skills"), skills);
    EXPECT_TRUE(QFileInfo::exists(folder + "/.quorvel/remotion/src/Root.tsx"));

    // A complete workspace is not seeded again: a file added to its tools survives the next turn.
    writeFile(folder + "/.quorvel/tools/mine.js", "// mine\n");
    Preparer::prepare(folder);
    EXPECT_TRUE(QFileInfo::exists(folder + "/.quorvel/tools/mine.js"));
    QFile::remove(folder + "/.quorvel/tools/utils.js");
    // One missing tool makes the workspace incomplete, and the seeding that follows replaces the
    // tools folder instead of filling the gap: utils.js returns and mine.js is gone.
    Preparer::prepare(folder);
    EXPECT_TRUE(QFileInfo::exists(folder + "/.quorvel/tools/utils.js"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/.quorvel/tools/mine.js"));
    // The override lives outside the fixture and would reach later tests in this process. The
    // checks above are EXPECTs, which carry on after a failure, so a failed check does not skip
    // this reset.
    Preparer::setVersionForTesting(std::nullopt);
}

TEST_F(AgentToolResourcesTest, TheFinalCutReferenceGivesEveryScriptItsSignature)
{
    // A signature is the tool's name with its arguments in help text order; a question mark after
    // a name marks an optional argument. In get_fcpxml(project?: string) the project may be left
    // out, while fcpxml_path: string must be given.
    const struct {
        const char *script;
        const char *signature;
    } table[] = {
        {"get_fcpxml.js", "get_fcpxml(project?: string, event?: string, output?: string)"},
        {"validate_fcpxml.js", "validate_fcpxml(fcpxml_path: string, event?: string, project_name?: string)"},
        {"normalize_fcpxml_times.js", "normalize_fcpxml_times(fcpxml_path: string, fps?: number, output?: string)"},
        {"propose_fcpxml_project.js",
         "propose_fcpxml_project(fcpxml_path: string, project_name: string, event?: string, no_import?: boolean)"},
        {"list_fcpxml_projects.js", "list_fcpxml_projects(event?: string)"},
        {"render_fcpxml_project.js",
         "render_fcpxml_project(project?: string, event?: string, start?: number, end?: number, scale?: number, output?: string, "
         "overwrite?: boolean, preview?: string, proposal_id?: string)"},
        {"fcp_captions.js", "fcp_captions(input_file: string, fcpxml_path: string, offset_seconds?: number, language?: string)"},
        {"captions_to_fcpxml_titles.js",
         "captions_to_fcpxml_titles(captions_file: string, source_fcpxml_path: string, output?: string, offset_seconds?: number, "
         "max_chars?: number)"},
        {"add_asset_to_fcp_event.js", "add_asset_to_fcp_event(source: string, event?: string, name?: string)"},
        {"elevenlabs.js",
         "elevenlabs(path: string, method?: string, body_json?: json, file?: string, field?: string, form_json?: json, output?: string, "
         "overwrite?: boolean)"},
        {"multimodal_summarizer.js", "multimodal_summarizer(asset_path: string, media_kind?: string, prompt?: string)"},
        {"annotate_frames.js",
         "annotate_frames(asset_path: string, output_dir?: string, num_frames?: number, start_time?: number, end_time?: number, "
         "max_dim?: number, grid?: number)"},
        {"search_voice_library.js",
         "search_voice_library(search?: string, gender?: string, age?: string, accent?: string, language?: string, category?: string, "
         "use_cases?: string, page_size?: number, mine?: boolean, add_json?: json)"},
        {"social_video.js", "social_video(url: string)"},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.script);
        const auto reference = TerminalModePrologue::makeToolReference(QString::fromLatin1(row.script));
        // An ASSERT, because the next lines dereference the result. It ends the whole test, not
        // just this row.
        ASSERT_TRUE(reference);
        EXPECT_EQ(reference->signature, QString::fromLatin1(row.signature));
        EXPECT_FALSE(reference->summary.isEmpty());
    }
    const QString section = TerminalModePrologue::appendCLIToolReference(QStringLiteral("# Final Cut\n"), true);
    QStringList headings;
    // The (?m) makes ^ and $ match at line ends, and the class admits small letters and
    // underscores alone; a script name with a digit would not be counted without widening it.
    auto matches = QRegularExpression(QStringLiteral("(?m)^### `([a-z_]+)`$")).globalMatch(section);
    while (matches.hasNext())
        headings << matches.next().captured(1) + QStringLiteral(".js");
    // Compares as ordered lists, so a missing, extra, repeated or moved heading fails.
    EXPECT_EQ(headings, finalCutScripts);
}

TEST_F(AgentToolResourcesTest, TheEditorReferenceGivesEveryScriptItsSignature)
{
    const struct {
        const char *script;
        const char *signature;
    } table[] = {
        {"get_draft.js", "get_draft(output?: string, overwrite?: boolean)"},
        {"edit_draft.js", "edit_draft(yaml_file: string, override_warnings?: boolean)"},
        {"validate_draft.js", "validate_draft(yaml_file: string)"},
        {"render_draft.js", "render_draft(yaml_file?: string, output?: string)"},
        {"captions.js", "captions(input_file: string, output?: string)"},
        {"clean_voice.js", "clean_voice(input_file: string, output?: string)"},
        {"elevenlabs.js",
         "elevenlabs(path: string, method?: string, body_json?: json, file?: string, field?: string, form_json?: json, output?: string, "
         "overwrite?: boolean)"},
        {"multimodal_summarizer.js", "multimodal_summarizer(asset_path: string, media_kind?: string, prompt?: string)"},
        {"annotate_frames.js",
         "annotate_frames(asset_path: string, output_dir?: string, num_frames?: number, start_time?: number, end_time?: number, "
         "max_dim?: number, grid?: number)"},
        {"search_voice_library.js",
         "search_voice_library(search?: string, gender?: string, age?: string, accent?: string, language?: string, category?: string, "
         "use_cases?: string, page_size?: number, mine?: boolean, add_json?: json)"},
        {"social_video.js", "social_video(url: string)"},
    };
    // Unlike the Final Cut test, this one looks for the signatures in the assembled text rather
    // than in each script's reference, so the layout around them is checked too.
    const QString section = TerminalModePrologue::appendCLIToolReference(QStringLiteral("# Editor\n"), false);
    for (const auto &row : table) {
        SCOPED_TRACE(row.script);
        const QString tool = QString::fromLatin1(row.script).remove(QStringLiteral(".js"));
        EXPECT_TRUE(section.contains(QStringLiteral("### `%1`\n").arg(tool)));
        EXPECT_TRUE(section.contains(u'`' + QString::fromLatin1(row.signature) + QStringLiteral("`\n")));
    }
    QStringList headings;
    auto matches = QRegularExpression(QStringLiteral("(?m)^### `([a-z_]+)`$")).globalMatch(section);
    while (matches.hasNext())
        headings << matches.next().captured(1) + QStringLiteral(".js");
    EXPECT_EQ(headings, editorScripts);
}

// The option table of the shared core is the one the scripts' help texts describe: the same names,
// types, required flags and descriptions, in the same order.
TEST_F(AgentToolResourcesTest, EveryHelpTextParsesToTheCoreOptionTable)
{
    // Reads the core from the built resources, not from a deployed copy, so this test needs no
    // workspace.
    const QString core = builtResources() + "/TerminalModeTools/utils.js";
    const NodeRun dump = runNode({"-e", "process.stdout.write(JSON.stringify(require(process.argv[1]).OPTIONS))", core},
                                 QProcessEnvironment::systemEnvironment());
    ASSERT_EQ(dump.status, 0) << dump.errors.constData();
    const nlohmann::json table = dump.json();
    // The three lists together name twenty scripts, fourteen, five and one, without repeating
    // those that both profiles share. A script added here needs its own entry in the core's table.
    for (const QString &script : finalCutScripts + editorOnlyScripts + QStringList{"clean_voice.js"}) {
        SCOPED_TRACE(script.toStdString());
        const std::optional<QString> help = TerminalModePrologue::cliHelpText(script);
        ASSERT_TRUE(help);
        const QString tool = QString(script).remove(".js");
        EXPECT_TRUE(help->startsWith(script + QStringLiteral(" \u2014 ")
                                     + QString::fromStdString(table[tool.toStdString()]["summary"].get<std::string>()) + "\n"));
        // The parsed arguments are rebuilt in the table's JSON form so that one comparison covers
        // everything. Arrays compare in order and objects by key, so the order of options counts
        // and the order of their fields does not.
        nlohmann::json parsed = nlohmann::json::array();
        for (const TerminalModePrologue::TerminalCLIToolArgument &argument : TerminalModePrologue::parseArguments(*help))
            parsed.push_back({{"name", argument.name.toStdString()}, {"type", argument.type.toStdString()},
                              {"required", argument.isRequired}, {"description", argument.description.toStdString()}});
        EXPECT_EQ(parsed, table[tool.toStdString()]["options"]);
    }
}

// OpenCode itself loads the deployed tools: it installs @opencode-ai/plugin from npm into the
// workspace first. QUORVEL_TEST_OPENCODE_CLI names the opencode to use (ctest names the one
// scripts/deps installs); without one installed there, this is skipped.
TEST_F(AgentToolResourcesTest, ARealOpenCodeRegistersTheFinalCutTools)
{
    const QString cli = qEnvironmentVariable("QUORVEL_TEST_OPENCODE_CLI");
    if (cli.isEmpty() || !QFileInfo(cli).isExecutable())
        GTEST_SKIP() << "no opencode at QUORVEL_TEST_OPENCODE_CLI (" << cli.toStdString() << "); scripts/deps installs one";
    const QString folder = workspace("opencode", true);
    ASSERT_EQ(deployFailure(OpenCodeWorkspaceDeployment::copyBundledTools(folder, quiet)), QString());
    auto child = ChildProcess::spawn({.program = cli, .arguments = {"debug", "agent", "build"}, .workingDirectory = folder});
    // The long deadline leaves time for the npm installation, which happens within this run.
    const auto output = child->communicate({}, ChildProcess::Clock::now() + std::chrono::minutes(4));
    // A process that has not ended in time has no status; it is read as exit code -1 and fails
    // like any other bad exit.
    ASSERT_EQ(child->waitForExit(std::chrono::seconds(10)).value_or(ExitStatus::exited(-1)).code, 0) << output.standardError.constData();
    // The false turns off exceptions: text that is not JSON gives a discarded value, which the
    // next line reports together with the output.
    const nlohmann::json agent = nlohmann::json::parse(output.standardOutput.toStdString(), nullptr, false);
    ASSERT_TRUE(agent.is_object() && agent.contains("tools")) << output.standardOutput.constData();
    // The loop copies each name because the suffix is cut off in place; chop(3) relies on every
    // tool file ending in .js.
    for (QString name : OpenCodeWorkspaceDeployment::toolFiles(true)) {
        name.chop(3);
        // OpenCode names a tool exported by name after its file and the export, so ffmpeg.js with
        // ffmpeg_edit gives ffmpeg_ffmpeg_edit. The others are expected under the bare file name.
        const std::string registered = name == "ffmpeg" ? "ffmpeg_ffmpeg_edit" : name.toStdString();
        EXPECT_TRUE(agent["tools"].contains(registered)) << registered;
    }
}

} // namespace
} // namespace quorvel
