// Project YAML -> FCPXML -> project YAML with camera media at 23.976, 25, 29.97 and 59.94 frames a
// second in 24, 25 and 30 fps projects: source starts on the media's own frames (or samples),
// timeline times on the project's, every value back to the microsecond; clips connected to the
// first clip, alone or in a storyline of their own (a track with a transition), count from its
// start as written.

#include "Quorvel/editor/services/fcpxml-import/FCPXMLConvertPipeline.h"

#include "Quorvel/editor/document/draft-document/DraftDocument.h"
#include "Quorvel/editor/document/project-yaml/YAMLImportLogic.h"
#include "tests/Quorvel/editor/services/fcpxml-import/FCPXMLPipelineTestSupport.h"
#include "tests/testkit/FileContents.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>

using namespace quorvel;
using namespace quorvel::FCPXMLConvertPipeline;
using quorvel::testing::ScratchDir;

namespace {

// Pairs a frame rate, as the text ffmpeg takes, with a source start in seconds. The start stays
// text because it goes into the project YAML as written and is turned into a double only to work
// out clip ends.
struct MediaRate {
    const char *rate;
    // A start of the media's own frames, on no other rate's grid but its own.
    const char *frameStart;
};

// Track, type, start, length and source start of every segment, to the microsecond, sorted.
QStringList gridSegmentsOf(const QString &yamlPath)
{
    const QString text = QString::fromUtf8(quorvel::testing::fileBytes(yamlPath));
    // The project's own folder goes in as the base URL; the test's YAML names its media relative
    // to it, as in media/tone.wav.
    const Draft draft = makeDraft(YAMLImportLogic::decodeDraftDocument(text), text,
                                  QUrl::fromLocalFile(QFileInfo(yamlPath).absolutePath()), QStringLiteral("check"));
    QStringList rows;
    // Rounding to millionths absorbs floating-point noise from the conversions: 2.0020000001 and
    // 2.002 both print as 2.002000.
    const auto micro = [](double seconds) { return QString::number(std::round(seconds * 1e6) / 1e6, 'f', 6); };
    for (const TrackRowModel &track : draft.timeline.tracks)
        for (const SegmentModel &segment : track.segments)
            rows.append(QStringList{toRaw(segment.type), micro(segment.targetStart), micro(segment.duration),
                                    micro(segment.sourceStart)}
                            .join(u' '));
    // Sorting makes the comparison independent of the order in which tracks and segments are read
    // back.
    rows.sort();
    return rows;
}

// One full trip: exports the project to name.fcpxml, imports that file into name.qrvyml and
// returns the new project's path. Both files land in `folder`, so each call needs a name of its
// own or it would overwrite an earlier trip.
QString gridRoundTrip(const QString &yamlPath, const QString &folder, const QString &name)
{
    const auto exported = quorvel::testing::runTask(runQrvymlToFcpxml(
        {QUrl::fromLocalFile(yamlPath), QUrl::fromLocalFile(folder + "/" + name + ".fcpxml"), std::nullopt, {}, false, false, false}));
    const auto imported = runFcpxmlToQrvyml(
        {exported.outputURL, QUrl::fromLocalFile(folder + "/" + name + ".qrvyml"), std::nullopt, std::nullopt, false, false});
    return imported.outputURL.toLocalFile();
}

} // namespace

TEST(FCPXMLFrameGridRoundTripTest, EveryValueComesBackToTheMicrosecond)
{
    // Each start is a whole number of its media's frames: 2.002 s is 48 frames of 1001/24000 s,
    // 0.52 s is 13 of 1/25 s, 1.001 s is 30 of 1001/30000 s and 3.003 s is 180 of 1001/60000 s.
    const MediaRate media[] = {{"24000/1001", "2.002"}, {"25", "0.52"}, {"30000/1001", "1.001"}, {"60000/1001", "3.003"}};
    // One frame of each project (exactly written as a decimal: three frames at 24 and 30 fps).
    const struct {
        int fps;
        double unit;
    } projects[] = {{24, 0.125}, {25, 0.04}, {30, 0.1}};
    ScratchDir scratch;
    // ffmpeg does not create missing folders for its output.
    QDir().mkpath(scratch.filePath("media"));
    for (const MediaRate &rate : media) {
        // The slash of a rate such as 24000/1001 would read as a folder in a file name. The
        // project loop below has to build the same name to find this media.
        const QString name = QString::fromLatin1(rate.rate).replace(u'/', u'_');
        // Seven seconds cover the furthest source end used, 6 s in the cutaways. The first frame
        // carries timecode 01:00:00:00 while the YAML counts from 0, so an hour slipping into a
        // source start would fail the comparison.
        EXPECT_EQ(quorvel::testing::runMediaTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                                            QStringLiteral("testsrc=size=160x120:rate=%1").arg(rate.rate), "-t", "7",
                                                            "-timecode", "01:00:00:00", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                                                            scratch.filePath("media/cam_" + name + ".mov")}),
                  QString());
    }
    EXPECT_EQ(quorvel::testing::runMediaTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=220:sample_rate=48000",
                                                        "-t", "6", scratch.filePath("media/tone.wav")}),
              QString());

    for (const auto &project : projects) {
        for (const MediaRate &rate : media) {
            const QString name = QString::fromLatin1(rate.rate).replace(u'/', u'_');
            SCOPED_TRACE(QStringLiteral("%1 fps project, media at %2").arg(project.fps).arg(rate.rate).toStdString());
            // Three decimals write every multiple of the three units exactly, so the YAML itself
            // adds no rounding.
            const auto at = [&](int units) { return QString::number(units * project.unit, 'f', 3); };
            // Two clips back to back, an insert and a sound both starting five units in, and a
            // pair joined by a dissolve. For 24 fps with 24000/1001 media the marks become %3 =
            // 2.002, %4 = 4.502, %5 = 2.500, %6 = 2.502, %7 = 0.625 and %8 = 2.750.
            const QString yaml = QStringLiteral(R"(draft: {width: 160, height: 120, fps: %1}
assets:
  cam: media/cam_%2.mov
  tone: media/tone.wav
tracks:
  - add_track: {type: video, name: inserts, z_index: 2}
  - add_track: {type: video, name: cutaways, z_index: 3}
steps:
  - add_video: {resource: $assets.cam, start: %3, end: %4, target_start: 0}
  - add_video: {resource: $assets.cam, start: 0, end: %5, target_start: %5}
  - add_video: {resource: $assets.cam, start: %3, end: %6, target_start: %7, track_name: inserts}
  - add_audio: {resource: $assets.tone, start: 0.25, end: %8, target_start: %7}
  - add_video: {resource: $assets.cam, start: 3, end: 4, target_start: 3, track_name: cutaways, transition: dissolve, transition_duration: 0.5}
  - add_video: {resource: $assets.cam, start: 5, end: 6, target_start: 4, track_name: cutaways}
)")
                                     .arg(project.fps)
                                     .arg(name, rate.frameStart)
                                     .arg(QString::number(QString::fromLatin1(rate.frameStart).toDouble() + 20 * project.unit, 'f', 3))
                                     .arg(at(20))
                                     .arg(QString::number(QString::fromLatin1(rate.frameStart).toDouble() + 4 * project.unit, 'f', 3))
                                     .arg(at(5))
                                     .arg(QString::number(0.25 + 20 * project.unit, 'f', 3));
            const QString path = scratch.filePath(QStringLiteral("p%1_%2.qrvyml").arg(project.fps).arg(name));
            fcpxml_pipeline_test::writeFile(path, yaml.toUtf8());
            // The baseline is the original project as the editor reads it, so all later
            // comparisons are between like readings.
            const std::string written = gridSegmentsOf(path).join(u'\n').toStdString();
            const QString once = gridRoundTrip(path, scratch.path(), QStringLiteral("once_%1_%2").arg(project.fps).arg(name));
            EXPECT_EQ(gridSegmentsOf(once).join(u'\n').toStdString(), written);
            // The second trip starts from the first one's result but is held to the same baseline,
            // which exposes drift that builds up.
            const QString twice = gridRoundTrip(once, scratch.path(), QStringLiteral("twice_%1_%2").arg(project.fps).arg(name));
            EXPECT_EQ(gridSegmentsOf(twice).join(u'\n').toStdString(), written);
        }
    }
}
