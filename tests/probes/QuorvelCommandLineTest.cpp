// The quorvel command line's Final Cut commands, run as a user runs them against the stand-in.

#include "platform/finalcut/FinalCutLibrary.h"
#include "platform/finalcut/SampleLibrary.h"
#include "platform/foundation/FileLock.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/XmlDocument.h"
#include "platform/process/ChildProcess.h"
#include "platform/process/PidFd.h"
#include "platform/process/ProcessTree.h"
#include "tests/fakes/FinalCutFixtures.h"
#include "tests/probes/ProbeToolRuns.h"
#include "tests/testkit/FileContents.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>

using namespace quorvel;
using namespace quorvel::testing;

// Each stage reads the file the stage before it wrote: export.fcpxml is edited into edited.fcpxml,
// prepared into prepared.fcpxml, imported, then exported once more as fresh.fcpxml. The status
// checks are ASSERTs for that reason, since a failed stage leaves nothing meaningful for the next
// one to read.
TEST(ProbesTest, QuorvelExportEditImportRoundTrip)
{
    ScratchDir scratch;
    const QString library = copyOfSample(scratch);
    const QString exported = scratch.filePath("export.fcpxml");
    // The event name is padded with spaces here, while the later commands pass plain "Day 1". The
    // run must still succeed, so the export has to match the event in spite of the padding.
    const ToolRun exportRun = run("quorvel", {"fcp", "export", "--library", library, "--scope", "project", "--output", exported,
                                          "--project", "Rough Cut", "--event", "  Day 1 "});
    ASSERT_EQ(exportRun.status, 0) << exportRun.errors.toStdString();

    // The edit: the second clip is dropped from the timeline.
    QString document = fileText(exported);
    const int second = document.indexOf("<asset-clip ref=\"r3\" offset=\"2s\"");
    // indexOf gives -1 when the clip is absent, and the removal below would then work from a bad
    // position. The exported text is printed so that a change in attribute order or offset can be
    // seen at once.
    ASSERT_GT(second, 0) << document.toStdString();
    // The length runs from the start of the tag through its closing "/>". With the tag at 100 and
    // "/>" at 160, 160 + 2 - 100 removes 62 characters, positions 100 to 161. This relies on the
    // clip being a self-closing element with no children.
    document.remove(second, document.indexOf("/>", second) + 2 - second);
    QFile edited(scratch.filePath("edited.fcpxml"));
    ASSERT_TRUE(edited.open(QIODevice::WriteOnly));
    edited.write(document.toUtf8());
    // Closing flushes the buffered text to disk, which must happen before the child process opens
    // the file.
    edited.close();

    const QString prepared = scratch.filePath("prepared.fcpxml");
    const ToolRun prepare = run("quorvel", {"fcp", "prepare-import", "--library", library, "--input", edited.fileName(), "--output",
                                        prepared, "--project-name", "Short Cut", "--event", "Day 1"});
    ASSERT_EQ(prepare.status, 0) << prepare.errors.toStdString();
    // A trial run on the prepared file comes first, and the library is then opened afresh to show
    // that it still holds a single project.
    const ToolRun probe = run("quorvel", {"fcp", "import", "--copy", "--library", library, "--input", prepared});
    ASSERT_EQ(probe.status, 0) << probe.errors.toStdString();
    EXPECT_EQ(probe.output.trimmed(), "{\"importer_warnings\":[]}");
    EXPECT_EQ(FinalCutLibrary::open(library).document().select("//project").size(), 1u) << "the probe imports into a copy";

    // The same prepared file now goes into the library itself, so the checks below read the real
    // bundle and not the trial copy.
    const ToolRun import = run("quorvel", {"fcp", "import", "--prepared", "--library", library, "--input", prepared});
    ASSERT_EQ(import.status, 0) << import.errors.toStdString();
    const FinalCutLibrary readBack = FinalCutLibrary::open(library);
    const auto clips = readBack.document().select("//project[@name='Short Cut']/sequence/spine/asset-clip");
    ASSERT_EQ(clips.size(), 1u);
    // The edit removed the clip that refers to r3, so the one left in the new project must be the
    // r2 clip.
    EXPECT_EQ(Xml::attribute(clips[0], "ref"), "r2");
    EXPECT_EQ(readBack.document().select("//resources/format").size(), 1u) << "the same format is not copied again";
    EXPECT_TRUE(QFile::exists(library + "/Day 1/Short Cut.fcpproject/CurrentVersion.fcpevent"));
    EXPECT_EQ(readBack.document().select("//project[@name='Rough Cut']/sequence/spine/asset-clip").size(), 2u)
        << "the proposal is a new project beside its source";

    // The new project came beside the one it was made from, under an identity of its own.
    const QString fresh = scratch.filePath("fresh.fcpxml");
    const ToolRun freshRun = run("quorvel", {"fcp", "export", "--library", library, "--scope", "event", "--output", fresh,
                                         "--event", "Day 1"});
    ASSERT_EQ(freshRun.status, 0) << freshRun.errors.toStdString();
    const XmlDocument exportedAgain = XmlDocument::parse(fileText(fresh).toUtf8());
    const auto rough = exportedAgain.select("//project[@name='Rough Cut']");
    const auto shortCut = exportedAgain.select("//project[@name='Short Cut']");
    ASSERT_EQ(rough.size(), 1u) << fileText(fresh).toStdString();
    ASSERT_EQ(shortCut.size(), 1u);
    // Two clips from Rough Cut and one from Short Cut make three across the event.
    EXPECT_EQ(exportedAgain.select("//project/sequence/spine/asset-clip").size(), 3u) << "Rough Cut keeps both its clips";
    EXPECT_NE(Xml::attribute(rough[0], "uid"), Xml::attribute(shortCut[0], "uid"));
    // A missing uid becomes an empty string of size 0 and fails here. The inequality above would
    // not catch that alone, because an absent value also differs from a present one.
    EXPECT_EQ(Xml::attribute(shortCut[0], "uid").value_or(QString()).size(), 36) << "with an identity of its own";

    // An event scope without --event does not say which event to export, so the run must fail.
    const ToolRun badScope = run("quorvel", {"fcp", "export", "--library", library, "--scope", "event", "--output", exported});
    EXPECT_NE(badScope.status, 0);
}

// quorvel says why a failed run failed in its last line: the importer's first error when the
// importer refused the document, else its own complaint. The callers show that line.
TEST(ProbesTest, QuorvelPrintsTheReasonOfAFailureLast)
{
    ScratchDir scratch;
    const QString library = copyOfSample(scratch);
    QFile broken(scratch.filePath("broken.fcpxml"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The sequence refers to format r9, but the document has no resources that define it. It is
    // well-formed XML, so the refusal concerns its content and not its syntax.
    broken.write(R"(<fcpxml version="1.14"><project name="X"><sequence format="r9" duration="1s"/></project></fcpxml>)");
    broken.close();
    const ToolRun refused = run("quorvel", {"fcp", "import", "--copy", "--library", library, "--input", broken.fileName()});
    EXPECT_EQ(refused.status, 8) << refused.errors.toStdString();
    const QStringList lines = refused.errors.trimmed().split(u'\n');
    // value(0) yields an empty string when no line matches, so a missing importer line fails the
    // assertion below instead of reading past the end of the list.
    const QString importerLine = lines.filter(QStringLiteral("importer.errors[0]=")).value(0);
    ASSERT_FALSE(importerLine.isEmpty()) << refused.errors.toStdString();
    // section from field 1 keeps everything after the first equals sign, including later ones:
    // "importer.errors[0]=a=b" gives "a=b". The last line must repeat that text in full.
    EXPECT_EQ(lines.last(), QStringLiteral("quorvel: ") + importerLine.section(u'=', 1)) << refused.errors.toStdString();

    // The input is the same broken document, yet the expected complaint is about the library path,
    // which does not exist.
    const ToolRun missing = run("quorvel", {"fcp", "prepare-import", "--library", scratch.filePath("none.fcpbundle"), "--input",
                                            broken.fileName(), "--output", scratch.filePath("p.fcpxml"), "--project-name", "P"});
    EXPECT_NE(missing.status, 0);
    EXPECT_EQ(missing.errors.trimmed().split(u'\n').last(),
              QStringLiteral("quorvel: The library could not be opened: ") + scratch.filePath("none.fcpbundle"));
}

TEST(ProbesTest, QuorvelRendersAProjectToAMovie)
{
    ScratchDir scratch;
    const QString movie = scratch.filePath(QStringLiteral("cut.mov"));
    const ToolRun rendered = run("quorvel", {"fcp", "render", "--library", sharedSampleLibrary(), "--project", "Rough Cut", "--event",
                                             "Day 1", "--output", movie, "--start", "0", "--end", "9", "--scale", "0.5"});
    ASSERT_EQ(rendered.status, 0) << rendered.errors.toStdString();
    // Standard output is compared whole, so the tool may print only this line there. The range
    // message checked below arrives on standard error.
    EXPECT_EQ(rendered.output, QStringLiteral("Rendered \"Rough Cut\" to %1\n").arg(movie));
    EXPECT_GT(QFileInfo(movie).size(), 0);
    EXPECT_TRUE(rendered.errors.contains(QStringLiteral("setting export range 0...9\n"))) << rendered.errors.toStdString();

    // Only --start is given. Half a range must be refused with the specific status 64 and a
    // message naming both options.
    const ToolRun halfRange = run("quorvel", {"fcp", "render", "--library", sharedSampleLibrary(), "--project", "Rough Cut", "--output",
                                              movie, "--start", "3"});
    EXPECT_EQ(halfRange.status, 64);
    EXPECT_TRUE(halfRange.errors.contains(QStringLiteral("A frame range needs both --start and --end.")));
    const ToolRun missing = run("quorvel", {"fcp", "render", "--library", sharedSampleLibrary(), "--project", "Nope", "--output", movie});
    EXPECT_NE(missing.status, 0);
}

// A render told to end (its caller interrupted, its turn stopped) ends the renderer and the
// renderer's ffmpeg, which lead process groups of their own, and leaves no cut movie at --output.
TEST(ProbesTest, QuorvelToldToEndARenderEndsItsRendererAndLeavesNoMovie)
{
    ScratchDir scratch;
    const QString library = longSampleLibrary(scratch);
    const QProcessEnvironment environment = toolEnvironment();
    struct Case {
        const char *name;
        int signalNumber;
    };
    // Both signals follow the same path and differ only in the number reported: on Linux SIGTERM
    // is 15 and gives status 143, SIGINT is 2 and gives 130. The number is also part of the movie
    // name, so neither case sees the other's file.
    for (const Case &c : {Case{"terminated", SIGTERM}, Case{"interrupted", SIGINT}}) {
        SCOPED_TRACE(c.name);
        const QString movie = scratch.filePath(QStringLiteral("long-%1.mov").arg(c.signalNumber));
        auto cli = ChildProcess::spawn({.program = tool(QStringLiteral("quorvel")),
                                        .arguments = {"fcp", "render", "--library", library, "--project", "Rough Cut", "--output", movie},
                                        .environment = environment});
        // Signalled once the renderer has written some of the movie, with its processes held.
        std::vector<UniqueFd> renderers;
        // Waiting for more than a million bytes proves that rendering is under way. A signal sent
        // earlier could arrive before there was any renderer to end or movie to remove.
        ASSERT_TRUE(eventually([&] { return QFileInfo(movie).size() > 1'000'000; }, std::chrono::minutes(2)));
        // The descendants are collected before the signal, while they can still be found through
        // their parent. A pidfd keeps referring to the same process even if its number is reused
        // later, which a bare pid would not.
        for (const pid_t pid : ProcessTree::descendantPids(cli->pid()))
            renderers.push_back(pidfd::open(pid));
        ASSERT_GE(renderers.size(), 2u) << "the renderer and its ffmpeg";
        ASSERT_TRUE(cli->signal(c.signalNumber));
        const auto output = cli->communicate({}, ChildProcess::Clock::now() + std::chrono::minutes(1));
        const auto status = cli->waitForExit(std::chrono::seconds(30));
        ASSERT_TRUE(status);
        // The tool must exit normally with 128 plus the signal number, not be killed by the
        // signal, since only a process that handles it can clean up and print its last line.
        EXPECT_TRUE(status->isExit());
        EXPECT_EQ(status->code, 128 + c.signalNumber);
        EXPECT_TRUE(QString::fromUtf8(output.standardError)
                        .endsWith(QStringLiteral("quorvel: Stopped by signal %1 before the work was done.\n").arg(c.signalNumber)))
            << output.standardError.right(300).toStdString();
        for (const UniqueFd &renderer : renderers)
            EXPECT_TRUE(!renderer.isValid() || pidfd::hasEnded(renderer.get()));
        // The file was seen at over a million bytes above, so its absence now means that it was
        // removed.
        EXPECT_FALSE(QFileInfo::exists(movie));
    }
}

// Exports, imports and renders of one library take one lock beside its bundle: a run waits while
// another holds it, and gives up with the busy text past its wait.
TEST(ProbesTest, QuorvelWaitsForTheLibraryLock)
{
    ScratchDir scratch;
    // The links under /proc show resolved paths. A library path that still went through a symlink
    // could give a lock path that never equals the link target compared below.
    const QString library = QFileInfo(copyOfSample(scratch)).canonicalFilePath();
    const QString output = scratch.filePath(QStringLiteral("export.fcpxml"));
    const QStringList exportLibrary{"fcp", "export", "--library", library, "--scope", "library", "--output", output};
    const QProcessEnvironment environment = toolEnvironment();
    const auto spawnExport = [&](const QProcessEnvironment &env) {
        return ChildProcess::spawn({.program = tool(QStringLiteral("quorvel")), .arguments = exportLibrary, .environment = env});
    };

    // The test process holds the lock itself. The optional lets it be released partway through the
    // test, while the second export is still waiting.
    auto held = std::make_optional<FileLock>(library);
    QProcessEnvironment impatient = environment;
    // A wait of zero seconds makes the first export give up while the lock is still held, so the
    // test need not sit out the normal wait.
    impatient.insert(QStringLiteral("QUORVEL_FCP_LIBRARY_LOCK_SECONDS"), QStringLiteral("0"));
    auto busy = spawnExport(impatient);
    const auto busyOutput = busy->communicate({}, ChildProcess::Clock::now() + std::chrono::seconds(60));
    EXPECT_EQ(busy->waitForExit().code, 75);
    EXPECT_EQ(QString::fromUtf8(busyOutput.standardError),
              QStringLiteral("quorvel: Final Cut library is busy with another operation; retry shortly.\n"));

    auto waiting = spawnExport(environment);
    const QString lockFile = FileLock::lockPathFor(library);
    // Each entry in /proc/<pid>/fd is a link to something the process has open. Finding the lock
    // file among them shows that the export has reached the lock.
    const auto holdsLockFile = [&] {
        const QString fds = QStringLiteral("/proc/%1/fd").arg(waiting->pid());
        for (const QFileInfo &fd : QDir(fds).entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
            if (fd.symLinkTarget() == lockFile)
                return true;
        return false;
    };
    // Without this wait, the missing output checked next could simply mean that the child had not
    // got that far yet.
    ASSERT_TRUE(eventually(holdsLockFile, std::chrono::seconds(30)));
    EXPECT_FALSE(QFileInfo::exists(output)) << "the export waits for the lock";
    // The release has to come before communicate, or the export would go on waiting for a lock
    // held by the very process that is waiting for it.
    held.reset();
    const auto output2 = waiting->communicate({}, ChildProcess::Clock::now() + std::chrono::seconds(120));
    EXPECT_EQ(waiting->waitForExit().code, 0) << output2.standardError.constData();
    EXPECT_TRUE(QFileInfo(output).size() > 0);
}
