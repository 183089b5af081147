// Project YAML to FCPXML with media as cameras and recorders write it: anamorphic HDV, 5.1 sound
// and a 96 kHz recording, each written as the media is and valid against the format's DTD.

#include "Quorvel/editor/services/fcpxml-import/FCPXMLConvertPipeline.h"

#include "platform/foundation/XmlDocument.h"
#include "tests/Quorvel/editor/services/fcpxml-import/FCPXMLPipelineTestSupport.h"
#include "tests/testkit/FileContents.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::FCPXMLConvertPipeline;
using quorvel::testing::ScratchDir;

namespace {

// The asset paths are relative and resolve beside the project file, which the test writes to
// project/cut.qrvyml with the media in project/media. The two videos follow each other, 0 to 1 s
// and 1 to 2 s, and the recording plays under the first.
const char *const cameraProject = R"(draft:
  width: 1920
  height: 1080
  fps: 25
assets:
  hdv: media/hdv.mov
  surround: media/surround.mp4
  recorder: media/recorder.wav
steps:
  - add_video: {resource: $assets.hdv, start: 0, end: 1, target_start: 0}
  - add_video: {resource: $assets.surround, start: 0, end: 1, target_start: 1}
  - add_audio: {resource: $assets.recorder, start: 0, end: 1, target_start: 0}
)";

// What the document says of the asset whose media file has this name, and of its format.
struct WrittenAsset {
    // Both maps stay empty when no asset matches. A lookup with value() then gives an empty
    // string, so a comparison with an expected number fails instead of crashing.
    QMap<QString, QString> asset;
    QMap<QString, QString> format;
};

// Walks libxml2's linked list of attributes, so a test can ask both for a value and, with
// contains(), whether the attribute was written at all.
QMap<QString, QString> attributesOf(xmlNodePtr element)
{
    QMap<QString, QString> values;
    for (xmlAttrPtr attribute = element->properties; attribute; attribute = attribute->next) {
        const char *name = reinterpret_cast<const char *>(attribute->name);
        values.insert(QString::fromUtf8(name), Xml::attribute(element, name).value_or(QString()));
    }
    return values;
}

// Finds the asset through its media-rep, because the file name stands in the src of that child and
// not on the asset itself. The maps hold copied strings, so they outlive the parsed tree. Should
// several assets name the file, the last one wins.
WrittenAsset writtenAsset(const QByteArray &document, const QString &fileName)
{
    const XmlDocument xml = XmlDocument::parse(document, XmlParseOptions{});
    QHash<QString, xmlNodePtr> formats;
    WrittenAsset found;
    for (xmlNodePtr resources : Xml::childElements(xml.root(), "resources")) {
        // All formats of a resources element are indexed before its assets are read, so a format
        // may stand after the asset that refers to it.
        for (xmlNodePtr format : Xml::childElements(resources, "format"))
            formats.insert(Xml::attribute(format, "id").value_or(QString()), format);
        for (xmlNodePtr asset : Xml::childElements(resources, "asset")) {
            for (xmlNodePtr rep : Xml::childElements(asset, "media-rep")) {
                // The leading slash makes the whole last path component match: "hdv.mov" does not
                // find a file called "old-hdv.mov".
                if (!Xml::attribute(rep, "src").value_or(QString()).endsWith(u'/' + fileName))
                    continue;
                found.asset = attributesOf(asset);
                // An asset may have no format attribute, or name an id that is not among the
                // formats; its format map then stays empty.
                if (const auto format = Xml::attribute(asset, "format"); format && formats.contains(*format))
                    found.format = attributesOf(formats.value(*format));
            }
        }
    }
    return found;
}

} // namespace

TEST(FCPXMLCameraMediaExportTest, AnamorphicAndSurroundMediaAreWrittenAsTheyAre)
{
    ScratchDir scratch;
    const QString media = scratch.filePath("project/media");
    // ffmpeg does not create missing folders, so this one has to exist before the first file is
    // made.
    QDir().mkpath(media);
    // HDV: 1440 stored pixels a line, each 4:3 wide, shown 1920 wide.
    EXPECT_EQ(quorvel::testing::runMediaTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=1440x1080:rate=25", "-t", "1",
                                                        "-vf", "setsar=4/3", "-c:v", "libx264", "-pix_fmt", "yuv420p", media + "/hdv.mov"}),
              QString());
    // The sine source is mono at ffmpeg's default of 44100 Hz, and "-ac 6" spreads it over six
    // channels. That is where the 6 and the 44100 expected below come from. Both sources are
    // endless, so "-t 1" is what ends the file.
    EXPECT_EQ(quorvel::testing::runMediaTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f",
                                                        "lavfi", "-i", "sine=frequency=440", "-t", "1", "-c:v", "libx264", "-pix_fmt",
                                                        "yuv420p", "-c:a", "aac", "-ac", "6", "-channel_layout", "5.1",
                                                        media + "/surround.mp4"}),
              QString());
    // The rate is set on the source itself, so the WAV file holds 96000 samples a second and the
    // one channel that sine makes.
    EXPECT_EQ(quorvel::testing::runMediaTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=96000",
                                                        "-t", "1", "-c:a", "pcm_s24le", media + "/recorder.wav"}),
              QString());
    fcpxml_pipeline_test::writeFile(scratch.filePath("project/cut.qrvyml"), cameraProject);

    // The output lies outside the project folder, so media paths relative to the project file
    // would not resolve from it.
    const QString output = scratch.filePath("cut.fcpxml");
    quorvel::testing::runTask(runQrvymlToFcpxml(
        {QUrl::fromLocalFile(scratch.filePath("project/cut.qrvyml")), QUrl::fromLocalFile(output), std::nullopt, {}, false, false, false}));
    const QByteArray document = quorvel::testing::fileBytes(output);

    const WrittenAsset hdv = writtenAsset(document, "hdv.mov");
    // The stored width is expected, not the shown one. The shape is carried by paspH and paspV:
    // 1440 * 4 / 3 = 1920.
    EXPECT_EQ(hdv.format.value("width"), "1440");
    EXPECT_EQ(hdv.format.value("height"), "1080");
    EXPECT_EQ(hdv.format.value("paspH"), "4");
    EXPECT_EQ(hdv.format.value("paspV"), "3");
    const WrittenAsset surround = writtenAsset(document, "surround.mp4");
    EXPECT_EQ(surround.asset.value("audioChannels"), "6");
    EXPECT_EQ(surround.asset.value("audioRate"), "44100");
    EXPECT_FALSE(surround.format.contains("paspH")) << "square pixels say nothing of their aspect";
    const WrittenAsset recorder = writtenAsset(document, "recorder.wav");
    EXPECT_EQ(recorder.asset.value("audioChannels"), "1");
    EXPECT_EQ(recorder.asset.value("audioRate"), "96000");

    // The version is cut from the text so that the DTD follows whatever version the writer
    // declares: a document that starts its root with <fcpxml version="1.14" is checked against
    // fcpxml-1.14.dtd. This needs version to be the first attribute of the root, with one space
    // before it.
    const QString version = QString::fromUtf8(document).section(QStringLiteral("<fcpxml version=\""), 1, 1).section(u'"', 0, 0);
    const QString dtd = quorvel::testing::sourceDir() + "/resources/final-cut-agent/FCPXMLDTD/fcpxml-" + version + ".dtd";
    // With --noout the tree is not printed, so a valid document leaves nothing to report. The
    // option --dtdvalid names the DTD to use whatever the document declares, and --nonet keeps
    // xmllint off the network.
    EXPECT_EQ(quorvel::testing::runMediaTool("xmllint", {"--noout", "--nonet", "--dtdvalid", dtd, output}), QString());
}

// Source times are frame times of the project, unreduced, counted from the media's start
// timecode; only where the project's grid would move a time off the media's own frames (29.97 fps
// media in a 30 fps project, with or without a timecode) is it written as the media's exact time.
TEST(FCPXMLCameraMediaExportTest, SourceTimesAreTheProjectsFrameTimesUnlessTheyWouldMoveOffTheMedia)
{
    ScratchDir scratch;
    const QString media = scratch.filePath("project/media");
    QDir().mkpath(media);
    // Two frame rates, each with and without a start timecode. The semicolon in 01:00:00;00 marks
    // drop-frame counting, which matters for the expected start of that clip.
    const struct {
        const char *file;
        const char *rate;
        const char *timecode; // none when empty
    } movies[] = {{"tc30.mov", "30", "00:00:10:00"}, {"plain30.mov", "30", ""}, {"tc2997.mov", "30000/1001", "01:00:00;00"},
                  {"plain2997.mov", "30000/1001", ""}};
    for (const auto &movie : movies) {
        QStringList arguments{"-v", "error", "-y", "-f", "lavfi", "-i", QStringLiteral("testsrc=size=320x240:rate=%1").arg(movie.rate), "-t", "4"};
        // An empty timecode must leave the option out altogether, since ffmpeg would be given an
        // empty value otherwise.
        if (*movie.timecode)
            arguments << "-timecode" << movie.timecode;
        EXPECT_EQ(quorvel::testing::runMediaTool("ffmpeg", arguments << "-c:v" << "libx264" << "-pix_fmt" << "yuv420p" << media + "/" + movie.file),
                  QString());
    }
    EXPECT_EQ(quorvel::testing::runMediaTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100",
                                                        "-t", "2", "-ac", "1", media + "/tone.wav"}),
              QString());
    // At 30 fps a frame is 1/30 s. The start of 1.001 s for plain2997 is exactly its frame 30, as
    // 30 * 1001/30000 = 1.001, and lies between two frames of the project. The fifth step plays
    // half a second of source at half speed, so it fills one second of the timeline.
    fcpxml_pipeline_test::writeFile(scratch.filePath("project/cut.qrvyml"), R"(draft: {width: 320, height: 240, fps: 30}
assets:
  tc30: media/tc30.mov
  plain30: media/plain30.mov
  tc2997: media/tc2997.mov
  plain2997: media/plain2997.mov
  tone: media/tone.wav
steps:
  - add_video: {resource: $assets.tc30, start: 1, end: 2, target_start: 0}
  - add_video: {resource: $assets.plain30, start: 1, end: 2, target_start: 1}
  - add_video: {resource: $assets.tc2997, start: 0, end: 1, target_start: 2}
  - add_video: {resource: $assets.plain2997, start: 1.001, end: 2, target_start: 3}
  - add_video: {resource: $assets.tc30, start: 0.5, end: 1, speed: 0.5, target_start: 4}
  - add_audio: {resource: $assets.tone, start: 0.1, end: 0.6, target_start: 0.5}
)");
    const QString output = scratch.filePath("cut.fcpxml");
    quorvel::testing::runTask(runQrvymlToFcpxml(
        {QUrl::fromLocalFile(scratch.filePath("project/cut.qrvyml")), QUrl::fromLocalFile(output), std::nullopt, {}, false, false, false}));
    const XmlDocument xml = XmlDocument::parse(quorvel::testing::fileBytes(output), XmlParseOptions{});
    // Name, start and offset of every asset clip, the values of a clip's time map, in document order.
    const auto rows = [&](const QString &xpath) {
        QStringList found;
        for (xmlNodePtr clip : xml.select(xpath)) {
            // A missing attribute shows as "-", which keeps it apart from one written as "0s".
            QStringList row{Xml::attribute(clip, "name").value_or("?"), Xml::attribute(clip, "start").value_or("-"),
                            Xml::attribute(clip, "offset").value_or("-")};
            // The path is relative to the clip, so only its own time map adds values; a clip
            // without one keeps three columns.
            for (xmlNodePtr point : xml.select(QStringLiteral("timeMap/timept"), clip))
                row << Xml::attribute(point, "value").value_or("?");
            found << row.join(u' ');
        }
        return found;
    };
    // tc30 starts at 10 s, or 300/30, so second 1 is 330/30. The tone sits inside that clip and
    // its offset counts in the clip's time: 330 + 0.5 * 30 = 345. For tc2997, drop-frame
    // 01:00:00;00 is frame 107892, and 107892 * 1001/30000 = 8999991/2500. The slowed clip starts
    // at 0s and keeps its source range in the time map: 300 + 15 = 315 to 300 + 30 = 330.
    EXPECT_EQ(rows(QStringLiteral("//sequence//asset-clip")),
              (QStringList{"tc30.mov 330/30s 0s", "tone.wav 3/30s 345/30s", "plain30.mov 30/30s 30/30s",
                           "tc2997.mov 8999991/2500s 60/30s", "plain2997.mov 1001/1000s 90/30s", "tc30.mov 0s 120/30s 315/30s 330/30s"}));
    // The event lists each media file once, ordered by name, although tc30 is used twice on the
    // timeline. Its clips start at the first frame of the media, 300/30s for tc30, and have no
    // offset because they lie on no timeline.
    EXPECT_EQ(rows(QStringLiteral("/fcpxml/library/event/asset-clip")),
              (QStringList{"plain2997.mov 0s -", "plain30.mov 0s -", "tc2997.mov 8999991/2500s -", "tc30.mov 300/30s -", "tone.wav 0s -"}));
}
