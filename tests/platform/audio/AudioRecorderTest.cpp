/*
 * Exercises the level meter, the recorder and the choice of microphone input without sound
 * hardware: a generated tone file takes the microphone's place. A recording goes through
 * prepareToRecord(), record(), an optional pause() and second record(), then stop(), after which
 * ffprobe measures the finished file. Waits poll recorded time, captured frames or a report count
 * instead of sleeping for a fixed time. The last test changes process-wide environment variables
 * and puts them back.
 */
#include "AudioTestSignals.h"

#include "platform/audio/AudioDeviceError.h"
#include "platform/audio/AudioLevelMeter.h"
#include "platform/audio/AudioRecorder.h"
#include "tests/testkit/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

struct RecorderFixture : ::testing::Test {
    ScratchDir scratch;
    // Initialised from scratch, so it must stay declared after it.
    QString tone = scratch.filePath(QStringLiteral("tone.wav"));

    void SetUp() override { ASSERT_TRUE(makeWav(tone, sine(440, 0.5), 0.5)); }

    std::unique_ptr<AudioRecorder> recorder(const QString &name, MicrophoneSource source)
    {
        return std::make_unique<AudioRecorder>(scratch.filePath(name), AudioRecorder::Format{48000, 1},
                                               AudioRecorder::Devices{ffmpegProgram(), source});
    }
};

} // namespace

TEST(AudioLevelMeter, AveragePowerOfTheSamplesSinceTheLastRefresh)
{
    struct Case {
        const char *name;
        double meanSquare;
        float decibels;
    };
    // The expected values are 10 * log10 of the mean square: 0.25 gives -6.0206. 1e-20 would give
    // -200, so it is held at the -160 floor, and so is zero, whose logarithm is not finite.
    const Case cases[] = {{"full-scale square", 1.0, 0.0f},
                          {"half-amplitude square", 0.25, -6.0206f},
                          {"full-scale sine", 0.5, -3.0103f},
                          {"silence", 0.0, -160.0f},
                          {"below the floor", 1e-20, -160.0f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(AudioLevelMeter::decibels(c.meanSquare), c.decibels, 1e-3);
    }

    AudioLevelMeter meter;
    EXPECT_EQ(meter.averagePower(), AudioLevelMeter::silenceFloor);
    // 16384 / 32768 is 0.5, so channel 0 has a mean square of 0.25, or -6.02 dB. Mixing in channel
    // 1's zeros would halve that and read about -9.03 dB.
    const std::int16_t half[] = {16384, 0, -16384, 0}; // channel 0 of two frames, two channels each
    meter.addSamples(half, 2, 2);
    EXPECT_EQ(meter.averagePower(), AudioLevelMeter::silenceFloor); // not refreshed yet
    meter.refresh();
    EXPECT_NEAR(meter.averagePower(), -6.0206f, 1e-3);
    meter.refresh(); // nothing new arrived: the reading stays
    EXPECT_NEAR(meter.averagePower(), -6.0206f, 1e-3);
}

TEST_F(RecorderFixture, RecordsTheFileInputIntoAnAACFileAndMetersIt)
{
    const auto take = recorder(QStringLiteral("take.m4a"), MicrophoneSource::file(tone));
    take->setMeteringEnabled(true);
    ASSERT_TRUE(take->prepareToRecord());
    ASSERT_TRUE(take->record());
    EXPECT_TRUE(take->isRecording());
    // The tone lasts only 0.5 s, so reaching 0.6 s needs the input to loop.
    ASSERT_TRUE(eventually([&] { return take->currentTime() >= 0.6; }));
    take->updateMeters();
    // A sine at half scale measures about -9 dBFS; the looped file keeps it up.
    EXPECT_NEAR(take->averagePower(0), -9.03f, 1.0f);
    EXPECT_EQ(take->averagePower(1), AudioLevelMeter::silenceFloor); // a mono recording has no channel 1
    take->stop();
    EXPECT_FALSE(take->isRecording());
    EXPECT_FALSE(take->record()); // a stopped recorder is done
    const double seconds = probedDuration(take->filePath());
    EXPECT_GE(seconds, 0.55);
    EXPECT_LT(seconds, 5.0);
}

TEST_F(RecorderFixture, APauseLeavesItsSoundOutOfTheFile)
{
    const auto take = recorder(QStringLiteral("paused.m4a"), MicrophoneSource::file(tone));
    ASSERT_TRUE(take->prepareToRecord());
    ASSERT_TRUE(take->record());
    ASSERT_TRUE(eventually([&] { return take->currentTime() >= 0.3; }));
    take->pause();
    EXPECT_FALSE(take->isRecording());
    const double atPause = take->currentTime();
    const std::uint64_t capturedAtPause = take->capturedFrames();
    // Capturing goes on during a pause: 48000 more frames at 48 kHz are one second of input, while
    // currentTime() has to stay almost still.
    ASSERT_TRUE(eventually([&] { return take->capturedFrames() >= capturedAtPause + 48000; })); // a second heard
    EXPECT_LT(take->currentTime() - atPause, 0.1);
    ASSERT_TRUE(take->record());
    EXPECT_TRUE(take->isRecording());
    ASSERT_TRUE(eventually([&] { return take->currentTime() >= atPause + 0.3; }));
    take->stop();
    const double seconds = probedDuration(take->filePath());
    EXPECT_GE(seconds, 0.55);
    // At least 0.3 s is recorded after the pause, so including the paused second would bring the
    // file to atPause + 1.3 s, above this limit of atPause + 1.2 s.
    EXPECT_LT(seconds, atPause + 0.3 + 0.9); // the paused second is not in it
}

TEST_F(RecorderFixture, PrepareRefusesAMissingSourceAndALinkAtTheFilesPlace)
{
    EXPECT_FALSE(recorder(QStringLiteral("a.m4a"), MicrophoneSource::file(scratch.filePath(QStringLiteral("none.wav"))))
                     ->prepareToRecord());
    const QString elsewhere = scratch.filePath(QStringLiteral("elsewhere.m4a"));
    // The link's target does not exist, so the check below can tell whether preparing created a
    // file through the link.
    ASSERT_TRUE(QFile::link(elsewhere, scratch.filePath(QStringLiteral("linked.m4a"))));
    EXPECT_FALSE(recorder(QStringLiteral("linked.m4a"), MicrophoneSource::file(tone))->prepareToRecord());
    EXPECT_FALSE(QFileInfo::exists(elsewhere));
    // An empty program path and a channel count of 7 are refused by the constructor, before
    // prepareToRecord() can be called.
    EXPECT_THROW(AudioRecorder(scratch.filePath(QStringLiteral("b.m4a")), {48000, 1}, {QString(), MicrophoneSource::file(tone)}),
                 AudioDeviceError);
    EXPECT_THROW(AudioRecorder(scratch.filePath(QStringLiteral("c.m4a")), {48000, 7}, {ffmpegProgram(), MicrophoneSource::file(tone)}),
                 AudioDeviceError);
}

TEST_F(RecorderFixture, ACaptureThatEndsOnItsOwnIsReportedOnce)
{
    const QString notSound = scratch.filePath(QStringLiteral("notes.wav"));
    QFile file(notSound);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is no sound file");
    file.close();
    const auto take = recorder(QStringLiteral("broken.m4a"), MicrophoneSource::file(notSound));
    std::atomic<int> reports = 0;
    take->setEncodeErrorHandler([&](const QString &message) {
        EXPECT_FALSE(message.isEmpty());
        ++reports;
    });
    // Preparing succeeds although the source holds no sound; the failure arrives through the
    // handler after record().
    ASSERT_TRUE(take->prepareToRecord());
    ASSERT_TRUE(take->record());
    ASSERT_TRUE(eventually([&] { return reports > 0; }));
    EXPECT_FALSE(take->isRecording());
    take->stop();
    EXPECT_EQ(reports, 1);
}

TEST(MicrophoneSource, ArgumentsAndTheDefaultChoice)
{
    EXPECT_EQ(MicrophoneSource::soundServer().ffmpegInputArguments(),
              (QStringList{"-f", "pulse", "-i", "default"}));
    EXPECT_EQ(MicrophoneSource::alsa().ffmpegInputArguments(), (QStringList{"-f", "alsa", "-i", "default"}));
    // -stream_loop and -re are input options, so they have to come before the -i they apply to.
    // The file: prefix makes ffmpeg take the rest as a path, even if it contains a colon.
    EXPECT_EQ(MicrophoneSource::file(QStringLiteral("/t/-x.wav")).ffmpegInputArguments(),
              (QStringList{"-stream_loop", "-1", "-re", "-i", "file:/t/-x.wav"}));

    const QByteArray previousFile = qgetenv("QUORVEL_MICROPHONE_INPUT_FILE");
    const QByteArray previousServer = qgetenv("PULSE_SERVER");
    qputenv("QUORVEL_MICROPHONE_INPUT_FILE", "/tmp/mic.wav");
    EXPECT_EQ(MicrophoneSource::systemDefault(), MicrophoneSource::file(QStringLiteral("/tmp/mic.wav")));
    // Removed so that the next result depends on PULSE_SERVER and not on the file.
    qunsetenv("QUORVEL_MICROPHONE_INPUT_FILE");
    qputenv("PULSE_SERVER", "unix:/run/pulse");
    EXPECT_EQ(MicrophoneSource::systemDefault(), MicrophoneSource::soundServer());
    qputenv("QUORVEL_MICROPHONE_INPUT_FILE", previousFile);
    // qgetenv returns an empty array for an unset variable, so an empty saved value is restored by
    // unsetting.
    if (previousFile.isEmpty())
        qunsetenv("QUORVEL_MICROPHONE_INPUT_FILE");
    qputenv("PULSE_SERVER", previousServer);
    if (previousServer.isEmpty())
        qunsetenv("PULSE_SERVER");
}
