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
    QMap<QString, QString> asset;
    QMap<QString, QString> format;
};

QMap<QString, QString> attributesOf(xmlNodePtr element)
{
    QMap<QString, QString> values;
    for (xmlAttrPtr attribute = element->properties; attribute; attribute = attribute->next) {
        const char *name = reinterpret_cast<const char *>(attribute->name);
        values.insert(QString::fromUtf8(name), Xml::attribute(element, name).value_or(QString()));
    }
    return values;
}

WrittenAsset writtenAsset(const QByteArray &document, const QString &fileName)
{
    const XmlDocument xml = XmlDocument::parse(document, XmlParseOptions{});
    QHash<QString, xmlNodePtr> formats;
    WrittenAsset found;
    for (xmlNodePtr resources : Xml::childElements(xml.root(), "resources")) {
        for (xmlNodePtr format : Xml::childElements(resources, "format"))
            formats.insert(Xml::attribute(format, "id").value_or(QString()), format);
        for (xmlNodePtr asset : Xml::childElements(resources, "asset")) {
            for (xmlNodePtr rep : Xml::childElements(asset, "media-rep")) {
                if (!Xml::attribute(rep, "src").value_or(QString()).endsWith(u'/' + fileName))
                    continue;
                found.asset = attributesOf(asset);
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
    QDir().mkpath(media);
    // HDV: 1440 stored pixels a line, each 4:3 wide, shown 1920 wide.
    EXPECT_EQ(quorvel::testing::runMediaTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=1440x1080:rate=25", "-t", "1",
                                                        "-vf", "setsar=4/3", "-c:v", "libx264", "-pix_fmt", "yuv420p", media + "/hdv.mov"}),
              QString());
    EXPECT_EQ(quorvel::testing::runMediaTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f",
                                                        "lavfi", "-i", "sine=frequency=440", "-t", "1", "-c:v", "libx264", "-pix_fmt",
                                                        "yuv420p", "-c:a", "aac", "-ac", "6", "-channel_layout", "5.1",
                                                        media + "/surround.mp4"}),
              QString());
    EXPECT_EQ(quorvel::testing::runMediaTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=96000",
                                                        "-t", "1", "-c:a", "pcm_s24le", media + "/recorder.wav"}),
              QString());
    fcpxml_pipeline_test::writeFile(scratch.filePath("project/cut.qrvyml"), cameraProject);

    const QString output = scratch.filePath("cut.fcpxml");
    quorvel::testing::runTask(runQrvymlToFcpxml(
        {QUrl::fromLocalFile(scratch.filePath("project/cut.qrvyml")), QUrl::fromLocalFile(output), std::nullopt, {}, false, false, false}));
    const QByteArray document = quorvel::testing::fileBytes(output);

    const WrittenAsset hdv = writtenAsset(document, "hdv.mov");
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

    const QString version = QString::fromUtf8(document).section(QStringLiteral("<fcpxml version=\""), 1, 1).section(u'"', 0, 0);
    const QString dtd = quorvel::testing::sourceDir() + "/resources/final-cut-agent/FCPXMLDTD/fcpxml-" + version + ".dtd";
    EXPECT_EQ(quorvel::testing::runMediaTool("xmllint", {"--noout", "--nonet", "--dtdvalid", dtd, output}), QString());
}
