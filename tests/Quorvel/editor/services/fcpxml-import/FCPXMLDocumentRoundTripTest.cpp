// Documents in the shapes Final Cut writes, on real media that ffmpeg makes: each is imported,
// its project exported to FCPXML and imported again, and every clip must come back as it was:
// the same count, kind (sound stays sound), start, length and source start, on the media's own
// frame grid.

#include "Quorvel/editor/services/fcpxml-import/FCPXMLConvertPipeline.h"

#include "Quorvel/editor/document/draft-document/DraftDocument.h"
#include "Quorvel/editor/document/project-yaml/YAMLImportLogic.h"
#include "tests/Quorvel/editor/services/fcpxml-import/FCPXMLPipelineTestSupport.h"
#include "platform/foundation/XmlDocument.h"
#include "tests/testkit/FileContents.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>

using namespace quorvel;
using namespace quorvel::FCPXMLConvertPipeline;
using quorvel::testing::ScratchDir;

namespace {

QString documentPath(const QString &name)
{
    return quorvel::testing::sourceDir() + QStringLiteral("/tests/fixtures/fcpxml-documents/") + name + QStringLiteral(".fcpxml");
}

QString micro(double seconds) { return QString::number(std::round(seconds * 1e6) / 1e6, 'f', 6); }

// The media a document names, made real in `folder`: movies (a test pattern at `rate` starting
// at one hour of timecode, with sound where named like a camera card's clip, A001C003.mov; a
// .mp4 named "Voice" holds sound only, other .mp4 files picture and sound) and tones.
void makeMedia(const QString &folder, const QStringList &files, const QString &rate)
{
    QDir().mkpath(folder);
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        const QString path = folder + u'/' + file;
        const QStringList picture{"-f", "lavfi", "-i", QStringLiteral("testsrc=size=160x120:rate=%1").arg(rate)};
        const QStringList sound{"-f", "lavfi", "-i", "sine=frequency=330:sample_rate=48000"};
        QStringList arguments{"-v", "error", "-y"};
        if (file.endsWith(u".wav") || file.startsWith(u"Voice"))
            arguments << sound << "-t" << "31" << "-c:a" << (file.endsWith(u".wav") ? "pcm_s16le" : "aac");
        else if (file.endsWith(u".mp4"))
            arguments << picture << sound << "-t" << "31" << "-c:v" << "libx264" << "-pix_fmt" << "yuv420p" << "-c:a" << "aac";
        else if (QRegularExpression(QStringLiteral("^[A-Z][0-9]{3}C[0-9]{3}\\.mov$")).match(file).hasMatch())
            arguments << picture << sound << "-t" << "31" << "-timecode" << "01:00:00:00" << "-c:v" << "libx264" << "-pix_fmt"
                      << "yuv420p" << "-c:a" << "aac";
        else
            arguments << picture << "-t" << "31" << "-timecode" << "01:00:00:00" << "-c:v" << "libx264" << "-pix_fmt" << "yuv420p";
        EXPECT_EQ(quorvel::testing::runMediaTool("ffmpeg", arguments << path), QString());
    }
}

// Kind, start, length, source start and file of every clip of a project the import wrote, as
// the editor opens it, sorted.
QStringList clipsOf(const QString &yamlPath)
{
    const QString text = QString::fromUtf8(quorvel::testing::fileBytes(yamlPath));
    const Draft draft = makeDraft(YAMLImportLogic::decodeDraftDocument(text), text,
                                  QUrl::fromLocalFile(QFileInfo(yamlPath).absolutePath()), QStringLiteral("check"));
    QHash<QUuid, QString> files;
    for (const AssetModel &asset : draft.timeline.assets)
        files.insert(asset.assetKey, asset.fileURL.fileName());
    QStringList rows;
    for (const TrackRowModel &track : draft.timeline.tracks)
        for (const SegmentModel &segment : track.segments)
            rows.append(QStringList{toRaw(segment.type), micro(segment.targetStart), micro(segment.duration),
                                    micro(segment.sourceStart), segment.assetKey ? files.value(*segment.assetKey) : QString()}
                            .join(u' '));
    rows.sort();
    return rows;
}

FcpxmlToQrvymlResult importDocument(const QString &document, const QString &output)
{
    return runFcpxmlToQrvyml({QUrl::fromLocalFile(document), QUrl::fromLocalFile(output), std::nullopt, std::nullopt, false, false});
}

struct RoundTripCase {
    const char *document;
    const char *rate;
    QStringList media;
    QStringList clips; // kind, start, length, source start and file of each clip, sorted
    QStringList written; // texts the exported document holds
};

} // namespace

namespace {

// Track, kind, start, sound level and opacity fades (in, out, curve) of every segment of a
// project the import wrote, as the editor opens it, sorted.
QStringList levelsOf(const QString &yamlPath)
{
    const QString text = QString::fromUtf8(quorvel::testing::fileBytes(yamlPath));
    const Draft draft = makeDraft(YAMLImportLogic::decodeDraftDocument(text), text,
                                  QUrl::fromLocalFile(QFileInfo(yamlPath).absolutePath()), QStringLiteral("check"));
    const auto shown = [](const std::optional<double> &value) { return value ? QString::number(*value, 'f', 3) : QStringLiteral("-"); };
    QStringList rows;
    for (const TrackRowModel &track : draft.timeline.tracks) {
        for (const SegmentModel &segment : track.segments) {
            QStringList row{track.trackName, toRaw(segment.type), micro(segment.targetStart), QStringLiteral("volume ") + shown(segment.volume)};
            if (segment.opacityFadeIn || segment.opacityFadeOut)
                row << QStringLiteral("fades ") + shown(segment.opacityFadeIn) + u'/' + shown(segment.opacityFadeOut)
                           + (segment.opacityFadeCurve == SegmentFadeCurve::linear ? QStringLiteral(" linear") : QStringLiteral(" eased"));
            rows.append(row.join(u' '));
        }
    }
    rows.sort();
    return rows;
}

// Of every asset clip of an exported document's project: its name, audio role and the lane it
// sits on (its own, or its storyline's), sorted.
QStringList rolesWritten(const QByteArray &document)
{
    const XmlDocument xml = XmlDocument::parse(document, XmlParseOptions{});
    QStringList rows;
    for (xmlNodePtr clip : xml.select(QStringLiteral("//sequence//asset-clip"))) {
        const auto lane = Xml::attribute(clip, "lane") ? Xml::attribute(clip, "lane") : Xml::attribute(clip->parent, "lane");
        rows.append(Xml::attribute(clip, "name").value_or(QStringLiteral("?")) + u' ' + Xml::attribute(clip, "audioRole").value_or(QStringLiteral("-"))
                    + u' ' + lane.value_or(QStringLiteral("0")));
    }
    rows.sort();
    return rows;
}

} // namespace

// Documents in the shapes Final Cut writes, with what Final Cut switched off, named and faded:
// a sync clip whose audio configuration turned the camera's own sound off under the recorder's,
// camera clips whose own audio configuration (or their container clip's) turned their sound off,
// music and effects on lanes of their roles, camera clips whose own sound plays under subroles of
// dialogue and effects, a fade up from black and one down to black as
// opacity keyframes. Each is imported, exported (valid against the shipped DTD), and read back
// from the export as it was read from Final Cut: the camera silent, each role on its lane, the
// fades as the project's fades.
TEST(FCPXMLDocumentRoundTripTest, WhatFinalCutSwitchedOffNamedAndFadedComesBackFromItsOwnExport)
{
    struct Case {
        const char *document;
        QStringList media;
        QStringList levels; // track, kind, start, volume and opacity fades of each segment, sorted
        QStringList roles;  // name, audio role and lane of each asset clip written, sorted
        QStringList said;   // the import report's lines on sound switched off in an audio configuration
    };
    const Case cases[] = {
        {"sync-clip-muted-camera",
         {"A001C003.mov", "Recorder.wav"},
         {"audio_main audio 0.000000 volume -", "main video 0.000000 volume 0.000"},
         {"A001C003.mov - 0", "Recorder.wav dialogue.audio_main -1"},
         {"[info] audio role 'dialogue' (spine[0]/sync-clip/asset-clip[0] @0.00s): Switched off in its sync clip's audio "
          "configuration; the clip's sound is imported at volume 0."}},
        {"clips-switched-off-sound",
         {"A001C004.mov", "A001C005.mov"},
         {"main video 0.000000 volume 0.000", "main video 10.000000 volume 0.000", "main video 4.000000 volume 0.000",
          "main video 7.000000 volume -"},
         {"A001C004.mov - 0", "A001C004.mov - 0", "A001C005.mov - 0", "A001C005.mov - 0"},
         {"[approximated] audio-channel-source (spine[2]/asset-clip @7.00s): Some of the clip's audio channels are switched off "
          "in its audio configuration; a project plays a clip's sound whole, so they play with the rest.",
          "[info] audio-channel-source (spine[0]/asset-clip @0.00s): Switched off in the clip's audio configuration; the clip's "
          "sound is imported at volume 0.",
          "[info] audio-channel-source (spine[1]/asset-clip @4.00s): Switched off in the clip's audio configuration; the clip's "
          "sound is imported at volume 0.",
          "[info] audio-channel-source (spine[3]/clip/video[0] @10.00s): Switched off in its container clip's audio "
          "configuration; the clip's sound is imported at volume 0."}},
        {"music-and-effects-roles",
         {"Interview.mov", "Score.wav", "Door.wav"},
         {"effects audio 2.000000 volume -", "effects audio 8.000000 volume -", "main video 0.000000 volume -",
          "music audio 0.000000 volume -"},
         {"Door.wav effects -2", "Door.wav effects -2", "Interview.mov - 0", "Score.wav music -1"}},
        {"video-clip-roles",
         {"A001C006.mov", "A001C007.mov", "Score.wav"},
         {"main video 0.000000 volume -", "music.score audio 0.000000 volume -", "overlay video 2.000000 volume -"},
         {"A001C006.mov dialogue.D-1 0", "A001C007.mov effects.foley 1", "Score.wav music.score -1"}},
        {"opacity-keyframes",
         {"Harbour.mov"},
         {"main video 0.000000 volume - fades 2.000/- linear", "main video 8.000000 volume - fades -/2.000 linear"},
         {"Harbour.mov - 0", "Harbour.mov - 0"}},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.document);
        ScratchDir scratch;
        makeMedia(scratch.filePath("media"), testCase.media, QStringLiteral("25"));
        QByteArray document = quorvel::testing::fileBytes(documentPath(QString::fromLatin1(testCase.document)));
        document.replace("file:///Volumes/Media/", QUrl::fromLocalFile(scratch.filePath("media") + u'/').toEncoded());
        fcpxml_pipeline_test::writeFile(scratch.filePath("final-cut.fcpxml"), document);

        const auto once = importDocument(scratch.filePath("final-cut.fcpxml"), scratch.filePath("once.qrvyml"));
        EXPECT_EQ(levelsOf(once.outputURL.toLocalFile()), testCase.levels) << levelsOf(once.outputURL.toLocalFile()).join(u'\n').toStdString()
                                                                            << once.report.summaryText().toStdString();
        EXPECT_EQ(once.report.summaryText().split(u'\n').filter(QStringLiteral("audio configuration")), testCase.said)
            << once.report.summaryText().toStdString();
        const auto exported = quorvel::testing::runTask(runQrvymlToFcpxml({once.outputURL, QUrl::fromLocalFile(scratch.filePath("export.fcpxml")),
                                                                           std::nullopt, {}, false, false, false}));
        const QByteArray written = quorvel::testing::fileBytes(exported.outputURL.toLocalFile());
        EXPECT_EQ(quorvel::testing::runMediaTool("xmllint", {"--noout", "--nonet", "--dtdvalid",
                                                              quorvel::testing::sourceDir() + "/resources/final-cut-agent/FCPXMLDTD/fcpxml-1.14.dtd",
                                                              exported.outputURL.toLocalFile()}),
                  QString());
        EXPECT_EQ(rolesWritten(written), testCase.roles) << rolesWritten(written).join(u'\n').toStdString() << written.toStdString();
        const auto again = importDocument(exported.outputURL.toLocalFile(), scratch.filePath("twice.qrvyml"));
        EXPECT_EQ(levelsOf(again.outputURL.toLocalFile()), testCase.levels) << again.report.summaryText().toStdString();
    }
}

TEST(FCPXMLDocumentRoundTripTest, EveryClipComesBackFromItsOwnExport)
{
    const RoundTripCase cases[] = {
        {"sync-clip-camera-timecode",
         "25",
         {"Wide.mov", "Camera.mov", "Recorder.wav"},
         {"audio 4.000000 10.000000 1.000000 Recorder.wav", "video 0.000000 4.000000 0.000000 Wide.mov",
          "video 4.000000 12.000000 2.000000 Camera.mov"},
         {}},
        {"sync-clip-leading-gap", "25", {"Camera.mov"}, {"video 0.000000 8.000000 6.000000 Camera.mov"}, {}},
        {"audio-only-asset",
         "25",
         {"Talk.mp4", "Voice.mp4"},
         {"audio 1.000000 3.000000 2.000000 Voice.mp4", "audio 4.000000 2.000000 7.000000 Talk.mp4",
          "video 0.000000 6.000000 0.000000 Talk.mp4"},
         {"srcEnable=\"audio\""}},
        {"ntsc-grid",
         "30000/1001",
         {"Camera.mov"},
         {"video 0.000000 5.005000 0.000000 Camera.mov", "video 11.011000 8.008000 15.015000 Camera.mov",
          "video 5.005000 3.003000 10.010000 Camera.mov", "video 8.008000 3.003000 2.002000 Camera.mov"},
         {"frameDuration=\"1001/30000s\"", "offset=\"330330/30000s\"", "duration=\"570570/30000s\""}},
        {"overlapping-clips",
         "25",
         {"Wide.mov", "Insert.mov", "Music.wav"},
         {"audio 0.000000 3.000000 0.000000 Music.wav", "audio 2.000000 3.000000 4.000000 Music.wav",
          "video 0.000000 3.000000 0.000000 Insert.mov", "video 0.000000 6.000000 0.000000 Wide.mov",
          "video 1.000000 3.000000 5.000000 Insert.mov"},
         {}},
    };
    for (const RoundTripCase &testCase : cases) {
        SCOPED_TRACE(testCase.document);
        ScratchDir scratch;
        makeMedia(scratch.filePath("media"), testCase.media, QString::fromLatin1(testCase.rate));
        QByteArray document = quorvel::testing::fileBytes(documentPath(QString::fromLatin1(testCase.document)));
        document.replace("file:///Volumes/Media/", QUrl::fromLocalFile(scratch.filePath("media") + u'/').toEncoded());
        fcpxml_pipeline_test::writeFile(scratch.filePath("camera.fcpxml"), document);

        const QString once = importDocument(scratch.filePath("camera.fcpxml"), scratch.filePath("once.qrvyml")).outputURL.toLocalFile();
        EXPECT_EQ(clipsOf(once), testCase.clips) << clipsOf(once).join(u'\n').toStdString();
        const auto exported = quorvel::testing::runTask(runQrvymlToFcpxml(
            {QUrl::fromLocalFile(once), QUrl::fromLocalFile(scratch.filePath("export.fcpxml")), std::nullopt, {}, false, false, false}));
        const QString written = QString::fromUtf8(quorvel::testing::fileBytes(exported.outputURL.toLocalFile()));
        for (const QString &text : testCase.written)
            EXPECT_TRUE(written.contains(text)) << text.toStdString() << " in\n" << written.toStdString();
        const auto again = importDocument(exported.outputURL.toLocalFile(), scratch.filePath("twice.qrvyml"));
        for (const FCPXMLConversionFinding &finding : again.report.findings)
            EXPECT_NE(finding.severity, FCPXMLConversionFinding::Severity::failed) << finding.disposition.toStdString();
        EXPECT_EQ(clipsOf(again.outputURL.toLocalFile()), testCase.clips)
            << quorvel::testing::fileBytes(exported.outputURL.toLocalFile()).toStdString();
    }
}

// A track whose clips overlap, and one whose sounds do, cannot be written as connected
// storylines: the export refuses the project in words, at once, even to a caller that blocks on
// the export's task with QCoro::waitFor (whose loop never ends for a task that throws). A guard
// ends that loop should the refusal ever come through the task again.
TEST(FCPXMLDocumentRoundTripTest, OverlappingClipsOfOneTrackAreRefusedInWordsAtOnce)
{
    ScratchDir scratch;
    makeMedia(scratch.filePath("media"), {"Wide.mov", "Music.wav"}, QStringLiteral("30"));
    fcpxml_pipeline_test::writeFile(scratch.filePath("overlap.qrvyml"), R"(draft: {width: 160, height: 120, fps: 30}
assets:
  wide: media/Wide.mov
  music: media/Music.wav
steps:
  - add_video: {resource: $assets.wide, start: 0, end: 3, target_start: 0}
  - add_video: {resource: $assets.wide, start: 5, end: 8, target_start: 1}
  - add_audio: {resource: $assets.music, start: 0, end: 3, target_start: 0}
  - add_audio: {resource: $assets.music, start: 4, end: 7, target_start: 2}
)");
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        ADD_FAILURE() << "the export gave no answer";
        QCoreApplication::exit(1);
    });
    guard.start(std::chrono::seconds(60));
    std::optional<FCPXMLConvertError> refusal;
    try {
        QCoro::waitFor(runQrvymlToFcpxml({QUrl::fromLocalFile(scratch.filePath("overlap.qrvyml")),
                                          QUrl::fromLocalFile(scratch.filePath("overlap.fcpxml")), std::nullopt, {}, false, false, false}));
    } catch (const FCPXMLConvertError &error) {
        refusal = error;
    }
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->kind(), FCPXMLConvertError::Kind::preflightErrors);
    QStringList messages = refusal->messages();
    messages.sort();
    EXPECT_EQ(messages,
              (QStringList{"Track audio_main has overlapping segments; FCPXML connected storylines require non-overlapping segments "
                           "within one Quorvel track.",
                           "Track main has overlapping segments; FCPXML connected storylines require non-overlapping segments within one "
                           "Quorvel track."}));
    EXPECT_FALSE(QFileInfo::exists(scratch.filePath("overlap.fcpxml")));
}
