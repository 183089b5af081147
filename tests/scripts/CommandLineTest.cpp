#include "platform/process/ChildProcess.h"
#include "tests/testkit/ProcessesWithHome.h"
#include "tests/testkit/FolderListing.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>
#include <optional>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// A program run as a new user runs it: a fresh home, temporary and runtime folder, no display,
// and no Final Cut where FCP_APP_PATH points (a tool that loaded Final Cut's frameworks would fail
// instead of answering).
struct NewUserRun {
    std::optional<int> status; // none when it did not end by itself
    QByteArray standardOutput;
    QByteArray standardError;
    QStringList processesLeft;
    std::string written; // what it left in the home, temporary and runtime folders
};

NewUserRun runAsNewUser(const QString &program, const QStringList &arguments)
{
    ScratchDir scratch;
    const QString home = scratch.filePath(QStringLiteral("home"));
    const QString temporary = scratch.filePath(QStringLiteral("tmp"));
    const QString runtime = scratch.filePath(QStringLiteral("run"));
    for (const QString &folder : {home, temporary, runtime})
        QDir().mkpath(folder);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "QUORVEL_XPC_DIR"})
        environment.remove(QString::fromLatin1(variable));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("TMPDIR"), temporary);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("FCP_APP_PATH"), scratch.filePath(QStringLiteral("no Final Cut.app")));
    auto child = ChildProcess::spawn({.program = program, .arguments = arguments, .environment = environment,
                                      .workingDirectory = temporary});
    const auto output = child->communicate({}, ChildProcess::Clock::now() + startupWait());
    const auto status = child->waitForExit(std::chrono::seconds(10));
    if (!status)
        child->terminateTree(std::chrono::seconds(2));
    NewUserRun run{.standardOutput = output.standardOutput, .standardError = output.standardError,
                   .processesLeft = processesWithHomeBelow(home)};
    if (status && status->isExit())
        run.status = status->code;
    for (const QString &folder : {home, temporary, runtime})
        run.written += folderListing(folder);
    return run;
}

// A new user asks the companion, the panel and the background agent for their usage, or mistypes
// an option of the companion or the panel: each answers and ends, and nothing starts (no agent
// registered, no runtime installed, no window, no server), so the fresh home and temporary
// folder stay empty. (The background agent passes over an argument it does not read and starts.)
TEST(CommandLine, EveryProgramAnswersHelpAndRefusesAnUnknownOptionStartingNothing)
{
    struct Case {
        const char *name;
        QString program;
        QStringList arguments;
        int status;
        const char *printed; // the start of standard output, else of standard error
    };
    const QString companion = appExecutablePath(QStringLiteral("Quorvel"));
    const Case cases[] = {
        {"companion help", companion, {QStringLiteral("--help")}, 0, "Usage: Quorvel [options] [quorvel://address]\n"},
        {"companion -h after a known option", companion, {QStringLiteral("--background"), QStringLiteral("-h")}, 0, "Usage: Quorvel "},
        {"companion unknown option", companion, {QStringLiteral("--snapshots")}, 2,
         "Quorvel: unknown option --snapshots (see Quorvel --help)\n"},
        {"companion unknown option after a value", companion,
         {QStringLiteral("--capture-window"), QStringLiteral("status.png"), QStringLiteral("--verbose")}, 2,
         "Quorvel: unknown option --verbose"},
        {"panel help", panelExecutablePath(), {QStringLiteral("--help")}, 0, "Usage: QuorvelDazovUreZezazadi [--capture-window FILE.png]\n"},
        {"panel unknown option", panelExecutablePath(), {QStringLiteral("--library=Demo")}, 2,
         "QuorvelDazovUreZezazadi: unknown option --library=Demo (see QuorvelDazovUreZezazadi --help)\n"},
        {"agent help", agentExecutablePath(), {QStringLiteral("--help")}, 0, "Usage: QuorvelFinalCutAgent\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const NewUserRun run = runAsNewUser(c.program, c.arguments);
        ASSERT_TRUE(run.status) << "it started instead of answering";
        EXPECT_EQ(*run.status, c.status);
        const QByteArray &answer = c.status == 0 ? run.standardOutput : run.standardError;
        EXPECT_TRUE(answer.startsWith(c.printed)) << answer.toStdString();
        if (c.status != 0) {
            EXPECT_EQ(run.standardOutput, "");
        }
        EXPECT_EQ(run.processesLeft, QStringList()) << "a process it started still runs";
        EXPECT_EQ(run.written, "") << "it wrote into the home, the temporary or the runtime folder";
    }
}

// Whether the file is a program: a script with its interpreter line, or an ELF executable (a
// position-independent one names its loader; a shared library names none).
bool isProgram(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(sizeof(Elf64_Ehdr));
    if (head.startsWith("#!"))
        return true;
    if (head.size() < qsizetype(sizeof(Elf64_Ehdr)) || !head.startsWith(ELFMAG) || head[EI_CLASS] != ELFCLASS64)
        return false;
    Elf64_Ehdr header;
    std::memcpy(&header, head.constData(), sizeof(header));
    if (header.e_type == ET_EXEC)
        return true;
    for (int index = 0; index < header.e_phnum; ++index) {
        Elf64_Phdr segment;
        if (!file.seek(qint64(header.e_phoff) + qint64(index) * header.e_phentsize)
            || file.read(reinterpret_cast<char *>(&segment), sizeof(segment)) != qint64(sizeof(segment)))
            return false;
        if (segment.p_type == PT_INTERP)
            return true;
    }
    return false;
}

// Every program the installation carries (the bundle as the build lays it out, and the stand-in
// of Final Cut), asked only for its usage: it prints the usage on its terminal and ends, writes
// nothing, leaves no process and loads nothing of Final Cut. A program the table does not name
// fails the test, so a new one is asked too.
TEST(CommandLine, EveryProgramOfTheInstallationPrintsItsUsageForHelpAndTouchesNothing)
{
    struct Expected {
        int status;
        bool onStandardError; // where the usage goes
        const char *printed;  // the usage's start
    };
    const QString contents = QDir::cleanPath(QFileInfo(agentExecutablePath()).path() + QStringLiteral("/../.."));
    const QString resources = contents + QStringLiteral("/Resources/");
    const QString probes = resources + QStringLiteral("fcp_headless_render_probe/");
    const QMap<QString, Expected> programs = {
        {agentExecutablePath(), {0, false, "Usage: QuorvelFinalCutAgent\n"}},
        {panelExecutablePath(), {0, false, "Usage: QuorvelDazovUreZezazadi "}},
        {appExecutablePath(QStringLiteral("Quorvel")), {0, false, "Usage: Quorvel "}},
        {resources + QStringLiteral("export_to_video_impl"), {0, false, "Usage: export_to_video_impl output.mp4"}},
        {resources + QStringLiteral("export_to_video_frames"), {0, false, "Usage: export_to_video_impl output.mp4"}},
        {resources + QStringLiteral("export_to_video_ffmpeg"), {0, false, "Usage: export_to_video_impl output.mp4"}},
        {resources + QStringLiteral("gif_conversion"),
         {0, false, "Usage: gif_conversion <input.gif|input.webp> <output_path> [--analyze-only]\nArguments:\n"}},
        {resources + QStringLiteral("QuorvelCLI/quorvel"), {64, true, "usage: quorvel fcp "}},
        {resources + QStringLiteral("QuorvelCLI/quorvel-editor"), {64, true, "usage: quorvel draft "}},
        // The framework tools take "--help" as the command line they refuse: their usage, and 2.
        {probes + QStringLiteral("MediaSearchProbe"), {2, false, "unknown command --help\nUsage:\n  MediaSearchProbe "}},
        {probes + QStringLiteral("ProjectExportProbe"), {2, false, "usage:\n  ProjectExportProbe "}},
        {probes + QStringLiteral("ProjectImportProbe"), {2, false, "usage: ProjectImportProbe "}},
        {probes + QStringLiteral("SilentRenderProbe.app/Contents/MacOS/SilentRenderProbe"),
         {2, false, "usage:\n  SilentRenderProbe write-transcode "}},
        {binaryDir() + QStringLiteral("/tools/finalcut-standin"), {2, true, "usage:\n  finalcut-standin run "}},
    };
    QStringList found{binaryDir() + QStringLiteral("/tools/finalcut-standin")};
    for (QDirIterator files(contents, QDir::Files | QDir::Executable, QDirIterator::Subdirectories); files.hasNext();) {
        const QString path = files.next();
        if (isProgram(path))
            found.append(path);
    }
    for (const QString &path : std::as_const(found)) {
        SCOPED_TRACE(path.toStdString());
        const auto expected = programs.constFind(path);
        // The agents' tools (Node.js scripts) answer as the agents call them: their name and
        // what they do, then their options, on standard output.
        const bool script = path.endsWith(QLatin1String(".js"));
        ASSERT_TRUE(script || expected != programs.constEnd()) << "a program of the installation that this table does not name";
        const NewUserRun run = runAsNewUser(path, {QStringLiteral("--help")});
        ASSERT_TRUE(run.status) << "it started instead of answering";
        if (script) {
            EXPECT_EQ(*run.status, 0);
            EXPECT_TRUE(run.standardOutput.startsWith(QFileInfo(path).fileName().toUtf8() + " \u2014 ")) << run.standardOutput.toStdString();
            EXPECT_TRUE(run.standardOutput.contains("\nOptions:\n")) << run.standardOutput.toStdString();
        } else {
            EXPECT_EQ(*run.status, expected->status);
            const QByteArray &usage = expected->onStandardError ? run.standardError : run.standardOutput;
            EXPECT_TRUE(usage.startsWith(expected->printed)) << usage.toStdString() << run.standardError.toStdString();
        }
        EXPECT_EQ(run.processesLeft, QStringList()) << "a process it started still runs";
        EXPECT_EQ(run.written, "") << "it wrote into the home, the temporary or the runtime folder";
    }
    for (const QString &path : programs.keys())
        EXPECT_TRUE(found.contains(path)) << path.toStdString() << " is no program of the installation";
}

} // namespace
