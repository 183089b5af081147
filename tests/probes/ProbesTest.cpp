/*
 * Runs the built command-line tools as child processes and judges them by exit status, printed
 * lines and the files they leave. Most tests follow one pattern: a table of cases, one tool run
 * per case, then checks whose failures are labelled by SCOPED_TRACE with the case's name. Tests
 * that only read use the shared sample library, while those that edit a library or import in place
 * work on a copy in their own scratch folder. Several tests also plant or look for folders in the
 * private temporary root, which the tools use too, so leftovers there affect later checks. Case
 * order matters where one run sweeps or creates what the next one meets.
 */
#include "platform/finalcut/FinalCutLibrary.h"
#include "platform/finalcut/KeyedArchive.h"
#include "platform/finalcut/MediaSearchIndex.h"
#include "platform/finalcut/SampleLibrary.h"
#include "platform/foundation/FileLock.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/XmlDocument.h"
#include "platform/process/ChildProcess.h"
#include "platform/process/PidFd.h"
#include "platform/process/ProcessTree.h"
#include "tests/fakes/FinalCutFixtures.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/probes/ProbeToolRuns.h"
#include "tests/testkit/FileContents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// The attributes a tool line names for a file, read from the file itself.
QString attributesOf(const QString &path)
{
    struct stat info{};
    // A file that cannot be read gives the text "(null)", so a comparison with the tool's line
    // still yields a readable mismatch instead of stopping the test. stat follows a link, so the
    // values are those of the target.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("(null)");
    // The mask 07777 drops the file type bits and keeps the permissions. The number is then
    // written in decimal, not octal: a file of mode 0644 appears as NSFilePosixPermissions = 420.
    // The time is cut to whole seconds.
    return QStringLiteral("{NSFileSize = %1; NSFilePosixPermissions = %2; NSFileModificationDate = %3}")
        .arg(qint64(info.st_size))
        .arg(info.st_mode & 07777)
        .arg(qint64(info.st_mtime));
}

} // namespace

// Covers command lines that end before any library is opened. With the application path pointing
// at nothing, status 2 shows that the arguments were refused first, and status 10 that they were
// accepted and loading was then attempted.
TEST(ProbesTest, UsageAndExitStatusesWithoutFinalCut)
{
    const QString nowhere = QStringLiteral("/nowhere/Final Cut Pro.app");
    struct Case {
        const char *name;
        QString tool;
        QStringList arguments;
        int status;
        QString firstLine;
    };
    // The text is matched as a prefix, so "usage:" also accepts a longer usage line. An empty
    // text, as in the quorvel case, leaves the output unchecked and judges the status alone.
    const Case cases[] = {
        {"export tool without arguments", "ProjectExportProbe", {}, 2, "usage:"},
        {"export tool with one argument", "ProjectExportProbe", {"list-projects"}, 2, "usage:"},
        {"import tool with one argument", "ProjectImportProbe", {"--inspect"}, 2, "usage: ProjectImportProbe [--copy | --in-place] [--event EVENT_NAME] XML_FILE LIBRARY.fcpbundle"},
        {"render tool without a command", "SilentRenderProbe", {}, 2, "usage:"},
        {"search tool without a command", "MediaSearchProbe", {}, 2, "Usage:"},
        {"search tool with another command", "MediaSearchProbe", {"find"}, 2, "unknown command find"},
        {"search query without text", "MediaSearchProbe", {"query", "--type", "visual", "--index", "a", "--lookup", "b"}, 2,
         "query requires --type, --index, --lookup, and --text"},
        {"search query with an unknown type", "MediaSearchProbe", {"query", "--type", "audio"}, 2,
         "unknown --type audio; expected visual or transcript"},
        {"search option without a value", "MediaSearchProbe", {"query", "--index"}, 2, "missing value for --index"},
        {"export tool with no frameworks", "ProjectExportProbe", {"export-library", "a", "b"}, 10, "dlopen ProCore failed: "},
        {"render tool with no frameworks", "SilentRenderProbe", {"list-projects", "a"}, 10, "dlopen ProCore failed: "},
        // Only "--help" is answered before the frameworks: "-h" is a command the tool judges after them.
        {"render tool asked -h", "SilentRenderProbe", {"-h"}, 10, "dlopen ProCore failed: "},
        {"quorvel without fcp", "quorvel", {"export"}, 64, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun result = run(c.tool, c.arguments, nowhere);
        EXPECT_EQ(result.status, c.status) << result.output.toStdString();
        EXPECT_TRUE(c.firstLine.isEmpty() || result.output.startsWith(c.firstLine)) << result.output.toStdString();
    }
    // An empty FCP_APP_PATH counts as unset: with no application installed, the Creator Studio path is tried.
    const ToolRun unset = run("ProjectExportProbe", {"export-library", "a", "b"}, QString());
    EXPECT_EQ(unset.status, 10);
    EXPECT_TRUE(unset.output.startsWith("dlopen ProCore failed: /Applications/Final Cut Pro Creator Studio.app/Contents/Frameworks/"
                                        "ProCore.framework/ProCore"))
        << unset.output.toStdString();
}

// Follows a search from refused files to a printed result, then covers how the command line itself
// is read. The order of checks is part of the contract: arguments first, then the index, then the
// lookup, then the frameworks.
TEST(ProbesTest, SearchChecksItsFilesBeforeLoadingAndAnswersFromTheIndex)
{
    ScratchDir scratch;
    const QString index = scratch.filePath("t.idx"), lookup = scratch.filePath("t.plist");
    // Two segments are indexed, but only A1 gets a display name. A1 starts at 1.5 seconds and
    // lasts 2, which the result line below must print as start=1.500s and duration=2.000s.
    MediaSearchIndex::write(index, lookup, MediaSearchIndex::Kind::transcript,
                            {{"A1", 1.5, 2, "hello world"}, {"A2", 0, 1, "goodbye"}}, {{"A1", "Interview"}});
    // A complete query apart from its files, so a failure in the table can only come from the
    // index or the lookup. Of its words, "hello" occurs in A1's text and neither occurs in A2's,
    // and a single result is expected.
    const QStringList base{"query", "--type", "transcript", "--text", "hello there"};
    struct Case {
        const char *name;
        QStringList files;
        int status;
        QString line;
    };
    // Each case keeps the other file valid, which ties status 3 to the index and status 4 to the
    // lookup. A folder given as the index must be reported like a missing one, so an existence
    // test alone would not do.
    const Case cases[] = {
        {"missing index", {"--index", scratch.filePath("none.idx"), "--lookup", lookup}, 3, "index file does not exist: "},
        {"index is a folder", {"--index", scratch.path(), "--lookup", lookup}, 3, "index file does not exist: "},
        {"missing lookup", {"--index", index, "--lookup", scratch.filePath("none.plist")}, 4, "lookup file does not exist: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Pointing nowhere proves that no framework is loaded before the files are checked.
        const ToolRun result = run("MediaSearchProbe", base + c.files, "/nowhere");
        EXPECT_EQ(result.status, c.status);
        EXPECT_TRUE(result.output.startsWith(c.line)) << result.output.toStdString();
    }
    const ToolRun found = run("MediaSearchProbe", base + QStringList{"--index", index, "--lookup", lookup});
    EXPECT_EQ(found.status, 0) << found.output.toStdString();
    EXPECT_TRUE(found.output.contains("loadStatus=0\n"));
    EXPECT_TRUE(found.output.contains("resultCount=1\n"));
    EXPECT_TRUE(found.output.contains("result[0] class=_TtC4VAML21VAMLSearchQueryResult assetID=A1 displayName=Interview "
                                      "distance=0.50000000 timeRange=start=1.500s duration=2.000s\n  text=hello world\n"))
        << found.output.toStdString();

    // "--text" takes the next argument whatever it is: here the switch's name, so calibration stays off.
    const QStringList files{"--index", index, "--lookup", lookup};
    // The type, index and lookup are valid here, so the run must reach the search. The two checks
    // together show that "--calibration" became the query text and did not also act as a switch.
    const ToolRun switchAsText = run("MediaSearchProbe", QStringList{"query", "--type", "transcript"} + files + QStringList{"--text", "--calibration"});
    EXPECT_EQ(switchAsText.status, 0) << switchAsText.output.toStdString();
    EXPECT_TRUE(switchAsText.output.contains(" calibration=NO\n")) << switchAsText.output.toStdString();
    EXPECT_TRUE(switchAsText.output.contains("queryStatus=0 query=--calibration\n")) << switchAsText.output.toStdString();
    // An empty text counts as a missing one. The run ends with status 2 and the usage, although
    // "--text" was followed by an argument.
    const ToolRun emptyText = run("MediaSearchProbe", QStringList{"query", "--type", "visual"} + files + QStringList{"--text", ""});
    EXPECT_EQ(emptyText.status, 2);
    EXPECT_TRUE(emptyText.output.startsWith("query requires --type, --index, --lookup, and --text\nUsage:\n")) << emptyText.output.toStdString();
    // The dump command accepts surplus arguments, even one that looks like an option, and still
    // ends with 0.
    const ToolRun dump = run("MediaSearchProbe", {"dump", "ignored", "--too"});
    EXPECT_EQ(dump.status, 0);
    EXPECT_TRUE(dump.output.contains("class _TtC4VAML17VAMLSearchContext -> ")) << dump.output.toStdString();
}

// Checks what an export leaves behind as well as what it writes. The leftovers are planted before
// the first run, as that run does the sweeping, and the folder checks come after the last case so
// that they cover every export in the table.
TEST(ProbesTest, ExportFromACopyNamesTheGivenLibraryAndLeavesNoStagingFolder)
{
    ScratchDir scratch;
    const QString library = sharedSampleLibrary();
    // A copy left by a run that ended long ago is swept; one of a live process is not.
    const QString root = Paths::privateTemporaryRoot();
    // Linux process ids stay below 4194304, so 999999999 can never belong to a running process and
    // the folder is certain to count as abandoned.
    QDir().mkpath(root + "/project-export-probe-999999999/Old.fcpbundle");
    // The test's own process id is live for as long as the tools run, so this folder must survive
    // all of them. It is the one entry expected in the final listing.
    QDir().mkpath(root + QStringLiteral("/project-export-probe-%1").arg(QCoreApplication::applicationPid()));
    // A link with the prefix is removed as a link: what it points to stays.
    QDir().mkpath(scratch.filePath("elsewhere/keep"));
    // The link's number is as impossible as the one above, so it is swept too. If the sweep
    // followed the link, "elsewhere/keep" would disappear, which is checked after the loop.
    QFile::link(scratch.filePath("elsewhere"), root + "/project-export-probe-999999998");

    struct Case {
        const char *name;
        QStringList arguments;
        QString contains;
    };
    // A template rather than a path: out.arg("event") gives "out/event.fcpxml" in the scratch
    // folder. Separate names keep one case's document from standing in for another's.
    const QString out = scratch.filePath("out/%1.fcpxml");
    // The output path must be the last argument of each case, because the loop reads the document
    // from arguments.last(). The command must come first, because the settings export is
    // recognised by it.
    const Case cases[] = {
        {"library", {"export-library", library, out.arg("library")}, "<project name=\"Rough Cut\""},
        {"event", {"export-event", library, "Day 1", out.arg("event")}, "<event name=\"Day 1\""},
        {"project", {"export-project", library, "Rough Cut", out.arg("project")}, "<project name=\"Rough Cut\""},
        {"project through the settings exporter", {"export-event-project-settings", library, "Day 1", "Rough Cut", out.arg("settings")},
         "<project name=\"Rough Cut\""},
        {"event clip", {"export-event-clip", library, "Day 1", "Clip 2", out.arg("clip")}, "<asset-clip ref=\"r3\" name=\"Clip 2\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun result = run("ProjectExportProbe", c.arguments);
        // ASSERT leaves the whole test at the first failed export, since the checks below need its
        // document.
        ASSERT_EQ(result.status, 0) << result.output.toStdString();
        // The record must print a null sequence before loading, and the project data must then
        // supply an FFSequence. The pattern joins these lines with newlines, so it also fixes
        // their order and that nothing is printed between them.
        if (c.arguments.first() == "export-event-project-settings") {
            // The stand-in's records hold no loaded sequence: it comes from the project data.
            EXPECT_TRUE(result.output.contains(QRegularExpression("\nrecord=[^\n]+ displayName=Rough Cut project=<FFProject [^\n]+\n"
                                                                  "record sequence before load=\\(null\\) class=nil\n"
                                                                  "projectData=[^\n]+ class=FFProjectData sequence=<FFSequence [^\n]+ "
                                                                  "sequence.class=FFSequence\n")))
                << result.output.toStdString();
        }
        const QString document = fileText(c.arguments.last());
        // The expected location is built from a copy of the path, since replace changes the string
        // it is called on. A folder named "A & B" becomes "A%20&amp;%20B", the form that the URL
        // takes inside an XML attribute.
        EXPECT_TRUE(document.contains(c.contains)) << document.toStdString();
        // The library path holds "&", matched in its escaped form, and the copy's URL is gone.
        EXPECT_TRUE(document.contains("location=\"file://" + QString(library).replace("&", "&amp;").replace(" ", "%20") + "/\""))
            << document.toStdString();
        EXPECT_FALSE(document.contains("project-export-probe-"));
        // The pattern needs a first digit from 1 to 9, so a run that reports attributes=0 fails:
        // at least one URL must have been rewritten.
        EXPECT_TRUE(result.output.contains(QRegularExpression("rewrote copied library URL attributes=[1-9]")));
        // Validation depends on a DTD being found on this machine and is left out otherwise. The
        // --nonet switch keeps xmllint from fetching anything, so the result rests on local files
        // alone.
        if (!fcpxmlDtdPath().isEmpty()) {
            const ToolRun valid = runProgram("xmllint", {"--noout", "--nonet", "--dtdvalid", fcpxmlDtdPath(), c.arguments.last()});
            EXPECT_EQ(valid.status, 0) << valid.errors.toStdString();
        }
    }
    EXPECT_TRUE(QFileInfo::exists(scratch.filePath("elsewhere/keep")));
    EXPECT_FALSE(QFileInfo::exists(root + "/project-export-probe-999999998"));
    // One entry proves two things at once: the live process's folder was spared, and each export
    // removed its own copy. A staging folder left by any of the runs would show up as an
    // additional entry.
    EXPECT_EQ(stagingFolders("project-export-probe"),
              QStringList{QStringLiteral("project-export-probe-%1").arg(QCoreApplication::applicationPid())});

    // The option stands before the command here. An unknown project ends with status 5, lists what
    // the library does hold, and creates no output file.
    const ToolRun missing = run("ProjectExportProbe", {"--in-place", "export-project", library, "Nope", out.arg("none")});
    EXPECT_EQ(missing.status, 5);
    EXPECT_TRUE(missing.output.contains("project not found: Nope\navailable projects:\n  event[0]=Day 1 projects=1\n    project[0]=Rough Cut\n"));
    EXPECT_FALSE(QFile::exists(out.arg("none")));
}

// The direct exports name the document's bundle beside it, replace an earlier file at the output
// as a whole, and warm up on a path in the temporary folder that is never written.
TEST(ProbesTest, DirectExportsReplaceAnEarlierFileAndNameItsBundleBesideIt)
{
    ScratchDir scratch;
    const QString library = sharedSampleLibrary();
    struct Case {
        const char *name;
        QStringList arguments; // the output path last
        QString bundle;        // the bundle path the options name
        bool warmsUp;
    };
    // The bundle path is the output with its extension replaced by ".fcpxmld", or with that added
    // when there is none: "event" gives "event.fcpxmld". For "v1.2/clip" the dot belongs to the
    // folder, so the name must become "v1.2/clip.fcpxmld" and not be cut at "v1".
    const Case cases[] = {
        {"library", {"export-library", library, scratch.filePath("a/b/library.fcpxml")}, scratch.filePath("a/b/library.fcpxmld"), false},
        {"event without extension", {"export-event", library, "Day 1", scratch.filePath("event")}, scratch.filePath("event.fcpxmld"), true},
        {"event clip with a dotted folder", {"export-event-clip", library, "Day 1", "Clip 2", scratch.filePath("v1.2/clip")},
         scratch.filePath("v1.2/clip.fcpxmld"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString output = c.arguments.last();
        // QFile creates the file but not its folders, so "a/b" and "v1.2" must exist before the
        // earlier file is opened.
        QDir().mkpath(QFileInfo(output).path());
        {
            // A large filler makes a partial overwrite visible: if the export wrote over the start
            // of the file without replacing it, a run of x's would remain after the new text. The
            // inner block closes the file, and so flushes it, before the tool runs.
            QFile earlier(output);
            ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
            earlier.write(QByteArray(200000, 'x'));
        }
        const ToolRun result = run("ProjectExportProbe", c.arguments);
        ASSERT_EQ(result.status, 0) << result.output.toStdString();
        const QString document = fileText(output);
        EXPECT_TRUE(document.startsWith("<?xml")) << document.left(200).toStdString();
        EXPECT_FALSE(document.contains("xxxx"));
        // Parsing the whole document catches leftover bytes after the root element, which the
        // check of its first characters would miss.
        EXPECT_TRUE(XmlDocument::parse(document.toUtf8()).root());
        // Both paths are escaped because they contain dots, which a pattern would otherwise match
        // against any character. The closing newline makes the bundle URL end exactly where
        // expected.
        const QRegularExpression direct(QStringLiteral("\ndirect export options=[^\n]* documentURL=file://") +
                                        QRegularExpression::escape(output) + QStringLiteral(" bundleURL=file://") +
                                        QRegularExpression::escape(c.bundle) + QStringLiteral("\n"));
        EXPECT_TRUE(result.output.contains(direct)) << result.output.toStdString();
        // The bundle is only named in the options; the export must not create it.
        EXPECT_FALSE(QFileInfo::exists(c.bundle));
        const QRegularExpression warmUp(QStringLiteral("documentURL=file://([^\n]*/project-export-warmup-\\d+\\.fcpxml) "));
        const QRegularExpressionMatch warm = warmUp.match(result.output);
        // Checked in both directions: the event and event clip exports must print a warm-up URL
        // and the library export must not. When one is printed, the path captured from it must not
        // exist after the run.
        EXPECT_EQ(warm.hasMatch(), c.warmsUp) << result.output.toStdString();
        if (warm.hasMatch()) {
            EXPECT_FALSE(QFileInfo::exists(warm.captured(1)));
        }
    }
}

// The number is read from leading digits after optional spaces. " 0x1" stops at the x and gives 0,
// while "-2" and "+1" start with no digit and also give 0. "7 types" gives 7. 4294967298 is 2 to
// the power 32 plus 2, and its low 32 bits give 2.
TEST(ProbesTest, TheSettingsExportTypeComesFromTheLeadingDigitsOfTheVariable)
{
    ScratchDir scratch;
    const QString library = sharedSampleLibrary();
    struct Case {
        const char *value;
        QString triedLines;  // what the tool tried, in order
    };
    const QString typed = QStringLiteral("trying FFXMLSettingsExporter initWithSequence:toFile:exportType: exportType=%1\n");
    // The expected lines when the typed initializer yields nothing, as with type 7: the tool goes
    // on to the initializer without a type. For types 0 and 2 the table expects the typed one to
    // succeed at the first try.
    const QString twoArgument = QStringLiteral("trying FFXMLSettingsExporter initWithSequence:toFile:\n"
                                               "created FFXMLSettingsExporter with initWithSequence:toFile:\n");
    const Case cases[] = {
        {"2", typed.arg(2) + "created FFXMLSettingsExporter with exportType=2\n"},
        {" 0x1", typed.arg(0) + "created FFXMLSettingsExporter with exportType=0\n"},
        {"-2", typed.arg(0) + "created FFXMLSettingsExporter with exportType=0\n"},
        {"+1", typed.arg(0) + "created FFXMLSettingsExporter with exportType=0\n"},
        {"7 types", typed.arg(7) + twoArgument},
        {"4294967298", typed.arg(2) + "created FFXMLSettingsExporter with exportType=2\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        const QString out = scratch.filePath(QStringLiteral("settings.fcpxml"));
        // runProgram is called directly because run takes no additional environment. The variable
        // is set for this one child, so the cases cannot affect each other.
        const ToolRun result = runProgram(tool("ProjectExportProbe"), {"export-event-project-settings", library, "Day 1", "Rough Cut", out},
                                          QStringLiteral(QUORVEL_FCP_STANDIN_APP), {{"FCP_XML_EXPORT_TYPE", c.value}});
        EXPECT_EQ(result.status, 0) << result.output.toStdString();
        // Cuts out the text from the first attempt up to the line naming the resulting exporter
        // and compares it whole. An additional attempt, or one in another order, therefore fails,
        // which a search for single lines would not notice.
        const qsizetype first = result.output.indexOf(QStringLiteral("trying FFXMLSettingsExporter"));
        const qsizetype last = result.output.indexOf(QStringLiteral("settings exporter="));
        ASSERT_GE(first, 0) << result.output.toStdString();
        EXPECT_EQ(result.output.mid(first, last - first), c.triedLines);
        EXPECT_TRUE(fileText(out).contains("<project name=\"Rough Cut\""));
    }
}

// Names are compared exactly and a lookup never guesses: a project name that two events hold
// needs its event, and an event name in another case is no match.
TEST(ProbesTest, LookupsInsistOnExactlyOneMatch)
{
    ScratchDir scratch;
    // The library is edited below, so this test needs a copy of its own; the shared sample must
    // stay as other tests expect it.
    const QString library = copyOfSample(scratch);
    {
        FinalCutLibrary opened = FinalCutLibrary::open(library);
        // Builds the ambiguity: a second event whose name differs from "Day 1" only in case,
        // holding a project with the same name as the first. Everything must be saved before the
        // tools run, as they read the library from disk.
        xmlNodePtr project = opened.projects(opened.findEvent(QStringLiteral("Day 1"))).front();
        xmlNodePtr second = opened.addEvent(QStringLiteral("day 1"));
        // The 1 asks libxml2 for a recursive copy, attributes and children included. The copy
        // belongs to no tree until xmlAddChild attaches it to the second event, from where it is
        // freed with the document.
        xmlNodePtr copy = xmlCopyNode(project, 1);
        // The copied project gets a uid of its own, so the two share a name but remain separate
        // projects.
        Xml::setAttribute(copy, "uid", QStringLiteral("SECOND-ROUGH-CUT"));
        xmlAddChild(second, copy);
        opened.save();
    }
    const QString out = scratch.filePath("out/%1.fcpxml");
    const QString listing = QStringLiteral("available projects:\n  event[0]=Day 1 projects=1\n    project[0]=Rough Cut\n"
                                           "  event[1]=day 1 projects=1\n    project[0]=Rough Cut\n");
    struct Case {
        const char *name;
        QStringList arguments;
        int status;
        QString lines;
    };
    // Failures are expected to end with status 5 and show what was available. In the one that
    // succeeds, "day 1" must select the second event and not "Day 1", which shows that the event
    // name settles an otherwise ambiguous project.
    const Case cases[] = {
        {"a project name in two events", {"export-project", library, "Rough Cut", out.arg("both")}, 5,
         "project name is ambiguous: Rough Cut matched 2 projects\n" + listing},
        {"the event names the project", {"export-event-project", library, "day 1", "Rough Cut", out.arg("second")}, 0,
         "matched project event=day 1 project=Rough Cut record="},
        {"an event name in another case", {"export-event", library, "DAY 1", out.arg("upper")}, 5, "event not found: DAY 1\n" + listing},
        {"a project name in another case", {"export-event-project", library, "Day 1", "rough cut", out.arg("lower")}, 5,
         "project not found: event=Day 1 project=rough cut\n" + listing},
        {"an empty event name", {"export-event-project", library, "", "Rough Cut", out.arg("empty")}, 5,
         "project not found: event= project=Rough Cut\n" + listing},
        {"a clip that is not in the event", {"export-event-clip", library, "day 1", "Clip 2", out.arg("clip")}, 5,
         "compound/event clip not found in event=day 1 clip=Clip 2 (no library-wide fallback)\navailable event clip candidates="},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun result = run("ProjectExportProbe", c.arguments);
        EXPECT_EQ(result.status, c.status) << result.output.toStdString();
        EXPECT_TRUE(result.output.contains(c.lines)) << result.output.toStdString();
        // The output file must exist exactly when the status is 0. This works because each case
        // has its own output name and puts it last.
        EXPECT_EQ(QFile::exists(c.arguments.last()), c.status == 0);
    }
}

// The import tool's switches: three take "1" or "true" in any case, two take "1" alone.
TEST(ProbesTest, TheImportSwitchesTakeTheirOwnValues)
{
    struct Case {
        const char *name;
        QMap<QString, QString> environment;
        QStringList present;
        QStringList absent;
    };
    const QString shim = QStringLiteral("installed FFEffect.ensureEffectsRegistered no-op shim\n");
    // Each string in a list is searched for separately, so order between strings is not checked.
    // Where order matters the lines are joined into one string, as in the experiment case, whose
    // text ends with the shim line and so proves that the experiment ran before it.
    const Case cases[] = {
        {"scan skipped by the word in capitals", {{"FCP_IMPORT_SKIP_INTERNAL_FXPLUG_SCAN", "TRUE"}},
         {"skipping bundled FxPlug scan because FCP_IMPORT_SKIP_INTERNAL_FXPLUG_SCAN=1\n", shim}, {"FxPlug scanner: "}},
        {"shim kept for the word", {{"FCP_IMPORT_DISABLE_EFFECT_SHIM", "true"}}, {"FxPlug scanner: scanning bundled Filters.bundle\n", shim},
         {"skipping FFEffect.ensureEffectsRegistered shim"}},
        {"shim left out for 1", {{"FCP_IMPORT_DISABLE_EFFECT_SHIM", "1"}},
         {"skipping FFEffect.ensureEffectsRegistered shim because FCP_IMPORT_DISABLE_EFFECT_SHIM=1\n"}, {shim, "shimmed FFEffect"}},
        {"experiment before the shim", {{"FCP_IMPORT_EXPERIMENT_EFFECT_REGISTRY", "True"}},
         {"effect registry experiment: FFEffect.initEffectRegistry unavailable\n"
          "effect registry experiment: FFEffect._registerBuiltInEffects unavailable\n"
          "effect registry experiment: FFEffect._registerEffectWrapperEffects unavailable\n"
          "effect registry experiment: FFEffect.registerEffects unavailable\n"
          "calling FFFxPlugEffect.registerEffects\n" + shim},
         {}},
        // Four registry lookups after the shim, each through the replaced class method: the
        // first three calls say so, the fourth is silent.
        {"registry dump", {{"FCP_IMPORT_DUMP_EFFECT_REGISTRY", "tRuE"}},
         {"effect registry dump: allRegisteredEffectIDs.count=3\n",
          "effect registry dump: first ID containing Color=FFColorCorrectionEffect\n",
          "effect registry dump: registeredEffectIDsForClass: unavailable\neffect registry probe: ",
          shim + "shimmed FFEffect.ensureEffectsRegistered call #1\n",
          "FFEffect.effectIDIsRegistered=YES\n",
          "shimmed FFEffect.ensureEffectsRegistered call #3\n  FFEffect.isFxPlugForEffectID=YES\n"
          "  FFEffect.classForEffectID=FFFxPlugEffect\n"},
         {"call #4"}},
        {"method dump only for 1", {{"FCP_IMPORT_DUMP_EFFECT_METHODS", "true"}}, {"effect registry probe: effectID="}, {"method dump: "}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Inspecting reads the shared library without importing, which is enough because the
        // switches act while the tool starts up. The events line checked at the end shows that the
        // run got past that stage and opened the library under every setting.
        const ToolRun result = runProgram(tool("ProjectImportProbe"), {"--inspect", sharedSampleLibrary()},
                                          QStringLiteral(QUORVEL_FCP_STANDIN_APP), c.environment);
        EXPECT_EQ(result.status, 0) << result.output.toStdString();
        for (const QString &line : c.present)
            EXPECT_TRUE(result.output.contains(line)) << line.toStdString() << "\n" << result.output.toStdString();
        for (const QString &line : c.absent)
            EXPECT_FALSE(result.output.contains(line)) << line.toStdString() << "\n" << result.output.toStdString();
        EXPECT_TRUE(result.output.contains("library events.count=1\n"));
    }
}

TEST(ProbesTest, MethodDumpsListEachMethodWithItsEncoding)
{
    // Set in the test's own environment, which the child gets because toolEnvironment starts from
    // the system environment. It is removed as soon as the run returns, or later tools started by
    // this process would print the dump too.
    qputenv("FCP_IMPORT_DUMP_EFFECT_METHODS", "1");
    const ToolRun effects = run("ProjectImportProbe", {"--inspect", sharedSampleLibrary()});
    qunsetenv("FCP_IMPORT_DUMP_EFFECT_METHODS");
    EXPECT_EQ(effects.status, 0) << effects.output.toStdString();
    // The strings are Objective-C type encodings. In "v16@0:8" the method returns nothing and
    // takes 16 bytes of arguments, self at offset 0 and the selector at 8. "#24@0:8@16" returns a
    // class and takes one more object at offset 16. Strings that span several lines also fix the
    // order of those lines.
    for (const char *lines : {"method dump: FFEffect class methods=5\n  ensureEffectsRegistered v16@0:8\n",
                              "  classForEffectID: #24@0:8@16\nmethod dump: FFEffect instance methods=0\n",
                              "method dump: FFFxPlugEffect class methods=1\n  registerEffects v16@0:8\n",
                              "method dump: FFEffectRegistry not found\n"})
        EXPECT_TRUE(effects.output.contains(lines)) << lines << "\n" << effects.output.toStdString();

    const ToolRun search = run("MediaSearchProbe", {"dump"});
    EXPECT_EQ(search.status, 0) << search.output.toStdString();
    for (const char *lines : {"class _TtC4VAML17VAMLSearchContext -> _TtC4VAML17VAMLSearchContext\n  - init @16@0:8\n",
                              "  - transcriptionSearchWithQueryText:status: @32@0:8@16^q24\n",
                              "  - distance f16@0:8\n", "class USearchIndex -> (null)\n"})
        EXPECT_TRUE(search.output.contains(lines)) << lines << "\n" << search.output.toStdString();
}

// Separates two outcomes of an import in place: warnings give a status of their own but the
// library is saved, while a failed import leaves the stored library as it was.
TEST(ProbesTest, ImportWithWarningsIsSavedAndAFailedImportInPlaceIsNot)
{
    ScratchDir scratch;
    const QString library = copyOfSample(scratch);
    QFile warned(scratch.filePath("warned.fcpxml"));
    ASSERT_TRUE(warned.open(QIODevice::WriteOnly));
    // The document is complete except that its media file does not exist, which leads to warnings
    // rather than failure. Its project has the same name as the sample's, so the import must add a
    // second "Rough Cut" beside the first.
    warned.write(R"(<fcpxml version="1.14"><resources><format id="r1" frameDuration="1/25s" width="640" height="360"/>
      <asset id="r2" name="Gone" uid="GONE-1" start="0s" duration="1s" format="r1"><media-rep kind="original-media" src="file:///gone/x.mov"/></asset>
      </resources><project name="Rough Cut"><sequence format="r1" duration="1s"><spine>
      <asset-clip ref="r2" offset="0s" duration="1s" name="Gone"/></spine></sequence></project></fcpxml>)");
    warned.close();

    const ToolRun imported = run("ProjectImportProbe", {"--in-place", "--event", "Day 1", warned.fileName(), library});
    EXPECT_EQ(imported.status, 13) << imported.output.toStdString();
    EXPECT_TRUE(imported.output.contains("importer.warnings.count=2\n"));
    EXPECT_TRUE(imported.output.contains("import: Final Cut importer completed with 2 warning(s).\n"));
    EXPECT_TRUE(imported.output.contains("delegate.setProgressMessage The media of \"Gone\" is missing: /gone/x.mov\n"));
    EXPECT_TRUE(imported.output.contains("document.writeSafely ok=YES"));
    // The library is opened afresh from disk, so the count reflects what was saved: the sample's
    // own project and the imported one make 2.
    EXPECT_EQ(FinalCutLibrary::open(library).projects(FinalCutLibrary::open(library).events().front()).size(), 2u);

    // Taken after the first import and before the broken one, so the comparison below isolates the
    // failed run.
    const QString before = fileText(FinalCutLibrary::truthPath(library));
    QFile broken(scratch.filePath("broken.fcpxml"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The sequence refers to format r9, which the document does not declare, so the import itself
    // fails. Neither a write line nor a changed library may follow.
    broken.write(R"(<fcpxml version="1.14"><project name="X"><sequence format="r9" duration="1s"/></project></fcpxml>)");
    broken.close();
    const ToolRun failed = run("ProjectImportProbe", {"--in-place", broken.fileName(), library});
    EXPECT_EQ(failed.status, 8) << failed.output.toStdString();
    EXPECT_FALSE(failed.output.contains("document.writeSafely"));
    EXPECT_EQ(fileText(FinalCutLibrary::truthPath(library)), before);

    // The document only warned before, so the status 12 here comes from the event name, which the
    // library does not hold.
    const ToolRun missingEvent = run("ProjectImportProbe", {"--event", "Nope", warned.fileName(), library});
    EXPECT_EQ(missingEvent.status, 12);
}

// Options may stand anywhere and the last of --copy and --in-place wins; a wrong command line
// prints the usage after Final Cut was brought up.
TEST(ProbesTest, TheImportToolReadsItsOptionsInAnyOrder)
{
    ScratchDir scratch;
    const QString library = copyOfSample(scratch);
    const QString document = scratch.filePath("one.fcpxml");
    QFile file(document);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"(<fcpxml version="1.14"><resources><format id="r1" frameDuration="1/25s" width="640" height="360"/></resources>
      <project name="Empty Cut"><sequence format="r1" duration="0s"><spine/></sequence></project></fcpxml>)");
    file.close();
    const QString usage = QStringLiteral("usage: ProjectImportProbe [--copy | --in-place] [--event EVENT_NAME] XML_FILE LIBRARY.fcpbundle\n");
    struct Case {
        const char *name;
        QStringList arguments;
        int status;
        QString line;
    };
    // The event "Nope" makes the first two cases stop with 12 after the library was chosen, so the
    // printed line shows which of the two switches won. In the inspect case "--inspect" is not the
    // first argument and is taken as the library path; with no switch given the tool copies, and
    // that copy fails with 3.
    const Case cases[] = {
        {"copy named last", {"--in-place", "--event", "Nope", "--copy", document, library}, 12, "\ncopied library="},
        {"in place named last", {"--copy", "--event", "Nope", document, library, "--in-place"}, 12, "\nin-place library=" + library + "\n"},
        {"event without its name", {document, "--event"}, 2, usage},
        {"three positional arguments", {document, library, "extra"}, 2, usage},
        {"an unknown option", {"--force", document, library}, 2, usage},
        {"inspect not first names the library", {document, "--inspect"}, 3, "\nmedia-free copy failed error=--inspect: "},
        {"validate without a target", {"--validate-into", "seed.fcpxmld"}, 2,
         "usage: ProjectImportProbe --validate-into SEED.fcpxmld TARGET.fcpxml\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun result = run("ProjectImportProbe", c.arguments);
        EXPECT_EQ(result.status, c.status) << result.output.toStdString();
        EXPECT_TRUE(result.output.contains(c.line)) << result.output.toStdString();
        // Expected for wrong command lines as well, since the arguments are judged only after this
        // call.
        EXPECT_TRUE(result.output.contains("calling Flexo.finishInitWithFeatureFlags:\n"));
        if (c.status == 12) {
            EXPECT_TRUE(result.output.contains("requested target event=Nope resolved target=(null)\n")) << result.output.toStdString();
        }
        // The import's copy stays, in a staging folder made with the default attributes.
        const QString copied = QRegularExpression("\ncopied library=([^\n]+)\n").match(result.output).captured(1);
        // An empty capture means that the run printed no copied library, as with the in-place and
        // usage cases, and there is no folder to examine.
        if (!copied.isEmpty()) {
            // The mask can only be read by setting another, so a placeholder is set and the old
            // value is put back at once. With a mask of 022 the folder is expected to have mode
            // 0755, as 0777 without the masked bits.
            const mode_t mask = ::umask(022);
            ::umask(mask);
            struct stat folder{};
            ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(copied).path()).constData(), &folder), 0);
            EXPECT_EQ(folder.st_mode & 0777, 0777 & ~mask);
        }
    }
}

TEST(ProbesTest, ANamedPipeAsTheInputFailsAtOnceWithTheReadersText)
{
    ScratchDir scratch;
    const QString library = copyOfSample(scratch);
    const QString pipe = scratch.filePath("input.fcpxml");
    // No process ever opens this pipe for writing, so an ordinary open for reading would wait
    // without end. The tools must therefore look at the kind of file before they read from it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString refusal = "Refusing to read " + pipe + ": it is not a regular file";

    const QString prepared = scratch.filePath("prepared.fcpxml");
    // quorvel reports the refusal on standard error, whereas the import tool prints the same text
    // on standard output, so the two runs are checked through different fields of ToolRun.
    const ToolRun prepare = run("quorvel", {"fcp", "prepare-import", "--library", library, "--input", pipe, "--output", prepared,
                                        "--project-name", "Piped"});
    EXPECT_EQ(prepare.status, 74);
    EXPECT_TRUE(prepare.errors.contains(refusal)) << prepare.errors.toStdString();
    EXPECT_FALSE(QFile::exists(prepared));

    const ToolRun import = run("ProjectImportProbe", {"--copy", pipe, library});
    EXPECT_EQ(import.status, 5);
    EXPECT_TRUE(import.output.contains("read xml failed error=" + refusal + "\n")) << import.output.toStdString();
    // The document is read once the library and its target event are known.
    EXPECT_TRUE(import.output.contains("before import:")) << import.output.toStdString();
    // The same pipe with an event that does not exist: the run ends with 12 and never mentions the
    // document, which confirms that the event is looked up before the input is read.
    const ToolRun noEvent = run("ProjectImportProbe", {"--in-place", "--event", "Nowhere", pipe, library});
    EXPECT_EQ(noEvent.status, 12) << noEvent.output.toStdString();
    EXPECT_FALSE(noEvent.output.contains("read xml failed")) << noEvent.output.toStdString();
}

TEST(ProbesTest, RenderValidatesItsRangeAndRendersTheProjectThroughAChild)
{
    ScratchDir scratch;
    struct Case {
        const char *name;
        QStringList options;
        QString line;
    };
    // A scale can fail in two ways. "1.5", "0" and "nan" are read as numbers and then fall outside
    // the range; "nan" compares false with every limit. "0x1p-1" would be 0.5 in hexadecimal
    // notation but is refused as text, like "0.5x".
    const Case invalid[] = {
        {"end before start", {"10", "5"}, "invalid render range: 10...5\nusage:"},
        {"scale above one", {"1.5"}, "scale factor must be > 0 and <= 1.0, got 1.5\nusage:"},
        {"scale zero", {"0"}, "scale factor must be > 0 and <= 1.0, got 0\nusage:"},
        {"scale not a number", {"nan"}, "scale factor must be > 0 and <= 1.0, got nan\nusage:"},
        {"hexadecimal scale", {"0x1p-1"}, "invalid scale factor: 0x1p-1\nusage:"},
        {"scale with a unit", {"0.5x"}, "invalid scale factor: 0.5x\nusage:"},
        {"empty scale", {""}, "empty scale factor\nusage:"},
        {"negative frame", {"-1", "5"}, "frame number must be >= 0, got -1\nusage:"},
        {"text frame", {"a", "5"}, "invalid frame number: a\nusage:"},
    };
    for (const auto &c : invalid) {
        SCOPED_TRACE(c.name);
        // The test creates no file named "t", yet the option is what gets reported: the range and
        // scale are judged before the transcode project is looked at.
        const ToolRun result = run("SilentRenderProbe", QStringList{"render-transcode", "t", "m.mov"} + c.options);
        EXPECT_EQ(result.status, 2);
        EXPECT_TRUE(result.output.contains(c.line)) << result.output.toStdString();
    }
    const QString movie = scratch.filePath("render.mov");
    // Frames 25 to 49 are a range inside the project, and the spaces around 0.5 must be accepted,
    // giving the printed scaleFactor=0.500.
    const ToolRun rendered = run("SilentRenderProbe", {"export-library-project", sharedSampleLibrary(), "Rough Cut", movie, "25", "49", " 0.5 "});
    EXPECT_EQ(rendered.status, 0) << rendered.output.toStdString();
    EXPECT_TRUE(rendered.output.contains("main bundle identifier=com.quorvellabs.SilentRenderProbe\n"));
    EXPECT_TRUE(rendered.output.contains("setting export range 25...49\n"));
    EXPECT_TRUE(rendered.output.contains("setting transcode scaleFactor=0.500\n")) << rendered.output.toStdString();
    EXPECT_TRUE(QFileInfo(movie).size() > 0);
    // The attributes are read from the movie after the run and must equal the printed ones, so the
    // tool has to print them once the file has its final size and time.
    EXPECT_TRUE(rendered.output.contains("\ntranscode render output attrs=" + attributesOf(movie) + "\n")) << rendered.output.toStdString();
    // The run's work folder stays, its transcode project and library clone in it, also when a later
    // run starts.
    const QRegularExpressionMatch written = QRegularExpression(QStringLiteral("\nWriteSequence ok=YES output=([^ ]*/fcp-headless-export-\\d+)"
                                                                              "/sequence-transcode-project "))
                                                .match(rendered.output);
    ASSERT_TRUE(written.hasMatch()) << rendered.output.toStdString();
    // The capture ends at the numbered work folder, so the clone's path can be built from what the
    // run printed instead of a guessed process id.
    const QString workFolder = written.captured(1);
    const QString clone = workFolder + QStringLiteral("/sequence-transcode-project.assets/") + QFileInfo(sharedSampleLibrary()).fileName();
    EXPECT_TRUE(QFileInfo(clone).isDir());
    // The sample holds one project, so only index 0 is valid and 3 ends with status 5. This second
    // run is also what gives the first run's work folder a chance to be swept; the checks below
    // require that it was left alone.
    const ToolRun outOfRange = run("SilentRenderProbe", {"export-library", sharedSampleLibrary(), "3", movie});
    EXPECT_EQ(outOfRange.status, 5);
    EXPECT_TRUE(outOfRange.output.contains("project index 3 is out of range\n"));
    EXPECT_FALSE(outOfRange.output.contains("swept")) << outOfRange.output.toStdString();
    EXPECT_TRUE(QFileInfo(workFolder + QStringLiteral("/sequence-transcode-project")).isFile());
    EXPECT_TRUE(QFileInfo(clone).isDir());
}

// A render child ended by a signal ends its parent with the signal's number, the child's
// termination status as the platform gives it.
TEST(ProbesTest, ARenderChildKilledBySignalGivesItsNumberAsTheStatus)
{
    ScratchDir scratch;
    // The long library gives the test time to act while the render is still running. With a short
    // project the child might finish before the signal is sent.
    const QString library = longSampleLibrary(scratch);
    const QProcessEnvironment environment = toolEnvironment();
    const QString movie = scratch.filePath(QStringLiteral("long.mov"));
    // Spawned directly because runProgram returns only when the program has ended, and this test
    // needs the process while it is alive.
    auto parent = ChildProcess::spawn(
        {.program = tool(QStringLiteral("SilentRenderProbe")), .arguments = {"export-library", library, "0", movie}, .environment = environment});
    // Killed once the child renders (its movie has bytes), with the child's own processes held so
    // that none outlives the test.
    ASSERT_TRUE(eventually([&] { return QFileInfo(movie).size() > 0; }, std::chrono::minutes(2)));
    const QList<pid_t> children = ProcessTree::descendantPids(parent->pid());
    ASSERT_FALSE(children.isEmpty());
    // A process descriptor keeps naming the same process even after it ends and its number is used
    // again. The later signals therefore cannot reach an unrelated process, which plain process
    // ids would not guarantee.
    std::vector<UniqueFd> held;
    for (const pid_t pid : children)
        held.push_back(pidfd::open(pid));
    // Deepest first: the parent's own child, the render child, comes last.
    ASSERT_TRUE(pidfd::sendSignal(held.back().get(), SIGKILL)) << "the render child";
    // Reads the parent's output until it closes, then collects its status. Reading first keeps the
    // parent from blocking on a full pipe.
    const auto output = parent->communicate({}, ChildProcess::Clock::now() + std::chrono::minutes(1));
    const auto status = parent->waitForExit(std::chrono::seconds(30));
    // Ends whatever descendants are left before the assertions below, since a failed ASSERT would
    // return early and leave them running. A signal to a process that has already ended fails, and
    // that result is ignored on purpose.
    for (const UniqueFd &process : held)
        if (process.isValid())
            pidfd::sendSignal(process.get(), SIGKILL);
    ASSERT_TRUE(status);
    // The parent itself must exit normally and only carry the child's signal as its code: SIGKILL
    // is 9, so the status is an exit with 9, not a death by signal.
    EXPECT_TRUE(status->isExit());
    EXPECT_EQ(status->code, SIGKILL) << output.standardOutput.right(300).toStdString();
}

// A transcode project is written beside a clone of the library in its ".assets" sidecar; a
// sidecar left by an earlier run is never overwritten.
TEST(ProbesTest, TranscodeProjectsKeepTheirSidecarAndListingsNameEveryProject)
{
    ScratchDir scratch;
    const QString library = sharedSampleLibrary();
    const QString transcode = scratch.filePath("out/cut.transcode");
    const ToolRun written = run("SilentRenderProbe", {"write-transcode", library, "0", transcode});
    ASSERT_EQ(written.status, 0) << written.output.toStdString();
    EXPECT_TRUE(written.output.contains("projects.count=1\n"));
    EXPECT_TRUE(written.output.contains("WriteSequence ok=YES output=" + transcode + " error=(null)\n")) << written.output.toStdString();
    EXPECT_TRUE(written.output.contains("\noutput attrs=" + attributesOf(transcode) + "\n")) << written.output.toStdString();
    // The sidecar is the project's own path with ".assets" added, and the clone inside keeps the
    // bundle's name. This folder is also needed by the overwrite case in the table below.
    EXPECT_TRUE(QFileInfo(transcode + ".assets/" + QFileInfo(library).fileName()).isDir());
    // A library named with a trailing slash is cloned under its own bundle name all the same.
    const QString slashed = scratch.filePath("out/slashed.transcode");
    const ToolRun withSlash = run("SilentRenderProbe", {"write-transcode", library + "/", "0", slashed});
    ASSERT_EQ(withSlash.status, 0) << withSlash.output.toStdString();
    EXPECT_TRUE(QFileInfo(slashed + ".assets/" + QFileInfo(library).fileName()).isDir()) << withSlash.output.toStdString();
    EXPECT_FALSE(withSlash.output.contains("File exists")) << withSlash.output.toStdString();

    // An empty file placed in the sidecar serves as a witness: if the refused run emptied or
    // replaced the folder, the file would be gone when it is checked after the loop.
    QFile marker(transcode + ".assets/keep");
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    struct Case {
        const char *name;
        QStringList arguments;
        int status;
        QString line;
    };
    // The first case depends on the sidecar made by the first run above. Index 1 is the smallest
    // invalid index for a count of 1, which guards against an off-by-one check. "Day 2" is not
    // among the listed events, so a project that exists under "Day 1" must not be found through
    // it.
    const Case cases[] = {
        {"sidecar left by an earlier run", {"write-transcode-project", library, "Rough Cut", transcode}, 4,
         "sidecar already exists, refusing to overwrite: " + transcode + ".assets\n"},
        {"index past the first event's projects", {"write-transcode", library, "1", scratch.filePath("one.transcode")}, 5,
         "projects.count=1\nproject index 1 is out of range\n"},
        {"project of another event", {"write-transcode-event-project", library, "Day 2", "Rough Cut", scratch.filePath("two.transcode")}, 5,
         "project not found: event=Day 2 project=Rough Cut\n"},
        {"listing", {"list-projects", library}, 0, "available projects:\n  event[0]=Day 1 projects=1\n    project[0]=Rough Cut\n"},
        {"listing a library that is not there", {"list-projects", scratch.filePath("none.fcpbundle")}, 3, "document=(null) error="},
        {"listing with a second argument", {"list-projects", library, "extra"}, 2, "usage:\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun result = run("SilentRenderProbe", c.arguments);
        EXPECT_EQ(result.status, c.status) << result.output.toStdString();
        EXPECT_TRUE(result.output.contains(c.line)) << result.output.toStdString();
    }
    EXPECT_TRUE(marker.exists());
    EXPECT_FALSE(QFile::exists(scratch.filePath("one.transcode")));
}

// A direct render clones the library into a root of its own in the temporary folder, renders in
// its own process and removes the root when it ends; roots that ended runs left are swept first.
TEST(ProbesTest, DirectRendersCloneIntoARootTheyRemoveAndSweepLeftRoots)
{
    ScratchDir scratch;
    const QString root = Paths::privateTemporaryRoot();
    const QString left = root + QStringLiteral("/fcp-headless-direct-export-999999999");
    // Planted once, before the table, and numbered so that no live process can own it. Only the
    // first case can therefore report a sweep.
    ASSERT_TRUE(QDir().mkpath(left + "/Library.fcpbundle"));
    struct Case {
        const char *name;
        QStringList arguments;  // before the movie path
        bool sweeps;
    };
    const Case cases[] = {
        {"project without an event", {"export-library-project-direct", sharedSampleLibrary(), "Rough Cut"}, true},
        {"project of an event", {"export-library-event-project-direct", sharedSampleLibrary(), "Day 1", "Rough Cut"}, false},
        // The clone keeps the bundle's own name: it never lands on the root (and its run lock).
        {"library named with a trailing slash", {"export-library-project-direct", sharedSampleLibrary() + "/", "Rough Cut"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes its own movie, so the size check cannot be satisfied by a file from an
        // earlier case.
        const QString movie = scratch.filePath(QString::fromLatin1(c.name) + ".mov");
        const ToolRun result = run("SilentRenderProbe", c.arguments + QStringList{movie, "0", "4"});
        ASSERT_EQ(result.status, 0) << result.output.toStdString();
        EXPECT_TRUE(result.output.contains("direct exporter=")) << result.output.toStdString();
        EXPECT_TRUE(result.output.contains("setting export range 0...4\n"));
        EXPECT_FALSE(result.output.contains("transcode exporter="));
        EXPECT_FALSE(result.output.contains("File exists")) << result.output.toStdString();
        // The first run sweeps the left root; the second finds nothing, as the first removed its own.
        EXPECT_EQ(result.output.contains("swept stale probe copy " + left + "\n"), c.sweeps) << result.output.toStdString();
        // Together with the line above this also rules out sweeping anything else: the first run
        // reports exactly one folder, the later ones none.
        EXPECT_EQ(result.output.count("swept stale probe copy "), c.sweeps ? 1 : 0) << result.output.toStdString();
        EXPECT_GT(QFileInfo(movie).size(), 0);
        // Checked after each run, so a root that a run failed to remove is attributed to that run
        // and not to a later one.
        EXPECT_TRUE(stagingFolders("fcp-headless-direct-export").isEmpty()) << stagingFolders("fcp-headless-direct-export").join(' ').toStdString();
    }
    struct Failure {
        const char *name;
        QString library;
        QString project;
        int status;
        QString line;
    };
    // A missing project gives 5, found only after the library was opened. A path ending in ".." or
    // "." gives 4, as its last part is no bundle name under which a clone could be placed. None of
    // them may leave a root or a movie.
    const Failure failures[] = {
        {"project not there", sharedSampleLibrary(), "Nope", 5, "project not found: Nope\n"},
        {"library path naming its parent", sharedSampleLibrary() + "/..", "Rough Cut", 4,
         "library path names no library: " + sharedSampleLibrary() + "/..\n"},
        {"library path naming the folder itself", sharedSampleLibrary() + "/.", "Rough Cut", 4,
         "library path names no library: " + sharedSampleLibrary() + "/.\n"},
    };
    for (const Failure &c : failures) {
        SCOPED_TRACE(c.name);
        const ToolRun missing = run("SilentRenderProbe", {"export-library-project-direct", c.library, c.project, scratch.filePath("none.mov")});
        EXPECT_EQ(missing.status, c.status) << missing.output.toStdString();
        EXPECT_TRUE(missing.output.contains(c.line)) << missing.output.toStdString();
        EXPECT_TRUE(stagingFolders("fcp-headless-direct-export").isEmpty());
        EXPECT_FALSE(QFile::exists(scratch.filePath("none.mov")));
    }
}

// A copy left under the very process id a run now has is an earlier process's, swept with its
// line like any other. The shell leaves it and becomes the tool, keeping its id.
TEST(ProbesTest, ACopyLeftUnderTheRunsOwnProcessIdIsSweptLikeAnyOther)
{
    ScratchDir scratch;
    const QString root = Paths::privateTemporaryRoot();
    struct Case {
        const char *name;
        QString tool;
        QString prefix;
        QStringList arguments;
    };
    // One case for each tool that sweeps by process id, with the folder prefix that the tool uses
    // for its own copies.
    const Case cases[] = {
        {"export copy", "ProjectExportProbe", "project-export-probe", {"export-library", sharedSampleLibrary(), scratch.filePath("out.fcpxml")}},
        {"render root", "SilentRenderProbe", "fcp-headless-direct-export",
         {"export-library-project-direct", sharedSampleLibrary(), "Rough Cut", scratch.filePath("out.mov"), "0", "4"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // $$ is the shell's process id, and exec replaces the shell with the tool without changing
        // it. $1 is the root and $2 the tool; shift 2 removes both, so "$@" holds the tool's own
        // arguments. The && chain keeps the tool from starting when the old folder could not be
        // made.
        const QString script = QStringLiteral("echo \"pid=$$\"; mkdir -p \"$1/%1-$$/Old.fcpbundle\" && tool=\"$2\" && shift 2 && exec \"$tool\" \"$@\"")
                                   .arg(c.prefix);
        // After "-c" and the script, the word "sh" fills $0, so the root becomes $1 and the tool's
        // path $2. Without it every argument would move down by one place.
        const ToolRun result = runProgram("/bin/sh", QStringList{"-c", script, "sh", root, tool(c.tool)} + c.arguments);
        ASSERT_EQ(result.status, 0) << result.output.toStdString();
        // The shell prints this line before it becomes the tool, and both share one output, so it
        // stands first. The number gives the exact folder name to look for.
        const QString pid = QRegularExpression("^pid=(\\d+)\n").match(result.output).captured(1);
        ASSERT_FALSE(pid.isEmpty()) << result.output.toStdString();
        EXPECT_TRUE(result.output.contains("\nswept stale probe copy " + root + "/" + c.prefix + "-" + pid + "\n")) << result.output.toStdString();
        // The old copy and the run's own have the same name, so its absence at the end means that
        // the old one was swept and the new one removed as well.
        EXPECT_FALSE(QFileInfo::exists(root + "/" + c.prefix + "-" + pid));
    }
}

// A settings export that leaves no readable document at the output (a folder stands there) ends
// as one without bytes, told by its byte count alone.
TEST(ProbesTest, AnExportThatLeavesNothingReadableEndsWithNoBytes)
{
    ScratchDir scratch;
    const QString out = scratch.filePath("taken.fcpxml");
    // A folder at the output path cannot be replaced by a written file or read as a document,
    // which leaves the export with nothing to show.
    ASSERT_TRUE(QDir().mkpath(out));
    const ToolRun result = run("ProjectExportProbe", {"export-event-project-settings", sharedSampleLibrary(), "Day 1", "Rough Cut", out});
    EXPECT_EQ(result.status, 12) << result.output.toStdString();
    // The run ends with 12 after reporting zero bytes. Neither a read error nor a URL rewrite may
    // be printed, as both belong to steps that need a document.
    EXPECT_TRUE(result.output.contains("\nxml output bytes=0 attrs=")) << result.output.toStdString();
    EXPECT_FALSE(result.output.contains("read exported fcpxml failed")) << result.output.toStdString();
    EXPECT_FALSE(result.output.contains("rewrote copied library URL"));
}

// A direct render whose temporary folder cannot hold its root says why on its one error line and
// renders nothing. The temporary folder is the child's own, in the test's scratch folder.
TEST(ProbesTest, ADirectRenderWithoutItsRootSaysWhy)
{
    ScratchDir scratch;
    // A plain file used as a parent folder makes any path below it fail with "Not a directory".
    QFile plain(scratch.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString shared = scratch.filePath("shared");
    // The private root lies inside the temporary folder under a name holding the effective user
    // id, for example "quorvel-1000-tmp". The test must build the same name, or the tool would
    // make a fresh root instead of meeting the prepared one.
    const QString openRoot = shared + QStringLiteral("/quorvel-%1-tmp").arg(uint(::geteuid()));
    ASSERT_TRUE(QDir().mkpath(openRoot));
    // Gives the owner full access and others read and search access, mode 0705. Access for others
    // is enough for the tool to refuse the root.
    ASSERT_TRUE(QFile::setPermissions(openRoot, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                    | QFileDevice::ReadOther | QFileDevice::ExeOther));
    // A private root whose path leaves no room for the root's name below it: the root itself is
    // what cannot be made.
    QString deep = scratch.filePath("deep");
    const QString rootName = QStringLiteral("/quorvel-%1-tmp").arg(uint(::geteuid()));
    // Grows the path by 200 characters a round, in names short enough for the file system, until
    // the root path would reach at least 3880. The remainder is then filled by a single name of at
    // most 199 characters.
    while (deep.size() + rootName.size() < 4080 - 200)
        deep += QLatin1Char('/') + QString(199, QLatin1Char('d'));
    // Brings the root path to exactly 4080 characters. For user id 1000 the root's name takes 17,
    // so the folder above it is filled up to 4063. Linux allows 4095 characters: the root still
    // fits, but "/fcp-headless-direct-export-" adds 28 more and the path below it is too long.
    deep += QLatin1Char('/') + QString(4080 - rootName.size() - deep.size() - 1, QLatin1Char('e'));
    ASSERT_TRUE(QDir().mkpath(deep + rootName));
    // Only the owner gets access here, so this root passes the check that stops the open one, and
    // the failure comes from the length alone.
    ASSERT_TRUE(QFile::setPermissions(deep + rootName, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    struct Case {
        const char *name;
        QString temporaryFolder;
        QString error;
    };
    const Case cases[] = {
        {"a temporary folder under a plain file", scratch.filePath("plain/tmp"), "no private temporary folder: Not a directory"},
        {"a temporary root open to others", shared, "no private temporary folder: open to group or others"},
        {"a root path too long", deep, "File name too long"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString movie = scratch.filePath("out.mov");
        // TMPDIR is changed for the child only, so the test process and other tests keep their own
        // temporary root.
        const ToolRun result = runProgram(tool("SilentRenderProbe"),
                                          {"export-library-project-direct", sharedSampleLibrary(), "Rough Cut", movie, "0", "4"},
                                          QStringLiteral(QUORVEL_FCP_STANDIN_APP), {{QStringLiteral("TMPDIR"), c.temporaryFolder}});
        EXPECT_EQ(result.status, 3) << result.output.toStdString();
        EXPECT_TRUE(result.output.contains("\ncreate direct export root failed error=" + c.error + "\n")) << result.output.toStdString();
        EXPECT_FALSE(result.output.contains("mkdir failed")) << result.output.toStdString();
        EXPECT_FALSE(QFile::exists(movie));
    }
    // The refused root must stay empty, hidden entries included: the tool may not put anything
    // into it before turning it down.
    EXPECT_EQ(QDir(openRoot).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

// A transcode project that Final Cut's own reader refuses (another version) is rendered from its
// anchored-sequence archive, which the keyed unarchiver turns into the sequence it stores.
TEST(ProbesTest, RenderFallsBackToDecodingTheAnchoredSequenceArchive)
{
    ScratchDir scratch;
    const QString library = sharedSampleLibrary();
    const FinalCutLibrary opened = FinalCutLibrary::open(library);
    // The project's uid is read from the sample, so that the first archive refers to a project
    // which really exists there. Its absence would give an empty string.
    const QString uid = Xml::attribute(opened.document().select("//project[@name='Rough Cut']").at(0), "uid").value_or(QString());
    // Builds an archive in which only the class name and the project's uid vary. Each failing case
    // can thus differ from the working one in a single respect.
    const auto sequence = [&](const QString &className, const QString &projectUID) {
        return KeyedArchive::archiveObject(className, {{"libraryPath", library}, {"eventName", QStringLiteral("Day 1")},
                                                       {"projectName", QStringLiteral("Rough Cut")}, {"projectUID", projectUID}});
    };
    struct Case {
        const char *name;
        QByteArray archive;
        int status;
        QString line;
        // When this is set, the archive is ignored and the bytes are written as they stand, which
        // is how the last case gets a file that is no property list at all.
        QByteArray fileBytes;  // the transcode file itself when not empty, else a property list holding the archive
    };
    // The lines are patterns in raw strings: the \n in them is read by the pattern as a newline,
    // and neighbouring literals join into one. Every failure shares status 22, so the text is what
    // tells a missing project, an unknown class and unreadable bytes apart.
    const Case cases[] = {
        {"the project's sequence", sequence("FFSequence", uid), 0,
         R"(direct unarchive decoded=<FFSequence 0x[0-9a-f]+ 'Rough Cut'> class=FFSequence\n)"},
        {"a project no longer in the library", sequence("FFSequence", "GONE"), 22, R"(direct unarchive decoded=\(null\) class=nil\n)"},
        {"a class the frameworks lack", sequence("FFNoSuchSequence", uid), 22,
         R"(direct unarchive exception=NSInvalidUnarchiveOperationException reason=\*\*\* -\[NSKeyedUnarchiver )"
         R"(decodeObjectForKey:\]: cannot decode object of class \(FFNoSuchSequence\) for key \(root\); )"},
        {"bytes that are no archive", "not an archive", 22,
         R"(direct unarchive exception=NSInvalidArgumentException reason=\*\*\* -\[NSKeyedUnarchiver )"
         R"(initForReadingWithData:\]: incomprehensible archive\n)"},
        {"a file that is no property list", {}, 22, R"(plist keys=\(null\) anchored-sequence bytes=0\n)", "not a property list"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString transcode = scratch.filePath(QString::fromLatin1(c.name) + ".fcptranscode");
        QFile file(transcode);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The property list names version 2, which Final Cut's reader refuses, so each of these
        // files must take the fallback path. The archive is stored under the key that the fallback
        // looks up.
        file.write(c.fileBytes.isEmpty() ? KeyedArchive::propertyListDictionary({{"anchored-sequence", c.archive}, {"version", qint64(2)}})
                                         : c.fileBytes);
        file.close();
        const QString movie = scratch.filePath(QString::fromLatin1(c.name) + ".mov");
        const ToolRun result = run("SilentRenderProbe", {"render-transcode", transcode, movie});
        EXPECT_EQ(result.status, c.status) << result.output.toStdString();
        // These lines appear only for a real property list: first the reader's refusal, then the
        // keys found and the archive's size in bytes. For the unreadable file the case's own
        // pattern covers the null keys and 0 bytes instead.
        if (c.fileBytes.isEmpty()) {
            EXPECT_TRUE(result.output.contains("FFTranscodeProjectFile read item=1 media=(null) class=nil error=Error Domain=FFTranscodeErrorDomain "
                                               "Code=1 \"The transcode project was written by another version.\"\n"))
                << result.output.toStdString();
            EXPECT_TRUE(result.output.contains(QStringLiteral("plist keys=anchored-sequence,version anchored-sequence bytes=%1\n")
                                                   .arg(c.archive.size())));
        }
        EXPECT_TRUE(result.output.contains(QRegularExpression(c.line))) << result.output.toStdString();
        // A movie with content must exist exactly when the render succeeded. A missing file has
        // size 0 here, so failing cases pass whether the movie is absent or empty.
        EXPECT_EQ(QFileInfo(movie).size() > 0, c.status == 0);
    }
}
