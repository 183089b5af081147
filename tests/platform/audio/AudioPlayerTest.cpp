/*
 * Runs AudioPlayer on short sounds that ffmpeg generates in a scratch directory, and on files it
 * must reject. The finished handler is installed before play(), and the tests poll with
 * eventually() because playback advances while the test thread waits. The handler's results are
 * atomics, so it may run on another thread.
 */
#include "AudioTestSignals.h"

#include "platform/audio/AudioDeviceError.h"
#include "platform/audio/AudioPlayer.h"
#include "tests/testkit/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

AudioPlayer::Devices pacedDevices()
{
    return {ffmpegProgram(), fakePath(QStringLiteral("fake-player"))};
}

} // namespace

TEST(AudioPlayer, PlaysToTheEndAndSaysSoOnce)
{
    ScratchDir scratch;
    const QString take = scratch.filePath(QStringLiteral("take.m4a"));
    // ffmpeg chooses the container from the .m4a extension, so this take is not a WAV despite the
    // helper's name.
    ASSERT_TRUE(makeWav(take, sine(440, 0.5), 0.6));
    AudioPlayer player(take, pacedDevices());
    EXPECT_NEAR(player.duration(), 0.6, 0.05);
    std::atomic<int> finished = 0;
    std::atomic<bool> cleanly = false;
    player.setFinishedHandler([&](bool successfully) {
        cleanly = successfully;
        ++finished;
    });
    player.setMeteringEnabled(true);
    ASSERT_TRUE(player.play());
    EXPECT_TRUE(player.isPlaying());
    ASSERT_TRUE(eventually([&] { return player.currentTime() >= 0.2; }));
    player.updateMeters();
    // A sine of amplitude 0.5 has a mean square of 0.5 * 0.5 / 2 = 0.125, and 10 * log10(0.125) is
    // about -9.03 dB.
    EXPECT_NEAR(player.averagePower(0), -9.03f, 1.0f);
    ASSERT_TRUE(eventually([&] { return finished > 0; }));
    EXPECT_TRUE(cleanly);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(finished, 1);
}

TEST(AudioPlayer, StoppingKeepsThePositionAndReportsNoEnd)
{
    ScratchDir scratch;
    const QString take = scratch.filePath(QStringLiteral("long.wav"));
    ASSERT_TRUE(makeWav(take, sine(220, 0.5), 5));
    AudioPlayer player(take, pacedDevices());
    std::atomic<int> finished = 0;
    player.setFinishedHandler([&](bool) { ++finished; });
    ASSERT_TRUE(player.play());
    ASSERT_TRUE(eventually([&] { return player.currentTime() >= 0.2; }));
    player.stop();
    const double position = player.currentTime();
    EXPECT_GE(position, 0.2);
    // The take lasts 5 s, so a position under 4 s shows that stop() took effect before the end
    // could be reached.
    EXPECT_LT(position, 4.0);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(finished, 0);
}

TEST(AudioPlayer, AFileThatIsNoSoundCannotBeOpened)
{
    ScratchDir scratch;
    const QString notes = scratch.filePath(QStringLiteral("notes.m4a"));
    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("plain text");
    file.close();
    EXPECT_THROW(AudioPlayer(notes, pacedDevices()), AudioDeviceError);
    EXPECT_THROW(AudioPlayer(scratch.filePath(QStringLiteral("missing.m4a")), pacedDevices()), AudioDeviceError);
}
