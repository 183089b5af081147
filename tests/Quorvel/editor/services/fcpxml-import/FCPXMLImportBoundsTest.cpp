// What an outside FCPXML document may ask of the import: times it cannot read are said at the
// element that holds them, and its size is bounded in words.

#include "Quorvel/editor/services/fcpxml-import/FCPXMLConvertPipeline.h"

#include "Quorvel/editor/document/project-yaml/YAMLImportLogic.h"
#include "tests/Quorvel/editor/services/fcpxml-import/FCPXMLPipelineTestSupport.h"
#include "tests/testkit/FileContents.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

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

// Times that cannot be read (a zero denominator, numbers beyond 64 bits, a decimal past the
// microseconds a time counts in), a start long before the media and a clip too short to hold:
// each is said at its element, with what the import made of it, and the rest of the document
// imports.
TEST(FCPXMLImportBoundsTest, TimesThatCannotBeTakenAsWrittenAreSaidAtTheirElement)
{
    const QString good = QStringLiteral(R"(<asset-clip ref="v" offset="0s" duration="1s"/>)");
    struct Case {
        const char *name;
        QByteArray text;
        QString path;
        QString construct;
        QString disposition; // a part of it
        QStringList segments;
    };
    const Case cases[] = {
        {"a zero denominator", boundsDocument(good + R"(<asset-clip ref="v" offset="1/0s" duration="1s"/>)"), "spine[1]/asset-clip",
         "offset \"1/0s\"", "Cannot be read as a time: its denominator is 0; the element was placed as if it had no offset.",
         {"0 1", "1 1"}},
        {"a decimal past the microseconds", boundsDocument(good + R"(<asset-clip ref="v" offset="1s" duration="1e18s"/>)"),
         "spine[1]/asset-clip", "duration \"1e18s\"", "it is too large to count in microseconds; the element was read as lasting no time",
         {"0 1"}},
        {"numbers beyond 64 bits", boundsDocument(good + R"(<asset-clip ref="v" offset="1s" start="99999999999999999999/25s" duration="1s"/>)"),
         "spine[1]/asset-clip", "start \"99999999999999999999/25s\"", "its numbers do not fit 64 bits", {"0 1", "1 1"}},
        {"a start long before the media", boundsDocument(good + R"(<asset-clip ref="v" offset="1s" start="-1000000000000000000s" duration="1s"/>)"),
         "spine[1]/asset-clip", "start", "The clip starts 1e+18 s before its media's first frame; it plays from that frame.",
         {"0 1", "1 1"}},
        {"a clip of 1.08e-19 s", boundsDocument(good + R"(<asset-clip ref="v" offset="1s" duration="1/9223372036854775807s"/>)"),
         "spine[1]/asset-clip", "video timing", "Lasts 1.08e-19 s, under a microsecond, too short for a timeline to hold; dropped.",
         {"0 1"}},
        {"a keyframe's time",
         boundsDocument(R"(<asset-clip ref="v" offset="0s" duration="1s"><adjust-transform><param name="position"><keyframeAnimation>)"
                  R"(<keyframe time="1/0s" value="0 0"/></keyframeAnimation></param></adjust-transform></asset-clip>)"),
         "spine[0]/asset-clip/adjust-transform/position", "keyframe time \"1/0s\"", "the keyframe was ignored", {"0 1"}},
        {"the sequence's timecode start", boundsDocument(good, R"(tcStart="3600")"), "sequence", "tcStart \"3600\"",
         "it is not a number of seconds such as 10s, 1.5s or 1001/30000s; the sequence was read as starting at 0 s", {"0 1"}},
        {"a fade's length",
         boundsDocument(R"(<asset-clip ref="v" offset="0s" duration="1s"><adjust-volume><param name="amount"><fadeIn duration="2/0s"/>)"
                  R"(</param></adjust-volume></asset-clip>)"),
         "spine[0]/asset-clip/adjust-volume", "fadeIn duration \"2/0s\"", "the fade was ignored", {"0 1"}},
        {"an asset's length", boundsDocument(good, {}, "one minute"), "resources/asset[v]", "duration \"one minute\"",
         "the asset was read as having no duration", {"0 1"}},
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
        EXPECT_EQ(boundsSegmentsOf(result.outputURL.toLocalFile()), c.segments);
    }
}
