// Project YAML to FCPXML with media that the real ffmpeg writes, and back to project YAML.

#include "Quorvel/editor/services/fcpxml-import/FCPXMLConvertPipeline.h"
#include "Quorvel/editor/services/fcpxml-import/FCPXMLToQrvymlMapper.h"

#include "Quorvel/editor/document/draft-document/DraftDocument.h"
#include "Quorvel/editor/document/project-yaml/YAMLImportLogic.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLExportOptions.h"
#include "platform/foundation/MachineMemory.h"
#include "tests/Quorvel/editor/services/fcpxml-import/FCPXMLPipelineTestSupport.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/FileContents.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

using namespace quorvel;
using namespace quorvel::FCPXMLConvertPipeline;
using namespace quorvel::fcpxml_pipeline_test;
using quorvel::testing::ScratchDir;

namespace {

// Runs ffmpeg as found on the PATH, so the tests need it installed. Both checks are EXPECTs: a run
// that fails, or takes longer than 60 s, is recorded but doesn't stop the test, which then goes on
// without its media and fails again further down. The first failure in the log is the one to read.
void runFfmpeg(const QStringList &arguments)
{
    QProcess ffmpeg;
    // With "-v error" the error stream holds just the errors, which keeps the failure text below
    // short. "-y" overwrites an existing file, where ffmpeg would otherwise stop to ask.
    ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y"} + arguments);
    EXPECT_TRUE(ffmpeg.waitForFinished(60000));
    EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
}

// A 4 s test-pattern movie with sound and a 6 s tone, in <folder>/media.
void makeProjectMedia(const QString &folder)
{
    // ffmpeg doesn't create missing folders, so this must come before the first run.
    QDir().mkpath(folder + "/media");
    // The lavfi sources have no end of their own; "-t 4" on the output sets the length. The pixel
    // format is named because the test pattern is RGB, and libx264 would otherwise choose a less
    // common format to keep its full colour.
    runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30", "-f", "lavfi", "-i", "sine=frequency=440", "-t", "4", "-c:v",
               "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", folder + "/media/clip.mp4"});
    runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=220", "-t", "6", folder + "/media/music.wav"});
}

// The media paths are relative, so the YAML has to be written into the folder that holds media/.
// On the timeline the videos cover 0 to 2 and 2 to 4, the audio 1 to 4 and the text 0.5 to 2.5.
// That makes four segments and a length of 4 s, both of which
// ProjectYamlToFcpxmlAndBackKeepsTiming counts on.
const char *const roundTripProject = R"(draft:
  width: 1080
  height: 1920
  fps: 30
assets:
  clip: media/clip.mp4
  music: media/music.wav
steps:
  - add_video: {resource: $assets.clip, start: 0.5, end: 2.5, target_start: 0}
  - add_video: {resource: $assets.clip, start: 1, end: 3, target_start: 2}
  - add_audio: {resource: $assets.music, start: 1, end: 4, target_start: 1}
  - add_text: {text: Hello, target_start: 0.5, duration: 2}
)";

// Decodes a project YAML straight into a draft, without going through FCPXML. The tests use it
// both for the project as written and for the one that came back, so that both sides of a
// comparison are built the same way.
Draft draftOf(const QString &yamlPath)
{
    const QString text = QString::fromUtf8(quorvel::testing::fileBytes(yamlPath));
    // Relative media paths are resolved against the folder passed here, which is the folder of the
    // YAML itself. A project read back from another folder therefore resolves its media from
    // there.
    return makeDraft(YAMLImportLogic::decodeDraftDocument(text), text, QUrl::fromLocalFile(QFileInfo(yamlPath).absolutePath()),
                     QStringLiteral("check"));
}

// Kind, start on the timeline, length and start inside the source of every segment, in order.
QList<std::tuple<int, double, double, double>> segmentTiming(const Draft &draft)
{
    QList<std::tuple<int, double, double, double>> timing;
    for (const TrackRowModel &track : draft.timeline.tracks) {
        for (const SegmentModel &segment : track.segments)
            timing.append({int(segment.type), segment.targetStart, segment.duration, segment.sourceStart});
    }
    // Tuples compare by kind first and then by start, so the result doesn't depend on how the
    // segments are spread over tracks. A conversion may order its tracks differently and two lists
    // can still be compared index by index.
    std::sort(timing.begin(), timing.end());
    return timing;
}

// Waits for the export and hands back its result; an exception of the export comes out of this
// call, which exportFailure and the try blocks of the tests rely on. Mind the order of the flags:
// this function takes bundle before strict, while the request takes strict before bundle.
QrvymlToFcpxmlResult exportProject(const QString &yamlPath, const QString &outputPath, bool bundle = false, bool strict = false)
{
    return quorvel::testing::runTask(
        runQrvymlToFcpxml({QUrl::fromLocalFile(yamlPath), QUrl::fromLocalFile(outputPath), std::nullopt, {}, strict, bundle, false}));
}

// Gives back the error of an export that is expected to fail. An exception of another type isn't
// caught here and fails the test by itself. The memory test catches FCPXMLExportError on its own
// for that reason.
FCPXMLConvertError exportFailure(const QString &yamlPath, const QString &outputPath)
{
    try {
        exportProject(yamlPath, outputPath);
    } catch (const FCPXMLConvertError &error) {
        return error;
    }
    // A successful export is recorded as a failure first, because the function still has to return
    // something. The placeholder has the kind unreadableInput, so a caller that expects just that
    // kind would otherwise pass.
    ADD_FAILURE() << "the export did not fail";
    return FCPXMLConvertError::unreadableInput({}, {});
}

// An 8 s camera movie whose timecode starts at one hour, and a 6 s tone, in <folder>/media.
void makeTimecodedMedia(const QString &folder)
{
    QDir().mkpath(folder + "/media");
    // At 30 frames a second the timecode 01:00:00:00 is frame 108000, or 3600 s. The 8 s of
    // picture leave material after the last source time the projects use, which is 6 s.
    runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30", "-f", "lavfi", "-i", "sine=frequency=440", "-t", "8", "-timecode",
               "01:00:00:00", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", folder + "/media/cam.mov"});
    runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=220", "-t", "6", folder + "/media/tone.wav"});
}

// The sources are cut at 1 to 3 and 4 to 6, so a source start that is lost or taken from the
// neighbouring clip shows up as a wrong number. The tracks are declared with their own names and
// z-indexes, which have to survive the trip along with the dissolve on the first clip.
const char *const timecodedProject = R"(draft:
  width: 320
  height: 240
  fps: 30
assets:
  cam: media/cam.mov
  tone: media/tone.wav
tracks:
  - add_track: {type: video, name: camera, z_index: 2}
  - add_track: {type: audio, name: sfx, z_index: 5}
steps:
  - add_video: {resource: $assets.cam, start: 1, end: 3, target_start: 0, track_name: camera, transition: dissolve, transition_duration: 0.5}
  - add_video: {resource: $assets.cam, start: 4, end: 6, target_start: 2, track_name: camera}
  - add_audio: {resource: $assets.tone, start: 0.5, end: 2.5, target_start: 1, track_name: sfx}
)";

// One segment together with the facts of the track it lies on, flattened so that whole drafts can
// be compared as lists.
struct SegmentLook {
    AssetModelType type;
    QString track;
    double zIndex;
    double targetStart;
    double sourceStart;
    std::optional<QString> transition;
    // Orders by type and timeline start alone. Two segments of one type with the same start would
    // count as equal and come out in no fixed order, so the projects compared this way must not
    // contain such a pair. The type compares by its enum value, and lists of expected looks have
    // to follow that order.
    bool operator<(const SegmentLook &other) const
    {
        return std::tie(type, targetStart) < std::tie(other.type, other.targetStart);
    }
};

// A segment without a transition gets nullopt and not an empty name, so that a transition that
// appears from nowhere is told apart from none.
QList<SegmentLook> looksOf(const Draft &draft)
{
    QList<SegmentLook> looks;
    for (const TrackRowModel &track : draft.timeline.tracks) {
        for (const SegmentModel &segment : track.segments)
            looks.append({segment.type, track.trackName, track.zIndex, segment.targetStart, segment.sourceStart,
                          segment.transition ? std::optional(segment.transition->name) : std::nullopt});
    }
    std::sort(looks.begin(), looks.end());
    return looks;
}

// YAML -> FCPXML -> YAML into <folder>/<name>.qrvyml, beside the media.
QString roundTrip(const QString &yamlPath, const QString &folder, const QString &name)
{
    // The import reads the URL the export reports, not the path that was asked for, since the
    // export may change the extension. The FCPXML in between stays in the folder, where a test can
    // read it. Two trips in one folder need different names, or the second overwrites the first.
    const auto exported = exportProject(yamlPath, folder + "/" + name + ".fcpxml");
    const auto imported = runFcpxmlToQrvyml(
        {exported.outputURL, QUrl::fromLocalFile(folder + "/" + name + ".qrvyml"), std::nullopt, std::nullopt, false, false});
    // Findings of other severities are let through, because a conversion may report things it
    // handled. The test that imports a bundle is stricter and accepts info alone.
    for (const auto &finding : imported.report.findings)
        EXPECT_NE(finding.severity, FCPXMLConversionFinding::Severity::failed) << finding.disposition.toStdString();
    return imported.outputURL.toLocalFile();
}

} // namespace

// The second trip starts from the YAML the first one wrote. A small error that one trip hides,
// such as a start rounded to a frame or a name changed slightly, would add up or show in the
// second.
TEST(FCPXMLQrvymlExportTest, TimecodedMediaKeepTheirStartsTracksAndTransitionsOverTwoRoundTrips)
{
    ScratchDir scratch;
    makeTimecodedMedia(scratch.path());
    writeFile(scratch.filePath("movie.qrvyml"), timecodedProject);

    const QString once = roundTrip(scratch.filePath("movie.qrvyml"), scratch.path(), "once");
    const QString twice = roundTrip(once, scratch.path(), "twice");
    const QString document = QString::fromUtf8(quorvel::testing::fileBytes(scratch.filePath("once.fcpxml")));
    // Both spellings mean one hour, as 108000 / 30 = 3600. The check is an ASSERT because the
    // source starts below prove little if the export left the timecode out: they would then come
    // back right without the import ever having to subtract it.
    ASSERT_TRUE(document.contains("start=\"3600s\"") || document.contains("start=\"108000/30s\""))
        << "the export places clips on the movie's timecode:\n" << document.toStdString();

    // Source starts are counted from the beginning of the movie, so the first clip has to return
    // as 1 and not as 3601. The rows follow the order of SegmentLook, with both videos ahead of
    // the audio.
    const QList<SegmentLook> expected{
        {AssetModelType::video, "camera", 2, 0, 1, QString("Dissolve")},
        {AssetModelType::video, "camera", 2, 2, 4, std::nullopt},
        {AssetModelType::audio, "sfx", 5, 1, 0.5, std::nullopt},
    };
    for (const QString &path : {once, twice}) {
        SCOPED_TRACE(path.toStdString());
        const QList<SegmentLook> looks = looksOf(draftOf(path));
        // The loop indexes the expected list by the size of the actual one, so a surplus segment
        // would read past its end if the test went on.
        ASSERT_EQ(looks.size(), expected.size()) << quorvel::testing::fileBytes(path).toStdString();
        for (qsizetype i = 0; i < looks.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(looks.at(i).type, expected.at(i).type);
            EXPECT_EQ(looks.at(i).track, expected.at(i).track);
            EXPECT_EQ(looks.at(i).zIndex, expected.at(i).zIndex);
            EXPECT_NEAR(looks.at(i).targetStart, expected.at(i).targetStart, 1e-6);
            EXPECT_NEAR(looks.at(i).sourceStart, expected.at(i).sourceStart, 1e-6);
            EXPECT_EQ(looks.at(i).transition, expected.at(i).transition);
        }
    }
}

TEST(FCPXMLQrvymlExportTest, StartsInMediaOfAnotherFrameRateComeBackAsWritten)
{
    // Camera movies at 29.97 frames a second with a drop-frame timecode and at 23.976, in a 30 fps
    // project: the media's start timecode does not fall on the project's frame grid.
    for (const char *rate : {"30000/1001", "24000/1001"}) {
        SCOPED_TRACE(rate);
        ScratchDir scratch;
        QDir().mkpath(scratch.filePath("media"));
        // The comparison goes through QByteArray to compare the characters; two plain char
        // pointers would be compared by address.
        const bool dropFrame = QByteArray(rate) == "30000/1001";
        // A semicolon before the frames marks a drop-frame timecode, which exists for 29.97 but
        // not for 23.976. Drop-frame counting skips 108 numbers in an hour, so 01:00:00;00 is
        // frame 107892. At 1001/30000 s each that is 3599.9964 s, or 107999.892 frames of the 30
        // fps project, so rounding it to the project's grid would move the source starts.
        runFfmpeg({"-f", "lavfi", "-i", QStringLiteral("testsrc=size=320x240:rate=%1").arg(QLatin1String(rate)), "-t", "8",
                   "-timecode", dropFrame ? "01:00:00;00" : "01:00:00:00", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                   scratch.filePath("media/cam.mov")});
        // The clips follow each other without a gap. The third begins at source time 0, exactly on
        // the movie's start timecode, so a start that slipped below it would show. The fourth
        // plays 2 s of source at double speed and so lasts 1 s, from 4.5 to 5.5 on the timeline.
        writeFile(scratch.filePath("movie.qrvyml"), R"(draft: {width: 320, height: 240, fps: 30}
assets:
  cam: media/cam.mov
steps:
  - add_video: {resource: $assets.cam, start: 1, end: 3, target_start: 0}
  - add_video: {resource: $assets.cam, start: 2.5, end: 4, target_start: 2}
  - add_video: {resource: $assets.cam, start: 0, end: 1, target_start: 3.5}
  - add_video: {resource: $assets.cam, start: 4, end: 6, target_start: 4.5, speed: 2}
)");
        const QString once = roundTrip(scratch.filePath("movie.qrvyml"), scratch.path(), "once");
        const QString twice = roundTrip(once, scratch.path(), "twice");
        for (const QString &path : {once, twice}) {
            SCOPED_TRACE(path.toStdString());
            const QList<SegmentLook> looks = looksOf(draftOf(path));
            ASSERT_EQ(looks.size(), 4) << quorvel::testing::fileBytes(path).toStdString();
            // These are the starts as written in the project, in timeline order, which is how
            // looksOf sorts segments of one type. The speed of the last clip must not scale its
            // start: 4 comes back as 4. The tolerance of 1e-9 is far below a frame, so snapping to
            // any frame grid fails.
            const double starts[] = {1, 2.5, 0, 4};
            for (qsizetype i = 0; i < looks.size(); ++i)
                EXPECT_NEAR(looks.at(i).sourceStart, starts[i], 1e-9) << quorvel::testing::fileBytes(path).toStdString();
        }
    }
}

// Three kinds of segment are put on named tracks, and each has to come back on the track of its
// own name after one trip and after two. The caption must also return as one caption segment and
// not as a title.
TEST(FCPXMLQrvymlExportTest, TheUsersTrackNamesComeBackBesideGeneratedOnes)
{
    ScratchDir scratch;
    makeTimecodedMedia(scratch.path());
    // "titles" is also the name the import gives its first title lane.
    writeFile(scratch.filePath("names.qrvyml"), R"(draft: {width: 320, height: 240, fps: 30}
assets:
  cam: media/cam.mov
tracks:
  - add_track: {type: caption, name: subs, z_index: 2}
  - add_track: {type: text, name: titles, z_index: 3}
steps:
  - add_video: {resource: $assets.cam, start: 0, end: 4, target_start: 0, track_name: Main}
  - add_text: {text: Hello, target_start: 0.5, duration: 2, track_name: titles}
  - add_caption: {text: one two, target_start: 1, duration: 2, track_name: subs, words: [{text: one, start: 0, end: 0.5}, {text: two, start: 0.6, end: 1}]}
)");
    const QString once = roundTrip(scratch.filePath("names.qrvyml"), scratch.path(), "once");
    const QString twice = roundTrip(once, scratch.path(), "twice");
    for (const QString &path : {once, twice}) {
        SCOPED_TRACE(path.toStdString());
        QStringList tracks; // type, track name and text of every segment
        // The loop runs over a member of a temporary draft. Binding the member keeps the whole
        // draft alive until the loop ends; going through a function that returns a reference would
        // not.
        for (const TrackRowModel &track : draftOf(path).timeline.tracks)
            for (const SegmentModel &segment : track.segments)
                tracks.append(toRaw(segment.type) + u' ' + track.trackName + u' ' + segment.text.value_or(QString()));
        tracks.sort();
        // The video has no text, so its entry ends in the blank that separates the fields. Sorting
        // the strings makes the comparison independent of the order of the tracks.
        EXPECT_EQ(tracks, (QStringList{"caption subs one two", "text titles Hello", "video Main "}))
            << quorvel::testing::fileBytes(path).toStdString();
    }
}

// Segment ids and word timings have no place in the drawn clips, so the export writes them as
// metadata. The test follows them through the mapper, then through a full import to YAML, and last
// alters the metadata so that it contradicts the clips.
TEST(FCPXMLQrvymlExportTest, OurOwnMetadataBringsBackSegmentIdsAndCaptionWordTimings)
{
    ScratchDir scratch;
    makeTimecodedMedia(scratch.path());
    writeFile(scratch.filePath("captions.qrvyml"), R"(draft: {width: 320, height: 240, fps: 30}
assets:
  cam: media/cam.mov
tracks:
  - add_track: {type: caption, name: subs, z_index: 7}
steps:
  - add_video: {resource: $assets.cam, start: 0, end: 4, target_start: 0}
  - add_caption: {text: one two three four, target_start: 0.5, duration: 3, track_name: subs, words: [{text: one, start: 0, end: 0.4}, {text: two, start: 0.4, end: 0.9}, {text: three, start: 1.2, end: 1.6}, {text: four, start: 1.6, end: 2}], render_groups: [{start_word_index: 0, end_word_index: 1}, {start_word_index: 2, end_word_index: 3}]}
)");
    const auto exported = exportProject(scratch.filePath("captions.qrvyml"), scratch.filePath("captions.fcpxml"));
    const QString document = QString::fromUtf8(quorvel::testing::fileBytes(exported.outputURL.toLocalFile()));
    // Finds the first id the document writes for a segment type. Without a match the captured text
    // is empty and the QUuid is null, which is why the video's id is checked for null before it
    // serves as the expected value.
    const auto writtenID = [&document](const QString &type) {
        return QUuid(QRegularExpression("segment_id=(\\S+) type=" + type).match(document).captured(1));
    };
    ASSERT_FALSE(writtenID("video").isNull());
    // The render groups split the four words into 0 to 1 and 2 to 3, and each group becomes a
    // title of its own that carries the caption's type. The import has to join the two again.
    EXPECT_EQ(document.count("type=caption"), 2) << "the caption is drawn as two titles";

    // Maps document text directly to a draft, without files. This way the ids are compared before
    // anything is written as YAML, and altered text can be tried the same way.
    const auto mapped = [](const QString &text) {
        return FCPXMLToQrvymlMapper::map(FCPXMLImportModel::read(text.toUtf8(), std::nullopt), "check");
    };
    // Returns copies of the first matching segment and its track, so that it can be called on a
    // temporary draft whose segments are gone once the statement ends. Without a match it records
    // a failure and returns empty models, and the checks after it still run.
    const auto segmentOf = [](const Draft &draft, AssetModelType type) -> std::pair<SegmentModel, TrackRowModel> {
        for (const TrackRowModel &track : draft.timeline.tracks) {
            for (const SegmentModel &segment : track.segments) {
                if (segment.type == type)
                    return {segment, track};
            }
        }
        ADD_FAILURE() << "no segment of type " << toRaw(type).toStdString();
        return {};
    };
    const Draft draft = mapped(document).draft;
    EXPECT_EQ(segmentOf(draft, AssetModelType::video).first.id, writtenID("video"));
    const auto [caption, captionTrack] = segmentOf(draft, AssetModelType::caption);
    EXPECT_EQ(caption.id, writtenID("caption"));
    EXPECT_EQ(std::tuple(captionTrack.trackName, captionTrack.zIndex), std::tuple(QString("subs"), 7.0));
    EXPECT_NEAR(caption.targetStart, 0.5, 1e-9);
    // The last word ends at 2 while the caption lasts 3, so the length can't be worked out from
    // the words alone.
    EXPECT_NEAR(caption.duration, 3, 1e-9) << "the caption's tail after its last word is kept";
    ASSERT_TRUE(caption.caption);
    QList<std::tuple<QString, double, double>> words;
    for (const CaptionWordModel &word : caption.caption->words)
        words.append({word.text, word.start, word.end});
    // The word times are compared exactly, without a tolerance, so the numbers have to pass
    // through the document's text unchanged. The pause between "two" at 0.9 and "three" at 1.2
    // must not be closed.
    EXPECT_EQ(words, (QList<std::tuple<QString, double, double>>{{"one", 0, 0.4}, {"two", 0.4, 0.9}, {"three", 1.2, 1.6}, {"four", 1.6, 2}}));
    EXPECT_EQ(caption.caption->renderGroups.size(), 2);

    // The project YAML written by the import carries the same caption.
    const auto imported = runFcpxmlToQrvyml({exported.outputURL, QUrl::fromLocalFile(scratch.filePath("back.qrvyml")), std::nullopt,
                                             std::nullopt, false, false});
    // Once read back from YAML, the caption has to be found as a caption again, on its named track
    // and with its full length. Ids are not compared here, just on the mapped draft above.
    const auto [reread, rereadTrack] = segmentOf(draftOf(imported.outputURL.toLocalFile()), AssetModelType::caption);
    EXPECT_EQ(rereadTrack.trackName, "subs");
    EXPECT_NEAR(reread.duration, 3, 1e-9);
    ASSERT_TRUE(reread.caption);
    EXPECT_EQ(reread.caption->words.size(), 4);

    // Metadata that does not fit the clip as drawn loses to it, with a finding each.
    QString tampered = document;
    // The two replacements alter the key and value entries alone; the "segment_id=" text that
    // writtenID reads stays as it was. If the export spelled these entries differently, nothing
    // would be replaced and the checks below would fail, since the ids would still match.
    tampered.replace(R"(key="com.quorvel.segment-type" value="video")", R"(key="com.quorvel.segment-type" value="audio")");
    // The first title draws words 0 to 1. With an end index of 2 it claims three words, one of
    // which belongs to the second title.
    tampered.replace(R"(key="com.quorvel.caption-word-end-index" value="1")", R"(key="com.quorvel.caption-word-end-index" value="2")");
    const auto drawn = mapped(tampered);
    // The clip is still imported as the video it is, but under a new id. The caption falls back to
    // its titles, and the first of them keeps its drawn text "one two".
    EXPECT_NE(segmentOf(drawn.draft, AssetModelType::video).first.id, writtenID("video"));
    EXPECT_EQ(segmentOf(drawn.draft, AssetModelType::text).first.text, "one two");
    QStringList dispositions;
    for (const auto &finding : drawn.report.findings)
        dispositions.append(finding.disposition);
    EXPECT_TRUE(dispositions.contains("The Quorvel metadata names a audio segment, which this clip is not; it keeps a new id."))
        << dispositions.join("\n").toStdString();
    EXPECT_TRUE(dispositions.contains("The Quorvel caption metadata does not fit these titles; they stay titles."));
}

TEST(FCPXMLQrvymlExportTest, OurOwnBundlesDocumentImportsWithItsMediaAndRelativeMediaStayInsideIt)
{
    ScratchDir scratch;
    makeTimecodedMedia(scratch.path());
    writeFile(scratch.filePath("movie.qrvyml"), timecodedProject);
    const auto bundle = exportProject(scratch.filePath("movie.qrvyml"), scratch.filePath("out/movie"), true);
    // The paths below are built from this name, so the test stops here if the bundle landed
    // elsewhere. The request named no extension; the export adds it for a bundle.
    ASSERT_EQ(bundle.outputURL.toLocalFile(), scratch.filePath("out/movie.fcpxmld"));

    // The input is a document: a bundle folder is no FCPXML file, its "Info.fcpxml" is.
    try {
        // The fourth value of the request is the folder the import copies media into, as
        // assets/video and assets/audio below it. roundTrip leaves it out, and its YAML is written
        // beside the original media.
        runFcpxmlToQrvyml({bundle.outputURL, QUrl::fromLocalFile(scratch.filePath("ws/movie.qrvyml")), std::nullopt,
                           QUrl::fromLocalFile(scratch.filePath("ws")), false, false});
        ADD_FAILURE() << "a folder was read as a document";
    } catch (const FCPXMLConvertError &error) {
        EXPECT_EQ(error.kind(), FCPXMLConvertError::Kind::unreadableInput);
    }
    const QUrl info = QUrl::fromLocalFile(scratch.filePath("out/movie.fcpxmld/Info.fcpxml"));
    const auto imported = runFcpxmlToQrvyml({info, QUrl::fromLocalFile(scratch.filePath("ws/movie.qrvyml")), std::nullopt,
                                             QUrl::fromLocalFile(scratch.filePath("ws")), false, false});
    // Importing the export's own bundle has to give no finding above info, since every file the
    // document names lies inside it.
    for (const auto &finding : imported.report.findings)
        EXPECT_EQ(finding.severity, FCPXMLConversionFinding::Severity::info) << finding.disposition.toStdString();
    // The files are compared byte for byte, so the media have to pass through both copies, into
    // the bundle and out of it, without being encoded again.
    EXPECT_EQ(quorvel::testing::fileBytes(scratch.filePath("ws/assets/video/cam.mov")), quorvel::testing::fileBytes(scratch.filePath("media/cam.mov")));
    EXPECT_EQ(quorvel::testing::fileBytes(scratch.filePath("ws/assets/audio/tone.wav")), quorvel::testing::fileBytes(scratch.filePath("media/tone.wav")));
    const QString yaml = QString::fromUtf8(quorvel::testing::fileBytes(imported.outputURL.toLocalFile()));
    EXPECT_TRUE(yaml.contains(": assets/video/cam.mov")) << yaml.toStdString();
    const QList<SegmentLook> looks = looksOf(draftOf(imported.outputURL.toLocalFile()));
    ASSERT_EQ(looks.size(), 3);
    EXPECT_NEAR(looks.at(0).sourceStart, 1, 1e-6);

    // A reference that climbs out of the bundle, or a link in it that points out, is not followed.
    writeFile(scratch.filePath("secret.mov"), "private");
    // The folder must be there before the link is made, because QFile::link doesn't create it.
    // writeFile makes the folders for its own file.
    QDir().mkpath(scratch.filePath("hostile.fcpxmld/Media"));
    QFile::link(scratch.filePath("secret.mov"), scratch.filePath("hostile.fcpxmld/Media/link.mov"));
    writeFile(scratch.filePath("hostile.fcpxmld/Info.fcpxml"),
              R"(<?xml version="1.0"?><fcpxml version="1.10"><resources><format id="f" frameDuration="1/25s" width="640" height="360"/>
                 <asset id="a" hasVideo="1" duration="4s"><media-rep src="./../secret.mov"/></asset>
                 <asset id="b" hasVideo="1" duration="4s"><media-rep src="./Media/link.mov"/></asset></resources>
                 <project name="P"><sequence format="f"><spine><asset-clip ref="a" duration="1s"/><asset-clip ref="b" duration="1s"/></spine></sequence></project></fcpxml>)");
    const auto hostile = runFcpxmlToQrvyml({QUrl::fromLocalFile(scratch.filePath("hostile.fcpxmld/Info.fcpxml")),
                                            QUrl::fromLocalFile(scratch.filePath("ws2/p.qrvyml")), std::nullopt,
                                            QUrl::fromLocalFile(scratch.filePath("ws2")), false, false});
    QStringList refused;
    for (const auto &finding : hostile.report.findings) {
        // Picks out the findings of one kind by their exact text and keeps the element each one
        // names. Other findings about these assets are ignored, so the list holds one entry per
        // refused reference, in document order.
        if (finding.disposition == "Relative media path leads outside the document's folder; not followed.")
            refused.append(finding.fcpxmlPath);
    }
    EXPECT_EQ(refused, (QStringList{"resources/asset[a]", "resources/asset[b]"}));
    // As neither file was taken, not even the folder for copied media is created.
    EXPECT_FALSE(QFileInfo::exists(scratch.filePath("ws2/assets")));
}

TEST(FCPXMLQrvymlExportTest, ValuesItsOwnExportWouldRefuseAreRefusedWithAFindingNamingTheElement)
{
    ScratchDir scratch;
    makeProjectMedia(scratch.path());
    // Builds a small document around the spine elements under test and puts one valid clip after
    // them. The three values are filled in by a single call to arg: chained calls would search the
    // text already inserted, and a percent-encoded character in the media URL could be taken for a
    // placeholder.
    const auto documentWith = [&](const QString &frameDuration, const QString &spine) {
        return (QStringLiteral(R"(<?xml version="1.0"?><fcpxml version="1.10"><resources>
            <format id="f" frameDuration="%1" width="640" height="360"/>
            <asset id="r1" hasVideo="1" hasAudio="1" duration="4s"><media-rep src="%2"/></asset></resources>
            <project name="P"><sequence format="f"><spine>%3<asset-clip ref="r1" offset="0s" duration="1s" name="good"/></spine></sequence></project></fcpxml>)")
                    .arg(frameDuration, fileURL(scratch.filePath("media/clip.mp4")), spine))
            .toUtf8();
    };
    struct Case {
        const char *name;
        QString spine;
        QString refusedPath;
    };
    // The two huge values still fit a signed 64-bit integer, whose maximum is 9223372036854775807,
    // but counting them in frames at 25 a second would not. In the third case the gap of -5 s
    // moves the next clip from 0 to -5; the clip is refused and not the gap, so its path has index
    // 1.
    const QList<Case> cases{
        {"start near 2^63 s", R"(<asset-clip ref="r1" offset="9223372036854775000s" duration="1s"/>)", "spine[0]/asset-clip"},
        {"source start near 2^63 s", R"(<asset-clip ref="r1" start="9223372036854775807/1s" duration="1s"/>)", "spine[0]/asset-clip"},
        {"a negative gap puts the next clip before zero", R"(<gap duration="-5s"/><asset-clip ref="r1" duration="1s"/>)", "spine[1]/asset-clip"},
        {"negative duration", R"(<asset-clip ref="r1" duration="-2s"/>)", "spine[0]/asset-clip"},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        writeFile(scratch.filePath("in.fcpxml"), documentWith("1/25s", testCase.spine));
        const auto imported = runFcpxmlToQrvyml({QUrl::fromLocalFile(scratch.filePath("in.fcpxml")),
                                                 QUrl::fromLocalFile(scratch.filePath("p.qrvyml")), std::nullopt, std::nullopt, false, false});
        bool refused = false;
        // One finding has to carry both the severity and the path. A dropped element elsewhere, or
        // a milder finding on this one, doesn't count.
        for (const auto &finding : imported.report.findings)
            refused = refused || (finding.severity == FCPXMLConversionFinding::Severity::dropped && finding.fcpxmlPath == testCase.refusedPath);
        EXPECT_TRUE(refused) << imported.report.summaryText().toStdString();
        // The valid clip is the sole one left, hence a single track. A refused element costs its
        // own clip and not the whole import.
        ASSERT_EQ(draftOf(imported.outputURL.toLocalFile()).timeline.tracks.size(), 1) << "the good clip stays";
        EXPECT_NO_THROW(exportProject(imported.outputURL.toLocalFile(), scratch.filePath("again.fcpxml")))
            << "what the import writes can be exported";
    }

    // The values stand for 4294967296 frames a second, a negative rate and a third of a frame a
    // second. Every time in the project depends on the frame rate, so there is no single clip to
    // drop: the import throws an FCPXMLImportError that names the format element, and no YAML is
    // written.
    for (const QString &frameDuration : {QString("1/4294967296s"), QString("-1/25s"), QString("3s")}) {
        SCOPED_TRACE(frameDuration.toStdString());
        writeFile(scratch.filePath("rate.fcpxml"), documentWith(frameDuration, ""));
        try {
            runFcpxmlToQrvyml({QUrl::fromLocalFile(scratch.filePath("rate.fcpxml")), QUrl::fromLocalFile(scratch.filePath("rate.qrvyml")),
                               std::nullopt, std::nullopt, false, false});
            ADD_FAILURE() << "the frame rate was accepted";
        } catch (const FCPXMLImportError &error) {
            EXPECT_EQ(error.kind(), FCPXMLImportError::Kind::frameRateOutOfRange);
            EXPECT_TRUE(error.errorDescription().contains("resources/format[f]")) << error.errorDescription().toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(scratch.filePath("rate.qrvyml")));
    }
}

TEST(FCPXMLQrvymlExportTest, ProjectYamlToFcpxmlAndBackKeepsTiming)
{
    ScratchDir scratch;
    makeProjectMedia(scratch.path());
    writeFile(scratch.filePath("movie.qrvyml"), roundTripProject);

    // The output is asked for with the extension "xml", which the export replaces. The checks that
    // follow make sure the file exists under the new name and not under the old one as well.
    const auto exported = exportProject(scratch.filePath("movie.qrvyml"), scratch.filePath("out/movie.xml"));
    EXPECT_EQ(exported.outputURL.toLocalFile(), scratch.filePath("out/movie.fcpxml"));
    ASSERT_TRUE(QFileInfo(scratch.filePath("out/movie.fcpxml")).isFile());
    EXPECT_FALSE(QFileInfo::exists(scratch.filePath("out/movie.xml")));

    const auto imported = runFcpxmlToQrvyml({exported.outputURL, QUrl::fromLocalFile(scratch.filePath("back/movie.qrvyml")), std::nullopt,
                                             std::nullopt, false, false});
    for (const auto &finding : imported.report.findings)
        EXPECT_NE(finding.severity, FCPXMLConversionFinding::Severity::failed) << finding.disposition.toStdString();

    // The expected values come from decoding the original YAML with the same function, so the test
    // doesn't repeat how the steps turn into segments.
    const Draft original = draftOf(scratch.filePath("movie.qrvyml"));
    const Draft back = draftOf(imported.outputURL.toLocalFile());
    EXPECT_EQ(std::tuple(back.width, back.height, back.fps), std::tuple(original.width, original.height, original.fps));
    const auto expected = segmentTiming(original);
    const auto actual = segmentTiming(back);
    ASSERT_EQ(actual.size(), expected.size());
    // Guards against comparing two lists that are equal because both are empty or cut short; the
    // project has four steps.
    ASSERT_EQ(expected.size(), 4);
    for (qsizetype i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::get<0>(actual.at(i)), std::get<0>(expected.at(i)));
        EXPECT_NEAR(std::get<1>(actual.at(i)), std::get<1>(expected.at(i)), 1e-6);
        EXPECT_NEAR(std::get<2>(actual.at(i)), std::get<2>(expected.at(i)), 1e-6);
        EXPECT_NEAR(std::get<3>(actual.at(i)), std::get<3>(expected.at(i)), 1e-6);
    }
    // The second video and the audio both end at 4, as 2 + 2 and 1 + 3.
    EXPECT_NEAR(back.duration, 4, 1e-6);
}

TEST(FCPXMLQrvymlExportTest, BundleHoldsTheDocumentAndItsMediaAndNoStagingIsLeft)
{
    ScratchDir scratch;
    makeProjectMedia(scratch.path());
    writeFile(scratch.filePath("movie.qrvyml"), roundTripProject);
    // Stands in for a bundle from an earlier export at the same path. It has to be replaced as a
    // whole: if new files were merely added to the folder, old.txt would survive.
    writeFile(scratch.filePath("out/movie.fcpxmld/old.txt"), "an earlier bundle");

    const auto result = exportProject(scratch.filePath("movie.qrvyml"), scratch.filePath("out/movie"), true);
    EXPECT_EQ(result.outputURL.toLocalFile(), scratch.filePath("out/movie.fcpxmld"));
    const QString info = QString::fromUtf8(quorvel::testing::fileBytes(scratch.filePath("out/movie.fcpxmld/Info.fcpxml")));
    // Media are named relative to the document, so the bundle can be moved. The leading "./" is
    // part of the expected text.
    EXPECT_TRUE(info.contains("src=\"./Media/clip.mp4\"")) << info.toStdString();
    EXPECT_TRUE(info.contains("src=\"./Media/music.wav\""));
    EXPECT_EQ(quorvel::testing::fileBytes(scratch.filePath("out/movie.fcpxmld/Media/clip.mp4")), quorvel::testing::fileBytes(scratch.filePath("media/clip.mp4")));
    EXPECT_FALSE(QFileInfo::exists(scratch.filePath("out/movie.fcpxmld/old.txt")));
    EXPECT_FALSE(QFileInfo::exists(scratch.filePath("out/movie.fcpxml"))) << "a bundle's document is never written on its own";
    EXPECT_TRUE(QDir(QDir::tempPath()).entryList({"quorvel-fcpxml-bundle-*"}, QDir::AllEntries | QDir::Hidden).isEmpty());
}

TEST(FCPXMLQrvymlExportTest, ProjectsThatCannotBeExportedFailBeforeAnythingIsWritten)
{
    ScratchDir scratch;
    makeProjectMedia(scratch.path());
    QDir().mkpath(scratch.filePath("other"));
    // The copy has the same bytes under a different path, which shows that a clash is judged by
    // the path and not by the content.
    QFile::copy(scratch.filePath("media/clip.mp4"), scratch.filePath("other/clip.mp4"));
    // "a" and "b" are two files named clip.mp4, while "c" is a second spelling of "a". The error
    // has to name the paths of "a" and "b". The next project drops "b" and keeps both spellings,
    // and that one must export.
    writeFile(scratch.filePath("dup.qrvyml"), "assets:\n  a: media/clip.mp4\n  b: other/clip.mp4\n  c: other/../media/clip.mp4\n"
                                              "steps:\n  - add_video: {resource: $assets.a, duration: 1}\n");
    writeFile(scratch.filePath("same.qrvyml"), "assets:\n  a: media/clip.mp4\n  c: other/../media/clip.mp4\n"
                                               "steps:\n  - add_video: {resource: $assets.a, duration: 1}\n");
    writeFile(scratch.filePath("missing.qrvyml"), "steps:\n  - add_video: {resource: media/gone.mp4, duration: 1}\n");
    writeFile(scratch.filePath("broken.qrvyml"), "steps:\n  - [\n");
    // The bytes 0xFF and 0xFE don't occur in UTF-8, so the file can't be decoded as text at all.
    // The project before it is readable text whose list is never closed, and so fails one step
    // later, in the YAML parser.
    writeFile(scratch.filePath("binary.qrvyml"), QByteArray("steps: \xff\xfe\n"));

    const FCPXMLConvertError duplicate = exportFailure(scratch.filePath("dup.qrvyml"), scratch.filePath("out/dup.fcpxml"));
    EXPECT_EQ(duplicate.kind(), FCPXMLConvertError::Kind::duplicateAssetBasename);
    EXPECT_EQ(duplicate.errorDescription(), "Duplicate asset filename 'clip.mp4' refers to both " + scratch.filePath("media/clip.mp4")
                                                + " and " + scratch.filePath("other/clip.mp4")
                                                + "; step media is resolved by basename and cannot disambiguate them. Rename one of the files.");
    EXPECT_NO_THROW(exportProject(scratch.filePath("same.qrvyml"), scratch.filePath("out/same.fcpxml")))
        << "two spellings of one file are no clash";

    const FCPXMLConvertError preflight = exportFailure(scratch.filePath("missing.qrvyml"), scratch.filePath("out/missing.fcpxml"));
    EXPECT_EQ(preflight.kind(), FCPXMLConvertError::Kind::preflightErrors);
    // The preflight names the file by its base name, although the step gives a path with a folder.
    // The reason after the colon is left open.
    EXPECT_TRUE(preflight.errorDescription().startsWith("FCPXML export preflight failed:\nMedia file is missing for gone.mp4: "))
        << preflight.errorDescription().toStdString();

    const FCPXMLConvertError broken = exportFailure(scratch.filePath("broken.qrvyml"), scratch.filePath("out/broken.fcpxml"));
    EXPECT_EQ(broken.kind(), FCPXMLConvertError::Kind::unreadableInput);
    EXPECT_TRUE(broken.errorDescription().startsWith("Could not read input " + scratch.filePath("broken.qrvyml")
                                                     + ": YAML decode failed: Invalid YAML structure: YAML syntax error"))
        << broken.errorDescription().toStdString();
    // The last two inputs, one undecodable and one that was never written, have to give the same
    // kind of error as the YAML syntax error above.
    EXPECT_EQ(exportFailure(scratch.filePath("binary.qrvyml"), scratch.filePath("out/binary.fcpxml")).kind(),
              FCPXMLConvertError::Kind::unreadableInput);
    EXPECT_EQ(exportFailure(scratch.filePath("absent.qrvyml"), scratch.filePath("out/absent.fcpxml")).kind(),
              FCPXMLConvertError::Kind::unreadableInput);

    // One listing covers all the refused exports at once. The single file comes from the project
    // with two spellings, which also proves that the folder was in use.
    EXPECT_EQ(QDir(scratch.filePath("out")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), (QStringList{"same.fcpxml"}))
        << "a refused project writes nothing";
}

// Exports the same project twice, with and without the strict flag. The font is outside the
// documented list, which is worth a warning but doesn't stop a normal export.
TEST(FCPXMLQrvymlExportTest, StrictTurnsPreflightWarningsIntoAFailure)
{
    ScratchDir scratch;
    writeFile(scratch.filePath("title.qrvyml"), "steps:\n  - add_text: {text: Hello, font: Nowhere Sans, duration: 2}\n");
    const auto relaxed = exportProject(scratch.filePath("title.qrvyml"), scratch.filePath("out/title.fcpxml"));
    ASSERT_EQ(relaxed.warnings.size(), 1);
    // The warning begins with the id of the segment, which differs from run to run, so the end
    // alone is compared.
    EXPECT_TRUE(relaxed.warnings.at(0).endsWith("field font=Nowhere Sans: font is outside Quorvel's documented list; Final Cut may "
                                                "substitute it."))
        << relaxed.warnings.at(0).toStdString();

    try {
        exportProject(scratch.filePath("title.qrvyml"), scratch.filePath("out/strict.fcpxml"), false, true);
        ADD_FAILURE() << "a strict export with warnings succeeded";
    } catch (const FCPXMLConvertError &error) {
        EXPECT_EQ(error.kind(), FCPXMLConvertError::Kind::strictPreflightWarnings);
        // Each run gives the step's segment a new id; the rest of the warning is the same.
        ASSERT_EQ(error.messages().size(), 1);
        // Cuts the earlier warning at " field " to lose the id in front of it. What remains has to
        // end the message of the strict run too.
        EXPECT_TRUE(error.messages().at(0).endsWith(relaxed.warnings.at(0).mid(relaxed.warnings.at(0).indexOf(" field "))));
        EXPECT_EQ(error.errorDescription(), "--strict: preflight reported warnings:\n" + error.messages().at(0));
    }
    EXPECT_FALSE(QFileInfo::exists(scratch.filePath("out/strict.fcpxml")));
}

TEST(FCPXMLQrvymlExportTest, OutputNamesAndMediaInspection)
{
    // An extension that already fits is kept as typed, whatever its case. A missing one is added,
    // and a different one is replaced instead of being followed by a second.
    EXPECT_EQ(fcpxmlOutputURL(QUrl::fromLocalFile("/o/Movie.FCPXML")).toLocalFile(), "/o/Movie.FCPXML");
    EXPECT_EQ(fcpxmlOutputURL(QUrl::fromLocalFile("/o/movie")).toLocalFile(), "/o/movie.fcpxml");
    EXPECT_EQ(fcpxmlOutputURL(QUrl::fromLocalFile("/o/movie.xml")).toLocalFile(), "/o/movie.fcpxml");

    ScratchDir scratch;
    makeProjectMedia(scratch.path());
    writeFile(scratch.filePath("fake.mp4"), "not a movie");
    const MediaInspection movie = inspectMedia(QUrl::fromLocalFile(scratch.filePath("media/clip.mp4")), AssetModelType::video);
    EXPECT_EQ(movie.hasAudioTrack, true);
    ASSERT_TRUE(movie.duration);
    // Encoded sound comes in blocks of a fixed number of samples, so the file can run slightly
    // past the 4 s asked for.
    EXPECT_NEAR(*movie.duration, 4, 0.1);
    const MediaInspection tone = inspectMedia(QUrl::fromLocalFile(scratch.filePath("media/music.wav")), AssetModelType::audio);
    // For media inspected as audio the field stays unset, which is not the same as false. A caller
    // has to treat it as "not stated".
    EXPECT_EQ(tone.hasAudioTrack, std::nullopt);
    EXPECT_NEAR(tone.duration.value_or(0), 6, 0.1);
    // A missing file, a folder and a movie inspected as an image all give a result without a
    // duration and throw nothing. A file that exists but can't be read as a movie throws, so a
    // caller has to be ready for both.
    EXPECT_FALSE(inspectMedia(QUrl::fromLocalFile(scratch.filePath("gone.mp4")), AssetModelType::video).duration);
    EXPECT_FALSE(inspectMedia(QUrl::fromLocalFile(scratch.filePath("media")), AssetModelType::video).duration);
    EXPECT_FALSE(inspectMedia(QUrl::fromLocalFile(scratch.filePath("media/clip.mp4")), AssetModelType::image).duration);
    EXPECT_THROW(inspectMedia(QUrl::fromLocalFile(scratch.filePath("fake.mp4")), AssetModelType::video), FCPXMLExportError);
}

// A short moving sticker over a long segment repeats in as many pieces as the machine's memory
// holds, counted over the whole export; past that the sticker that would pass it is refused as a
// segment the export cannot time, and nothing is written.
TEST(FCPXMLQrvymlExportTest, AStickerRepeatsInAsManyPiecesAsTheMachinesMemoryHolds)
{
    ScratchDir scratch;
    QDir().mkpath(scratch.filePath("media"));
    runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=64x64:rate=10", "-t", "0.2", "-pix_fmt", "yuv420p", scratch.filePath("media/spin.mp4")});
    // Writes a project whose stickers follow each other without a gap, each starting where the one
    // before it ends. QString::arg writes a double with six significant digits, which 20000.2 just
    // fills; a longer number would be rounded in the YAML and change the count of pieces.
    const auto writeProject = [&](const QString &name, const QList<double> &durations) {
        QByteArray text = "draft:\n  width: 320\n  height: 240\n  fps: 30\nassets:\n  spin: media/spin.mp4\nsteps:\n";
        double start = 0;
        for (const double duration : durations) {
            text += QStringLiteral("  - add_sticker: {resource: $assets.spin, target_start: %1, duration: %2}\n").arg(start).arg(duration).toUtf8();
            start += duration;
        }
        writeFile(scratch.filePath(name), text);
    };

    // 0.2 s is 6 frames at 30 fps: 100,001 pieces over 20000.2 s.
    writeProject("long.qrvyml", {20000.2});
    // This export has to run before the memory size is replaced below, as it relies on what the
    // real machine holds.
    exportProject(scratch.filePath("long.qrvyml"), scratch.filePath("out/long.fcpxml"));
    const QByteArray document = quorvel::testing::fileBytes(scratch.filePath("out/long.fcpxml"));
    // The two counts agree when every piece is a full one: 20000.2 / 0.2 = 100001 with no shorter
    // piece left at the end.
    EXPECT_EQ(document.count("<video ref="), 100001);
    EXPECT_EQ(document.count("duration=\"6/30s\" offset="), 100001);

    // The setting is static, so it would reach into later tests if it stayed. The destructor
    // restores the real size on each way out of the test, including a failed ASSERT and an
    // exception. Here the machine is given 256 MiB, or 268435456 bytes.
    struct MemoryOfTheMachine {
        explicit MemoryOfTheMachine(qint64 bytes) { MachineMemory::setPhysicalBytesForTesting(bytes); }
        ~MemoryOfTheMachine() { MachineMemory::setPhysicalBytesForTesting(std::nullopt); }
    } memory(qint64(256) << 20);
    // Both projects need 40000 pieces at 0.2 s each, the first in one sticker and the second as
    // 20000 in each of two. Being refused in the same way is what ties the limit to the export as
    // a whole.
    const struct {
        const char *name;
        QList<double> durations;
    } refused[] = {
        {"one", {8000}},
        {"two", {4000, 4000}},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        const QString project = QString::fromLatin1(c.name) + ".qrvyml";
        writeProject(project, c.durations);
        try {
            exportProject(scratch.filePath(project), scratch.filePath(QStringLiteral("out/%1.fcpxml").arg(c.name)));
            ADD_FAILURE() << "exported";
        } catch (const FCPXMLExportError &error) {
            EXPECT_EQ(error.kind(), FCPXMLExportError::Kind::invalidSegmentTiming);
            // The id is dereferenced in the next check, so the test can't go on without it. It is
            // new on each run, and the expected message is therefore built from the error itself.
            ASSERT_TRUE(error.segmentID());
            EXPECT_EQ(error.description(),
                      QStringLiteral("Segment %1 has invalid timing for FCPXML export.").arg(fcpxmlUUIDText(*error.segmentID())));
        }
    }
    // The file of the first export is still there and neither refused project has left one, not
    // even in part.
    EXPECT_EQ(QDir(scratch.filePath("out")).entryList(QDir::Files), (QStringList{"long.fcpxml"}));
}
