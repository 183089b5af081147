// What an outside FCPXML document may ask of the import: times it cannot read are said at the
// element that holds them, and its size is bounded in words.

#include "Quorvel/editor/services/fcpxml-import/FCPXMLConvertPipeline.h"

#include "Quorvel/editor/document/project-yaml/YAMLImportLogic.h"
#include "tests/Quorvel/editor/services/fcpxml-import/FCPXMLPipelineTestSupport.h"
#include "tests/testkit/FileContents.h"
#include "tests/testkit/TestEnvironment.h"
#include "platform/foundation/MachineMemory.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/resource.h>

using namespace quorvel;
using namespace quorvel::FCPXMLConvertPipeline;
using quorvel::testing::ScratchDir;

namespace {

QByteArray boundsDocument(const QString &spine, const QString &sequenceAttributes = {}, const QString &assetDuration = QStringLiteral("60s"))
{
    return (QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<fcpxml version="1.11">
  <resources>
    <format id="r1" frameDuration="1/25s" width="1920" height="1080"/>
    <asset id="v" name="Take" start="0s" duration="%1" hasVideo="1" hasAudio="1"><media-rep src="file:///media/Take.mov"/></asset>
  </resources>
  <library><event name="E"><project name="P"><sequence format="r1" %2><spine>%3</spine></sequence></project></event></library>
</fcpxml>
)")
                .arg(assetDuration, sequenceAttributes, spine))
        .toUtf8();
}

FcpxmlToQrvymlResult importBoundsText(const ScratchDir &scratch, const QByteArray &text)
{
    fcpxml_pipeline_test::writeFile(scratch.filePath("in.fcpxml"), text);
    return runFcpxmlToQrvyml({QUrl::fromLocalFile(scratch.filePath("in.fcpxml")), QUrl::fromLocalFile(scratch.filePath("out.qrvyml")),
                              std::nullopt, std::nullopt, false, false});
}

// Start and length of every segment of the written project, as the editor reads it.
QStringList boundsSegmentsOf(const QString &yamlPath)
{
    const QString yaml = QString::fromUtf8(quorvel::testing::fileBytes(yamlPath));
    const DraftDocument decoded = YAMLImportLogic::decodeDraftDocument(yaml);
    const auto assets = fcpxml_pipeline_test::projectAssets(decoded, yaml, 60);
    QStringList rows;
    for (const SegmentModel &segment : YAMLImportLogic::makeSteps(decoded, assets.paths, assets.assets).segments)
        rows.append(QString::number(segment.targetStart) + u' ' + QString::number(segment.duration));
    rows.sort();
    return rows;
}

} // namespace

// A start long before the media and a clip too short to hold: each is said at its element, with
// what the import made of it, and the rest of the document imports.
TEST(FCPXMLImportBoundsTest, TimesThatCannotBeTakenAsWrittenAreSaidAtTheirElement)
{
    using Severity = FCPXMLConversionFinding::Severity;
    const QString good = QStringLiteral(R"(<asset-clip ref="v" offset="0s" duration="1s"/>)");
    struct Case {
        const char *name;
        QByteArray text;
        QString path;
        QString construct;
        QString disposition; // a part of it
        QStringList segments;
        Severity severity = Severity::approximated; // dropped where the draft leaves it out
    };
    const Case cases[] = {
        {"a start long before the media", boundsDocument(good + R"(<asset-clip ref="v" offset="1s" start="-1000000000000000000s" duration="1s"/>)"),
         "spine[1]/asset-clip", "start", "The clip starts 1e+18 s before its media's first frame; it plays from that frame.",
         {"0 1", "1 1"}},
        {"a clip of 1.08e-19 s", boundsDocument(good + R"(<asset-clip ref="v" offset="1s" duration="1/9223372036854775807s"/>)"),
         "spine[1]/asset-clip", "video timing", "Lasts 1.08e-19 s, under a microsecond, too short for a timeline to hold; dropped.",
         {"0 1"}, Severity::dropped},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch;
        const auto result = importBoundsText(scratch, c.text);
        const auto found = std::find_if(result.report.findings.cbegin(), result.report.findings.cend(), [&](const auto &finding) {
            return finding.fcpxmlPath == c.path && finding.construct == c.construct;
        });
        ASSERT_NE(found, result.report.findings.cend()) << result.report.summaryText().toStdString();
        EXPECT_TRUE(found->disposition.contains(c.disposition)) << found->disposition.toStdString();
        EXPECT_EQ(found->severity, c.severity);
        EXPECT_EQ(boundsSegmentsOf(result.outputURL.toLocalFile()), c.segments);
    }
}

// A time that is no time is taken as absent, without a word: the clip follows the one before it,
// lasts no time or plays from its media's start, the sequence starts at 0 s, the asset has no
// length of its own, the keyframe and the caption that lasts no time are left out, the fade has
// no length and the caption starts with its clip.
TEST(FCPXMLImportBoundsTest, AnOwnTimeThatIsNoTimeIsTakenAsAbsentSilently)
{
    const QString good = QStringLiteral(R"(<asset-clip ref="v" offset="0s" duration="1s"/>)");
    const struct {
        const char *name;
        QByteArray text;
        QStringList segments;
    } cases[] = {
        {"a zero denominator", boundsDocument(good + R"(<asset-clip ref="v" offset="1/0s" duration="1s"/>)"), {"0 1", "1 1"}},
        {"a decimal past the microseconds", boundsDocument(good + R"(<asset-clip ref="v" offset="1s" duration="1e18s"/>)"), {"0 1"}},
        {"numbers beyond 64 bits", boundsDocument(good + R"(<asset-clip ref="v" offset="1s" start="99999999999999999999/25s" duration="1s"/>)"),
         {"0 1", "1 1"}},
        {"the sequence's timecode start", boundsDocument(good, R"(tcStart="3600")"), {"0 1"}},
        {"an asset's length", boundsDocument(good, {}, "one minute"), {"0 1"}},
        {"a keyframe's time",
         boundsDocument(R"(<asset-clip ref="v" offset="0s" duration="1s"><adjust-transform><param name="position"><keyframeAnimation>)"
                  R"(<keyframe time="1/0s" value="0 0"/></keyframeAnimation></param></adjust-transform></asset-clip>)"),
         {"0 1"}},
        {"a fade's length",
         boundsDocument(R"(<asset-clip ref="v" offset="0s" duration="1s"><adjust-volume><param name="amount"><fadeIn duration="2/0s"/>)"
                  R"(</param></adjust-volume></asset-clip>)"),
         {"0 1"}},
        {"a caption's length",
         boundsDocument(R"(<asset-clip ref="v" offset="0s" duration="1s"><caption lane="1" offset="0s" duration="1/0s"><text>Hi</text>)"
                  R"(</caption></asset-clip>)"),
         {"0 1"}},
        {"a caption's offset",
         boundsDocument(R"(<asset-clip ref="v" offset="0s" duration="1s"><caption lane="1" offset="x" duration="1s"><text>Hi</text>)"
                  R"(</caption></asset-clip>)"),
         {"0 1", "0 1"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch;
        const auto result = importBoundsText(scratch, c.text);
        EXPECT_FALSE(result.report.summaryText().contains(QStringLiteral("Cannot be read as a time"))) << result.report.summaryText().toStdString();
        EXPECT_EQ(boundsSegmentsOf(result.outputURL.toLocalFile()), c.segments);
    }
}

namespace {

qint64 boundsPeakResidentKiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A document of `count` repetitions of `element` in the spine, "{n}" in it standing for the
// repetition's number and "{children}" for `children`, written piece by piece so that the test
// itself never holds it.
void writeRepeated(const QString &path, int count, const char *element, const QString &children = {})
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"(<?xml version="1.0" encoding="UTF-8"?><fcpxml version="1.10"><resources>)"
               R"(<format id="r1" frameDuration="1/25s" width="1920" height="1080"/>)"
               R"(<asset id="v" name="take.mov" hasVideo="1" hasAudio="1" duration="36000s"><media-rep src="file:///media/take.mov"/></asset>)"
               R"(</resources><library><event name="E"><project name="Huge"><sequence format="r1"><spine>)");
    QByteArray piece;
    for (int i = 0; i < count; ++i) {
        piece += QString::fromLatin1(element).replace(QStringLiteral("{n}"), QString::number(i)).replace(QStringLiteral("{children}"), children).toUtf8();
        if (piece.size() > (1 << 20) || i + 1 == count) {
            ASSERT_EQ(file.write(piece), piece.size());
            piece.clear();
        }
    }
    file.write("</spine></sequence></project></event></library></fcpxml>");
}

// What reading the refused document may add to the peak: its text and the parser's copy of it
// for its document type, and none of the gigabytes a tree, items and segments of a million
// clips take. AddressSanitizer keeps freed blocks in its quarantine (256 MiB by default) and a
// shadow byte per eight.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 refusalPeakKiB = (320 + 384) * 1024;
#else
constexpr qint64 refusalPeakKiB = 320 * 1024;
#endif

} // namespace

// The machine's memory, as the import sees it, for the length of a test.
struct ScopedMachineMemory {
    explicit ScopedMachineMemory(qint64 bytes) { MachineMemory::setPhysicalBytesForTesting(bytes); }
    ~ScopedMachineMemory() { MachineMemory::setPhysicalBytesForTesting(std::nullopt); }
};

// A million one-frame clips (88 MB) take the import about 2.2 GB: on a machine of 1 GB the
// document is refused in words, in a fresh process, for a fraction of that, and no project is
// written.
TEST(FCPXMLImportBoundsTest, AMillionClipDocumentIsRefusedInWordsBeforeItIsReadOnAMachineTooSmallForIt)
{
    if (!quorvel::testing::inFreshProcess())
        return;
    const ScopedMachineMemory machine(qint64(1) << 30);
    ScratchDir scratch;
    writeRepeated(scratch.filePath("million.fcpxml"), 1'000'000,
                  R"(<asset-clip ref="v" name="c{n}" offset="{n}/25s" start="{n}/25s" duration="1/25s"/>)");
    const qint64 before = boundsPeakResidentKiB();
    try {
        runFcpxmlToQrvyml({QUrl::fromLocalFile(scratch.filePath("million.fcpxml")), QUrl::fromLocalFile(scratch.filePath("million.qrvyml")),
                           std::nullopt, std::nullopt, false, false});
        ADD_FAILURE() << "the document was imported";
    } catch (const FCPXMLImportError &error) {
        EXPECT_EQ(error.kind(), FCPXMLImportError::Kind::documentTooLarge);
        EXPECT_TRUE(error.errorDescription().startsWith("Reading the FCPXML document would take more than this machine's 1.0 GB of memory: it "
                                                        "holds at least "))
            << error.errorDescription().toStdString();
        EXPECT_TRUE(error.errorDescription().contains("and project 'Huge' at least ")) << error.errorDescription().toStdString();
    }
    EXPECT_LT(boundsPeakResidentKiB() - before, refusalPeakKiB);
    EXPECT_FALSE(QFileInfo::exists(scratch.filePath("million.qrvyml")));
}

// More clips than a round number of our own once allowed import where the machine holds them.
TEST(FCPXMLImportBoundsTest, AProjectOfMoreThanTwoHundredThousandClipsImports)
{
    ScratchDir scratch;
    writeRepeated(scratch.filePath("large.fcpxml"), 200'001, R"(<asset-clip ref="v" offset="{n}/25s" duration="1/25s"/>)");
    const auto result = runFcpxmlToQrvyml({QUrl::fromLocalFile(scratch.filePath("large.fcpxml")),
                                           QUrl::fromLocalFile(scratch.filePath("large.qrvyml")), std::nullopt, std::nullopt, false, false});
    for (const auto &finding : result.report.findings)
        EXPECT_NE(finding.fcpxmlPath, "(output)") << finding.disposition.toStdString();
    const QByteArray yaml = quorvel::testing::fileBytes(result.outputURL.toLocalFile());
    EXPECT_EQ(yaml.count("add_video"), 200'001);
}

// A document, or a project to convert, whose text alone the machine could not read through is
// refused before it is read, naming the machine's memory.
TEST(FCPXMLImportBoundsTest, TextLargerThanTheMachineCanReadIsRefusedNamingItsMemory)
{
    const ScopedMachineMemory machine(qint64(32) << 20);
    ScratchDir scratch;
    writeRepeated(scratch.filePath("long.fcpxml"), 220'000, R"(<asset-clip ref="v" offset="{n}/25s" duration="1/25s"/>)");
    ASSERT_GT(QFileInfo(scratch.filePath("long.fcpxml")).size(), (qint64(32) << 20) / 3);
    try {
        runFcpxmlToQrvyml({QUrl::fromLocalFile(scratch.filePath("long.fcpxml")), QUrl::fromLocalFile(scratch.filePath("long.qrvyml")),
                           std::nullopt, std::nullopt, false, false});
        ADD_FAILURE() << "the document was read";
    } catch (const FCPXMLConvertError &error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), "Could not read input " + scratch.filePath("long.fcpxml")
                                                       + ": reading it would take more than this machine's 32.0 MB of memory");
    }

    QByteArray project = "steps:\n";
    while (project.size() < 1024 * 1024)
        project += "  - add_text: {text: Hello, duration: 1}\n";
    fcpxml_pipeline_test::writeFile(scratch.filePath("long.qrvyml"), project);
    QrvymlToFcpxmlRequest request;
    request.inputYamlURL = QUrl::fromLocalFile(scratch.filePath("long.qrvyml"));
    request.outputFcpxmlURL = QUrl::fromLocalFile(scratch.filePath("back.fcpxml"));
    try {
        quorvel::testing::runTask(runQrvymlToFcpxml(request));
        ADD_FAILURE() << "the project was converted";
    } catch (const FCPXMLConvertError &error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), "Could not read input " + scratch.filePath("long.qrvyml")
                                                       + ": converting it would take more than this machine's 32.0 MB of memory");
    }
}

// The other ways a small document asks for much on a small machine: more nodes than its memory
// holds, clips split into more segments than it holds, and clips of one lane overlapping more
// deeply than tracks should be made for them. Each is refused in words.
TEST(FCPXMLImportBoundsTest, DocumentsThatWouldCostTooMuchAreRefusedInWords)
{
    QString keyframes;
    for (int i = 0; i < 255; ++i)
        keyframes += QStringLiteral(R"(<keyframe time="%1/25s" value="%2 0"/>)").arg(i + 1).arg(i);
    struct Case {
        const char *name;
        qint64 machineMemory;
        int count;
        const char *element;
        QString children;
        FCPXMLImportError::Kind kind;
        QString description; // its beginning
    };
    const Case cases[] = {
        {"four million nodes of markers on a machine of 256 MB", qint64(256) << 20, 1'400'000, R"(<marker start="0s" value="{n}"/>)", {},
         FCPXMLImportError::Kind::documentTooLarge,
         "Reading the FCPXML document would take more than this machine's 256.0 MB of memory: it holds at least "},
        {"a thousand clips of 256 zoom spans on a machine of 200 MB", qint64(200) << 20, 1000,
         R"(<asset-clip ref="v" offset="{n}00s" start="0s" duration="20s"><adjust-transform><param name="position"><keyframeAnimation>{children})"
         R"(</keyframeAnimation></param></adjust-transform></asset-clip>)",
         keyframes, FCPXMLImportError::Kind::tooManySegments, "Project 'Huge' would make at least "},
        {"101 clips over one another on one lane", MachineMemory::physicalBytes(), 1,
         R"(<asset-clip ref="v" offset="0s" duration="100s">{children}</asset-clip>)",
         QString(R"(<asset-clip ref="v" lane="1" offset="0s" duration="10s"/>)").repeated(101),
         FCPXMLImportError::Kind::tooManyOverlaps,
         "The clip at spine[0]/asset-clip/asset-clip[100] overlaps clips of its lane on 100 tracks already; an import spreads a lane over "
         "at most that many."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedMachineMemory machine(c.machineMemory);
        ScratchDir scratch;
        writeRepeated(scratch.filePath("in.fcpxml"), c.count, c.element, c.children);
        try {
            runFcpxmlToQrvyml({QUrl::fromLocalFile(scratch.filePath("in.fcpxml")), QUrl::fromLocalFile(scratch.filePath("out.qrvyml")),
                               std::nullopt, std::nullopt, false, false});
            ADD_FAILURE() << "the document was imported";
        } catch (const FCPXMLImportError &error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_TRUE(error.errorDescription().startsWith(c.description)) << error.errorDescription().toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(scratch.filePath("out.qrvyml")));
    }
}
