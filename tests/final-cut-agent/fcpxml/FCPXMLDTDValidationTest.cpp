/*
 * Checks the DTD validation step from the choice of a DTD file to the wording of each failure. The
 * tests pass a document through a small validate helper, either to the real xmllint or to a fake
 * one that environment variables tell to fail, flood its output or hang. Results come back as a
 * list of sentences, empty for a valid document. Tests that start a tool also look for scratch
 * folders left behind, because success, failure and timeout must all clean up.
 */
#include "final-cut-agent/fcpxml/FCPXMLDTDValidation.h"
#include "final-cut-agent/fcpxml/FCPXMLProfileService.h"

#include "platform/foundation/MachineMemory.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/XmlDocument.h"
#include "tests/final-cut-agent/fcpxml/OwnDTDs.h"
#include "tests/platform/foundation/ScopedEnvironment.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>

using namespace quorvel;
using quorvel::testing::ScopedEnvironment;
using quorvel::testing::ScratchDir;

namespace {

// Where the DTDs lie in the source tree. The search test expects this folder to answer when
// neither the environment's folder nor the application has the version.
const QByteArray sourceDTDs = QFile::encodeName(quorvel::testing::sourceDir()) + "/resources/final-cut-agent/FCPXMLDTD";

// Valid in each version from 1.8 to 1.14. The text 1.14 occurs in it just once, in the version
// attribute, so a plain replace is enough to turn it into another version.
const char *validDocument = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<fcpxml version="1.14">
  <resources>
    <format id="r1" frameDuration="1/30s" width="1920" height="1080"/>
    <asset id="r2" name="Clip" duration="10s" hasVideo="1" format="r1"><media-rep src="file:///m/clip.mov"/></asset>
  </resources>
  <library><event name="E"><project name="P"><sequence format="r1"><spine>
    <asset-clip ref="r2" offset="0s" duration="5s"/>
  </spine></sequence></project></event></library>
</fcpxml>)";

// The validation takes the document twice, as text and as a parsed root, so both are made from the
// same string here. Leaving out the tool gives the default settings, and with them the real
// xmllint.
QStringList validate(const QString &xml, const FCPXMLDTDValidation::Tool &tool = {})
{
    const XmlDocument document = XmlDocument::parse(xml.toUtf8(), XmlParseOptions{.keepBlankNodes = false});
    return FCPXMLDTDValidation::validate(xml, FCPXMLElement(document.root()), tool);
}

// Creates missing parent folders first. ASSERT_TRUE leaves only this function, and works here
// because it returns void; after a failed open the calling test goes on, with a failure recorded.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Lists by name what matches the validation's scratch folder pattern, hidden entries included. An
// empty list means that each run removed its own folder.
QStringList scratchFoldersLeft()
{
    return QDir(Paths::privateTemporaryRoot()).entryList({QStringLiteral("quorvel fcpxml dtd *")}, QDir::AllEntries | QDir::Hidden);
}

// Our own DTDs, as an installed application finds them in its resources.
class FCPXMLDTDValidationTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so this member is set up before a
    // test's body and torn down after it.
    quorvel::testing::OwnDTDs dtds;
};

} // namespace

// Each input passes the checks before the one it is meant to fail. The project root has a good
// version, so only its name is wrong; 9.99 is well formed but has no DTD; and 1.14 has one, which
// leaves the missing tool as the only obstacle.
TEST_F(FCPXMLDTDValidationTest, RefusesWhatCannotBeCheckedWithFixedSentences)
{
    EXPECT_EQ(validate(QStringLiteral("<project version=\"1.14\"/>")),
              QStringList{QStringLiteral("DTD validation could not run because the root element is not <fcpxml>.")});
    // A version needs exactly two numbers with a dot between them: these have three parts, one
    // part, a letter in front or only a blank. The null pointer stands for a document with no
    // version attribute at all.
    for (const char *version : std::initializer_list<const char *>{"1.14.1", "2", "v1.14", " ", nullptr}) {
        SCOPED_TRACE(version ? version : "missing");
        const QString xml = version ? QStringLiteral("<fcpxml version=\"%1\"/>").arg(QLatin1String(version)) : QStringLiteral("<fcpxml/>");
        EXPECT_EQ(validate(xml), QStringList{QStringLiteral("DTD validation requires a supported fcpxml/@version such as 1.14.")});
    }
    // The sentence names both accepted spellings, one with the dot turned into an underscore: 9.99
    // gives v9_99 and 9.99.
    EXPECT_EQ(validate(QStringLiteral("<fcpxml version=\"9.99\"/>")),
              QStringList{QStringLiteral("FCPXML DTD 9.99 is unavailable. Install a Final Cut version that provides FCPXMLv9_99.dtd or fcpxml-9.99.dtd.")});
    // Any decimal digits make a version (Arabic-Indic 1.14 here); no DTD is named so.
    EXPECT_EQ(validate(QStringLiteral("<fcpxml version=\"\u0661.\u0661\u0664\"/>")),
              QStringList{QStringLiteral("FCPXML DTD \u0661.\u0661\u0664 is unavailable. Install a Final Cut version that provides "
                                         "FCPXMLv\u0661_\u0661\u0664.dtd or fcpxml-\u0661.\u0661\u0664.dtd.")});
    FCPXMLDTDValidation::Tool missingTool;
    missingTool.xmllintPath = QStringLiteral("/nonexistent/xmllint");
    EXPECT_EQ(validate(QStringLiteral("<fcpxml version=\"1.14\"/>"), missingTool),
              QStringList{QStringLiteral("DTD validation could not run because /nonexistent/xmllint is unavailable.")});
}

TEST_F(FCPXMLDTDValidationTest, SearchOrderAndFileNamePreference)
{
    ScratchDir scratch;
    const QString first = scratch.filePath(QStringLiteral("first"));
    const QString app = scratch.filePath(QStringLiteral("Final Cut Pro.app"));
    const QString interchange = app + QStringLiteral("/Contents/Frameworks/Interchange.framework/Versions/A/Resources");
    // The first folder holds both spellings for 1.14, which shows which one wins. The application
    // has 1.13 and 1.14 in the second spelling only, and nothing here has 1.12, so each lookup
    // below stops at a different place.
    writeFile(first + QStringLiteral("/FCPXMLv1_14.dtd"), "<!ELEMENT fcpxml EMPTY>");
    writeFile(first + QStringLiteral("/fcpxml-1.14.dtd"), "<!ELEMENT fcpxml EMPTY>");
    writeFile(interchange + QStringLiteral("/fcpxml-1.13.dtd"), "<!ELEMENT fcpxml EMPTY>");
    writeFile(interchange + QStringLiteral("/fcpxml-1.14.dtd"), "<!ELEMENT fcpxml EMPTY>");

    ScopedEnvironment appPath("FCP_APP_PATH", app.toUtf8());
    EXPECT_EQ(FCPXMLProfileService::finalCutApplicationCandidates().value(0), app);
    {
        // Blanks and a line feed around the folder are not part of its path and must be trimmed,
        // or no file would be found there.
        ScopedEnvironment folder("QUORVEL_FCPXML_DTD_DIR", (QStringLiteral("  ") + first + QStringLiteral("\n")).toUtf8());
        EXPECT_EQ(FCPXMLProfileService::locateDTD(QStringLiteral("1.14")), first + QStringLiteral("/FCPXMLv1_14.dtd"));
        // The first folder has neither name for 1.13: the application's framework answers.
        EXPECT_EQ(FCPXMLProfileService::locateDTD(QStringLiteral("1.13")), interchange + QStringLiteral("/fcpxml-1.13.dtd"));
        EXPECT_EQ(FCPXMLProfileService::locateDTD(QStringLiteral("1.12")), QString::fromUtf8(sourceDTDs + "/fcpxml-1.12.dtd"));
    }
    // A value of blanks counts as no folder at all, so 1.14, found in the first folder above, now
    // comes from the application.
    ScopedEnvironment blank("QUORVEL_FCPXML_DTD_DIR", QByteArray("   "));
    EXPECT_EQ(FCPXMLProfileService::locateDTD(QStringLiteral("1.14")), interchange + QStringLiteral("/fcpxml-1.14.dtd"));
}

TEST(FCPXMLApplicationLocations, FixedPathsWithoutDuplicates)
{
    // With the variable unset only the fixed places remain, and their order matters, because it is
    // the order in which they are tried.
    ScopedEnvironment noApplication("FCP_APP_PATH", std::nullopt);
    const QStringList fixed = FCPXMLProfileService::finalCutApplicationCandidates();
    EXPECT_EQ(fixed, (QStringList{QStringLiteral("/Applications/Final Cut Pro.app"), QStringLiteral("/Applications/Final Cut Pro Creator Studio.app"),
                                  QStringLiteral("/Applications/Final Cut Pro Trial.app"),
                                  QDir::homePath() + QStringLiteral("/Applications/Final Cut Pro.app")}));
    // Paths are compared in standardized form, without the dot step or the closing slash, but the
    // first spelling is returned as it was given.
    EXPECT_EQ(FCPXMLProfileService::uniqueByStandardizedPath(
                  {QStringLiteral("/Applications/./Final Cut Pro.app"), QStringLiteral("/Applications/Final Cut Pro.app/"), QStringLiteral("/x")}),
              (QStringList{QStringLiteral("/Applications/./Final Cut Pro.app"), QStringLiteral("/x")}));
}

// Standalone yes states that no outside declaration affects the document, which does not fit a
// check against an outside DTD. The blank before the attribute goes with it, so that the
// declaration closes right after the encoding. A declaration after a leading space is not at the
// start and stays as it is.
TEST(FCPXMLDTDDeclaration, StandaloneYesIsRemovedFromTheLeadingDeclarationOnly)
{
    struct Case {
        const char *name;
        const char *input;
        const char *expected;
    } cases[] = {
        {"double quotes", R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><a/>)", R"(<?xml version="1.0" encoding="UTF-8"?><a/>)"},
        {"single quotes, capitals", R"(<?xml version="1.0" STANDALONE='YES'?><a/>)", R"(<?xml version="1.0"?><a/>)"},
        {"no stays", R"(<?xml version="1.0" standalone="no"?><a/>)", R"(<?xml version="1.0" standalone="no"?><a/>)"},
        {"later text untouched", R"(<?xml version="1.0"?><a x=' standalone="yes"'/>)", R"(<?xml version="1.0"?><a x=' standalone="yes"'/>)"},
        {"not at the start", R"( <?xml version="1.0" standalone="yes"?><a/>)", R"( <?xml version="1.0" standalone="yes"?><a/>)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FCPXMLDTDValidation::withoutStandaloneDeclaration(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected));
    }
}

TEST_F(FCPXMLDTDValidationTest, RealXmllintAcceptsValidAndNamesTheCandidateInFailures)
{
    for (const char *version : {"1.8", "1.9", "1.10", "1.11", "1.12", "1.13", "1.14"}) {
        SCOPED_TRACE(version);
        EXPECT_EQ(validate(QString::fromUtf8(validDocument).replace(QStringLiteral("1.14"), QLatin1String(version))), QStringList());
    }
    // Plants three faults in the valid document: an element and an attribute that the DTD does not
    // declare, and a reference to r9, an id that no element has.
    const QString invalid = QString::fromUtf8(validDocument)
                                .replace(QStringLiteral("<asset-clip ref=\"r2\""), QStringLiteral("<asset-clip ref=\"r9\" bogus=\"1\""))
                                .replace(QStringLiteral("<event name=\"E\">"), QStringLiteral("<event name=\"E\"><gapx/>"));
    const QStringList errors = validate(invalid);
    // All of the tool's lines come back in one string, not as one error per line.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("DTD validation failed.\n"))) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains(QStringLiteral("candidate.fcpxml:"))) << errors[0].toStdString();
    // The document's scratch location reads candidate.fcpxml (the DTD's may stay in the last line).
    EXPECT_FALSE(errors[0].contains(QStringLiteral("/candidate.fcpxml"))) << errors[0].toStdString();
    EXPECT_FALSE(errors[0].contains(QStringLiteral("candidate.fcpxml/"))) << errors[0].toStdString();
    for (const char *expected : {"No declaration for element gapx", "No declaration for attribute bogus", "unknown ID \"r9\""})
        EXPECT_TRUE(errors[0].contains(QLatin1String(expected))) << expected;
    EXPECT_EQ(scratchFoldersLeft(), QStringList());
}

// A tool that fails without a word is reported by its own status: the code it exited with, or
// the number of the signal that ended it (11 for a crash), not a shell's 128 plus that.
TEST_F(FCPXMLDTDValidationTest, SilentFailureGivesTheToolsStatus)
{
    // Each row sets the fake's mode and one more variable, and gives the number the sentence must
    // show. KILL must be reported as 9, not as 137 and not as a timeout, since the deadline had
    // not passed.
    const struct {
        const char *mode;
        const char *variable;
        const char *value;
        const char *status;
    } cases[] = {
        {"status", "FAKE_XMLLINT_STATUS", "3", "3"},
        {"signal", "FAKE_XMLLINT_SIGNAL", "SEGV", "11"},
        {"signal", "FAKE_XMLLINT_SIGNAL", "KILL", "9"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.value);
        ScopedEnvironment mode("FAKE_XMLLINT_MODE", QByteArray(c.mode));
        ScopedEnvironment setting(c.variable, QByteArray(c.value));
        FCPXMLDTDValidation::Tool tool;
        tool.xmllintPath = quorvel::testing::fakePath(QStringLiteral("fake-xmllint"));
        EXPECT_EQ(validate(QString::fromUtf8(validDocument), tool),
                  QStringList{QStringLiteral("DTD validation failed.\nxmllint exited with status %1.").arg(QLatin1String(c.status))});
    }
    EXPECT_EQ(scratchFoldersLeft(), QStringList());
}

TEST_F(FCPXMLDTDValidationTest, ALongReportIsWholeWhileTheMachineHoldsItAndKeepsTheVerdictPastThat)
{
    // This line is 83 bytes long with its line feed, so 205,000 of them make 17,015,000 bytes.
    const QString line = QStringLiteral("candidate.fcpxml:3: element gapx: validity error : No declaration for element gapx\n");
    const QString verdict = QStringLiteral("candidate.fcpxml fails to validate");
    // The start tells whether anything was cut. With the verdict the output is 17,015,035 bytes;
    // less the 16,777,216 that are kept, this leaves the 237,819 named in the notice. The 200
    // added to each limit make room for the heading and the notice.
    const struct {
        const char *name;
        std::optional<qint64> machineMemory;
        qint64 bytes;
        QString start;
        qint64 longest;
    } cases[] = {
        {"17 MB on this machine, whole", std::nullopt, 83 * 205000, line, 83 * 205000 + 200},
        // On a machine of 256 MiB, 17,015,000 bytes of lines and the verdict's 35 keep the last 16 MiB.
        {"past what a small machine holds", 256 * 1024 * 1024, 83 * 205000,
         QStringLiteral("[the first 237819 bytes of this output were left out]\n"), 16 * 1024 * 1024 + 200},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MachineMemory::setPhysicalBytesForTesting(c.machineMemory);
        ScopedEnvironment mode("FAKE_XMLLINT_MODE", QByteArray("loud"));
        ScopedEnvironment bytes("FAKE_XMLLINT_BYTES", QByteArray::number(c.bytes));
        ScopedEnvironment status("FAKE_XMLLINT_STATUS", QByteArray("4"));
        FCPXMLDTDValidation::Tool tool;
        tool.xmllintPath = quorvel::testing::fakePath(QStringLiteral("fake-xmllint"));
        const QStringList errors = validate(QString::fromUtf8(validDocument), tool);
        // The memory size is shared by the whole process. It is put back before the ASSERT below,
        // which would leave the test at once and carry the small machine into later tests.
        MachineMemory::setPhysicalBytesForTesting(std::nullopt);
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].startsWith(QStringLiteral("DTD validation failed.\n") + c.start)) << errors[0].left(200).toStdString();
        // The verdict matters most and comes last, so a cut has to take the beginning. The line
        // feed after it is not part of the error.
        EXPECT_TRUE(errors[0].endsWith(line + verdict)) << errors[0].right(200).toStdString();
        EXPECT_LE(errors[0].size(), c.longest);
    }
    EXPECT_EQ(scratchFoldersLeft(), QStringList());
}

TEST_F(FCPXMLDTDValidationTest, AHangingToolIsKilledWithItsChildrenAtTheDeadline)
{
    ScratchDir scratch;
    const QString pidFile = scratch.filePath(QStringLiteral("grandchild.pid"));
    ScopedEnvironment mode("FAKE_XMLLINT_MODE", QByteArray("hang"));
    ScopedEnvironment pidPath("FAKE_XMLLINT_PIDFILE", pidFile.toUtf8());
    FCPXMLDTDValidation::Tool tool;
    tool.xmllintPath = quorvel::testing::fakePath(QStringLiteral("fake-xmllint"));
    tool.timeoutSeconds = 0.5; // the shipped deadline is 15 s; the sentence stays the same
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(validate(QString::fromUtf8(validDocument), tool), QStringList{QStringLiteral("DTD validation timed out after 15 seconds.")});
    // The limit is below 15 seconds, so this passes only if the half second set above was really
    // used.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t grandchild = file.readAll().trimmed().toInt();
    // Text that is no number reads as 0, and kill with 0 would ask about the test's own process
    // group, which exists.
    ASSERT_GT(grandchild, 0);
    // Signal 0 sends nothing and only asks whether the process exists. The question is repeated,
    // because a killed process keeps its number until it has been reaped.
    EXPECT_TRUE(quorvel::testing::eventually([&] { return ::kill(grandchild, 0) != 0; }));
    EXPECT_EQ(scratchFoldersLeft(), QStringList());
}
