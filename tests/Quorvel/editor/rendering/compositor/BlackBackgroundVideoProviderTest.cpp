#include "Quorvel/editor/rendering/compositor/BlackBackgroundVideoProvider.h"

#include "platform/foundation/PlatformPaths.h"
#include "shared/process/LoggingService.h"
#include "tests/platform/foundation/ScopedEnvironment.h"
#include "tests/testkit/LoggedText.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// "<width>x<height> <frames> <seconds>" of the file's video, from ffprobe.
QString probeVideo(const QString &path)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                                            QStringLiteral("-select_streams"), QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                                            QStringLiteral("stream=width,height,nb_read_frames:format=duration"),
                                            QStringLiteral("-of"), QStringLiteral("default=noprint_wrappers=1:nokey=1"), path});
    probe.waitForFinished(60000);
    return QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts).join(QLatin1Char(' '));
}

ino_t inodeOf(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// A stand-in for ffmpeg: the shell script at `path`, executable by its owner.
void writeStandIn(const QString &path, const QByteArray &script)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(script);
    file.close();
    ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

} // namespace

TEST(BlackBackgroundVideo, CoversTheDurationInWholeFramesWithAClipOfAtMostFiveSeconds)
{
    BlackBackgroundVideoProvider provider;
    const std::optional<BlackBackgroundAsset> asset = runTask(provider.backgroundVideo(64, 36, 30, 12.34));
    ASSERT_TRUE(asset);
    EXPECT_NEAR(asset->duration, 371.0 / 30, 1e-9);
    EXPECT_NEAR(asset->clipDuration, 5.0, 1e-9);
    EXPECT_EQ(asset->url, PlatformPaths::quorvelCachesDirectory() + QStringLiteral("/BackgroundVideos/background_64x36_30fps_clip.mp4"));
    EXPECT_EQ(probeVideo(asset->url), QStringLiteral("64 36 150 5.000000"));

    struct Case {
        const char *name;
        double requested, duration, clip;
    };
    const Case cases[] = {
        {"reused for another duration", 2.0, 2.0, 5.0},
        {"not a number", NAN, 1.0, 5.0},
        {"infinite", INFINITY, 1.0, 5.0},
    };
    const ino_t rendered = inodeOf(asset->url);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<BlackBackgroundAsset> again = provider.backgroundVideoBlocking(64, 36, 30, c.requested);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->url, asset->url);
        EXPECT_NEAR(again->duration, c.duration, 1e-9);
        EXPECT_NEAR(again->clipDuration, c.clip, 1e-9);
    }
    EXPECT_EQ(inodeOf(asset->url), rendered) << "the cached file is reused, not rendered again";

    ASSERT_TRUE(QFile::remove(asset->url));
    const std::optional<BlackBackgroundAsset> renewed = provider.backgroundVideoBlocking(64, 36, 30, 1);
    ASSERT_TRUE(renewed);
    EXPECT_TRUE(QFileInfo(renewed->url).isFile());
    EXPECT_NEAR(renewed->clipDuration, 1.0, 1e-9) << "rendered again for this request's length";
    EXPECT_EQ(probeVideo(renewed->url), QStringLiteral("64 36 30 1.000000"));
}

TEST(BlackBackgroundVideo, TinySizesAndRatesRenderAtLeastTwoPixelsAndOneFrame)
{
    BlackBackgroundVideoProvider provider;
    const std::optional<BlackBackgroundAsset> tiny = provider.backgroundVideoBlocking(0, 1, 0, 0.3);
    ASSERT_TRUE(tiny);
    EXPECT_NEAR(tiny->duration, 1.0, 1e-9);
    EXPECT_NEAR(tiny->clipDuration, 1.0, 1e-9);
    // Named by the size asked for; ffmpeg's colour source refuses a side of one pixel, so the
    // picture inside is two.
    EXPECT_TRUE(tiny->url.endsWith(QStringLiteral("/background_1x1_1fps_clip.mp4"))) << tiny->url.toStdString();
    EXPECT_EQ(probeVideo(tiny->url), QStringLiteral("2 2 1 1.000000"));

    const std::optional<BlackBackgroundAsset> oneFrame = provider.backgroundVideoBlocking(16, 16, 25, 0.01);
    ASSERT_TRUE(oneFrame);
    EXPECT_NEAR(oneFrame->duration, 0.04, 1e-9);
    EXPECT_NEAR(oneFrame->clipDuration, 0.04, 1e-9);
    // No temporary render is left beside the clips.
    const QStringList files = QFileInfo(oneFrame->url).dir().entryList(QDir::Files | QDir::Hidden);
    for (const QString &file : files)
        EXPECT_FALSE(file.startsWith(QLatin1Char('.'))) << file.toStdString();
}

// A new start of the editor knows no clip yet: whatever an earlier run left under the name (a
// whole clip, garbage, a link), it renders the clip again for its own request and moves it in.
TEST(BlackBackgroundVideo, ANewProcessRendersItsClipAgainOverWhatAnEarlierRunLeft)
{
    QString path;
    {
        BlackBackgroundVideoProvider first;
        const auto asset = first.backgroundVideoBlocking(48, 28, 24, 8);
        ASSERT_TRUE(asset);
        path = asset->url;
        EXPECT_EQ(probeVideo(path), QStringLiteral("48 28 120 5.000000"));
    }
    struct Case {
        const char *name;
        std::function<void()> spoil;
        double requested, clip;
        QString probed;
    };
    const Case cases[] = {
        {"a whole clip of an earlier run", [] {}, 3, 3, QStringLiteral("48 28 72 3.000000")},
        {"garbage under the name", [&] {
             QFile::remove(path);
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write(QByteArray(4096, 'x'));
         },
         2, 2, QStringLiteral("48 28 48 2.000000")},
        {"a link under the name", [&] {
             QFile::remove(path);
             ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), path));
         },
         1, 1, QStringLiteral("48 28 24 1.000000")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.spoil();
        const ino_t before = inodeOf(path);
        BlackBackgroundVideoProvider later; // nothing in memory, as in a new process
        const auto asset = later.backgroundVideoBlocking(48, 28, 24, c.requested);
        ASSERT_TRUE(asset);
        EXPECT_EQ(asset->url, path);
        EXPECT_NEAR(asset->duration, c.requested, 1e-9);
        EXPECT_NEAR(asset->clipDuration, c.clip, 1e-9);
        EXPECT_NE(inodeOf(path), before) << "rendered again";
        EXPECT_FALSE(QFileInfo(path).isSymLink());
        EXPECT_EQ(probeVideo(path), c.probed);
    }
    const QStringList files = QFileInfo(path).dir().entryList(QDir::Files | QDir::Hidden);
    for (const QString &file : files)
        EXPECT_FALSE(file.startsWith(QLatin1Char('.'))) << file.toStdString();
}

// An odd size is named and asked of ffmpeg as it is; the encoder's 4:2:0 pictures are whole
// pixel pairs, so the clip inside is a pixel smaller on that side.
TEST(BlackBackgroundVideo, AnOddSizeIsNamedAsAskedForAndEncodedAPixelSmaller)
{
    struct Case {
        const char *name;
        int width, height;
        QString probed, file;
    };
    const Case cases[] = {
        {"both sides odd", 641, 361, QStringLiteral("640 360 30 1.000000"), QStringLiteral("background_641x361_30fps_clip.mp4")},
        {"one side odd", 96, 55, QStringLiteral("96 54 30 1.000000"), QStringLiteral("background_96x55_30fps_clip.mp4")},
        {"three pixels", 3, 3, QStringLiteral("2 2 30 1.000000"), QStringLiteral("background_3x3_30fps_clip.mp4")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BlackBackgroundVideoProvider provider;
        const auto asset = provider.backgroundVideoBlocking(c.width, c.height, 30, 1);
        ASSERT_TRUE(asset);
        EXPECT_EQ(QFileInfo(asset->url).fileName(), c.file);
        EXPECT_EQ(probeVideo(asset->url), c.probed);
    }
}

// What ffmpeg is asked, read back by a stand-in that writes its arguments and the clip.
TEST(BlackBackgroundVideo, FfmpegIsAskedForTheSizeAndRateGiven)
{
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QString tool = bin.filePath(QStringLiteral("ffmpeg")), arguments = bin.filePath(QStringLiteral("arguments"));
    writeStandIn(tool, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(arguments)
                           + "'\nfor last; do :; done\n: > \"$last\"\n");
    const ScopedEnvironment ffmpeg("FFMPEG_PATH", QFile::encodeName(tool));
    struct Case {
        const char *name;
        int width, height, fps;
        QString source;
    };
    const Case cases[] = {
        {"odd sides", 321, 181, 25, QStringLiteral("color=c=black:s=321x181:r=25")},
        // ffmpeg's colour source refuses a side of one pixel ("Picture size 0x0 is invalid").
        {"one pixel", 0, 1, 0, QStringLiteral("color=c=black:s=2x2:r=1")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BlackBackgroundVideoProvider provider;
        const auto asset = provider.backgroundVideoBlocking(c.width, c.height, c.fps, 1);
        ASSERT_TRUE(asset);
        QFile written(arguments);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        const QStringList asked = QString::fromUtf8(written.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(asked.size(), 18) << asked.join(u' ').toStdString();
        EXPECT_EQ(asked.mid(0, 17),
                  (QStringList{"-y", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", c.source, "-t", "1.000", "-c:v",
                               "libx264", "-pix_fmt", "yuv420p", "-movflags", "+faststart", "-an"}));
        EXPECT_EQ(QFileInfo(asked.at(17)).path(), QFileInfo(asset->url).path());
    }
}

TEST(BlackBackgroundVideo, AFailedRenderLogsFfmpegsErrorOutputDecodedAsUtf8)
{
    struct Case {
        const char *name;
        const char *printed; // printf format of what the stand-in writes to standard error
        int status;
        QString message;
    };
    const Case cases[] = {
        {"nothing", "", 3, QString()},
        {"text", "bad size \\303\\251", 1, QStringLiteral("bad size \u00e9")},
        {"not UTF-8", "\\377\\376", 4, QStringLiteral("Unknown ffmpeg failure")},
    };
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    int side = 40;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString tool = bin.filePath(QStringLiteral("ffmpeg-") + QString::number(side));
        writeStandIn(tool, QByteArrayLiteral("#!/bin/sh\nprintf '") + c.printed + QByteArrayLiteral("' >&2\nexit ")
                               + QByteArray::number(c.status) + '\n');
        const ScopedEnvironment ffmpeg("FFMPEG_PATH", QFile::encodeName(tool));
        LogAtTestStart::atStart() = LogAtTestStart::now();
        BlackBackgroundVideoProvider provider;
        EXPECT_FALSE(runTask(provider.backgroundVideo(side, side, 30, 1.0)));
        const QString line = QStringLiteral("[BlackBackgroundVideoProvider] Failed to create background video: ")
            + QStringLiteral("commandFailed(status: ") + QString::number(c.status) + QStringLiteral(", message: ") + c.message + QStringLiteral(")\n");
        EXPECT_TRUE(loggedText().contains(line)) << loggedText().toStdString();
        side += 2;
    }
}

// The whole of a long error output is carried, and a launch that fails logs the launcher's own
// error, not an exit status ffmpeg never gave.
TEST(BlackBackgroundVideo, AFailedRenderLogsTheWholeErrorOutputOrTheLaunchersError)
{
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    constexpr qint64 longOutput = 5 << 20;
    struct Case {
        const char *name;
        QByteArray script;
        QString logged;
    };
    const Case cases[] = {
        {"five MiB of error output",
         "#!/bin/sh\nhead -c " + QByteArray::number(longOutput) + " /dev/zero | tr '\\0' e >&2\nexit 1\n",
         QStringLiteral("commandFailed(status: 1, message: ") + QString(longOutput, QLatin1Char('e')) + QStringLiteral(")\n")},
        {"an interpreter that is not there", "#!" + QFile::encodeName(bin.filePath(QStringLiteral("missing"))) + "\n",
         QStringLiteral("Failed to launch FFmpeg: Could not start ")},
    };
    int side = 80;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString tool = bin.filePath(QStringLiteral("ffmpeg-") + QString::number(side));
        writeStandIn(tool, c.script);
        const ScopedEnvironment ffmpeg("FFMPEG_PATH", QFile::encodeName(tool));
        LogAtTestStart::atStart() = LogAtTestStart::now();
        BlackBackgroundVideoProvider provider;
        EXPECT_FALSE(provider.backgroundVideoBlocking(side, side, 30, 1.0));
        const QString log = loggedText();
        const QString line = QStringLiteral("[BlackBackgroundVideoProvider] Failed to create background video: ") + c.logged;
        EXPECT_TRUE(log.contains(line)) << log.left(2000).toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("commandFailed(status: -1"))) << log.left(2000).toStdString();
        side += 2;
    }
}

// A folder or a move the file system refuses is logged with the system's own reason.
TEST(BlackBackgroundVideo, AFolderOrMoveThatFailsLogsTheSystemsReason)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    struct Case {
        const char *name;
        std::function<void(const QString &cacheHome)> block;
        QString reason;
    };
    const Case cases[] = {
        {"a file where the caches folder goes", [](const QString &cacheHome) {
             QFile file(cacheHome);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         },
         QStringLiteral("Not a directory")},
        {"a folder under the clip's name", [](const QString &cacheHome) {
             const QString clip = cacheHome + QStringLiteral("/Quorvel/BackgroundVideos/background_64x64_30fps_clip.mp4");
             ASSERT_TRUE(QDir().mkpath(clip + QStringLiteral("/inside")));
         },
         QStringLiteral("Is a directory")},
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString cacheHome = root.filePath(QStringLiteral("cache-") + QString::number(index++));
        c.block(cacheHome);
        const ScopedEnvironment caches("XDG_CACHE_HOME", QFile::encodeName(cacheHome));
        LogAtTestStart::atStart() = LogAtTestStart::now();
        BlackBackgroundVideoProvider provider;
        EXPECT_FALSE(provider.backgroundVideoBlocking(64, 64, 30, 1));
        const QString log = loggedText();
        EXPECT_TRUE(log.contains(QStringLiteral("[BlackBackgroundVideoProvider] Failed to create background video: ")))
            << log.toStdString();
        EXPECT_TRUE(log.contains(c.reason)) << log.toStdString();
    }
}

// Out of descriptors for ffmpeg's error output, the log line says so in the system's words.
TEST(BlackBackgroundVideo, NoDescriptorLeftForTheErrorOutputLogsTheSystemsReason)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' build checks every member call on a polymorphic object, and its runtime
    // makes a pipe to see that the object's type information can be read: in a process with no
    // descriptor left it cannot, and it reports the provider's catch of the error as a call on an
    // object of no valid type, which it is not.
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own";
#endif
    BlackBackgroundVideoProvider provider;
    // A first clip starts the provider's thread, which cannot start without descriptors.
    const std::optional<BlackBackgroundAsset> first = provider.backgroundVideoBlocking(66, 66, 30, 1);
    ASSERT_TRUE(first);
    ASSERT_TRUE(QFile::remove(first->url));
    LogAtTestStart::atStart() = LogAtTestStart::now();
    // So is the log's writer, and its file is opened before the limit is lowered.
    LoggingService::log(QStringLiteral("descriptors about to run out"));
    LoggingService::drain();
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    // The lowest free descriptor becomes the limit, so the next one asked for is refused.
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    struct rlimit tight = before;
    tight.rlim_cur = rlim_t(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    const std::optional<BlackBackgroundAsset> asset = provider.backgroundVideoBlocking(66, 66, 30, 1);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->url, first->url) << "the entry it had, its file gone";
    const QString log = loggedText();
    EXPECT_TRUE(log.contains(QStringLiteral("[BlackBackgroundVideoProvider] Failed to create background video: "
                                            "cannot make a buffer for the ffmpeg error output: Too many open files")))
        << log.toStdString();
}
