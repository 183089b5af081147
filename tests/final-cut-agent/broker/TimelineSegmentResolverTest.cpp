/*
 * Checks how clips selected on a Final Cut timeline are matched to elements of an exported FCPXML
 * project. A candidate is a name with a start and a length given as fractions of the sequence; the
 * resolver finds the project by name and takes the nearest unused clip that fits, or throws an
 * error whose text the tests compare. The last fixture runs the broker's longer path, in which a
 * supplied function writes the export into a scratch folder before it is matched. Size limits are
 * tested by pretending a machine memory size.
 */
#include "final-cut-agent/automation/FinalCutTimelineMentionService.h"
#include "final-cut-agent/broker/QuorvelFinalCutAgentBrokerService.h"
#include "final-cut-agent/broker/QuorvelFinalCutSelectedTimelineSegmentResolver.h"
#include "platform/foundation/MachineMemory.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/XmlDocument.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

using Resolver = QuorvelFinalCutSelectedTimelineSegmentResolver;
using Broker = QuorvelFinalCutAgentBrokerService;

// A library export with one project "Cut 1" 100 s long:
//   12.5 s  "Interview A" (asset Interview A.mov), source from 3 s, 7.5 s long;
//   20 s    "Broll", carrying two connected "Sfx" clips at one place: of Broll.mov on lane 2,
//           then of Interview A.mov on lane -1;
//   30 s    the compound clip "Compound 1" (a ref-clip of a media resource, its source from 1 s),
//           carrying a connected title "Intro - Basic Title" with the text Welcome 3 s in;
//   40 s    "Broll" again, holding a secondary storyline with the clip "Nested".
const char *const kLibrary = R"(<?xml version="1.0" encoding="UTF-8"?>
<fcpxml version="1.11">
  <resources>
    <format id="r1" frameDuration="100/2500s" width="1920" height="1080"/>
    <asset id="r2" name="Interview A.mov" start="0s" duration="60s" hasVideo="1">
      <media-rep kind="original-media" src="file:///Volumes/Media/Interview%20A.mov"/>
    </asset>
    <asset id="r3" name="Broll.mov" uid="UID-BROLL" start="0s" duration="60s" hasVideo="1">
      <media-rep kind="original-media" src="file:///Volumes/Media/Broll.mov"/>
    </asset>
    <effect id="r4" name="Basic Title" uid=".../Titles.localized/Basic Title.moti"/>
    <media id="r5" name="Compound 1">
      <sequence format="r1" duration="5s"><spine><asset-clip ref="r2" name="Inside" offset="0s" duration="5s"/></spine></sequence>
    </media>
  </resources>
  <library>
    <event name="Day 1">
      <project name="Cut 1">
        <sequence format="r1" duration="100s" tcStart="0s">
          <spine>
            <asset-clip ref="r2" name="Interview A" offset="12.5s" start="3s" duration="7.5s"/>
            <asset-clip ref="r3" name="Broll" offset="20s" duration="10s">
              <asset-clip ref="r3" name="Sfx" lane="2" offset="2s" duration="1s"/>
              <asset-clip ref="r2" name="Sfx" lane="-1" offset="2s" duration="1s"/>
            </asset-clip>
            <ref-clip ref="r5" name="Compound 1" offset="30s" start="1s" duration="5s">
              <title ref="r4" name="Intro - Basic Title" lane="1" offset="3s" start="0s" duration="2s">
                <text><text-style>Welcome</text-style></text>
              </title>
            </ref-clip>
            <asset-clip ref="r3" name="Broll" offset="40s" duration="10s">
              <spine lane="1" offset="2s">
                <asset-clip ref="r2" name="Nested" offset="0s" duration="2s"/>
              </spine>
            </asset-clip>
          </spine>
        </sequence>
      </project>
    </event>
  </library>
</fcpxml>
)";

// Runs a check as on machines of each memory size: `read` says whether what is read fits.
struct MachineCase {
    const char *name;
    // In bytes. A file may take up to a sixteenth of this, so each case is chosen to put the
    // test's file on one side of that bound.
    qint64 memory;
    bool read;
};
// The pretended size is held by MachineMemory and not by the test, so it is cleared after each
// check; later tests then see the real size again.
void onMachines(std::initializer_list<MachineCase> cases, const std::function<void(bool read)> &check)
{
    for (const MachineCase &c : cases) {
        SCOPED_TRACE(c.name);
        MachineMemory::setPhysicalBytesForTesting(c.memory);
        check(c.read);
        MachineMemory::setPhysicalBytesForTesting(std::nullopt);
    }
}

class SegmentResolverTest : public ::testing::Test {
protected:
    // The QFile goes out of scope on return, which flushes and closes it before the resolver opens
    // the path. Calls that give no name overwrite the same project.fcpxml.
    QString write(const QByteArray &xml, const QString &name = QStringLiteral("project.fcpxml"))
    {
        const QString path = scratch.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(xml);
        return path;
    }

    // Fractions refer to the 100 s of Cut 1, so a start of 0.125 stands for 12.5 s.
    QList<QuorvelFinalCutMatchedTimelineSegment> resolve(const QList<QuorvelFinalCutVisualTimelineCandidate> &candidates)
    {
        return Resolver::resolve(candidates, write(kLibrary), QStringLiteral("Cut 1"));
    }

    // Catches ResolverError alone; another exception escapes and fails the test. A call that
    // succeeds gives a text that equals no expected message, so a failure that does not come shows
    // up in the comparison.
    static QString failure(const std::function<void()> &call)
    {
        try {
            call();
        } catch (const Resolver::ResolverError &error) {
            return error.description();
        }
        return QStringLiteral("(no error)");
    }

    ScratchDir scratch;
};

TEST_F(SegmentResolverTest, AMediaClipBecomesTheTokenOfItsAssetAndRanges)
{
    // The start is 0.125 x 100 s = 12.5 s and the length 0.075 x 100 s = 7.5 s, exactly the first
    // clip.
    const auto segments = resolve({{QStringLiteral("Interview A"), 0.125, 0.075}});
    ASSERT_EQ(segments.size(), 1);
    // The URL is passed on as the export writes it, with the space still encoded as %20.
    EXPECT_EQ(segments.first().assetSourceURLString, "file:///Volumes/Media/Interview%20A.mov");
    EXPECT_EQ(Broker::timelineClipMentionSyntax(segments.first(), QStringLiteral("Cut 1")).toStdString(),
              "[FCP::TimelineClip::moniker=Media Clip: Interview A::project=Cut 1::element=asset-clip::kind=Media "
              "Clip::clip=Interview A::asset=Interview A.mov::timeline=12.500s-20.000s::source=3.000s-10.500s]");
}

TEST_F(SegmentResolverTest, ATitleMatchesByItsTextAndSitsAtItsAbsolutePlace)
{
    // The name matches the title's text Welcome, not its clip name, once outer spaces, case and
    // accents are ignored.
    const auto segments = resolve({{QStringLiteral("  wélcome "), 0.32, 0.02}});
    ASSERT_EQ(segments.size(), 1);
    const auto &title = segments.first();
    EXPECT_EQ(title.clipName, "Intro - Basic Title");
    EXPECT_EQ(title.elementKind, "Title");
    // Built on the clip name without its suffix, the value titleBaseName gives for it, and not on
    // the text that matched.
    EXPECT_EQ(title.moniker, "Title: Intro");
    // The name of the effect. The title refers to no asset, so assetName stays unset.
    EXPECT_EQ(title.resourceName, "Basic Title");
    EXPECT_FALSE(title.assetName);
    // 3 s into a clip that starts at 30 s with its source at 1 s.
    EXPECT_DOUBLE_EQ(title.timelineStartSeconds, 32);
}

TEST_F(SegmentResolverTest, SameNamedClipsAreTakenNearestFirstAndOnlyOnce)
{
    // Both candidates ask for 40 s. The first takes the clip there at distance 0; that clip is
    // then used up, so the second gets the one at 20 s.
    const auto segments = resolve({{QStringLiteral("Broll"), 0.4, 0.1}, {QStringLiteral("Broll"), 0.4, 0.1}});
    ASSERT_EQ(segments.size(), 2);
    EXPECT_DOUBLE_EQ(segments.at(0).timelineStartSeconds, 40);
    EXPECT_DOUBLE_EQ(segments.at(1).timelineStartSeconds, 20);
    EXPECT_EQ(segments.at(0).assetUID, "UID-BROLL");

    // There are two Broll clips for three candidates. The third finds none left, and one unmatched
    // candidate fails the whole call. The message quotes the name as given, in lower case.
    EXPECT_EQ(failure([&] { resolve({{"Broll", 0.2, 0.1}, {"Broll", 0.4, 0.1}, {"broll", 0.4, 0.1}}); }),
              "Could not match visible Final Cut clip broll to the fresh FCPXML project. Reopen the @ picker and try "
              "again.");
    // A blank name matches nothing. Its three spaces are quoted untrimmed, hence the gap of five
    // in the message.
    EXPECT_EQ(failure([&] { resolve({{"   ", 0.2, 0.1}}); }),
              "Could not match visible Final Cut clip     to the fresh FCPXML project. Reopen the @ picker and try "
              "again.");
}

TEST_F(SegmentResolverTest, EqualDistancesFallToTheLaneNearestTheStoryline)
{
    // Both Sfx clips sit at 22 s with 1 s: the one on lane -1 wins although lane 2 comes first.
    const auto segments = resolve({{QStringLiteral("Sfx"), 0.22, 0.01}, {QStringLiteral("Sfx"), 0.22, 0.01}});
    ASSERT_EQ(segments.size(), 2);
    EXPECT_DOUBLE_EQ(segments.at(0).timelineStartSeconds, 22);
    // Both clips start at 20 + 2 = 22 s, so the distance ties and the lane decides: lane -1 is 1
    // away from the storyline, lane 2 is 2 away. The second candidate gets the clip that is left.
    EXPECT_EQ(segments.at(0).assetName, "Interview A.mov");
    EXPECT_EQ(segments.at(1).assetName, "Broll.mov");
}

// A lane is a decimal integer as written: " 2" is no number, so that clip counts as on the
// storyline and wins over the one on lane 1; the lowest lane number is the farthest lane.
TEST_F(SegmentResolverTest, ALaneIsReadAsADecimalIntegerOrTheStoryline)
{
    // The two lanes of Far are the ends of the signed 64-bit range. The lower one is
    // 9223372036854775808 away from the storyline, one more than the type can hold, so comparing
    // distances must not overflow. In both pairs the expected clip is second in the document,
    // which rules out a win by document order.
    const QByteArray xml = "<fcpxml><resources><asset id='a' name='A.mov'/><asset id='b' name='B.mov'/></resources>"
                           "<project name='P'><sequence duration='10s'><spine>"
                           "<asset-clip ref='a' name='Far' lane='-9223372036854775808' offset='0s' duration='1s'/>"
                           "<asset-clip ref='b' name='Far' lane='9223372036854775807' offset='0s' duration='1s'/>"
                           "<asset-clip ref='a' name='X' lane='1' offset='2s' duration='1s'/>"
                           "<asset-clip ref='b' name='X' lane=' 2' offset='2s' duration='1s'/>"
                           "</spine></sequence></project></fcpxml>";
    // The sequence lasts 10 s, so 0.2 is 2 s, where both X clips start.
    const auto segments = Resolver::resolve({{"X", 0.2, 0.1}, {"Far", 0, 0.1}}, write(xml), QStringLiteral("P"));
    ASSERT_EQ(segments.size(), 2);
    EXPECT_EQ(segments.at(0).assetName, QStringLiteral("B.mov"));
    EXPECT_EQ(segments.at(1).assetName, QStringLiteral("B.mov"));
}

TEST_F(SegmentResolverTest, ACompoundClipIsItsReferenceClipWithoutAssetFields)
{
    const auto segments = resolve({{QStringLiteral("compound 1"), 0.3, 0.05}});
    ASSERT_EQ(segments.size(), 1);
    EXPECT_EQ(segments.first().elementName, "ref-clip");
    EXPECT_EQ(segments.first().elementKind, "Reference Clip");
    // The name of the media resource. It is not an asset, which is why assetName is unset below.
    EXPECT_EQ(segments.first().resourceName, "Compound 1");
    EXPECT_FALSE(segments.first().assetName);
    // A clip carrying a title is named by the title's text.
    EXPECT_EQ(segments.first().moniker, "Reference Clip: Welcome");
    // The clips inside the compound's media are resources, never candidates.
    EXPECT_TRUE(failure([&] { resolve({{"Inside", 0.3, 0.05}}); }).startsWith("Could not match visible Final Cut clip Inside"));
}

// An element of a name no table knows is named by its words, each with its first character
// upper-cased as a reader sees it, even beyond the Basic Multilingual Plane.
TEST_F(SegmentResolverTest, AnUnknownElementIsNamedByItsWordsCapitalised)
{
    // The first element name begins with U+10428, which takes two UTF-16 units in a QString.
    // Upper-casing unit by unit would leave it unchanged, so the expected U+10400 shows that whole
    // characters are converted.
    const QByteArray xml = "<fcpxml><project name='P'><sequence duration='10s'><spine>"
                           "<\xf0\x90\x90\xa8ote-clip name='X' offset='0s' duration='5s'/>"
                           "<mc-source name='Y' offset='5s' duration='5s'/></spine></sequence></project></fcpxml>";
    const auto segments = Resolver::resolve({{"X", 0, 0.5}, {"Y", 0.5, 0.5}}, write(xml), QStringLiteral("P"));
    ASSERT_EQ(segments.size(), 2);
    EXPECT_EQ(segments.at(0).elementKind, QStringLiteral("\U00010400ote Clip Element")); // Deseret capital long I
    // The hyphen separates the words and Element is added at the end: mc-source becomes Mc Source
    // Element.
    EXPECT_EQ(segments.at(1).elementKind, QStringLiteral("Mc Source Element"));
}

TEST_F(SegmentResolverTest, AClipInASecondaryStorylineFailsTheWholeRequest)
{
    // Interview A would match by itself, but no partial result is returned. Nested lies at 40 + 2
    // = 42 s, the 0.42 asked for, so the storyline it is in, and not its position, makes the call
    // fail.
    EXPECT_EQ(failure([&] { resolve({{"Interview A", 0.125, 0.075}, {"Nested", 0.42, 0.02}}); }),
              "Current Selection includes a clip inside a nested storyline, which this initial mention flow does not "
              "support yet. Select a top-level or connected timeline clip.");
}

TEST_F(SegmentResolverTest, DocumentsThatCannotBeMatchedSafelyAreRefused)
{
    // Holds a clip X that fits the candidate, so the first two cases fail because of their
    // duplicates and not for want of a match.
    const QByteArray project = R"(<project name="P"><sequence duration="10s"><spine>
        <asset-clip ref="a" name="X" offset="0s" duration="1s"/></spine></sequence></project>)";
    struct Case {
        const char *name;
        QByteArray xml;
        QString message;
    };
    // Ids and project names are trimmed before comparing: ' a ' collides with 'a', and ' P ' is
    // found and then fails for its missing duration. A usable duration has to be finite and above
    // zero; 1e999 reads as infinity, and nan is no number.
    const Case cases[] = {
        {"duplicate resource id", "<fcpxml><resources><asset id='a' name='A'/><effect id=' a '/></resources>" + project + "</fcpxml>",
         "Project FCPXML contains duplicate resource id a. Quorvel cannot safely match the selected timeline segment."},
        {"two projects of the name", "<fcpxml>" + project + project + "</fcpxml>",
         "Project FCPXML contains 2 projects named P. Quorvel cannot disambiguate the selected timeline segment."},
        {"no such project", "<fcpxml><project name='Q'/></fcpxml>",
         "Project FCPXML does not contain project P. Quorvel cannot safely match the selected timeline segment."},
        {"untimed sequence", "<fcpxml><project name=' P '><sequence/></project></fcpxml>",
         "Project FCPXML did not contain a timed sequence for clip matching."},
        {"zero-length sequence", "<fcpxml><project name='P'><sequence duration='0s'/></project></fcpxml>",
         "Project FCPXML sequence duration is not usable for clip matching."},
        {"infinite sequence", "<fcpxml><project name='P'><sequence duration='inf'/></project></fcpxml>",
         "Project FCPXML sequence duration is not usable for clip matching."},
        {"sequence past the largest double", "<fcpxml><project name='P'><sequence duration='1e999s'/></project></fcpxml>",
         "Project FCPXML sequence duration is not usable for clip matching."},
        {"sequence of no number", "<fcpxml><project name='P'><sequence duration='nans'/></project></fcpxml>",
         "Project FCPXML sequence duration is not usable for clip matching."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(c.xml, QString::fromLatin1(c.name) + QStringLiteral(".fcpxml"));
        EXPECT_EQ(failure([&] { Resolver::resolve({{"X", 0, 0.1}}, path, QStringLiteral("P")); }), c.message);
    }
    // A missing file is reported as a ResolverError like the cases above, not as an error of the
    // XML reader.
    EXPECT_EQ(failure([&] { Resolver::resolve({{"X", 0, 0.1}}, scratch.filePath("missing.fcpxml"), "P"); }),
              "Final Cut clip mentions need a readable fresh Project FCPXML export.");
    // An empty selection is an error, not an empty result, even when the project itself is fine.
    EXPECT_EQ(failure([&] { Resolver::resolve({}, write(kLibrary), "Cut 1"); }),
              "Choose at least one Final Cut timeline clip.");
}

// The project is read whole while the machine's memory holds it, however large: past a sixteenth
// of it, and only there, the read is refused.
TEST_F(SegmentResolverTest, AProjectIsReadWholeWhileTheMachineHoldsIt)
{
    // XML allows white space after the root element, so the padding changes the size and not the
    // content. A little over 5 MiB fits in 128 / 16 = 8 MiB and not in 64 / 16 = 4 MiB.
    const QString path = write(QByteArray(kLibrary) + QByteArray(5 * 1024 * 1024, ' '));
    onMachines({{"a machine of 128 MiB holds it", 128 * 1024 * 1024, true},
                {"a machine of 64 MiB does not", 64 * 1024 * 1024, false}},
               [&](bool read) {
                   // Both ways out are checked: a read where a refusal was due fails in the try
                   // block, and a refusal where a read was due fails in the catch.
                   try {
                       const auto matched =
                           Resolver::resolve({{QStringLiteral("Interview A"), 0.125, 0.075}}, path, QStringLiteral("Cut 1"));
                       EXPECT_TRUE(read) << "a project past what the machine holds was read";
                       EXPECT_EQ(matched.size(), 1);
                   } catch (const XmlError &error) {
                       // The refusal arrives as an XmlError, so failure(), which catches
                       // ResolverError alone, could not be used here.
                       EXPECT_FALSE(read) << error.description().toStdString();
                       EXPECT_TRUE(error.description().contains(QStringLiteral("larger than")))
                           << error.description().toStdString();
                   }
               });
}

TEST(FCPXMLTimeTest, TimesReadAsSecondsOrFailWithTheirMessage)
{
    struct Case {
        const char *text;
        double seconds;    // when it reads
        const char *error; // when it fails: the message
    };
    // Outer white space and one closing s are optional, so 5ss fails; a space before the slash
    // fails too. 25e-1/0x2s is 2.5 / 2 = 1.25, and 1e308/1e-10s passes the largest double and
    // becomes infinity. Infinite and undefined values are accepted at this level; as a sequence's
    // duration they are refused, as DocumentsThatCannotBeMatchedSafelyAreRefused shows.
    const Case cases[] = {
        {"5s", 5, nullptr},
        {"5", 5, nullptr},
        {"  5s ", 5, nullptr},
        {"100/2400s", 100.0 / 2400.0, nullptr},
        {"1001/30000s", 1001.0 / 30000.0, nullptr},
        {"", 0, "Encountered an empty FCPXML time value."},
        {"s", 0, "Encountered an empty FCPXML time value."},
        {"1/0s", 0, "Could not parse FCPXML rational time value: 1/0s"},
        {"x/2s", 0, "Could not parse FCPXML rational time value: x/2s"},
        {"abc", 0, "Could not parse FCPXML time value: abc"},
        {"5ss", 0, "Could not parse FCPXML time value: 5ss"},
        {"1 /2s", 0, "Could not parse FCPXML rational time value: 1 /2s"},
        // As the C library reads a number: hexadecimal, a sign, an exponent, an infinity, a
        // number past the largest double, no number.
        {"0x10s", 16, nullptr},
        {"+2.5s", 2.5, nullptr},
        {"25e-1/0x2s", 1.25, nullptr},
        {"infinitys", INFINITY, nullptr},
        {"-inf", -INFINITY, nullptr},
        {"1e999s", INFINITY, nullptr},
        {"1e308/1e-10s", INFINITY, nullptr},
        {"nans", NAN, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        try {
            const double seconds = Resolver::parseFCPXMLTime(QString::fromLatin1(c.text));
            // Reaching this line means the text was read, so a case that names an error fails
            // here.
            EXPECT_EQ(c.error, nullptr) << "read " << seconds;
            // NaN is unequal even to itself, so it needs its own test; infinities compare equal
            // and take the other branch.
            if (std::isnan(c.seconds))
                EXPECT_TRUE(std::isnan(seconds)) << "read " << seconds;
            else
                EXPECT_DOUBLE_EQ(seconds, c.seconds);
        } catch (const Resolver::ResolverError &error) {
            // Stops before the comparison when no error was expected, as the message pointer is
            // then null.
            ASSERT_NE(c.error, nullptr) << error.description().toStdString();
            EXPECT_EQ(error.description(), QString::fromLatin1(c.error));
        }
    }
}

// Just the last suffix goes, whatever the case of its letters, so A - Title - Title keeps its
// first Title. Where no base name results, the answer is nullopt and not an empty string.
TEST(FCPXMLTimeTest, TitleBaseNamesDropTheTitleSuffix)
{
    EXPECT_EQ(Resolver::titleBaseName("Intro - Basic Title"), "Intro");
    EXPECT_EQ(Resolver::titleBaseName("Intro - basic title"), "Intro");
    EXPECT_EQ(Resolver::titleBaseName("A - Title - Title"), "A - Title");
    EXPECT_EQ(Resolver::titleBaseName(" - Custom"), std::nullopt);
    EXPECT_EQ(Resolver::titleBaseName("Interview"), std::nullopt);
}

// The export runs through the given runner into a scratch folder that is gone afterwards.
class TimelineMentionCandidatesTest : public ::testing::Test {
protected:
    // Lists the folders an export has left behind. The tests expect none, after a success as after
    // a failure.
    QStringList scratchFolders() const
    {
        return QDir(Paths::privateTemporaryRoot()).entryList({QStringLiteral("quorvel-fcp-timeline-mention-*")}, QDir::Dirs);
    }

    // On the 100 s sequence these are the clips at 12.5 s and 30 s. Their element kinds differ, so
    // the order of the results can be told.
    std::vector<FCPCurrentSelectionCandidate> selection{{QStringLiteral("Interview A"), 0.125, 0.075},
                                                         {QStringLiteral("Compound 1"), 0.3, 0.05}};
    ScratchDir workspace;
};

TEST_F(TimelineMentionCandidatesTest, TheExportedProjectIsMatchedInSelectionOrder)
{
    // Records what the runner was asked for. The output path is left out, as the test cannot know
    // the name of the scratch folder it lies in.
    QStringList asked;
    // Plays the export tool: it writes the library where it is told and reports status 0. The file
    // closes when the function returns, before it is read.
    const auto exportProject = [&](const QString &library, const QString &project, const std::optional<QString> &event,
                                   const QString &output, const QString &workingDirectory) {
        asked << library << project << event.value_or("(none)") << workingDirectory;
        QFile file(output);
        file.open(QIODevice::WriteOnly);
        file.write(kLibrary);
        return TimelineProjectExportRun{0, "exported", ""};
    };
    const auto segments = Broker::resolveTimelineMentionCandidates(selection, workspace.path(), "/L/Trip.fcpbundle",
                                                                   "Cut 1", QStringLiteral("  Day 1 "), exportProject);
    ASSERT_EQ(segments.size(), 2);
    EXPECT_EQ(segments.at(0).clipName, "Interview A");
    EXPECT_EQ(segments.at(1).elementName, "ref-clip");
    // The event name arrives trimmed, and the workspace is the working directory.
    EXPECT_EQ(asked, (QStringList{"/L/Trip.fcpbundle", "Cut 1", "Day 1", workspace.path()}));
    EXPECT_TRUE(scratchFolders().isEmpty()) << scratchFolders().join(' ').toStdString();
}

// The export is read whole while the machine's memory holds it: past a sixteenth of it, and only
// there, the read is refused.
TEST_F(TimelineMentionCandidatesTest, AnExportIsReadWholeWhileTheMachineHoldsIt)
{
    // The library with 3 MiB of white space after it.
    const QByteArray padded = QByteArray(kLibrary) + QByteArray(3 * 1024 * 1024, ' ');
    // Writes a little over 3 MiB, which is within 64 / 16 = 4 MiB and past 32 / 16 = 2 MiB.
    const auto exportProject = [&](const QString &, const QString &, const std::optional<QString> &, const QString &output,
                                   const QString &) {
        QFile file(output);
        file.open(QIODevice::WriteOnly);
        file.write(padded);
        return TimelineProjectExportRun{0, "exported", ""};
    };
    // Runs the export again on each call, so each pretended machine reads a newly written file.
    const auto resolve = [&] {
        return Broker::resolveTimelineMentionCandidates(selection, workspace.path(), "/L/Trip.fcpbundle", "Cut 1",
                                                        std::nullopt, exportProject);
    };
    onMachines({{"a machine of 64 MiB holds it", 64 * 1024 * 1024, true},
                {"a machine of 32 MiB does not", 32 * 1024 * 1024, false}},
               [&](bool read) {
                   if (read) {
                       EXPECT_EQ(resolve().size(), 2);
                   } else {
                       // Asks just that the call fails, whatever the type of the exception.
                       EXPECT_ANY_THROW(resolve());
                   }
               });
}

TEST_F(TimelineMentionCandidatesTest, AFailedOrEmptyExportFailsWithTheToolsWords)
{
    // Status 3 with a blank first text and a reason in the second: the message passes over the
    // blank one and appends the reason trimmed.
    const auto failing = [](const QString &, const QString &, const std::optional<QString> &, const QString &,
                            const QString &) { return TimelineProjectExportRun{3, "  ", " library is locked \n"}; };
    // A default-made result does not count as a failed run, yet the file holds nothing but white
    // space, which is treated like an empty one.
    const auto silent = [](const QString &, const QString &, const std::optional<QString> &, const QString &output,
                           const QString &) {
        QFile file(output);
        file.open(QIODevice::WriteOnly);
        file.write(" \n");
        return TimelineProjectExportRun{};
    };
    // Goes through std::exception, so what() has to carry the full message and not just
    // description().
    const auto message = [&](const TimelineProjectExport &exportProject) {
        try {
            Broker::resolveTimelineMentionCandidates(selection, workspace.filePath("gone"), "/L", "Cut 1", std::nullopt,
                                                     exportProject);
        } catch (const std::exception &error) {
            return QString::fromUtf8(error.what());
        }
        return QStringLiteral("(no error)");
    };
    EXPECT_EQ(message(failing),
              "Could not export the current Final Cut project for a timeline clip mention. library is locked");
    EXPECT_EQ(message(silent), "Final Cut project export for a timeline clip mention produced an empty FCPXML file.");
    // Reports no failure but writes no file at all, which gives the same message as a blank one.
    const auto nothing = [](const QString &, const QString &, const std::optional<QString> &, const QString &,
                            const QString &) { return TimelineProjectExportRun{}; };
    EXPECT_EQ(message(nothing), "Final Cut project export for a timeline clip mention produced an empty FCPXML file.");
    // Three failed runs have gone before, so this shows that the scratch folder is removed when an
    // export fails too.
    EXPECT_TRUE(scratchFolders().isEmpty());
}

} // namespace
