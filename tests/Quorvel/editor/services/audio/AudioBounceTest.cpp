/*
 * Bounces small synthetic timelines to an M4A file and judges the result by decoding it: its
 * length at 48000 samples a second and its loudness as RMS over chosen stretches. The fixture
 * writes sine WAVs of known level, registers them as assets and wraps clips of them in tracks and
 * a draft; assets have to be made before draft(), which copies the list as it stands. Failed
 * bounces are compared by error case, and the output's folder is searched for intermediates left
 * behind. Some tests also read the log, for the order of the set-up steps and for how conversions
 * wait.
 */
#include "AudioTestKit.h"

#include "Quorvel/editor/services/audio/AVFoundationAudioBounceError.h"
#include "Quorvel/editor/services/audio/AVFoundationAudioBounceService.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/TrackRowModel.h"
#include "tests/testkit/LoggedText.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <limits>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

struct BounceFixture : ::testing::Test {
    ScratchDir scratch;
    // The output has a folder of its own, so the source files never sit beside it and leftovers()
    // sees what the bounce put there.
    QString output = scratch.filePath(QStringLiteral("out/bounce.m4a"));
    QList<AssetModel> assets;

    void SetUp() override { ASSERT_TRUE(QDir().mkpath(QFileInfo(output).path())); }

    AssetModel tone(const QString &name, int frequency, double seconds, AssetModelType type = AssetModelType::audio)
    {
        const QString path = scratch.filePath(name);
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void. The peak of
        // 0.5 means an RMS of 0.5 / √2, about 0.354, which the loudness checks build on.
        EXPECT_TRUE(makeWav(path, sine(frequency, 0.5), seconds));
        return asset(path, type);
    }

    AssetModel asset(const QString &path, AssetModelType type)
    {
        AssetModel fields;
        fields.assetKey = QUuid::createUuid();
        fields.fileURL = QUrl::fromLocalFile(path);
        fields.type = type;
        AssetModel made = AssetModel::make(fields);
        // The copy kept here is what draft() hands to the bounce. The returned one carries the
        // same key, through which clip() ties a segment to its file.
        assets.append(made);
        return made;
    }

    static SegmentModel clip(const AssetModel &asset, double start, double duration, AssetModelType type = AssetModelType::audio)
    {
        SegmentModel fields;
        fields.id = QUuid::createUuid();
        fields.type = type;
        fields.targetStart = start;
        fields.duration = duration;
        fields.assetKey = asset.assetKey;
        return SegmentModel::make(fields);
    }

    static TrackRowModel track(const QString &name, QList<SegmentModel> clips, std::optional<double> volume = std::nullopt,
                               AssetModelType type = AssetModelType::audio)
    {
        // The clips were taken by value, so naming them here does not change the caller's. A track
        // given no volume is expected at full level, as the first test's Voice track shows.
        for (SegmentModel &segment : clips)
            segment.trackName = name;
        return TrackRowModel::make(QUuid::createUuid(), type, name, std::nullopt, volume, clips);
    }

    Draft draft(QList<TrackRowModel> tracks) const
    {
        Draft made;
        made.id = QUuid::createUuid();
        // The draft's own duration and frame rate are left at their defaults; a test that needs
        // them sets them on the result.
        made.timeline.tracks = std::move(tracks);
        made.timeline.assets = assets;
        return made;
    }

    QStringList leftovers() const
    {
        return QDir(QFileInfo(output).path()).entryList({QStringLiteral("bounce_temp_*")}, QDir::Files);
    }

    std::optional<AVFoundationAudioBounceError::Case> failure(const Draft &timeline)
    {
        const auto error = taskError<AVFoundationAudioBounceError>(AVFoundationAudioBounceService::bounce(timeline, output));
        // An empty result means that no bounce error came back, which the audible cases below take
        // as success.
        return error ? std::optional(error->errorCase()) : std::nullopt;
    }
};

} // namespace

// Two tones on two tracks, the second at half volume after a gap: each is heard at its level in
// its stretch, the gap is silent, and nothing is left beside the output.
TEST_F(BounceFixture, TwoTonesMixAtTheirPlacesAndLevels)
{
    const AssetModel low = tone(QStringLiteral("low.wav"), 440, 3);
    const AssetModel high = tone(QStringLiteral("high.wav"), 880, 3);
    const Draft timeline = draft({track(QStringLiteral("Voice"), {clip(low, 0, 2)}),
                                  track(QStringLiteral("Music"), {clip(high, 2.5, 1.5)}, 0.5)});
    const QString written = runTask(AVFoundationAudioBounceService::bounce(timeline, output));
    EXPECT_EQ(written, output);
    EXPECT_TRUE(leftovers().isEmpty());

    const std::vector<float> samples = decodedSamples(output);
    // The Music clip ends at 2.5 + 1.5 = 4.0 s, and the bounds allow 3.9 s to 4.2 s.
    ASSERT_GE(samples.size(), std::size_t(3.9 * 48000));
    EXPECT_LE(samples.size(), std::size_t(4.2 * 48000));
    // The windows keep clear of the clips' edges at 0, 2, 2.5 and 4 s, so a slight smear there
    // does not count. The expected levels, 0.354 and 0.177, lie further apart than their
    // tolerances, so a lost track volume would show.
    EXPECT_NEAR(rmsBetween(samples, 0.3, 1.7), 0.5 / std::sqrt(2.0), 0.02);
    EXPECT_LT(rmsBetween(samples, 2.1, 2.4), 0.005);
    EXPECT_NEAR(rmsBetween(samples, 2.8, 3.8), 0.25 / std::sqrt(2.0), 0.015);
}

// The engine's set-up names each of its steps, in order, before the tracks are read.
TEST_F(BounceFixture, TheSetUpNamesEachStepInOrder)
{
    const AssetModel source = tone(QStringLiteral("one.wav"), 440, 1);
    runTask(AVFoundationAudioBounceService::bounce(draft({track(QStringLiteral("A"), {clip(source, 0, 1)})}), output));
    const QString logged = loggedText();
    qsizetype at = 0;
    for (const char *line : {"[AVFoundationAudioBounce] Starting audio bounce via AVAudioEngine offline rendering",
                             "[AVFoundationAudioBounce] [DIAG] Thread: ", "[AVFoundationAudioBounce] [DIAG] AVAudioFormat created OK",
                             "[AVFoundationAudioBounce] [DIAG] Creating AVAudioEngine...",
                             "[AVFoundationAudioBounce] [DIAG] AVAudioEngine created, enabling manual rendering mode...",
                             "[AVFoundationAudioBounce] [DIAG] Manual rendering mode enabled OK",
                             "[AVFoundationAudioBounce] [DIAG] Got mainMixerNode, connecting to outputNode...",
                             "[AVFoundationAudioBounce] [DIAG] Mixer → outputNode connected OK",
                             "[AVFoundationAudioBounce] [DIAG] Starting track iteration, 1 tracks total"}) {
        // Each search begins where the previous line was found, so a line logged too early is not
        // found again. fromUtf8 matters for the step whose text holds an arrow.
        const qsizetype found = logged.indexOf(QString::fromUtf8(line), at);
        EXPECT_GE(found, 0) << "missing or out of order: " << line;
        // A missing line leaves the position where it was, so the remaining steps are still
        // checked and reported one by one.
        at = found < 0 ? at : found;
    }
}

// The bounce's conversions run as long as ffmpeg takes: a long timeline on a busy machine is
// never cut short by a limit of its own.
TEST_F(BounceFixture, ItsConversionsWaitForFFmpegWithoutALimit)
{
    // The debug flag is there to have the waits logged. The check for the "no timeout" line shows
    // that they were, which gives the absence of the other line its meaning.
    LaunchEnvironment::setArgumentsOverride(QStringList{QStringLiteral("quorvel"), QStringLiteral("--log-debug-export")});
    const AssetModel source = tone(QStringLiteral("one.wav"), 440, 1);
    runTask(AVFoundationAudioBounceService::bounce(draft({track(QStringLiteral("A"), {clip(source, 0, 1)})}), output));
    // The override outlasts a single call, so it is taken back before later tests read the
    // arguments.
    LaunchEnvironment::setArgumentsOverride(std::nullopt);
    const QString logged = loggedText();
    EXPECT_TRUE(logged.contains(QStringLiteral("Waiting for process (no timeout)..."))) << logged.toStdString();
    EXPECT_FALSE(logged.contains(QStringLiteral("Waiting for process with timeout of"))) << logged.toStdString();
}

// A clip at speed 2 plays twice its duration of source in its duration, at its place.
TEST_F(BounceFixture, AFastClipKeepsItsTimelineLength)
{
    const AssetModel source = tone(QStringLiteral("speech.wav"), 440, 4);
    SegmentModel fast = clip(source, 1, 1);
    // One second on the timeline at speed 2 uses two of the source's four seconds. The clip still
    // ends at 1 + 1 = 2.0 s; had the speed shortened it, the bounce would end at 1.5 s.
    fast.speed = 2;
    runTask(AVFoundationAudioBounceService::bounce(draft({track(QStringLiteral("A"), {fast})}), output));
    const std::vector<float> samples = decodedSamples(output);
    EXPECT_NEAR(double(samples.size()) / 48000, 2.0, 0.1);
    // The clip starts at 1 s, so the first second has to be silence and not sound moved forward.
    EXPECT_LT(rmsBetween(samples, 0.1, 0.9), 0.005);
    EXPECT_NEAR(rmsBetween(samples, 1.2, 1.8), 0.5 / std::sqrt(2.0), 0.03);
}

// The bounce lasts to the end of its last clip: a draft running on for seconds after it adds no
// silence of its own.
TEST_F(BounceFixture, TheBounceEndsWithItsLastClipNotWithTheDraft)
{
    const AssetModel source = tone(QStringLiteral("short.wav"), 440, 2);
    Draft longer = draft({track(QStringLiteral("Music"), {clip(source, 0, 1)})});
    // Three times the clip's length: a bounce padded to the draft would decode to about 3.0 s
    // instead of 1.0 s.
    longer.duration = 3;
    longer.fps = 10;
    runTask(AVFoundationAudioBounceService::bounce(longer, output));
    const std::vector<float> samples = decodedSamples(output);
    EXPECT_NEAR(double(samples.size()) / 48000, 1.0, 0.06);
}

// What is skipped, and what a timeline with nothing audible ends in: noAudioTracks, with the
// earlier output gone and no intermediate made.
TEST_F(BounceFixture, SilentOrUnplayableClipsAreSkippedWithoutFailing)
{
    const AssetModel source = tone(QStringLiteral("t.wav"), 440, 1);
    QFile silent(scratch.filePath(QStringLiteral("picture.mp4")));
    // ffmpeg's test picture source gives one second of video with no audio stream. The -nostdin
    // option keeps ffmpeg from reading the test's own input.
    ASSERT_EQ(QProcess::execute(ffmpegProgram(), {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                                  QStringLiteral("testsrc=size=64x64:rate=10"), QStringLiteral("-t"),
                                                  QStringLiteral("1"), QStringLiteral("-y"), silent.fileName()}),
              0);
    const AssetModel picture = asset(silent.fileName(), AssetModelType::video);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto with = [&](std::function<void(SegmentModel &)> change) {
        // The segment is changed after SegmentModel::make() has returned, so nothing done there
        // can alter the odd value under test.
        SegmentModel segment = clip(source, 0, 1);
        change(segment);
        return segment;
    };
    struct Case {
        const char *name;
        QList<TrackRowModel> tracks;
        bool audible;
    };
    // A volume of 0.001 still counts as silent and 0.0011 is heard, for a track as for a clip. The
    // last case puts a playable sound clip on an image track, so it is the track's type that rules
    // it out.
    const Case cases[] = {
        {"no tracks", {}, false},
        {"track at 0.001", {track(QStringLiteral("A"), {clip(source, 0, 1)}, 0.001)}, false},
        {"track at 0.0011", {track(QStringLiteral("A"), {clip(source, 0, 1)}, 0.0011)}, true},
        {"clip at 0.001", {track(QStringLiteral("A"), {with([](SegmentModel &s) { s.volume = 0.001; })})}, false},
        {"clip at 0.0011", {track(QStringLiteral("A"), {with([](SegmentModel &s) { s.volume = 0.0011; })})}, true},
        {"speed 0", {track(QStringLiteral("A"), {with([](SegmentModel &s) { s.speed = 0; })})}, false},
        {"negative speed", {track(QStringLiteral("A"), {with([](SegmentModel &s) { s.speed = -1; })})}, false},
        {"start not a number", {track(QStringLiteral("A"), {with([&](SegmentModel &s) { s.targetStart = nan; })})}, false},
        {"source end before its start",
         {track(QStringLiteral("A"), {with([](SegmentModel &s) {
              s.sourceStart = 0.5;
              s.sourceEnd = 0.2;
          })})},
         false},
        {"starts beyond its file", {track(QStringLiteral("A"), {with([](SegmentModel &s) { s.sourceStart = 5; })})}, false},
        {"no such asset", {track(QStringLiteral("A"), {with([](SegmentModel &s) { s.assetKey = QUuid::createUuid(); })})}, false},
        {"a video without sound",
         {track(QStringLiteral("V"), {clip(picture, 0, 1, AssetModelType::video)}, std::nullopt, AssetModelType::video)},
         false},
        {"an image track is not heard",
         {track(QStringLiteral("I"), {clip(source, 0, 1)}, std::nullopt, AssetModelType::image)},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case. When nothing is audible its absence afterwards shows a
        // removal, and otherwise it has to give way to real sound.
        QFile earlier(output);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("an earlier bounce");
        earlier.close();
        const std::optional<AVFoundationAudioBounceError::Case> error = failure(draft(c.tracks));
        if (c.audible) {
            EXPECT_FALSE(error);
            // The audible cases are far too quiet for a loudness check, so length stands in: 40000
            // samples are about 0.83 s of the one-second clip.
            EXPECT_GT(decodedSamples(output).size(), 40000u);
        } else {
            // An empty error fails this comparison too, so a bounce that wrongly succeeded is
            // caught.
            EXPECT_EQ(error, AVFoundationAudioBounceError::Case::noAudioTracks);
            EXPECT_FALSE(QFileInfo::exists(output));
        }
        EXPECT_TRUE(leftovers().isEmpty());
    }
    EXPECT_EQ(AVFoundationAudioBounceError::noAudioTracks().description(), QStringLiteral("No audio tracks found in timeline"));
}

TEST_F(BounceFixture, AFailedConversionLeavesNoOutputAndAFolderIsNeverReplaced)
{
    const QString notSound = scratch.filePath(QStringLiteral("bounce_temp_x.caf"));
    QFile file(notSound);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a caf file");
    file.close();
    try {
        // Called directly with text under a .caf name, so the failure comes from the conversion
        // step alone and not from reading a timeline.
        AVFoundationAudioBounceService::convertToM4A(notSound, output);
        // FAIL() returns from the test and does not throw, so the catch below cannot swallow it.
        FAIL() << "converted";
    } catch (const AVFoundationAudioBounceError &error) {
        EXPECT_EQ(error.errorCase(), AVFoundationAudioBounceError::Case::conversionFailed);
        EXPECT_TRUE(error.description().startsWith(QStringLiteral("PCM to M4A conversion failed: ")));
    }
    EXPECT_FALSE(QFileInfo::exists(output));

    // A folder at the output's name is the user's, not an earlier bounce.
    ASSERT_TRUE(QDir().mkpath(output));
    // The file makes the folder non-empty, and finding it again at the end shows that the contents
    // survived as well as the name.
    ASSERT_TRUE(QFile(output + QStringLiteral("/keep.txt")).open(QIODevice::WriteOnly));
    const AssetModel source = tone(QStringLiteral("t.wav"), 440, 1);
    // The clip itself is playable, so what stops this bounce is the folder, and that comes back as
    // a file system error and not as a bounce error.
    EXPECT_TRUE(taskError<FileSystemError>(
        AVFoundationAudioBounceService::bounce(draft({track(QStringLiteral("A"), {clip(source, 0, 1)})}), output)));
    EXPECT_TRUE(QFileInfo::exists(output + QStringLiteral("/keep.txt")));
}
